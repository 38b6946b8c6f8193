// The coded pictures of the video stream with their bytes, cut where a
// decoder takes them (ISO/IEC 13818-2, 6.2): each unit holds one picture and
// the headers that come before it since the previous picture's slices
// (sequence_header(), group_of_pictures_header() and their extensions).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream/ContainerProbe.h"
#include "stream/FileReader.h"
#include "stream/Location.h"

namespace Telvarin {

struct TPictureUnit {
    std::vector<std::uint8_t> Bytes;
    // Where its picture_start_code begins; FileIndex -1 for a unit of
    // headers alone (at the end of the stream).
    TLocation Picture;
};

class TPictureUnits {
public:
    // The files as probed for the stream to read. throughEndCodes: a
    // sequence_end_code ends a part of the stream, and the next part starts
    // at the next sequence_header_code, as the analysis reads them.
    TPictureUnits(const std::vector<std::string>& files, const TContainerProbe& probe, bool throughEndCodes);

    // The next unit; false once the stream has ended. Throws the reader's
    // errors for files that cannot be read.
    bool Next(TPictureUnit& unit);

private:
    TFileReader Reader;
    bool ThroughEndCodes = false;
    bool Started = false;
    bool Ended = false;
    // The start code (value byte read) that begins the next unit.
    std::uint8_t NextCode = 0;
    TLocation NextLocation;

    // Reads the next start code's value byte into NextCode; false at the end.
    bool ReadStartCode(std::vector<std::uint8_t>& bytes);
    // Passes over the bytes up to the next sequence_header_code, which then
    // begins the next unit; false (the stream ended) when there is none.
    bool FindSequenceHeader();
};

} // namespace Telvarin
