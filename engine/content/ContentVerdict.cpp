#include "ContentVerdict.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Telvarin {

namespace {

using Rules = TVerdictRules;

// Below these the measurements are equal: black, or a picture held still.
constexpr double TinyComb = 0.002;
constexpr double TinyChange = 0.02;
// Differences between combs below this share of the larger one are coding
// noise: a held picture's combs move with the group of pictures' structure
// (intra pictures sharper than bidirectional ones), not with any motion.
constexpr double CombMargin = 0.05;
// Surroundings that change less than this are held still.
constexpr double MovingChange = 4 * TinyChange;
// A frame is still when its larger field change stays this close to the
// noise floor.
constexpr double StillFactor = 1.005;
// A pairing with the next frame below this share of the frame's own comb
// shows fields shifted across frames.
constexpr double ShiftedShare = 0.5;
// The 3:2 cycle: five frames, two of them repeating a field.
constexpr std::size_t PulldownCycle = 5;
// Frames around one whose changes are its surroundings.
constexpr std::size_t Surroundings = 5;

bool Measured(float value)
{
    return value >= 0;
}

double Median(std::vector<double>& values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The still field's change: the 5th percentile of the smaller field change
// of each frame. A held picture changes by its noise alone.
double EstimateNoiseFloor(std::span<const TFrameEvidence> frames)
{
    std::vector<double> changes;
    for (const TFrameEvidence& frame : frames)
        if (Measured(frame.TopChange) && Measured(frame.BottomChange))
            changes.push_back(std::min(frame.TopChange, frame.BottomChange));
    if (changes.empty())
        return 0;
    const auto at = changes.begin() + static_cast<std::ptrdiff_t>(changes.size() / 20);
    std::nth_element(changes.begin(), at, changes.end());
    return *at;
}

// Whether a frame's own fields are closer than either pairing of them with
// another frame's, and further from both pairings than those are from each
// other: the fields of one instant.
bool OwnFieldsClosest(double own, double pairA, double pairB)
{
    const double near = std::min(pairA, pairB);
    const double far = std::max(pairA, pairB);
    return own < near && near - own > far - near && far - own > CombMargin * far + TinyComb;
}

// previous: the frame shown just before, whose pairings reach this frame;
// null when it was not measured.
TFrameShape ShapeOf(const TFrameEvidence& frame, const TFrameEvidence* previous)
{
    if (!Measured(frame.Intra) || !Measured(frame.TopFirstPair) || !Measured(frame.BottomFirstPair))
        return TFrameShape::None;
    const double own = frame.Intra;
    const double near = std::min(frame.TopFirstPair, frame.BottomFirstPair);
    const double far = std::max(frame.TopFirstPair, frame.BottomFirstPair);
    if (far - std::min(own, near) <= CombMargin * far + TinyComb)
        return TFrameShape::None;
    // One instant, seen against the next frame and against the one before:
    // the pairings with a frame of other content (at a change) alone do not
    // make a frame progressive.
    if (OwnFieldsClosest(own, frame.TopFirstPair, frame.BottomFirstPair)) {
        const bool before = previous == nullptr || !Measured(previous->TopFirstPair) ||
                            OwnFieldsClosest(own, previous->TopFirstPair, previous->BottomFirstPair);
        return before ? TFrameShape::Progressive : TFrameShape::None;
    }
    // A field of the next frame much closer than its own other field: the
    // frame's fields belong to two frames of progressive content.
    if (near < ShiftedShare * own)
        return TFrameShape::Shifted;
    return far - near > CombMargin * far + TinyComb ? TFrameShape::Interlaced : TFrameShape::None;
}

std::int8_t OrderOf(const TFrameEvidence& frame)
{
    if (!Measured(frame.TopFirstPair) || !Measured(frame.BottomFirstPair))
        return 0;
    // Top first: the bottom field lies next to the next frame's top field in
    // time, so weaving those two combs least.
    const double difference = frame.BottomFirstPair - frame.TopFirstPair;
    if (std::abs(difference) <= CombMargin * std::max(frame.TopFirstPair, frame.BottomFirstPair) + TinyComb)
        return 0;
    return difference > 0 ? 1 : -1;
}

// The median of the larger field change of the frames around index.
double SurroundingChange(std::span<const TFrameEvidence> frames, std::size_t index)
{
    std::vector<double> around;
    const std::size_t begin = index >= Surroundings ? index - Surroundings : 0;
    const std::size_t end = std::min(frames.size(), index + Surroundings + 1);
    for (std::size_t i = begin; i < end; ++i)
        if (i != index && Measured(frames[i].TopChange) && Measured(frames[i].BottomChange))
            around.push_back(std::max(frames[i].TopChange, frames[i].BottomChange));
    return Median(around);
}

std::vector<TFrameVote> VoteFrames(std::span<const TFrameEvidence> frames, double floor)
{
    std::vector<TFrameVote> votes(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const TFrameEvidence& frame = frames[i];
        TFrameVote& vote = votes[i];
        const bool changes = Measured(frame.TopChange) && Measured(frame.BottomChange);
        const double larger = changes ? std::max(frame.TopChange, frame.BottomChange) : 0;
        // Still: no field changed more than the stillest frames of the stream,
        // and the fields comb alike however they are paired.
        const double far = std::max({frame.Intra, frame.TopFirstPair, frame.BottomFirstPair});
        const double near = std::min({frame.Intra, frame.TopFirstPair, frame.BottomFirstPair});
        vote.Still = changes && larger <= floor * StillFactor + TinyChange && far - near <= CombMargin * far + TinyComb;
        vote.Order = OrderOf(frame);
        const bool adjacent = i > 0 && frames[i - 1].Picture + frames[i - 1].PictureCount == frame.Picture;
        vote.Shape = ShapeOf(frame, adjacent ? &frames[i - 1] : nullptr);
        if (!changes || vote.Still)
            continue;
        const double around = SurroundingChange(frames, i);
        const bool moving = around > MovingChange;
        if (std::min(frame.TopChange, frame.BottomChange) > Rules::CutFactor * around && moving) {
            // A scene cut between this frame and the one before: the one before
            // paired its fields with this frame's, across the cut, and casts no
            // vote; this frame's own votes stand.
            if (i > 0)
                votes[i - 1].VoteSuppressed = true;
            continue;
        }
        if (!moving)
            continue;
        const double repeatBelow = Rules::RepeatShare * around;
        vote.RepeatsTop = frame.TopChange < repeatBelow && frame.TopChange < Rules::RepeatShare * frame.BottomChange;
        vote.RepeatsBottom =
            frame.BottomChange < repeatBelow && frame.BottomChange < Rules::RepeatShare * frame.TopChange;
    }
    for (TFrameVote& vote : votes) {
        if (vote.Still || vote.VoteSuppressed) {
            vote.Order = 0;
            vote.Shape = TFrameShape::None;
        }
        // The two fields of a progressive frame show one instant: it has no
        // field order to vote for, whatever its pairings with the next frame
        // (which motion across the lines makes unequal).
        if (vote.Shape == TFrameShape::Progressive)
            vote.Order = 0;
    }
    return votes;
}

std::size_t CycleFrame(const TFrameEvidence& frame)
{
    return static_cast<std::size_t>(frame.Picture / std::max<std::uint8_t>(frame.PictureCount, 1) % PulldownCycle);
}

// Votes counted over a range of frames.
struct TTally {
    std::size_t Frames = 0;
    std::size_t Top = 0;
    std::size_t Bottom = 0;
    std::size_t Progressive = 0;
    std::size_t Interlaced = 0;
    std::size_t Shifted = 0;
    std::size_t Voting = 0;
    // Repeated fields by the cycle frame they fall on, the field that comes
    // first repeated (top) and the other (bottom).
    std::array<std::size_t, PulldownCycle> TopRepeats{};
    std::array<std::size_t, PulldownCycle> BottomRepeats{};

    void Add(const TFrameEvidence& frame, const TFrameVote& vote)
    {
        ++Frames;
        Top += vote.Order > 0 ? 1 : 0;
        Bottom += vote.Order < 0 ? 1 : 0;
        Progressive += vote.Shape == TFrameShape::Progressive ? 1 : 0;
        Interlaced += vote.Shape == TFrameShape::Interlaced ? 1 : 0;
        Shifted += vote.Shape == TFrameShape::Shifted ? 1 : 0;
        Voting += vote.Order != 0 || vote.Shape != TFrameShape::None ? 1 : 0;
        if (vote.RepeatsTop)
            ++TopRepeats[CycleFrame(frame)];
        if (vote.RepeatsBottom)
            ++BottomRepeats[CycleFrame(frame)];
    }
    // Takes out a frame added before.
    void Remove(const TFrameEvidence& frame, const TFrameVote& vote)
    {
        --Frames;
        Top -= vote.Order > 0 ? 1 : 0;
        Bottom -= vote.Order < 0 ? 1 : 0;
        Progressive -= vote.Shape == TFrameShape::Progressive ? 1 : 0;
        Interlaced -= vote.Shape == TFrameShape::Interlaced ? 1 : 0;
        Shifted -= vote.Shape == TFrameShape::Shifted ? 1 : 0;
        Voting -= vote.Order != 0 || vote.Shape != TFrameShape::None ? 1 : 0;
        if (vote.RepeatsTop)
            --TopRepeats[CycleFrame(frame)];
        if (vote.RepeatsBottom)
            --BottomRepeats[CycleFrame(frame)];
    }
    std::size_t Orders() const { return Top + Bottom; }
    std::size_t Shapes() const { return Progressive + Interlaced + Shifted; }
    bool OrderDecided() const
    {
        const std::size_t most = std::max(Top, Bottom);
        return Orders() >= Rules::MinVotes &&
               static_cast<double>(most) >= Rules::OrderShare * static_cast<double>(Orders()) &&
               TwoSidedChance(most, Orders()) < Rules::OrderChance;
    }
    bool ProgressiveDecided() const
    {
        return Shapes() >= Rules::MinVotes &&
               static_cast<double>(Progressive) >= Rules::ProgressiveShare * static_cast<double>(Shapes());
    }
    // The 3:2 cycle: a top field repeated on one cycle frame and a bottom
    // field two frames later (or the other way round), in most cycles.
    // Returns the cycle frame of the first repeat, or -1.
    int PulldownPhase(std::size_t& found) const
    {
        const double cycles = static_cast<double>(Frames) / PulldownCycle;
        if (cycles < 2)
            return -1;
        int best = -1;
        found = 0;
        for (std::size_t phase = 0; phase < PulldownCycle; ++phase) {
            const std::size_t later = (phase + 2) % PulldownCycle;
            const std::size_t topFirst = TopRepeats[phase] + BottomRepeats[later];
            const std::size_t bottomFirst = BottomRepeats[phase] + TopRepeats[later];
            const std::size_t both = std::max(topFirst, bottomFirst);
            if (both > found) {
                found = both;
                best = static_cast<int>(phase);
            }
        }
        if (static_cast<double>(found) < Rules::PulldownShare * 2 * cycles)
            return -1;
        return best;
    }
    bool TopRepeatsFirst(int phase) const
    {
        const auto p = static_cast<std::size_t>(phase);
        const std::size_t later = (p + 2) % PulldownCycle;
        return TopRepeats[p] + BottomRepeats[later] >= BottomRepeats[p] + TopRepeats[later];
    }
};

struct TDecision {
    TContent Content = TContent::NoEvidence;
    bool Shifted = false;
    int Phase = -1; // HardPulldown: cycle frame of the first repeated field
    bool operator==(const TDecision& other) const { return Content == other.Content && Shifted == other.Shifted; }
};

TDecision Decide(const TTally& tally)
{
    TDecision decision;
    std::size_t found = 0;
    const int phase = tally.PulldownPhase(found);
    if (phase >= 0) {
        decision.Content = TContent::HardPulldown;
        decision.Phase = phase;
        return decision;
    }
    if (tally.OrderDecided()) {
        decision.Content = tally.Top > tally.Bottom ? TContent::Tff : TContent::Bff;
        decision.Shifted = tally.Shifted > 2 * tally.Interlaced;
        return decision;
    }
    if (tally.ProgressiveDecided())
        decision.Content = TContent::Progressive;
    return decision;
}

TTally TallyOf(std::span<const TFrameEvidence> frames, const std::vector<TFrameVote>& votes, std::size_t begin,
               std::size_t end)
{
    TTally tally;
    for (std::size_t i = begin; i < end; ++i)
        tally.Add(frames[i], votes[i]);
    return tally;
}

// How much a frame's votes support a decision: +1, -1 or 0.
int Support(const TFrameVote& vote, TContent content)
{
    switch (content) {
    case TContent::Tff:
        return vote.Order;
    case TContent::Bff:
        return -vote.Order;
    case TContent::Progressive:
        if (vote.Shape == TFrameShape::Progressive)
            return 1;
        return vote.Shape == TFrameShape::None ? 0 : -1;
    default:
        return 0;
    }
}

struct TRun {
    std::size_t Begin = 0;
    std::size_t End = 0;
    TDecision Decision;
};

// Runs shorter than MinRunFrames join their neighbours: between two runs of
// one decision it becomes part of them, else part of the longer neighbour.
void MergeShortRuns(std::vector<TRun>& runs)
{
    for (;;) {
        std::size_t shortest = runs.size();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const std::size_t length = runs[i].End - runs[i].Begin;
            if (runs.size() > 1 && length < Rules::MinRunFrames &&
                (shortest == runs.size() || length < runs[shortest].End - runs[shortest].Begin))
                shortest = i;
        }
        if (shortest == runs.size())
            return;
        const bool hasBefore = shortest > 0;
        const bool hasAfter = shortest + 1 < runs.size();
        if (hasBefore && hasAfter && runs[shortest - 1].Decision == runs[shortest + 1].Decision) {
            runs[shortest - 1].End = runs[shortest + 1].End;
            runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(shortest),
                       runs.begin() + static_cast<std::ptrdiff_t>(shortest) + 2);
            continue;
        }
        const bool intoBefore = hasBefore && (!hasAfter || runs[shortest - 1].End - runs[shortest - 1].Begin >=
                                                               runs[shortest + 1].End - runs[shortest + 1].Begin);
        if (intoBefore)
            runs[shortest - 1].End = runs[shortest].End;
        else
            runs[shortest + 1].Begin = runs[shortest].Begin;
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(shortest));
    }
}

// How clearly a frame's pairings with the next frame tell an order: 0 when
// they are equal, 1 when one of them is nothing.
double OrderMargin(const TFrameEvidence& frame)
{
    const double larger = std::max(frame.TopFirstPair, frame.BottomFirstPair);
    if (larger <= 0)
        return 0;
    return std::abs(frame.BottomFirstPair - frame.TopFirstPair) / larger;
}

// Moves each boundary between two decided runs to the frame that the votes
// on both sides support most, within a window of it. The frame just before
// a boundary paired its fields with the first frame after it, across the
// change: its vote counts for neither side, and between boundaries the
// votes support equally between two orders, the one whose left-out pairing
// tells least wins.
void PlaceBoundaries(std::vector<TRun>& runs, std::span<const TFrameEvidence> frames,
                     const std::vector<TFrameVote>& votes)
{
    for (std::size_t r = 1; r < runs.size(); ++r) {
        TRun& left = runs[r - 1];
        TRun& right = runs[r];
        const std::size_t from = std::max(left.Begin + 1, right.Begin - std::min(right.Begin, Rules::HalfWindow));
        const std::size_t to = std::min(right.End - 1, right.Begin + Rules::HalfWindow);
        if (from > to)
            continue;
        const TContent leftContent = left.Decision.Content;
        const TContent rightContent = right.Decision.Content;
        const auto hasOrder = [](TContent c) { return c == TContent::Tff || c == TContent::Bff; };
        const bool ordered = hasOrder(leftContent) && hasOrder(rightContent);
        // Support of a boundary at s: frames [from - 1, s - 1) for the left
        // decision, [s, to] for the right one.
        const auto supportAt = [&](std::size_t s) {
            double score = 0;
            for (std::size_t i = from - 1; i + 1 < s; ++i)
                score += Support(votes[i], leftContent);
            for (std::size_t i = s; i <= to; ++i)
                score += Support(votes[i], rightContent);
            return ordered ? score + 0.5 * (1 - OrderMargin(frames[s - 1])) : score;
        };
        double best = supportAt(right.Begin);
        std::size_t bestAt = right.Begin;
        for (std::size_t s = from; s <= to; ++s) {
            const double score = supportAt(s);
            if (score > best) {
                best = score;
                bestAt = s;
            }
        }
        left.End = bestAt;
        right.Begin = bestAt;
    }
}

void AddRunFindings(TVerdict& verdict, std::size_t segment, TFindingKind kind, const std::vector<bool>& marked,
                    std::size_t begin, std::size_t end)
{
    for (std::size_t i = begin; i < end;) {
        if (!marked[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < end && marked[j])
            ++j;
        verdict.Findings.push_back({kind, i, j, segment});
        i = j;
    }
}

} // namespace

double TwoSidedChance(std::size_t k, std::size_t n)
{
    if (n == 0)
        return 1;
    const std::size_t most = std::max(k, n - std::min(k, n));
    if (2 * most <= n)
        return 1;
    // P(X >= most) for X ~ B(n, 1/2), summed in logarithms.
    const double logHalf = std::log(0.5) * static_cast<double>(n);
    const double lgN = std::lgamma(static_cast<double>(n) + 1);
    double sum = 0;
    for (std::size_t j = most; j <= n; ++j) {
        const double term = std::exp(lgN - std::lgamma(static_cast<double>(j) + 1) -
                                     std::lgamma(static_cast<double>(n - j) + 1) + logHalf);
        sum += term;
        if (term < sum * 1e-12)
            break;
    }
    return std::min(1.0, 2 * sum);
}

TVerdict DecideContent(std::span<const TFrameEvidence> frames)
{
    TVerdict verdict;
    if (frames.empty())
        return verdict;
    verdict.NoiseFloor = EstimateNoiseFloor(frames);
    verdict.Votes = VoteFrames(frames, verdict.NoiseFloor);
    const std::vector<TFrameVote>& votes = verdict.Votes;

    // Each frame takes the decision of the window around it.
    std::vector<TRun> runs;
    TTally window = TallyOf(frames, votes, 0, std::min(frames.size(), Rules::HalfWindow));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The window is [i - HalfWindow, i + HalfWindow].
        if (i + Rules::HalfWindow < frames.size()) {
            const std::size_t in = i + Rules::HalfWindow;
            window.Add(frames[in], votes[in]);
        }
        if (i > Rules::HalfWindow) {
            const std::size_t out = i - Rules::HalfWindow - 1;
            window.Remove(frames[out], votes[out]);
        }
        const TDecision decision = Decide(window);
        if (!runs.empty() && runs.back().Decision == decision)
            runs.back().End = i + 1;
        else
            runs.push_back({i, i + 1, decision});
    }
    MergeShortRuns(runs);
    PlaceBoundaries(runs, frames, votes);

    // Each run decides again with all of its votes; neighbours that then
    // agree become one.
    std::vector<TRun> decided;
    for (const TRun& run : runs) {
        TDecision decision = Decide(TallyOf(frames, votes, run.Begin, run.End));
        if (decision.Content == TContent::NoEvidence)
            decision = run.Decision;
        if (!decided.empty() && decided.back().Decision == decision)
            decided.back().End = run.End;
        else
            decided.push_back({run.Begin, run.End, decision});
    }
    for (const TRun& run : decided) {
        const TTally tally = TallyOf(frames, votes, run.Begin, run.End);
        const TDecision decision = run.Decision;
        TVerdictSegment segment;
        segment.FirstFrame = run.Begin;
        segment.EndFrame = run.End;
        segment.Content = decision.Content;
        segment.Usable = tally.Frames ? static_cast<double>(tally.Voting) / static_cast<double>(tally.Frames) : 0;
        switch (decision.Content) {
        case TContent::Tff:
        case TContent::Bff:
            segment.FieldFirst = decision.Content == TContent::Tff ? TFieldFirst::Top : TFieldFirst::Bottom;
            segment.FieldShifted = decision.Shifted;
            segment.Confidence = static_cast<double>(std::max(tally.Top, tally.Bottom)) /
                                 static_cast<double>(std::max<std::size_t>(tally.Orders(), 1));
            break;
        case TContent::Progressive:
            segment.Confidence =
                static_cast<double>(tally.Progressive) / static_cast<double>(std::max<std::size_t>(tally.Shapes(), 1));
            break;
        case TContent::HardPulldown: {
            std::size_t found = 0;
            const int phase = tally.PulldownPhase(found);
            const bool topFirst = tally.Orders() > 0 ? tally.Top >= tally.Bottom : tally.TopRepeatsFirst(phase);
            segment.FieldFirst = topFirst ? TFieldFirst::Top : TFieldFirst::Bottom;
            // The first repeated field falls on cycle frame 2.
            const std::size_t first = CycleFrame(frames[run.Begin]);
            segment.CadencePhase = static_cast<std::uint32_t>(
                (first + PulldownCycle + 2 - static_cast<std::size_t>(phase)) % PulldownCycle);
            const double cycles = static_cast<double>(tally.Frames) / PulldownCycle;
            segment.Confidence = std::min(1.0, static_cast<double>(found) / (2 * cycles));
            break;
        }
        case TContent::NoEvidence:
            segment.Confidence = 1 - segment.Usable;
            break;
        }
        verdict.Segments.push_back(segment);
    }

    // Findings: where the flags of a segment's frames say otherwise.
    std::vector<bool> marked(frames.size());
    for (std::size_t s = 0; s < verdict.Segments.size(); ++s) {
        const TVerdictSegment& segment = verdict.Segments[s];
        const std::size_t begin = segment.FirstFrame;
        const std::size_t end = segment.EndFrame;
        const bool ordered = segment.FieldFirst != TFieldFirst::None;
        if (ordered) {
            for (std::size_t i = begin; i < end; ++i)
                marked[i] = frames[i].FlagFirst != TFieldFirst::None && frames[i].FlagFirst != segment.FieldFirst;
            AddRunFindings(verdict, s, TFindingKind::FieldOrder, marked, begin, end);
            // Combed frames shown as progressive frames: every frame of
            // interlaced video, the frames of film that mix two film frames.
            for (std::size_t i = begin; i < end; ++i)
                marked[i] = frames[i].FlagProgressive &&
                            (segment.Content != TContent::HardPulldown ||
                             (votes[i].Shape != TFrameShape::Progressive && votes[i].Shape != TFrameShape::None));
            AddRunFindings(verdict, s, TFindingKind::InterlacedFlaggedProgressive, marked, begin, end);
        }
        if (segment.Content == TContent::Progressive) {
            for (std::size_t i = begin; i < end; ++i)
                marked[i] = !frames[i].FlagProgressive;
            AddRunFindings(verdict, s, TFindingKind::ProgressiveFlaggedInterlaced, marked, begin, end);
        }
        if (segment.Content == TContent::HardPulldown)
            verdict.Findings.push_back({TFindingKind::HardPulldown, begin, end, s});
    }
    std::stable_sort(verdict.Findings.begin(), verdict.Findings.end(),
                     [](const TVerdictFinding& a, const TVerdictFinding& b) { return a.FirstFrame < b.FirstFrame; });
    return verdict;
}

} // namespace Telvarin
