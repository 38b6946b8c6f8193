// Streams whose pictures are known by how they were made: ffmpeg's filters
// (tinterlace, telecine, phase) and encoders (ffmpeg's mpeg2video, mpeg2enc)
// from the machine's packages, run into a temporary folder.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "StreamBuilder.h"

namespace Telvarin::ContentTest {

// Small pictures keep encoding and decoding quick; a field period at 25
// frames a second.
inline constexpr const char* Size = "352x288";

inline std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs a shell command; throws when it fails.
inline void RunCommand(const std::string& command)
{
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// ffmpeg's MPEG-2 encoder over a filter graph of testsrc2 at 50 frames a
// second (the motion of each field) for the seconds given; interlaced coding
// with top_field_first as flagged.
inline std::string Encode(const Builder::TempDir& dir, const std::string& name, const std::string& graph,
                          double seconds, bool flagTopFirst, const std::string& extra = "")
{
    const std::string path = (dir.Path() / name).string();
    RunCommand(std::string(TELVARIN_TEST_FFMPEG) + " -v error -y -f lavfi -i testsrc2=size=" + Size + ":rate=50 -t " +
               std::to_string(seconds) + " -filter_complex " + Quote(graph) + " -t " + std::to_string(seconds) +
               " -c:v mpeg2video -b:v 3M -g 12 -bf 2 -flags +ilme+ildct -top " + (flagTopFirst ? "1" : "0") + " -an " +
               extra + " " + Quote(path));
    return path;
}

} // namespace Telvarin::ContentTest
