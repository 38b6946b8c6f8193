// The votes, windows and segments of the content check on measurements made
// up to show each kind of content, and the findings against their flags.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "content/ContentVerdict.h"

namespace Telvarin {
namespace {

// One frame's measurements as content of a kind gives them: m is the comb
// of two fields a field period apart in time, the combs grow with the time
// between the fields (base: two fields of one instant).
struct TShape {
    float Intra, TopFirstPair, BottomFirstPair, TopChange, BottomChange;
};

constexpr float Base = 1.0F;
constexpr float M = 4.0F;

TShape Interlaced(bool topFirst)
{
    // Top first: the bottom field is a field period from the next top field,
    // the top field three from the next bottom one.
    return topFirst ? TShape{Base + M, Base + M, Base + 3 * M, 2 * M, 2 * M}
                    : TShape{Base + M, Base + 3 * M, Base + M, 2 * M, 2 * M};
}
TShape Progressive()
{
    return {Base, Base + 2 * M, Base + 2 * M, 2 * M, 2 * M};
}
TShape Still(std::mt19937& noise)
{
    std::uniform_real_distribution<float> jitter(-0.01F, 0.01F);
    return {Base + jitter(noise), Base + jitter(noise), Base + jitter(noise), 0.5F + jitter(noise),
            0.5F + jitter(noise)};
}

// Frames in display order with the flags given.
std::vector<TFrameEvidence> Frames(const std::vector<TShape>& shapes, TFieldFirst flagged, bool flagProgressive = false)
{
    std::vector<TFrameEvidence> frames;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        TFrameEvidence frame;
        frame.Picture = i;
        frame.Intra = shapes[i].Intra;
        frame.TopFirstPair = shapes[i].TopFirstPair;
        frame.BottomFirstPair = shapes[i].BottomFirstPair;
        frame.TopChange = i == 0 ? -1 : shapes[i].TopChange;
        frame.BottomChange = i == 0 ? -1 : shapes[i].BottomChange;
        frame.FlagFirst = flagProgressive ? TFieldFirst::None : flagged;
        frame.FlagProgressive = flagProgressive;
        frames.push_back(frame);
    }
    frames.back().TopFirstPair = frames.back().BottomFirstPair = -1; // no next frame
    return frames;
}

std::vector<TShape> Repeat(const std::function<TShape()>& shape, std::size_t count)
{
    std::vector<TShape> shapes;
    for (std::size_t i = 0; i < count; ++i)
        shapes.push_back(shape());
    return shapes;
}

// 3:2 pulldown of film, the first field top: frames AA BB BC CD DD, the
// third repeating the second's top field, the fifth the fourth's bottom.
std::vector<TShape> Telecine(std::size_t count)
{
    std::vector<TShape> shapes;
    for (std::size_t i = 0; i < count; ++i) {
        switch (i % 5) {
        case 0: // AA, next BB
            shapes.push_back({Base, Base + 2 * M, Base + 2 * M, 2 * M, 2 * M});
            break;
        case 1: // BB, next BC: the bottom field B is the next top field
            shapes.push_back({Base, Base, Base + 2 * M, 2 * M, 2 * M});
            break;
        case 2: // BC, next CD: its top field repeats
            shapes.push_back({Base + 2 * M, Base, Base + 4 * M, 0.05F, 2 * M});
            break;
        case 3: // CD, next DD
            shapes.push_back({Base + 2 * M, Base, Base + 2 * M, 2 * M, 2 * M});
            break;
        default: // DD, next AA: its bottom field repeats
            shapes.push_back({Base, Base + 2 * M, Base + 2 * M, 2 * M, 0.05F});
            break;
        }
    }
    return shapes;
}

std::size_t Count(const TVerdict& verdict, TFindingKind kind)
{
    std::size_t count = 0;
    for (const TVerdictFinding& finding : verdict.Findings)
        count += finding.Kind == kind ? 1 : 0;
    return count;
}

TEST(ContentVerdict, EachKindOfContentIsNamedWithItsFirstField)
{
    std::mt19937 noise(7);
    struct TCase {
        const char* Name;
        std::vector<TShape> Shapes;
        TContent Content;
        TFieldFirst First;
    };
    const std::vector<TCase> cases = {
        {"top first", Repeat([] { return Interlaced(true); }, 100), TContent::Tff, TFieldFirst::Top},
        {"bottom first", Repeat([] { return Interlaced(false); }, 100), TContent::Bff, TFieldFirst::Bottom},
        {"progressive", Repeat(Progressive, 100), TContent::Progressive, TFieldFirst::None},
        {"still", Repeat([&] { return Still(noise); }, 100), TContent::NoEvidence, TFieldFirst::None},
        {"film", Telecine(100), TContent::HardPulldown, TFieldFirst::Top},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TVerdict verdict = DecideContent(Frames(c.Shapes, TFieldFirst::Top));
        ASSERT_EQ(verdict.Segments.size(), 1u);
        EXPECT_EQ(verdict.Segments[0].Content, c.Content);
        EXPECT_EQ(verdict.Segments[0].FieldFirst, c.First);
        EXPECT_EQ(verdict.Segments[0].FirstFrame, 0u);
        EXPECT_EQ(verdict.Segments[0].EndFrame, c.Shapes.size());
    }
}

TEST(ContentVerdict, FilmGivesItsCadencePhase)
{
    // Two frames in: the segment starts on cycle frame 2 of AA BB BC CD DD.
    std::vector<TShape> shapes = Telecine(102);
    shapes.erase(shapes.begin(), shapes.begin() + 2);
    std::vector<TFrameEvidence> frames = Frames(shapes, TFieldFirst::Top);
    for (TFrameEvidence& frame : frames)
        frame.Picture += 2;
    const TVerdict verdict = DecideContent(frames);
    ASSERT_EQ(verdict.Segments.size(), 1u);
    EXPECT_EQ(verdict.Segments[0].Content, TContent::HardPulldown);
    EXPECT_EQ(verdict.Segments[0].CadencePhase, 2u);
    EXPECT_EQ(Count(verdict, TFindingKind::HardPulldown), 1u);
    EXPECT_EQ(Count(verdict, TFindingKind::FieldOrder), 0u);
}

TEST(ContentVerdict, ChangesArePlacedOnTheFrameWhereTheContentChanges)
{
    std::vector<TShape> shapes = Repeat([] { return Interlaced(true); }, 60);
    const std::vector<TShape> bottom = Repeat([] { return Interlaced(false); }, 45);
    const std::vector<TShape> progressive = Repeat(Progressive, 50);
    shapes.insert(shapes.end(), bottom.begin(), bottom.end());
    shapes.insert(shapes.end(), progressive.begin(), progressive.end());
    // The frame before each change pairs its fields with the next content's:
    // top first with bottom first gives two equal pairings.
    shapes[59] = {Base + M, Base + 2 * M, Base + 2 * M, 2 * M, 2 * M};
    // Bottom first with progressive: both pairings reach across instants.
    shapes[104] = {Base + M, Base + 3 * M, Base + 3 * M, 2 * M, 2 * M};
    const TVerdict verdict = DecideContent(Frames(shapes, TFieldFirst::Top));
    ASSERT_EQ(verdict.Segments.size(), 3u);
    EXPECT_EQ(verdict.Segments[0].Content, TContent::Tff);
    EXPECT_EQ(verdict.Segments[1].Content, TContent::Bff);
    EXPECT_EQ(verdict.Segments[1].FirstFrame, 60u);
    EXPECT_EQ(verdict.Segments[2].Content, TContent::Progressive);
    EXPECT_EQ(verdict.Segments[2].FirstFrame, 105u);
    // Flagged top first throughout: the bottom-first stretch alone is a
    // field-order finding; the progressive one is flagged interlaced.
    ASSERT_EQ(Count(verdict, TFindingKind::FieldOrder), 1u);
    const auto order = std::find_if(verdict.Findings.begin(), verdict.Findings.end(),
                                    [](const TVerdictFinding& f) { return f.Kind == TFindingKind::FieldOrder; });
    EXPECT_EQ(order->FirstFrame, 60u);
    EXPECT_EQ(order->EndFrame, 105u);
    EXPECT_EQ(Count(verdict, TFindingKind::ProgressiveFlaggedInterlaced), 1u);
}

TEST(ContentVerdict, FlagsAgainstContentGiveTheirFindings)
{
    // Combed frames flagged progressive; progressive frames flagged as such.
    const TVerdict combed = DecideContent(Frames(Repeat([] { return Interlaced(true); }, 80), TFieldFirst::Top, true));
    EXPECT_EQ(Count(combed, TFindingKind::InterlacedFlaggedProgressive), 1u);
    EXPECT_EQ(Count(combed, TFindingKind::FieldOrder), 0u);
    const TVerdict progressive = DecideContent(Frames(Repeat(Progressive, 80), TFieldFirst::Top, true));
    EXPECT_TRUE(progressive.Findings.empty());
    const TVerdict agreeing = DecideContent(Frames(Repeat([] { return Interlaced(false); }, 80), TFieldFirst::Bottom));
    EXPECT_TRUE(agreeing.Findings.empty());
}

TEST(ContentVerdict, WeakMotionUnderGrainStillTellsTheOrderByItsVotes)
{
    // Grain as strong as the motion in every comb: a frame on its own often
    // tells nothing or the wrong order, the votes of many frames do not.
    std::mt19937 noise(11);
    std::normal_distribution<float> grain(0.0F, 0.3F);
    std::vector<TShape> shapes;
    for (int i = 0; i < 150; ++i) {
        const float g = 6.0F;
        shapes.push_back(
            {g + grain(noise), g + 0.6F + grain(noise), g + grain(noise), 6.5F + grain(noise), 6.5F + grain(noise)});
    }
    const TVerdict verdict = DecideContent(Frames(shapes, TFieldFirst::Top));
    ASSERT_FALSE(verdict.Segments.empty());
    for (const TVerdictSegment& segment : verdict.Segments)
        EXPECT_NE(segment.Content, TContent::Tff);
    EXPECT_EQ(verdict.Segments[0].Content, TContent::Bff);
    std::size_t wrong = 0;
    for (const TFrameVote& vote : verdict.Votes)
        wrong += vote.Order > 0 ? 1 : 0;
    EXPECT_GT(wrong, 0u); // frames alone do mislead
}

TEST(ContentVerdict, ASceneCutIsNeverARepeatedFieldAndCastsAtMostOneVote)
{
    std::vector<TShape> shapes = Repeat([] { return Interlaced(true); }, 60);
    // A cut: both fields of frame 30 change far more than around them.
    shapes[30].TopChange = shapes[30].BottomChange = 40 * M;
    const TVerdict verdict = DecideContent(Frames(shapes, TFieldFirst::Top));
    EXPECT_FALSE(verdict.Votes[30].RepeatsTop || verdict.Votes[30].RepeatsBottom);
    EXPECT_TRUE(verdict.Votes[29].VoteSuppressed);
    EXPECT_EQ(verdict.Votes[29].Order, 0);
    ASSERT_EQ(verdict.Segments.size(), 1u);
    EXPECT_EQ(verdict.Segments[0].Content, TContent::Tff);
}

TEST(ContentVerdict, NothingToMeasureIsNoSegment)
{
    EXPECT_TRUE(DecideContent({}).Segments.empty());
    // Frames without neighbours measured cannot vote.
    std::vector<TFrameEvidence> lone(20);
    for (std::size_t i = 0; i < lone.size(); ++i)
        lone[i].Picture = 2 * i;
    const TVerdict verdict = DecideContent(lone);
    ASSERT_EQ(verdict.Segments.size(), 1u);
    EXPECT_EQ(verdict.Segments[0].Content, TContent::NoEvidence);
    EXPECT_EQ(verdict.Segments[0].Usable, 0.0);
}

TEST(ContentVerdict, TwoSidedChanceOfAFairCoin)
{
    EXPECT_DOUBLE_EQ(TwoSidedChance(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(TwoSidedChance(5, 10), 1.0);
    EXPECT_NEAR(TwoSidedChance(10, 10), 2.0 / 1024, 1e-12);
    EXPECT_NEAR(TwoSidedChance(0, 10), 2.0 / 1024, 1e-12);
    EXPECT_NEAR(TwoSidedChance(9, 10), 22.0 / 1024, 1e-12);
    EXPECT_LT(TwoSidedChance(700, 1000), 1e-30);
}

} // namespace
} // namespace Telvarin
