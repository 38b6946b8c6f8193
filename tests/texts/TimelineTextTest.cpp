// Texts of the timeline: names, time codes, pulldown patterns, event
// details, shares and the report's aligned lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/Timeline.h"
#include "format/NumberFormat.h"
#include "syntax/Faults.h"
#include "syntax/SequenceHeader.h"
#include "text/TimelineText.h"

using namespace Telvarin;

namespace {

class TimelineTextTest : public ::testing::Test {
protected:
    // The expected texts contain a thousands comma and a decimal point, as in 3,600.500, so the
    // separators are fixed before each test rather than left to whatever was set earlier.
    void SetUp() override { SetNumberSeparators({",", "."}); }
};

TEST_F(TimelineTextTest, ModeAndEventNames)
{
    // The names stand in the order of the enum values, because the loop casts its index to
    // TTimelineMode. A new or moved mode needs the same change here.
    const std::vector<std::string> modes = {"progressive", "film",      "interlaced-tff", "interlaced-bff",
                                            "field-tff",   "field-bff", "mixed"};
    for (std::size_t mode = 0; mode < TimelineModeCount; ++mode)
        EXPECT_EQ(TimelineModeName(static_cast<TTimelineMode>(mode)), modes[mode]);
    const std::vector<std::string> kinds = {"field-order", "cadence", "mode",     "format",
                                            "broken-link", "fault",   "end-code", "container"};
    // An assertion that ends the test, since the loop below indexes kinds up to
    // TimelineEventKindCount and would run past a shorter list.
    ASSERT_EQ(kinds.size(), TimelineEventKindCount);
    for (std::size_t kind = 0; kind < TimelineEventKindCount; ++kind)
        EXPECT_EQ(TimelineEventName(static_cast<TTimelineEventKind>(kind)), kinds[kind]);
}

TEST_F(TimelineTextTest, TimeCodesSecondsAndPatterns)
{
    // A default time code has its first flag clear and prints as a dash. The second flag only
    // changes the last separator to a semicolon.
    EXPECT_EQ(TimeCodeText({}), "-");
    EXPECT_EQ(TimeCodeText({true, false, 1, 2, 3, 4}), "01:02:03:04");
    EXPECT_EQ(TimeCodeText({true, true, 23, 59, 59, 29}), "23:59:59;29");
    EXPECT_EQ(SecondsText(3600.5), "3,600.500");
    // 1001/60000 s is 0.01668, so this checks rounding to three decimals; cutting off would give
    // 0.016.
    EXPECT_EQ(SecondsText(1001.0 / 60000.0), "0.017");

    struct Case {
        std::uint32_t Period, Bits;
        const char* Text;
    };
    // A set bit means three fields and a clear one two, read from bit 0 up. The text is rotated to
    // begin with its threes, so it does not depend on where the period was entered: 0b0110 reads
    // 2:3:3:2 and becomes 3:3:2:2, and both two-bit masks give 3:2.
    for (const Case& c : {Case{2, 0b01, "3:2"}, Case{2, 0b10, "3:2"}, Case{4, 0b0110, "3:3:2:2"}, Case{1, 0b1, "3"},
                          Case{12, 1u << 11, "3:2:2:2:2:2:2:2:2:2:2:2"}}) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(CadencePatternText(c.Period, c.Bits), c.Text);
    }
}

TEST_F(TimelineTextTest, EventDetailsOfEachKind)
{
    const TTimelineFormat ntsc{720, 480, 2, 4, 0, 0};
    const TTimelineFormat pal{720, 576, 3, 3, 0, 0};

    struct Case {
        TTimelinePayload Payload;
        std::string Details;
    };
    // In a cadence break the last flag tells what arrived: true for three fields where two were
    // due, false for the reverse. Fault texts come from the message functions, so rewording a
    // message does not break this test. The byte count 0x100000005 is 2^32 + 5 and would print as
    // 5 if it were cut to 32 bits.
    const Case cases[] = {
        {TFieldOrderEvent{1}, "top field follows a top field"},
        {TFieldOrderEvent{2}, "bottom field follows a bottom field"},
        {TCadenceEvent{cdBreak, 2, 0b01, false}, "3:2 leaves its period: 2 fields where 3 were due"},
        {TCadenceEvent{cdBreak, 2, 0b10, true}, "3:2 leaves its period: 3 fields where 2 were due"},
        {TCadenceEvent{cdResume, 4, 0b0110}, "3:3:2:2 picks up again"},
        {TModeEvent{tmFilm, NoTimelineMode}, "film"},
        {TModeEvent{tmMixed, tmInterlacedBff}, "mixed after interlaced-bff"},
        {TFormatEvent{ntsc, pal}, "29.97 fps 720x480 4:3 to 25 fps 720x576 16:9"},
        {TBrokenLinkEvent{blBrokenLink}, "broken_link set"},
        {TFaultEvent{sqConstrainedParameters, false}, "Sequence: " + SequenceFaultMessages(sqConstrainedParameters)[0]},
        {TFaultEvent{pcFirstNotI | pcChroma420Type, true},
         "Picture: " + PictureFaultMessages(pcFirstNotI)[0] + "; " + PictureFaultMessages(pcChroma420Type)[0]},
        {TContainerFaultEvent{cfTransportError, 0}, "Transport error indicator set"},
        {TContainerFaultEvent{cfContinuityGap, 368},
         "Continuity counter gap on the video PID: at least 368 bytes of video lost from picture 0"},
        {TContainerFaultEvent{cfContinuityGap, 0x100000005},
         "Continuity counter gap on the video PID: at least 4294967301 bytes of video lost from picture 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Details);
        TTimelineEvent event;
        // The kind is derived from the payload, so the two cannot disagree in a case.
        event.Kind = EventKindOf(c.Payload);
        event.Payload = c.Payload;
        EXPECT_EQ(TimelineEventDetails(event), c.Details);
    }
}

// One sequence of interlaced frames: all the time is interlaced-tff.
TEST_F(TimelineTextTest, SharesRowsAndAlignedLines)
{
    // A timeline without any time has no shares to divide up, and its text is empty.
    TTimeline empty;
    EXPECT_EQ(TimelineSharesText(empty), "");

    TSequenceHeader sequence;
    sequence.frame_rate_code = 3; // 25 fps
    sequence.Start.FileIndex = 0;
    sequence.Start.FileOffset = 0;
    for (std::uint32_t i = 0; i < 50; ++i) {
        TPictureHeader picture;
        picture.picture_coding_type = 1;
        picture.picture_structure = 3;
        picture.top_field_first = true;
        picture.temporal_reference = i;
        picture.Start.FileIndex = 0;
        // Pictures start at byte 22 and lie 40 bytes apart, while the sequence starts at 0. The
        // offset 22 expected below therefore shows that a segment is located by its first picture,
        // not by the sequence header.
        picture.Start.FileOffset = 22 + 40 * static_cast<std::int64_t>(i);
        sequence.Pictures.push_back(picture);
    }
    TTimeline timeline;
    timeline.AddSequence(sequence);
    // Open until the end: the open segment is counted already.
    EXPECT_EQ(TimelineSharesText(timeline), "interlaced-tff 100.0 %");
    // TimelineSegments includes the segment that is still open, so it can be asked before Finish.
    // The checks after Finish read Segments() directly.
    ASSERT_EQ(TimelineSegments(timeline).size(), 1u);
    timeline.Finish();

    const TTimelineSegmentRow row = TimelineSegmentRow(timeline.Segments()[0]);
    EXPECT_EQ(row.Mode, "interlaced-tff");
    EXPECT_EQ(row.Pictures, "50");
    EXPECT_EQ(row.Start, "0.000");
    // 50 frames at 25 fps last 2 seconds: the end is where the last picture stops, not where it
    // starts, which would be 1.960.
    EXPECT_EQ(row.End, "2.000");
    EXPECT_EQ(row.TimeCode, "-");
    EXPECT_EQ(row.Offset, "22");
    EXPECT_EQ(TimelineSegmentTip(timeline.Segments()[0]),
              "interlaced-tff\nPictures 0 to 49 (50)\n0.000 s to 2.000 s\nTime code -\nFile 0, offset 22");

    const std::vector<std::string> lines = TimelineReportLines(timeline);
    // Number columns are aligned right and text columns left, each as wide as its longest entry or
    // heading, so the spaces matter. The one event is the mode the timeline starts in, which is
    // reported without an earlier mode.
    const std::vector<std::string> expected = {
        "Timeline",
        "Shares: interlaced-tff 100.0 %",
        "",
        "Segments: 1",
        "Mode            First picture  Pictures  Start (s)  End (s)  Time code  File  Offset",
        "interlaced-tff              0        50      0.000    2.000  -             0      22",
        "",
        "Events: 1",
        "Time (s)  Time code  Picture  File  Offset  Event  Details",
        "   0.000  -                0     0      22  mode   interlaced-tff",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(TimelineNotKeptText(timeline), "");
}

} // namespace
