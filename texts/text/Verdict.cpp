/*
 * Judges an analysis run against the chosen rules and writes the result as text or JSON. The
 * parsers fill TVerdictOptions from the command line, and TVerdictSequences::Add collects the
 * sequence headers that break its profile. VerdictOf then joins these with the end of the run, the
 * timeline's events and the statistics into a count and an earliest place for each rule. The text
 * functions read the finished TVerdict and share one test: a rule fails when it is chosen and its
 * count is not 0. Rules, findings and names are arrays with the same index, the value of
 * TVerdictRule.
 */
#include "Verdict.h"

#include <algorithm>
#include <utility>

#include "analysis/AnalysisRun.h"
#include "format/NumberFormat.h"
#include "stream/FileReader.h"
#include "syntax/Faults.h"
#include "syntax/SequenceHeader.h"
#include "text/JsonText.h"
#include "text/TimelineText.h"

namespace Telvarin {
namespace {

// In the order of TVerdictRule. ParseVerdictRules turns a position here back into a rule, so a
// name in the wrong place would switch on another rule.
constexpr std::array<const char*, VerdictRuleCount> RuleNames = {"errors",      "glitches", "no-end-code", "not-read",
                                                                 "field-order", "cadence",  "container",   "content"};
// Accepted on input beside the rule names. It is no rule itself, so it has no finding and no entry
// in the outputs.
constexpr const char* AllRules = "all";
// In the order of TVerdictProfile, as the index is cast to and from it.
constexpr std::array<const char*, 3> ProfileNames = {"dvd", "broadcast", "any"};

// profile_and_level_indication (ISO/IEC 13818-2, 8.2): escape bit, profile,
// level.
constexpr std::uint32_t MainProfileMainLevel = 0x48;
constexpr std::uint32_t MainProfileHigh1440Level = 0x46;
constexpr std::uint32_t MainProfileHighLevel = 0x44;
// The 4:2:2 values have the escape bit set, the top bit of the eight: 0x85 is 1 000 0101 in
// binary. They are therefore compared whole and not split into profile and level.
constexpr std::uint32_t FourTwoTwoProfileMainLevel = 0x85;
constexpr std::uint32_t FourTwoTwoProfileHighLevel = 0x82;
// chroma_format (6.3.5).
constexpr std::uint32_t Chroma420 = 1;
constexpr std::uint32_t Chroma422 = 2;

// The frame sizes of DVD-Video's MPEG-2 video: 525 lines, then 625 lines.
struct TFrameSize {
    std::uint32_t Width, Height;
};
// Width and height have to match one pair exactly: 720 x 480 is in the list, while 720 x 488 is
// not, though its width is.
constexpr std::array<TFrameSize, 8> DvdFrameSizes = {
    {{720, 480}, {704, 480}, {352, 480}, {352, 240}, {720, 576}, {704, 576}, {352, 576}, {352, 288}}};

// The sequence glitches a profile judges by the values behind them.
constexpr std::uint16_t ProfileGlitches = sqConstrainedParameters | sqProfileAndLevel | sqChromaFormat;

bool IsFourTwoTwoProfile(std::uint32_t indication)
{
    return indication == FourTwoTwoProfileMainLevel || indication == FourTwoTwoProfileHighLevel;
}

TVerdictPlace PlaceOf(const TTimelinePlace& place)
{
    // A place on the timeline knows its time, so it is marked as timed, and PlaceText and
    // VerdictJson show the time.
    return {place.Location, true, place.Seconds, place.TimeCode};
}

TVerdictPlace PlaceAt(const TLocation& location)
{
    // For headers known by their position in the files alone; the time members keep their
    // defaults.
    TVerdictPlace place;
    place.Location = location;
    return place;
}

std::string PlaceText(const TVerdictPlace& place)
{
    std::string text;
    // Prefers the time code and falls back on seconds. A place with both reads "00:00:19;28, file
    // 0 byte 2048", an untimed one "file 0 byte 2048".
    if (place.Timed)
        text = (place.TimeCode.Present ? TimeCodeText(place.TimeCode) : SecondsText(place.Seconds) + " s") + ", ";
    return text + "file " + std::to_string(place.Location.FileIndex) + " byte " +
           std::to_string(place.Location.FileOffset);
}

// "1 break at P", "3 breaks, the first at P", or the count alone without a
// place.
std::string CountText(const TVerdictFinding& finding, const char* one, const char* many)
{
    std::string text =
        FormatNumber(static_cast<long double>(finding.Count), 0) + " " + (finding.Count == 1 ? one : many);
    // Count and place are independent: events the timeline did not keep raise the count without
    // giving a place, so a finding can have a count and no First.
    if (finding.First)
        text += (finding.Count == 1 ? " at " : ", the first at ") + PlaceText(*finding.First);
    return text;
}

} // namespace

const char* VerdictRuleName(TVerdictRule rule)
{
    // Has no range check, unlike TimelineModeName: the rule must be one of the enumeration's
    // values.
    return RuleNames[static_cast<std::size_t>(rule)];
}

const char* VerdictProfileName(TVerdictProfile profile)
{
    return ProfileNames[static_cast<std::size_t>(profile)];
}

bool TVerdictOptions::Active() const
{
    return std::any_of(Rules.begin(), Rules.end(), [](bool chosen) { return chosen; });
}

// Takes the names one by one up to each comma. Rules are switched on and never off, so repeats do
// no harm and names add to what options already holds. On failure the names before the bad one
// have already been set, so options should not be used after a false.
bool ParseVerdictRules(std::string_view text, TVerdictOptions& options, std::string& error)
{
    for (;;) {
        const std::size_t comma = text.find(',');
        // Without a comma, find gives npos and substr takes the whole rest. An empty item, as in
        // "errors,", matches no name and is refused like an unknown one.
        const std::string_view name = text.substr(0, comma);
        if (name == AllRules)
            options.Rules.fill(true);
        else {
            const auto found = std::find(RuleNames.begin(), RuleNames.end(), name);
            if (found == RuleNames.end()) {
                // The message lists the names from the table, so a new rule appears in it by
                // itself.
                std::string known;
                for (const char* rule : RuleNames)
                    known += std::string(rule) + ", ";
                error = "--fail-on takes a comma list of " + known + "or " + AllRules + ", not \"" + std::string(name) +
                        "\"";
                return false;
            }
            options.Rules[static_cast<std::size_t>(found - RuleNames.begin())] = true;
        }
        // Has to be tested before the prefix is removed: npos + 1 wraps to 0, nothing would be
        // removed and the loop would read the last name for ever.
        if (comma == std::string_view::npos)
            return true;
        text.remove_prefix(comma + 1);
    }
}

std::optional<TVerdictProfile> ParseVerdictProfile(std::string_view text)
{
    for (std::size_t i = 0; i < ProfileNames.size(); ++i) {
        if (text == ProfileNames[i])
            return static_cast<TVerdictProfile>(i);
    }
    return std::nullopt;
}

void TVerdictFinding::Add(const TVerdictPlace& place)
{
    ++Count;
    // Keeps the lowest location, not the one added first, so the order of the calls does not
    // matter. At equal locations the earlier call stays.
    if (!First || place.Location < First->Location)
        First = place;
}

void TVerdictFinding::Add(const TTimelinePlace& place)
{
    Add(PlaceOf(place));
}

bool SequenceBreaksProfile(const TSequenceHeader& s, TVerdictProfile profile)
{
    switch (profile) {
    case TVerdictProfile::Any:
        return false;
    case TVerdictProfile::Dvd:
        // Any of the three profile glitches breaks the DVD profile, and so does a frame size
        // outside the list.
        return (s.Faults & ProfileGlitches) != 0 ||
               std::none_of(DvdFrameSizes.begin(), DvdFrameSizes.end(), [&](const TFrameSize& size) {
                   return size.Width == s.horizontal_size && size.Height == s.vertical_size;
               });
    // Leaves the switch for the broadcast checks below; the other two profiles have returned by
    // then.
    case TVerdictProfile::Broadcast:
        break;
    }
    const std::uint32_t indication = s.profile_and_level_indication;
    const bool levelKnown = indication == MainProfileMainLevel || indication == MainProfileHigh1440Level ||
                            indication == MainProfileHighLevel || IsFourTwoTwoProfile(indication);
    // 4:2:0 passes with any profile, 4:2:2 with the 4:2:2 profile alone. Chroma 2 under 0x48
    // therefore breaks the broadcast profile, and under 0x85 it does not.
    const bool chromaKnown =
        s.chroma_format == Chroma420 || (s.chroma_format == Chroma422 && IsFourTwoTwoProfile(indication));
    // A header without its extension has no profile to judge.
    const bool extended = (s.Faults & (sqExtensionStartCode | sqExtensionIdentifier)) == 0;
    // The constrained parameters flag is judged with or without the extension, while profile and
    // chroma count just when the extension could be read.
    return (s.Faults & sqConstrainedParameters) != 0 || (extended && (!levelKnown || !chromaKnown));
}

// Each header passed in is counted, so a closed sequence must be handed over once; a second time
// would raise the count again.
void TVerdictSequences::Add(const std::vector<TSequenceHeader>& closed)
{
    for (const TSequenceHeader& sequence : closed) {
        if (SequenceBreaksProfile(sequence, Profile))
            Found.Add(PlaceAt(sequence.Start));
    }
}

// Fills the findings of all rules, chosen or not; the options matter just for Pass at the end. The
// profile was applied when sequences was filled, so it has to be the one in options, which is what
// the texts name.
TVerdict VerdictOf(const TVerdictOptions& options, const TAnalysisRun& run, const TVerdictSequences& sequences,
                   const TVerdictFinding& content)
{
    TVerdict verdict;
    verdict.Options = options;
    const auto finding = [&](TVerdictRule rule) -> TVerdictFinding& {
        return verdict.Findings[static_cast<std::size_t>(rule)];
    };
    // Running out of data is reported as a failed run with this message. It is told apart by the
    // text because the stream was then read to its end, and what is left to report is the absent
    // end code.
    const bool endOfInput = run.End() == TRunEnd::Failed && run.FailureText() == FileEofErrorMessage;
    // These ends mean the findings do not cover the input, so the reason alone makes the verdict
    // fail, whatever rules are chosen.
    if (run.End() == TRunEnd::NoSequenceHeader)
        verdict.NotChecked = "no MPEG video (no sequence_header_code)";
    else if (run.End() == TRunEnd::Failed && !endOfInput)
        verdict.NotChecked = run.FailureText();
    else if (run.End() == TRunEnd::NotEnded)
        verdict.NotChecked = "the run has not ended";
    if (endOfInput) {
        TVerdictFinding& end = finding(TVerdictRule::NoEndCode);
        // Points to the start of the sequence that was left open. Without one, the finding still
        // has to count, so the count is set with no place.
        if (const auto unclosed = run.UnclosedSequence())
            end.Add(PlaceAt(unclosed->Start));
        else
            end.Count = 1;
    }
    if (const auto notRead = run.NotRead(); notRead && notRead->Bytes != 0) {
        TVerdictFinding& rest = finding(TVerdictRule::NotRead);
        // Here the count is a number of bytes, not of places, and VerdictFindingText words it so.
        rest.Count = notRead->Bytes;
        rest.First = PlaceAt(notRead->Start);
    }
    // A run may have no engine; the findings from the timeline then stay at 0.
    if (const TTelvarinReader* engine = run.Engine()) {
        const TTimeline& timeline = engine->Timeline;
        for (const TTimelineEvent& event : timeline.Events()) {
            switch (event.Kind) {
            case tkFault: {
                const auto& fault = std::get<TFaultEvent>(event.Payload);
                const bool picture = fault.Picture;
                const std::uint32_t faults = fault.Faults;
                const bool errors =
                    picture ? PictureHasErrors(faults) : SequenceHasErrors(static_cast<std::uint16_t>(faults));
                // Errors and glitches are tested separately, so one event with both kinds of fault
                // counts under both rules.
                if (errors)
                    finding(TVerdictRule::Errors).Add(event.Place);
                // The sequence's glitches are the profile's to judge.
                if (picture && (faults & PictureGlitchMask) != 0)
                    finding(TVerdictRule::Glitches).Add(event.Place);
                break;
            }
            case tkFieldOrder:
                finding(TVerdictRule::FieldOrder).Add(event.Place);
                break;
            case tkCadence:
                // A pattern that picks up again is an event as well, but just the break counts:
                // one break and its resumption make 1.
                if (std::get<TCadenceEvent>(event.Payload).Change == cdBreak)
                    finding(TVerdictRule::Cadence).Add(event.Place);
                break;
            case tkContainer:
                // Map changes are container events too, but no faults.
                if (std::holds_alternative<TContainerFaultEvent>(event.Payload))
                    finding(TVerdictRule::Container).Add(event.Place);
                break;
            default:
                break;
            }
        }
        // Events beyond the timeline's limits are counted without their
        // place; faults not kept may be errors or glitches.
        finding(TVerdictRule::FieldOrder).Count += timeline.EventsNotKept(tkFieldOrder);
        finding(TVerdictRule::Cadence).Count += timeline.EventsNotKept(tkCadence);
        finding(TVerdictRule::Container).Count += timeline.EventsNotKept(tkContainer);
        const TStatistics& statistics = engine->Statistics;
        if (finding(TVerdictRule::Errors).Count == 0 && SequenceHasErrors(statistics.SequenceFaults))
            finding(TVerdictRule::Errors).Count = 1;
        // The statistics hold the fault bits of the pictures together, without number or place.
        // When no kept event showed a glitch but the bits do, 1 stands for "at least one".
        if (finding(TVerdictRule::Glitches).Count == 0 && (statistics.PictureFaults & PictureGlitchMask) != 0)
            finding(TVerdictRule::Glitches).Count = 1;
    }
    const TVerdictFinding& profile = sequences.Glitches();
    TVerdictFinding& glitches = finding(TVerdictRule::Glitches);
    // Adds the sequences that break the profile to the pictures' glitches. With 2 pictures and 1
    // sequence the count is 3, and the place is the earlier of the two first ones.
    glitches.Count += profile.Count;
    if (profile.First && (!glitches.First || profile.First->Location < glitches.First->Location))
        glitches.First = profile.First;
    finding(TVerdictRule::Content) = content;

    // Starts from whether the input could be checked at all; a chosen rule with a count can then
    // turn it to false, never back. 512 unread bytes leave Pass true when not-read was not chosen.
    verdict.Pass = verdict.NotChecked.empty();
    for (std::size_t rule = 0; rule < VerdictRuleCount; ++rule) {
        if (options.Rules[rule] && verdict.Findings[rule].Count != 0)
            verdict.Pass = false;
    }
    return verdict;
}

// For input that never came to a run. The options are kept so that the outputs can still name the
// rules and the profile.
TVerdict NotCheckedVerdict(const TVerdictOptions& options, std::string why)
{
    TVerdict verdict;
    verdict.Options = options;
    verdict.Pass = false;
    verdict.NotChecked = std::move(why);
    return verdict;
}

std::string VerdictFindingText(TVerdictRule rule, const TVerdictFinding& finding)
{
    std::string text = std::string(VerdictRuleName(rule)) + ": ";
    switch (rule) {
    case TVerdictRule::Errors:
        return text + CountText(finding, "header with errors", "headers with errors");
    case TVerdictRule::Glitches:
        return text + CountText(finding, "header with glitches", "headers with glitches");
    case TVerdictRule::NoEndCode:
        // Has no number in its wording, as a stream ends once; First is the start of the last
        // sequence, not the spot where the code is absent.
        text += "the stream ends without a sequence_end_code";
        if (finding.First)
            text += ", its last sequence from " + PlaceText(*finding.First) + " on";
        return text;
    case TVerdictRule::NotRead:
        // The place is left out of this text; VerdictJson gives it under "first".
        return text + FormatNumber(static_cast<long double>(finding.Count), 0) +
               (finding.Count == 1 ? " byte" : " bytes");
    case TVerdictRule::FieldOrder:
    case TVerdictRule::Cadence:
        return text + CountText(finding, "break", "breaks");
    case TVerdictRule::Container:
        return text + CountText(finding, "fault", "faults");
    case TVerdictRule::Content:
        return text + CountText(finding, "finding", "findings");
    }
    return text;
}

std::string VerdictReasons(const TVerdict& verdict)
{
    std::string reasons;
    // Both can apply: a run that failed midway lists its reason first and then the chosen rules
    // that had already found something.
    if (!verdict.NotChecked.empty())
        reasons = "not checked: " + verdict.NotChecked;
    for (std::size_t rule = 0; rule < VerdictRuleCount; ++rule) {
        if (verdict.Options.Rules[rule] && verdict.Findings[rule].Count != 0)
            reasons += (reasons.empty() ? "" : "; ") +
                       VerdictFindingText(static_cast<TVerdictRule>(rule), verdict.Findings[rule]);
    }
    return reasons;
}

std::string VerdictValue(const TVerdict& verdict)
{
    return verdict.Pass ? std::string("PASS") : "FAIL (" + VerdictReasons(verdict) + ")";
}

std::string VerdictLine(const TVerdict& verdict)
{
    return "Verdict: " + VerdictValue(verdict);
}

// A shorter form, with rule names and no counts or places, such as "Verdict: FAIL (errors,
// cadence)". A pass reads the same in all the forms.
std::string VerdictRuleNamesLine(const TVerdict& verdict)
{
    if (verdict.Pass)
        return VerdictLine(verdict);
    std::string names;
    if (!verdict.NotChecked.empty())
        names = "not checked";
    for (std::size_t rule = 0; rule < VerdictRuleCount; ++rule) {
        if (verdict.Options.Rules[rule] && verdict.Findings[rule].Count != 0)
            names += (names.empty() ? "" : ", ") + std::string(RuleNames[rule]);
    }
    return "Verdict: FAIL (" + names + ")";
}

std::string VerdictCountLine(const TVerdict& verdict)
{
    if (verdict.Pass)
        return VerdictLine(verdict);
    // Shows no number here, since the count of failed rules would cover just part of the input.
    if (!verdict.NotChecked.empty())
        return "Verdict: FAIL (not checked)";
    std::size_t failed = 0;
    // The conditional takes the whole of the && expression, so a chosen rule adds 1 whatever its
    // own count is: 40 errors and 2 cadence breaks give "2 rules".
    for (std::size_t rule = 0; rule < VerdictRuleCount; ++rule)
        failed += verdict.Options.Rules[rule] && verdict.Findings[rule].Count != 0 ? 1 : 0;
    return "Verdict: FAIL (" + std::to_string(failed) + (failed == 1 ? " rule)" : " rules)");
}

std::string VerdictRulesText(const TVerdictOptions& options)
{
    std::string text;
    for (std::size_t rule = 0; rule < VerdictRuleCount; ++rule) {
        if (options.Rules[rule])
            text += (text.empty() ? "" : ", ") + std::string(RuleNames[rule]);
    }
    // Gives for example "errors, cadence; profile dvd", or "no rules; profile any".
    return (text.empty() ? std::string("no rules") : text) + "; profile " + VerdictProfileName(options.Profile);
}

std::string VerdictJson(const TVerdict& verdict)
{
    std::string text;
    // The writer appends to text, which therefore is declared first and returned once the last
    // brace is written.
    TJsonText json(text, true);
    json << "{\"pass\": " << verdict.Pass << ", \"profile\": ";
    json.String(VerdictProfileName(verdict.Options.Profile)) << ", \"rules\": [";
    bool first = true;
    for (std::size_t rule = 0; rule < VerdictRuleCount; ++rule) {
        if (!verdict.Options.Rules[rule])
            continue;
        json << (first ? "" : ", ");
        json.String(RuleNames[rule]);
        first = false;
    }
    json << "], \"failed\": [";
    first = true;
    if (!verdict.NotChecked.empty()) {
        // An entry shaped like a rule's, so readers of "failed" need no special case.
        // "not-checked" is no name in RuleNames and does not appear under "rules".
        json << "{\"rule\": \"not-checked\", \"count\": 1, \"text\": ";
        json.String(verdict.NotChecked) << "}";
        first = false;
    }
    for (std::size_t rule = 0; rule < VerdictRuleCount; ++rule) {
        const TVerdictFinding& finding = verdict.Findings[rule];
        // The same test as in VerdictOf, so "failed" is empty exactly when Pass is true, for a
        // verdict made there.
        if (!verdict.Options.Rules[rule] || finding.Count == 0)
            continue;
        json << (first ? "{\"rule\": " : ", {\"rule\": ");
        json.String(RuleNames[rule]) << ", \"count\": " << finding.Count;
        // The key is left out when the finding has a count but no place.
        if (finding.First) {
            const TVerdictPlace& place = *finding.First;
            json << ", \"first\": {\"file_index\": " << place.Location.FileIndex
                 << ", \"offset\": " << place.Location.FileOffset;
            // Seconds and time code belong to timed places; a header found by its location alone
            // gives just file and offset.
            if (place.Timed) {
                json << ", \"seconds\": ";
                json.Number(place.Seconds) << ", \"time_code\": ";
                // Null stands for a missing time code, as in the timeline's own JSON.
                if (place.TimeCode.Present)
                    json.String(TimeCodeText(place.TimeCode));
                else
                    json << "null";
            }
            json << "}";
        }
        json << ", \"text\": ";
        json.String(VerdictFindingText(static_cast<TVerdictRule>(rule), finding)) << "}";
        first = false;
    }
    json << "]}";
    return text;
}

} // namespace Telvarin
