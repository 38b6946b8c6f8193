// Records filled by hand for the cadence and statistics tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/Cadence.h"
#include "syntax/PictureHeader.h"
#include "syntax/SequenceHeader.h"

namespace Telvarin::Test {

inline TPictureHeader MakePicture(std::uint32_t temporal_reference, std::uint32_t picture_coding_type = IntraCoded,
                                  std::uint32_t picture_structure = FramePicture, bool top_field_first = false,
                                  bool repeat_first_field = false, bool progressive_frame = false)
{
    TPictureHeader picture;
    picture.temporal_reference = temporal_reference;
    picture.picture_coding_type = picture_coding_type;
    picture.picture_structure = picture_structure;
    picture.top_field_first = top_field_first;
    picture.repeat_first_field = repeat_first_field;
    picture.progressive_frame = progressive_frame;
    return picture;
}

// A 720x480 sequence of I frame pictures with the given temporal_reference
// values, in stream order.
inline TSequenceHeader MakeSequence(const std::vector<std::uint32_t>& temporalReferences)
{
    TSequenceHeader sequence;
    sequence.horizontal_size = 720;
    sequence.vertical_size = 480;
    sequence.aspect_ratio_information = 2;
    sequence.frame_rate_code = 4;
    for (std::uint32_t tr : temporalReferences)
        sequence.Pictures.push_back(MakePicture(tr));
    return sequence;
}

// The cadence expected for pictures already in display order: built bit by
// bit, independently of any sorting.
inline TCadence ExpectedCadence(const std::vector<TPictureHeader>& displayOrder, bool progressive_sequence)
{
    TCadence cadence;
    for (std::size_t i = 0; i < displayOrder.size() && i < CadencePositions; ++i) {
        const TPictureHeader& p = displayOrder[i];
        const std::uint32_t bit = 1u << i;
        if (p.picture_coding_type & 1)
            cadence.CodingTypeBit0 |= bit;
        if (p.picture_coding_type & 2)
            cadence.CodingTypeBit1 |= bit;
        if (p.picture_structure & 1)
            cadence.StructureBit0 |= bit;
        if (p.picture_structure & 2)
            cadence.StructureBit1 |= bit;
        if (p.progressive_frame)
            cadence.ProgressiveFrame |= bit;
        if (p.repeat_first_field)
            cadence.RepeatFirstField |= bit;
        if (p.top_field_first)
            cadence.TopFieldFirst |= bit;
    }
    cadence.ProgressiveSequence = progressive_sequence;
    return cadence;
}

// Runs action and checks that it throws exactly Exception with the message.
template <typename Exception, typename Action> void ExpectThrowWithMessage(Action action, const std::string& message)
{
    try {
        action();
        ADD_FAILURE() << "expected an exception with the message \"" << message << "\"";
    }
    catch (const Exception& error) {
        EXPECT_EQ(error.what(), message);
    }
}

} // namespace Telvarin::Test
