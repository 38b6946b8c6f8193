// The verdict of a run: the rules a user chose (--fail-on), each counted over
// what the run found, and the texts and JSON that say PASS or FAIL and why.
// Shared by telvarin-report (a single run, --each and --merge) and the
// window, so that a stream passes or fails the same everywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Timeline.h"
#include "stream/Location.h"

namespace Telvarin {

class TAnalysisRun;
struct TSequenceHeader;

enum class TVerdictRule : std::uint8_t {
    Errors,     // stream errors of a sequence or picture header
    Glitches,   // glitches, the sequence-level ones as the profile has them
    NoEndCode,  // the stream ends without a sequence_end_code
    NotRead,    // bytes after the sequence_end_code the run stopped at
    FieldOrder, // a field shown twice in a row
    Cadence,    // a break of the 3:2 pulldown cadence
    Container,  // faults of the program or transport stream
    Content,    // the decoded pictures disagree with the flags (fed from outside)
};
inline constexpr std::size_t VerdictRuleCount = 8;

// "errors", "glitches", "no-end-code", "not-read", "field-order", "cadence",
// "container", "content": the names --fail-on takes.
const char* VerdictRuleName(TVerdictRule rule);

// Which sequence-level glitches count: DVD's (MP@ML, 4:2:0 and the DVD frame
// sizes), broadcast's (MP@ML, MP@H-14 and MP@HL, 4:2:2P at main and high
// level, 4:2:0 or 4:2:2) or none.
enum class TVerdictProfile : std::uint8_t { Dvd, Broadcast, Any };
// "dvd", "broadcast", "any"
const char* VerdictProfileName(TVerdictProfile profile);

struct TVerdictOptions {
    std::array<bool, VerdictRuleCount> Rules{}; // by TVerdictRule
    TVerdictProfile Profile = TVerdictProfile::Dvd;
    // A verdict is asked for (at least one rule chosen).
    bool Active() const;
    bool Has(TVerdictRule rule) const { return Rules[static_cast<std::size_t>(rule)]; }
};

// A comma list of rule names, or "all"; adds them to options. False, with
// a message in error, for an unknown or empty name.
bool ParseVerdictRules(std::string_view text, TVerdictOptions& options, std::string& error);
// "dvd", "broadcast" or "any".
std::optional<TVerdictProfile> ParseVerdictProfile(std::string_view text);

// Where a finding is: its place in the files, and its display time when it
// is a displayed picture's.
struct TVerdictPlace {
    TLocation Location;
    bool Timed = false;
    double Seconds = 0;
    TTimeCode TimeCode; // Present only with a group_of_pictures_header before it
};

struct TVerdictFinding {
    std::uint64_t Count = 0;
    std::optional<TVerdictPlace> First;
    // Counts one more; place becomes First when it comes before it.
    void Add(const TVerdictPlace& place);
    void Add(const TTimelinePlace& place);
};

// Whether the sequence's own glitches (constrained_parameters_flag,
// profile_and_level_indication, chroma_format) or its frame size break the
// profile.
bool SequenceBreaksProfile(const TSequenceHeader& sequence, TVerdictProfile profile);

// The profile's sequence checks over the sequences of a run as its steps
// close them (the engine's Sequences after every step).
class TVerdictSequences {
public:
    explicit TVerdictSequences(TVerdictProfile profile = TVerdictProfile::Dvd) : Profile(profile) {}
    void Add(const std::vector<TSequenceHeader>& closed);
    const TVerdictFinding& Glitches() const { return Found; }

private:
    TVerdictProfile Profile;
    TVerdictFinding Found;
};

struct TVerdict {
    TVerdictOptions Options;
    bool Pass = true;
    // What each rule found; only the chosen rules decide Pass.
    std::array<TVerdictFinding, VerdictRuleCount> Findings{};
    // Why the run did not check the stream (it could not be read, or holds
    // no MPEG video): it fails whatever the rules. Empty when it did.
    std::string NotChecked;
};

// The verdict of an ended run. content: what the check of the decoded
// pictures found (nothing when it did not run).
TVerdict VerdictOf(const TVerdictOptions& options, const TAnalysisRun& run, const TVerdictSequences& sequences,
                   const TVerdictFinding& content = {});
// The verdict of a stream that was not checked at all (refused, unreadable,
// empty): a FAIL that says why.
TVerdict NotCheckedVerdict(const TVerdictOptions& options, std::string why);

// "field-order: 1 break at 00:00:19;28, file 0 byte 14400236" for one failed
// rule.
std::string VerdictFindingText(TVerdictRule rule, const TVerdictFinding& finding);
// The failed rules, "; " between them: "field-order: ...; not-read: ...".
std::string VerdictReasons(const TVerdict& verdict);
// "Verdict: PASS" or "Verdict: FAIL (reasons)".
std::string VerdictLine(const TVerdict& verdict);
// Shorter forms of the line where it must fit a narrow place: the failed
// rules' names alone ("Verdict: FAIL (field-order, not-read)"), then their
// number ("Verdict: FAIL (2 rules)"); a PASS is the same in every form.
std::string VerdictRuleNamesLine(const TVerdict& verdict);
std::string VerdictCountLine(const TVerdict& verdict);
// The rules and the profile: "errors, field-order; profile dvd".
std::string VerdictRulesText(const TVerdictOptions& options);
// In place of the line while the content rule waits for the pictures to be
// checked.
inline constexpr const char* VerdictCheckingLine = "Verdict: checking the pictures...";
// "PASS" or "FAIL (reasons)": the line without its title.
std::string VerdictValue(const TVerdict& verdict);
// The JSON object, on one line: {"pass": ..., "profile": ..., "rules":
// [...], "failed": [{"rule": ..., "count": ..., "first": {...}, "text":
// ...}]}.
std::string VerdictJson(const TVerdict& verdict);

} // namespace Telvarin
