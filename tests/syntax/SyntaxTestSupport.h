// Parses built test streams, written across files, with the header readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StreamBuilder.h"
#include "stream/FileReader.h"
#include "syntax/PictureHeader.h"
#include "syntax/SequenceHeader.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;

inline constexpr std::uint8_t SequenceHeaderValue = 0xB3;
inline constexpr std::uint8_t PictureValue = 0x00;

// The bytes the reader hands out after the parser returned.
inline std::vector<std::uint8_t> ReadFollowing(TFileReader& reader, std::size_t count)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(reader.GetByte());
    return bytes;
}

struct SequenceParse {
    TSequenceHeader Sequence;
    std::vector<std::uint8_t> Following;
};

// Writes the stream across files cut at `cuts`, moves past the first
// 00 00 01 B3 and reads that sequence, then `following` more bytes.
inline SequenceParse ParseSequence(const StreamBuilder& stream, const std::vector<std::size_t>& cuts = {},
                                   std::size_t following = 4)
{
    TempDir dir;
    TFileReader reader(WriteSplit(dir, stream.Data(), cuts));
    reader.FindStartCode(SequenceHeaderValue);
    SequenceParse parse;
    ReadSequenceHeader(parse.Sequence, reader);
    parse.Following = ReadFollowing(reader, following);
    return parse;
}

struct PictureContext {
    bool progressive_sequence = false;
    std::size_t picturesInSequence = 1;
    unsigned pendingField = 0;
    std::uint32_t chroma_format = ChromaFormat420;
};

struct PictureParse {
    TPictureHeader Picture;
    TBrokenPair Outcome = bpNone;
    std::vector<std::uint8_t> Following;
};

// Writes the stream across files cut at `cuts`, moves past the first
// 00 00 01 00 and reads that picture, then `following` more bytes.
inline PictureParse ParsePicture(const StreamBuilder& stream, const PictureContext& context = {},
                                 const std::vector<std::size_t>& cuts = {}, std::size_t following = 4)
{
    TempDir dir;
    TFileReader reader(WriteSplit(dir, stream.Data(), cuts));
    reader.FindStartCode(PictureValue);
    PictureParse parse;
    parse.Outcome = ReadPictureHeader(parse.Picture, reader, context.progressive_sequence, context.picturesInSequence,
                                      context.pendingField, context.chroma_format);
    parse.Following = ReadFollowing(reader, following);
    return parse;
}

// The bytes of a single built structure.
inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline const std::vector<std::uint8_t> SequenceEndBytes = {0x00, 0x00, 0x01, 0xB7};
inline const std::vector<std::uint8_t> FirstSliceBytes = {0x00, 0x00, 0x01, 0x01};

} // namespace Telvarin::Test
