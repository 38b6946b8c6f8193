// Program streams (ISO/IEC 13818-1, 2.5; and ISO/IEC 11172-1 system
// streams): packs of PES packets, the payload of one stream_id handed on.
#pragma once

#include "Demux.h"

namespace Telvarin {

class TProgramDemux final : public TDemux {
public:
    TProgramDemux(std::uint32_t streamId, std::size_t fileCount, std::size_t keepBehind);

private:
    TUnit Unit() override;
    void EndOfData() override;
    // A pack that holds a pack header and one whole PES packet of the
    // video, taken in one step; false (nothing taken) for any other.
    bool VideoPack();

    // Bytes of the current packet still to skip or to send.
    std::uint64_t SkipLeft = 0;
    std::uint64_t PayloadLeft = 0;
    std::int64_t PayloadPacket = 0;
    bool Synced = false;
};

} // namespace Telvarin
