// The fault rules of sequences and pictures, in the order their messages are
// listed: errors first, then glitches.
#include "Faults.h"

namespace Telvarin {

namespace {

constexpr TFaultRule SequenceRules[] = {
    // errors
    {sqNoPictures, "sqNoPictures", "general: no pictures in sequence"},
    {sqPictureErrors, "sqPictureErrors", "general: pictures with stream errors in sequence"},
    {sqHeaderMarkerBit, "sqHeaderMarkerBit", "sequence_header: marker_bit not set"},
    {sqExtensionStartCode, "sqExtensionStartCode", "sequence_extension: extension_start_code not 0x000001B5"},
    {sqExtensionIdentifier, "sqExtensionIdentifier", "sequence_extension: extension_start_code_identifier not 0x01"},
    {sqExtensionMarkerBit, "sqExtensionMarkerBit", "sequence_extension: marker_bit not set"},
    {sqFrameRateExtensionN, "sqFrameRateExtensionN", "sequence_extension: frame_rate_extension_n not zero"},
    {sqFrameRateExtensionD, "sqFrameRateExtensionD", "sequence_extension: frame_rate_extension_d not zero"},
    // glitches
    {sqPictureGlitches, "sqPictureGlitches", "general G: pictures with stream glitches in sequence"},
    {sqConstrainedParameters, "sqConstrainedParameters", "sequence_header G: constrained_parameters_flag set"},
    {sqProfileAndLevel, "sqProfileAndLevel", "sequence_extension G: profile_and_level_indication not MP@ML"},
    {sqChromaFormat, "sqChromaFormat", "sequence_extension G: chroma_format not 4:2:0"},
};

constexpr TFaultRule PictureRules[] = {
    // errors
    {pcFirstNotI, "pcFirstNotI", "general: first picture is not I"},
    {pcFieldProgressiveFrame, "pcFieldProgressiveFrame", "general: field has progressive_frame set"},
    {pcFieldRepeatFirstField, "pcFieldRepeatFirstField", "general: field has repeat_first_field set"},
    {pcFieldTopFieldFirst, "pcFieldTopFieldFirst", "general: field has top_field_first set"},
    {pcProgressiveSequenceInterlaced, "pcProgressiveSequenceInterlaced",
     "general: progressive_sequence without progressive_frame"},
    {pcTopFieldFirstWithoutRepeat, "pcTopFieldFirstWithoutRepeat",
     "general: progressive_sequence+top_field_first w/o repeat_first_field"},
    {pcCodingType, "pcCodingType", "picture_header: picture_coding_type is not I, P, or B"},
    {pcPaddingBeforeExtension, "pcPaddingBeforeExtension",
     "picture_header: non-zero padding before picture_coding_extension"},
    {pcExtensionStartCode, "pcExtensionStartCode", "picture_coding_ext: extension_start_code not 0x000001B5"},
    {pcExtensionIdentifier, "pcExtensionIdentifier", "picture_coding_ext: extension_start_code_identifier not 0x08"},
    {pcPictureStructure, "pcPictureStructure",
     "picture_coding_ext: picture_structure is not frame or top/bottom field"},
    {pcRepeatWithoutProgressive, "pcRepeatWithoutProgressive",
     "picture_coding_ext: repeat_first_field without progressive_frame"},
    {pcPaddingBeforeStartCode, "pcPaddingBeforeStartCode",
     "picture_coding_ext: non-zero padding before next start code"},
    // glitches
    {pcTopFieldAlone, "pcTopFieldAlone", "general G: top field not accompanied by bottom field"},
    {pcBottomFieldAlone, "pcBottomFieldAlone", "general G: bottom field not accompanied by top field"},
    {pcFieldFramePredFrameDct, "pcFieldFramePredFrameDct", "general G: field has frame_pred_frame_dct set"},
    {pcFullPelForward, "pcFullPelForward", "picture_header G: full_pel_forward_vector not zero"},
    {pcFullPelBackward, "pcFullPelBackward", "picture_header G: full_pel_backward_vector not zero"},
    {pcForwardFCode, "pcForwardFCode", "picture_header G: forward_f_code not 0x7"},
    {pcBackwardFCode, "pcBackwardFCode", "picture_header G: backward_f_code not 0x7"},
    {pcChroma420Type, "pcChroma420Type", "picture_coding_ext G: chroma_420_type does not equal progressive_frame"},
    {pcProgressiveWithoutFramePred, "pcProgressiveWithoutFramePred",
     "picture_coding_ext G: progressive_frame without frame_pred_frame_dct"},
};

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

std::span<const TFaultRule> SequenceFaultRules()
{
    return SequenceRules;
}

std::span<const TFaultRule> PictureFaultRules()
{
    return PictureRules;
}

std::vector<std::string> SequenceFaultMessages(std::uint16_t faults)
{
    return MessagesOf(SequenceRules, faults);
}

std::vector<std::string> PictureFaultMessages(std::uint32_t faults)
{
    return MessagesOf(PictureRules, faults);
}

} // namespace Telvarin
