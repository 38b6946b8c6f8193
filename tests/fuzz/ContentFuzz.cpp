// Content check fuzz target: arbitrary bytes (an elementary stream or a
// container, as the content says) decoded and measured in the mode the
// first byte chooses. The check never throws and never fails for anything
// in the bytes but a stream it cannot read; its segments tile the pictures
// the flag analysis showed, in order, and every finding lies inside one.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "ScratchFiles.h"
#include "content/ContentCheck.h"

using namespace Telvarin;

namespace {

// Inputs above this are not fuzzed: a few pictures decode in milliseconds.
constexpr std::size_t ContentMaxInput = 16384;

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "content check: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > ContentMaxInput)
        return 0;
    TContentOptions options;
    options.Mode = (data[0] & 1) != 0 ? TContentMode::Quick : TContentMode::Full;
    options.ThroughEndCodes = (data[0] & 2) != 0;
    const std::string file = Fuzz::WriteScratchFile("content", data + 1, size - 1);
    const TContentResult result = CheckContent({file}, options);

    if (result.PicturesDecoded + result.PicturesNotDecoded > 2 * result.PicturesShown + 2)
        Fail("more pictures decoded than shown");
    std::uint64_t next = 0;
    for (const TContentSegment& segment : result.Segments) {
        if (segment.First.Picture != next || segment.Pictures == 0)
            Fail("segments do not tile the pictures");
        if (segment.Usable < 0 || segment.Usable > 1 || segment.Confidence < 0 || segment.Confidence > 1)
            Fail("a share outside 0 to 1");
        next += segment.Pictures;
    }
    for (const TContentFinding& finding : result.Findings)
        if (finding.Pictures == 0 || finding.First.Picture + finding.Pictures > next)
            Fail("a finding outside the segments");
    for (std::size_t i = 1; i < result.Frames.size(); ++i)
        if (result.Frames[i].Picture <= result.Frames[i - 1].Picture)
            Fail("frames out of display order");
    return 0;
}
