// The fault rules: bits, kinds, message texts and listing order.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "syntax/Faults.h"

namespace Telvarin {
namespace {

using Lines = std::vector<std::string>;

// Every sequence message in listing order: eight errors, then four glitches.
const Lines AllSequenceMessages = {
    "general: no pictures in sequence",
    "general: pictures with stream errors in sequence",
    "sequence_header: marker_bit not set",
    "sequence_extension: extension_start_code not 0x000001B5",
    "sequence_extension: extension_start_code_identifier not 0x01",
    "sequence_extension: marker_bit not set",
    "sequence_extension: frame_rate_extension_n not zero",
    "sequence_extension: frame_rate_extension_d not zero",
    "general G: pictures with stream glitches in sequence",
    "sequence_header G: constrained_parameters_flag set",
    "sequence_extension G: profile_and_level_indication not MP@ML",
    "sequence_extension G: chroma_format not 4:2:0",
};

// Every picture message in listing order: thirteen errors, then nine glitches.
const Lines AllPictureMessages = {
    "general: first picture is not I",
    "general: field has progressive_frame set",
    "general: field has repeat_first_field set",
    "general: field has top_field_first set",
    "general: progressive_sequence without progressive_frame",
    "general: progressive_sequence+top_field_first w/o repeat_first_field",
    "picture_header: picture_coding_type is not I, P, or B",
    "picture_header: non-zero padding before picture_coding_extension",
    "picture_coding_ext: extension_start_code not 0x000001B5",
    "picture_coding_ext: extension_start_code_identifier not 0x08",
    "picture_coding_ext: picture_structure is not frame or top/bottom field",
    "picture_coding_ext: repeat_first_field without progressive_frame",
    "picture_coding_ext: non-zero padding before next start code",
    "general G: top field not accompanied by bottom field",
    "general G: bottom field not accompanied by top field",
    "general G: field has frame_pred_frame_dct set",
    "picture_header G: full_pel_forward_vector not zero",
    "picture_header G: full_pel_backward_vector not zero",
    "picture_header G: forward_f_code not 0x7",
    "picture_header G: backward_f_code not 0x7",
    "picture_coding_ext G: chroma_420_type does not equal progressive_frame",
    "picture_coding_ext G: progressive_frame without frame_pred_frame_dct",
};

// Passes one named bit at a time and compares the whole returned list, so a bit that brings no
// message, a wrong one or a second one fails. The bits are used by name, so their numeric values
// play no part here; the hex literals in the later tests depend on those values.
TEST(FaultMessages, EachSequenceBitHasItsOwnText)
{
    struct Case {
        std::uint16_t bit;
        const char* message;
    };
    // The order of the rows carries no meaning, since a row is tested alone. Listing order is
    // checked against AllSequenceMessages further down.
    const Case cases[] = {
        {sqHeaderMarkerBit, "sequence_header: marker_bit not set"},
        {sqConstrainedParameters, "sequence_header G: constrained_parameters_flag set"},
        {sqExtensionStartCode, "sequence_extension: extension_start_code not 0x000001B5"},
        {sqExtensionIdentifier, "sequence_extension: extension_start_code_identifier not 0x01"},
        {sqProfileAndLevel, "sequence_extension G: profile_and_level_indication not MP@ML"},
        {sqChromaFormat, "sequence_extension G: chroma_format not 4:2:0"},
        {sqExtensionMarkerBit, "sequence_extension: marker_bit not set"},
        {sqFrameRateExtensionN, "sequence_extension: frame_rate_extension_n not zero"},
        {sqFrameRateExtensionD, "sequence_extension: frame_rate_extension_d not zero"},
        {sqNoPictures, "general: no pictures in sequence"},
        {sqPictureErrors, "general: pictures with stream errors in sequence"},
        {sqPictureGlitches, "general G: pictures with stream glitches in sequence"},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop go on after a mismatch, so the trace is needed to tell which row
        // a failure belongs to.
        SCOPED_TRACE(c.message);
        EXPECT_EQ(SequenceFaultMessages(c.bit), Lines{c.message});
    }
}

// A new picture rule needs its own row here, because the loop visits just the bits named in this
// table.
TEST(FaultMessages, EachPictureBitHasItsOwnText)
{
    struct Case {
        // The 22 picture rules reach up to bit 21, 0x00200000, which a 16-bit field like the one
        // for sequences could not hold.
        std::uint32_t bit;
        const char* message;
    };
    const Case cases[] = {
        {pcFirstNotI, "general: first picture is not I"},
        {pcCodingType, "picture_header: picture_coding_type is not I, P, or B"},
        {pcTopFieldAlone, "general G: top field not accompanied by bottom field"},
        {pcBottomFieldAlone, "general G: bottom field not accompanied by top field"},
        {pcFieldTopFieldFirst, "general: field has top_field_first set"},
        {pcFieldFramePredFrameDct, "general G: field has frame_pred_frame_dct set"},
        {pcFieldRepeatFirstField, "general: field has repeat_first_field set"},
        {pcFieldProgressiveFrame, "general: field has progressive_frame set"},
        {pcPictureStructure, "picture_coding_ext: picture_structure is not frame or top/bottom field"},
        {pcTopFieldFirstWithoutRepeat, "general: progressive_sequence+top_field_first w/o repeat_first_field"},
        {pcChroma420Type, "picture_coding_ext G: chroma_420_type does not equal progressive_frame"},
        {pcProgressiveWithoutFramePred, "picture_coding_ext G: progressive_frame without frame_pred_frame_dct"},
        {pcProgressiveSequenceInterlaced, "general: progressive_sequence without progressive_frame"},
        {pcRepeatWithoutProgressive, "picture_coding_ext: repeat_first_field without progressive_frame"},
        {pcPaddingBeforeExtension, "picture_header: non-zero padding before picture_coding_extension"},
        {pcExtensionStartCode, "picture_coding_ext: extension_start_code not 0x000001B5"},
        {pcExtensionIdentifier, "picture_coding_ext: extension_start_code_identifier not 0x08"},
        {pcPaddingBeforeStartCode, "picture_coding_ext: non-zero padding before next start code"},
        {pcFullPelForward, "picture_header G: full_pel_forward_vector not zero"},
        {pcFullPelBackward, "picture_header G: full_pel_backward_vector not zero"},
        {pcForwardFCode, "picture_header G: forward_f_code not 0x7"},
        {pcBackwardFCode, "picture_header G: backward_f_code not 0x7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(PictureFaultMessages(c.bit), Lines{c.message});
    }
}

// Whole lists are compared, so a missing, extra or misplaced message fails. 0x0FFF sets bits 0 to
// 11 for the 12 sequence rules, and 0x003FFFFF sets bits 0 to 21 for the 22 picture rules.
TEST(FaultMessages, FullSetsListInTheFixedOrder)
{
    EXPECT_EQ(SequenceFaultMessages(0x0FFF), AllSequenceMessages);
    EXPECT_EQ(PictureFaultMessages(0x003FFFFF), AllPictureMessages);
    // Bits that no rule uses add nothing.
    EXPECT_EQ(SequenceFaultMessages(0xFFFF), AllSequenceMessages);
    EXPECT_EQ(PictureFaultMessages(0xFFFFFFFF), AllPictureMessages);
    // 0xF000 holds the four bits above 0x0FFF, and 0xFFC00000 the ten bits above 0x003FFFFF. With
    // nothing but such bits set the list must be empty.
    EXPECT_TRUE(SequenceFaultMessages(0xF000).empty());
    EXPECT_TRUE(PictureFaultMessages(0xFFC00000).empty());
    // No faults means an empty list too, not a line saying that all is well.
    EXPECT_TRUE(SequenceFaultMessages(0).empty());
    EXPECT_TRUE(PictureFaultMessages(0).empty());
}

TEST(FaultMessages, ListingOrderIsNotBitOrder)
{
    // 0x0201 sets bits 0 and 9. The extra parentheses around Lines keep the macro from taking the
    // commas inside the braces as argument separators.
    EXPECT_EQ(SequenceFaultMessages(0x0201),
              (Lines{"general: no pictures in sequence", "sequence_header: marker_bit not set"}));
    // 0x00300001 sets bits 0, 20 and 21. The expected texts are entries 0, 18 and 19 of
    // AllPictureMessages: one error, then two glitches.
    EXPECT_EQ(PictureFaultMessages(0x00300001),
              (Lines{"general: first picture is not I", "picture_header G: forward_f_code not 0x7",
                     "picture_header G: backward_f_code not 0x7"}));
    EXPECT_EQ(SequenceFaultMessages(sqPictureErrors | sqPictureGlitches),
              (Lines{"general: pictures with stream errors in sequence",
                     "general G: pictures with stream glitches in sequence"}));
    // Errors come before glitches whatever their bits.
    EXPECT_EQ(SequenceFaultMessages(sqConstrainedParameters | sqFrameRateExtensionD),
              (Lines{"sequence_extension: frame_rate_extension_d not zero",
                     "sequence_header G: constrained_parameters_flag set"}));
    // The glitch is named first in the mask but must be listed last. A mask keeps no trace of the
    // order its bits were joined in, so the texts come out as entries 6, 12 and 13 of
    // AllPictureMessages.
    EXPECT_EQ(PictureFaultMessages(pcTopFieldAlone | pcPaddingBeforeStartCode | pcCodingType),
              (Lines{"picture_header: picture_coding_type is not I, P, or B",
                     "picture_coding_ext: non-zero padding before next start code",
                     "general G: top field not accompanied by bottom field"}));
}

// A message carries " G:" exactly when its bit is in the glitch mask, and
// the rule tables cover every rule bit once.
template <typename Mask>
void CheckRules(std::span<const TFaultRule> rules, Mask glitchMask, std::uint32_t allBits, std::size_t errors)
{
    // Gathers the bits of the rules visited so far. It serves the duplicate check inside the loop
    // and the coverage check after it.
    std::uint32_t seen = 0;
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const TFaultRule& rule = rules[i];
        SCOPED_TRACE(rule.Name);
        // This has to run before the bit is added to seen; afterwards the rule would always
        // collide with itself.
        EXPECT_EQ(seen & rule.Bit, 0u) << "bit listed twice";
        seen |= rule.Bit;
        // The mask decides the kind, and the next two checks hold the message text and the
        // position in the table to it. Changing a rule's kind therefore means changing all three
        // together.
        const bool glitch = (rule.Bit & glitchMask) != 0;
        // The space and colon belong to the search: "general G: field has" matches, "general:
        // field has" does not.
        EXPECT_EQ(std::string(rule.Message).find(" G:") != std::string::npos, glitch);
        // With errors at 8 and 12 rules, indexes 0 to 7 must be errors and 8 to 11 glitches.
        EXPECT_EQ(glitch, i >= errors) << "errors first, then glitches";
    }
    // Equality works both ways: a bit without a rule leaves a gap in seen, and a rule using a bit
    // outside allBits adds one too many.
    EXPECT_EQ(seen, allBits);
}

TEST(FaultRules, KindsMasksAndCoverage)
{
    // The literals must change along with the tables: 8 errors and 4 glitches fill the 12 bits of
    // 0x0FFF, 13 errors and 9 glitches the 22 bits of 0x003FFFFF.
    CheckRules(SequenceFaultRules(), SequenceGlitchMask, 0x0FFF, 8);
    CheckRules(PictureFaultRules(), PictureGlitchMask, 0x003FFFFF, 13);
    EXPECT_EQ(SequenceFaultRules()[0].Bit, sqNoPictures);
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(SequenceFaultRules()[0].Name, "sqNoPictures");
    // Index 6 follows the six general errors and is the first picture_header rule in listing
    // order.
    EXPECT_STREQ(PictureFaultRules()[6].Name, "pcCodingType");
}

// Tells three states apart: no faults, where both answers are false; glitches alone; and at least
// one error, which makes the glitches-only answer false whatever else is set.
TEST(FaultRules, ErrorAndGlitchTests)
{
    struct SequenceCase {
        std::uint16_t faults;
        bool errors;
        bool glitchesOnly;
    };
    // 0x0832 is the four sequence glitch bits together and still counts as glitches only. Adding
    // the error bit 0x0001 gives 0x0833 and flips both answers. Likewise 0x0800 is a glitch, but
    // 0x0C00 adds the error 0x0400.
    const SequenceCase sequences[] = {
        {0, false, false},     {0x0030, false, true}, {0x0800, false, true}, {0x0002, false, true},
        {0x0C00, true, false}, {0x0400, true, false}, {0x0001, true, false}, {0x0832, false, true},
        {0x0833, true, false}, {0x0200, true, false},
    };
    for (const auto& c : sequences) {
        // Hex output lets a failure be matched with its row in the table.
        SCOPED_TRACE(testing::Message() << "sequence faults " << std::hex << c.faults);
        EXPECT_EQ(SequenceHasErrors(c.faults), c.errors);
        EXPECT_EQ(SequenceHasGlitchesOnly(c.faults), c.glitchesOnly);
    }
    struct PictureCase {
        std::uint32_t faults;
        bool errors;
        bool glitchesOnly;
    };
    // 0x003C0C2C has nine bits set, the whole set of picture glitches, and so holds no error.
    // 0x00100001 joins the glitch 0x00100000 with the error 0x00000001, and the error decides.
    const PictureCase pictures[] = {
        {0, false, false},         {0x00100000, false, true}, {0x00100001, true, false}, {0x003C0C2C, false, true},
        {0x00000004, false, true}, {0x00000008, false, true}, {0x00008000, true, false}, {0x00020000, true, false},
        {0x00000400, false, true}, {0x00001000, true, false},
    };
    for (const auto& c : pictures) {
        SCOPED_TRACE(testing::Message() << "picture faults " << std::hex << c.faults);
        EXPECT_EQ(PictureHasErrors(c.faults), c.errors);
        EXPECT_EQ(PictureHasGlitchesOnly(c.faults), c.glitchesOnly);
    }
}

} // namespace
} // namespace Telvarin
