// The fault rules of sequences and pictures, in the order their messages are
// listed: errors first, then glitches. A rule that the fields of its header
// decide holds its test here; the others are decided where the header is
// read (the extension's start code and identifier, in the walk to the
// extension) or by the driver (a sequence's pictures, a field's partner).
#include "Faults.h"

#include <array>
#include <cstddef>
#include <utility>

#include "PictureHeader.h"
#include "SequenceHeader.h"

namespace Telvarin {

namespace {

// The whole byte is compared with this, so a different level, profile or escape bit makes
// sqProfileAndLevel hold: Main profile at High level, 0x44, already does.
constexpr std::uint32_t MainProfileAtMainLevel = 0x48; // escape 0, Main profile (100), Main level (1000)

// False for a frame and also for the reserved structure value, so the "field has ..." rules stay
// silent on a reserved picture_structure, which pcPictureStructure reports by itself.
constexpr bool IsField(std::uint32_t picture_structure)
{
    return picture_structure == TopField || picture_structure == BottomField;
}
// An invalid coding type is neither intra nor predicted here. A first picture with such a type
// therefore raises pcCodingType but not pcFirstNotI.
constexpr bool IsPredicted(std::uint32_t picture_coding_type)
{
    return picture_coding_type == PredictiveCoded || picture_coding_type == BidirectionallyPredictiveCoded;
}

// A rule and, when its header's fields decide it, its test.
struct TSequenceRule {
    TFaultRule Rule;
    // Left null when the fields of one header can't decide the rule. The row then still supplies
    // its message, but FaultsHeld passes over it, and its bit has to be set by whoever finds the
    // fault.
    bool (*Holds)(const TSequenceHeader&) = nullptr;
};
// Picture tests also take a context, because some of them depend on facts the picture header
// doesn't hold: whether the picture is first in its sequence, progressive_sequence and
// chroma_format.
struct TPictureRule {
    TFaultRule Rule;
    // One signature serves every row, so tests that need only the picture still accept the context
    // and leave it unnamed.
    bool (*Holds)(const TPictureHeader&, const TPictureContext&) = nullptr;
};

using TSequence = const TSequenceHeader&;
using TPicture = const TPictureHeader&;
using TContext = const TPictureContext&;

// Row order is the order in which messages come out, so a new rule belongs among the errors or the
// glitches at the place where its message should appear. The table must stay constexpr, since
// FaultsHeld takes it as a template argument and examines its pointers at compile time. The
// lambdas must capture nothing, or they would not convert to the plain function pointer in Holds.
constexpr TSequenceRule SequenceRules[] = {
    // errors
    {{sqNoPictures, "sqNoPictures", "general: no pictures in sequence"}},
    {{sqPictureErrors, "sqPictureErrors", "general: pictures with stream errors in sequence"}},
    {{sqHeaderMarkerBit, "sqHeaderMarkerBit", "sequence_header: marker_bit not set"},
     [](TSequence s) { return !s.header_marker_bit; }},
    {{sqExtensionStartCode, "sqExtensionStartCode", "sequence_extension: extension_start_code not 0x000001B5"}},
    {{sqExtensionIdentifier, "sqExtensionIdentifier", "sequence_extension: extension_start_code_identifier not 0x01"}},
    {{sqExtensionMarkerBit, "sqExtensionMarkerBit", "sequence_extension: marker_bit not set"},
     [](TSequence s) { return !s.extension_marker_bit; }},
    {{sqFrameRateExtensionN, "sqFrameRateExtensionN", "sequence_extension: frame_rate_extension_n not zero"},
     [](TSequence s) { return s.frame_rate_extension_n != 0; }},
    {{sqFrameRateExtensionD, "sqFrameRateExtensionD", "sequence_extension: frame_rate_extension_d not zero"},
     [](TSequence s) { return s.frame_rate_extension_d != 0; }},
    // glitches
    {{sqPictureGlitches, "sqPictureGlitches", "general G: pictures with stream glitches in sequence"}},
    {{sqConstrainedParameters, "sqConstrainedParameters", "sequence_header G: constrained_parameters_flag set"},
     [](TSequence s) { return s.constrained_parameters_flag; }},
    {{sqProfileAndLevel, "sqProfileAndLevel", "sequence_extension G: profile_and_level_indication not MP@ML"},
     [](TSequence s) { return s.profile_and_level_indication != MainProfileAtMainLevel; }},
    {{sqChromaFormat, "sqChromaFormat", "sequence_extension G: chroma_format not 4:2:0"},
     [](TSequence s) { return s.chroma_format != ChromaFormat420; }},
};

// The tests are independent and several may hold for one picture. A field with repeat_first_field
// set and progressive_frame clear, for example, raises both pcFieldRepeatFirstField and
// pcRepeatWithoutProgressive.
constexpr TPictureRule PictureRules[] = {
    // errors
    {{pcFirstNotI, "pcFirstNotI", "general: first picture is not I"},
     [](TPicture p, TContext c) { return IsPredicted(p.picture_coding_type) && c.FirstInSequence; }},
    {{pcFieldProgressiveFrame, "pcFieldProgressiveFrame", "general: field has progressive_frame set"},
     [](TPicture p, TContext) { return IsField(p.picture_structure) && p.progressive_frame; }},
    {{pcFieldRepeatFirstField, "pcFieldRepeatFirstField", "general: field has repeat_first_field set"},
     [](TPicture p, TContext) { return IsField(p.picture_structure) && p.repeat_first_field; }},
    {{pcFieldTopFieldFirst, "pcFieldTopFieldFirst", "general: field has top_field_first set"},
     [](TPicture p, TContext) { return IsField(p.picture_structure) && p.top_field_first; }},
    {{pcProgressiveSequenceInterlaced, "pcProgressiveSequenceInterlaced",
      "general: progressive_sequence without progressive_frame"},
     [](TPicture p, TContext c) { return !p.progressive_frame && c.progressive_sequence; }},
    {{pcTopFieldFirstWithoutRepeat, "pcTopFieldFirstWithoutRepeat",
      "general: progressive_sequence+top_field_first w/o repeat_first_field"},
     [](TPicture p, TContext c) { return p.top_field_first && c.progressive_sequence && !p.repeat_first_field; }},
    {{pcCodingType, "pcCodingType", "picture_header: picture_coding_type is not I, P, or B"},
     [](TPicture p, TContext) { return p.picture_coding_type != IntraCoded && !IsPredicted(p.picture_coding_type); }},
    {{pcPaddingBeforeExtension, "pcPaddingBeforeExtension",
      "picture_header: non-zero padding before picture_coding_extension"},
     [](TPicture p, TContext) { return p.padding_before_extension != 0; }},
    {{pcExtensionStartCode, "pcExtensionStartCode", "picture_coding_ext: extension_start_code not 0x000001B5"}},
    {{pcExtensionIdentifier, "pcExtensionIdentifier", "picture_coding_ext: extension_start_code_identifier not 0x08"}},
    {{pcPictureStructure, "pcPictureStructure",
      "picture_coding_ext: picture_structure is not frame or top/bottom field"},
     [](TPicture p, TContext) { return p.picture_structure == ReservedStructure; }},
    {{pcRepeatWithoutProgressive, "pcRepeatWithoutProgressive",
      "picture_coding_ext: repeat_first_field without progressive_frame"},
     [](TPicture p, TContext) { return !p.progressive_frame && p.repeat_first_field; }},
    {{pcPaddingBeforeStartCode, "pcPaddingBeforeStartCode",
      "picture_coding_ext: non-zero padding before next start code"},
     [](TPicture p, TContext) { return p.padding_before_next_start_code != 0; }},
    // glitches
    {{pcTopFieldAlone, "pcTopFieldAlone", "general G: top field not accompanied by bottom field"}},
    {{pcBottomFieldAlone, "pcBottomFieldAlone", "general G: bottom field not accompanied by top field"}},
    {{pcFieldFramePredFrameDct, "pcFieldFramePredFrameDct", "general G: field has frame_pred_frame_dct set"},
     [](TPicture p, TContext) { return IsField(p.picture_structure) && p.frame_pred_frame_dct; }},
    {{pcFullPelForward, "pcFullPelForward", "picture_header G: full_pel_forward_vector not zero"},
     [](TPicture p, TContext) { return p.full_pel_forward_vector; }},
    {{pcFullPelBackward, "pcFullPelBackward", "picture_header G: full_pel_backward_vector not zero"},
     [](TPicture p, TContext) { return p.full_pel_backward_vector; }},
    {{pcForwardFCode, "pcForwardFCode", "picture_header G: forward_f_code not 0x7"},
     [](TPicture p, TContext) { return p.forward_f_code != UnusedPictureHeaderFCode; }},
    {{pcBackwardFCode, "pcBackwardFCode", "picture_header G: backward_f_code not 0x7"},
     [](TPicture p, TContext) { return p.backward_f_code != UnusedPictureHeaderFCode; }},
    // In 4:2:0 chroma_420_type equals progressive_frame; in 4:2:2 and 4:4:4
    // it is 0 whatever progressive_frame says (6.3.10).
    {{pcChroma420Type, "pcChroma420Type", "picture_coding_ext G: chroma_420_type does not equal progressive_frame"},
     [](TPicture p, TContext c) {
         // The format is checked first, so outside 4:2:0 the flags are not compared at all. In
         // 4:2:0, chroma_420_type 1 with progressive_frame 0 holds, and so does 0 with 1.
         return c.chroma_format == ChromaFormat420 && p.chroma_420_type != p.progressive_frame;
     }},
    {{pcProgressiveWithoutFramePred, "pcProgressiveWithoutFramePred",
      "picture_coding_ext G: progressive_frame without frame_pred_frame_dct"},
     [](TPicture p, TContext) { return p.progressive_frame && !p.frame_pred_frame_dct; }},
};

// The rules' listing, without their tests.
template <typename TRow, std::size_t N> constexpr std::array<TFaultRule, N> Listing(const TRow (&rows)[N])
{
    // N is deduced from the table, so an added row enters the listing with no count to keep in
    // step.
    std::array<TFaultRule, N> rules{};
    for (std::size_t i = 0; i < N; ++i)
        rules[i] = rows[i].Rule;
    return rules;
}
// Built at compile time and kept at namespace scope, so that the spans handed out below refer to
// storage that lasts for the whole run.
constexpr auto SequenceListing = Listing(SequenceRules);
constexpr auto PictureListing = Listing(PictureRules);

// The bits of the rules that hold: every test called through its constant
// pointer, so that the compiler inlines them all.
template <const auto& Rules, typename... TFields, std::size_t... I>
std::uint32_t FaultsHeld(std::index_sequence<I...>, const TFields&... fields)
{
    // Only rows with a test can add to this, so the result says nothing about faults found
    // elsewhere; a caller that keeps those in the same mask has to combine the two.
    std::uint32_t faults = 0;
    (
        [&] {
            // Decided per row at compile time: for a row without a test the call is not even
            // instantiated, so a null pointer is never called.
            if constexpr (Rules[I].Holds != nullptr) {
                // There is no early exit after a match. The fold visits the rows in table order
                // and gathers the bit of each one that holds.
                if (Rules[I].Holds(fields...))
                    faults |= Rules[I].Rule.Bit;
            }
        }(),
        ...);
    return faults;
}

// Messages follow the order of the rules, not the numeric order of the bits. A mask of 0 gives an
// empty list, and a bit that no rule carries is passed over silently.
std::vector<std::string> MessagesOf(std::span<const TFaultRule> rules, std::uint32_t faults)
{
    std::vector<std::string> lines;
    for (const TFaultRule& rule : rules) {
        if ((faults & rule.Bit) != 0)
            lines.emplace_back(rule.Message);
    }
    return lines;
}

} // namespace

// Lists the rules without a field test too, so a caller can find the bit and message of any
// sequence fault here.
std::span<const TFaultRule> SequenceFaultRules()
{
    return SequenceListing;
}

std::span<const TFaultRule> PictureFaultRules()
{
    return PictureListing;
}

// Runs the sequence rows that have a test. A header with frame_rate_extension_n 1 and
// profile_and_level_indication 0x44, otherwise in order, gives sqFrameRateExtensionN and
// sqProfileAndLevel together.
std::uint16_t SequenceFieldFaults(const TSequenceHeader& sequence)
{
    // The mask is gathered in 32 bits and narrowed here, so the bit of each tested sequence rule
    // must lie in the low 16; a higher one would be dropped without a warning.
    return static_cast<std::uint16_t>(
        FaultsHeld<SequenceRules>(std::make_index_sequence<std::size(SequenceRules)>{}, sequence));
}

// The context must describe the sequence this picture belongs to, or the rules on first picture,
// progressive_sequence and chroma_420_type are judged wrongly. The table has 22 rows, too many for
// one bit each in the 16-bit mask that sequences use.
std::uint32_t PictureFieldFaults(const TPictureHeader& picture, const TPictureContext& context)
{
    return FaultsHeld<PictureRules>(std::make_index_sequence<std::size(PictureRules)>{}, picture, context);
}

// Takes bits from any source, those of SequenceFieldFaults as well as those set elsewhere such as
// sqNoPictures. Picture bits must not be passed in, as they would be looked up in the wrong table.
std::vector<std::string> SequenceFaultMessages(std::uint16_t faults)
{
    return MessagesOf(SequenceListing, faults);
}

std::vector<std::string> PictureFaultMessages(std::uint32_t faults)
{
    return MessagesOf(PictureListing, faults);
}

} // namespace Telvarin
