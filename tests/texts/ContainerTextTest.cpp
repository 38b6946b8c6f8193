// The lines a program or transport stream adds to the Summary.
#include <gtest/gtest.h>

#include "analysis/Statistics.h"
#include "text/ContainerText.h"
#include "text/ProgressText.h"

namespace Telvarin {
namespace {

// Checks what AddContainerTexts appends to texts already made by BuildSummaryTexts: the video that
// was read goes to SummaryLines, the container faults to FaultLines. The probe built here
// describes a transport stream with two streams, of which VideoId picks the first, so the expected
// line names PID 0x0100 and stream type 0x02. A default probe must leave both lists as they were.
TContainerProbe TransportProbe()
{
    TContainerProbe probe;
    probe.Kind = TContainerKind::Transport;
    probe.Streams = {{0x100, 0x02, 1, true}, {0x101, 0x04, 1, false}};
    probe.VideoId = 0x100;
    return probe;
}

TEST(ContainerText, NothingIsAddedForAnElementaryStream)
{
    TStatistics statistics;
    TSummaryTexts texts = BuildSummaryTexts(statistics);
    // AddContainerTexts changes its argument in place, so the lines from before the call are kept
    // in a copy.
    const TSummaryTexts before = texts;
    TContainerFaults faults;
    // One fault is counted so that the test shows the probe deciding, not a lack of faults.
    faults.Counts[cfLostSync] = 1;
    AddContainerTexts(texts, TContainerProbe{}, &faults);
    EXPECT_EQ(texts.SummaryLines, before.SummaryLines);
    EXPECT_EQ(texts.FaultLines, before.FaultLines);
}

TEST(ContainerText, TheStreamReadAndTheFaultsFollowTheSummarysOwnLines)
{
    TStatistics statistics;
    const TSummaryTexts plain = BuildSummaryTexts(statistics);
    struct Case {
        TContainerFaults Faults;
        std::vector<std::string> Added;
    };
    TContainerFaults some;
    some.Counts[cfContinuityGap] = 2;
    some.Counts[cfHeaderPastData] = 1;
    // An entry names the fault, its file and byte and, if known, the bytes lost, which add the "at
    // least 368 bytes" part. The three entries match the counts 2 + 1, so no "The first" line is
    // expected.
    some.First = {{cfContinuityGap, {0, 376}}, {cfHeaderPastData, {1, 0}}, {cfContinuityGap, {2, 188}, 368}};
    TContainerFaults many;
    many.Counts[cfTransportError] = 1001;
    // One entry stands against 1001 counted faults, and the text announces the shorter list with
    // "The first 1:".
    many.First = {{cfTransportError, {0, 0}}};
    for (const Case& c : {
             Case{{}, {"", "Container faults: None"}},
             Case{some,
                  {"", "Container faults: 3", "Continuity counter gap on the video PID: 2",
                   "Pack or PES header runs past its data: 1",
                   "Continuity counter gap on the video PID in file 0 at byte 376",
                   "Pack or PES header runs past its data in file 1 at byte 0",
                   "Continuity counter gap on the video PID in file 2 at byte 188: at least 368 bytes of video lost"}},
             Case{many,
                  {"", "Container faults: 1001", "Transport error indicator set: 1001",
                   "The first 1:", "Transport error indicator set in file 0 at byte 0"}},
         }) {
        // Built anew for each case, because lines are appended and would otherwise pile up.
        TSummaryTexts texts = BuildSummaryTexts(statistics);
        AddContainerTexts(texts, TransportProbe(), &c.Faults);
        std::vector<std::string> summary = plain.SummaryLines;
        summary.push_back("");
        summary.push_back("Video read: PID 0x0100 (MPEG-2 video, stream type 0x02) of a transport stream");
        EXPECT_EQ(texts.SummaryLines, summary);
        std::vector<std::string> faultLines = plain.FaultLines;
        faultLines.insert(faultLines.end(), c.Added.begin(), c.Added.end());
        EXPECT_EQ(texts.FaultLines, faultLines);
    }
}

} // namespace
} // namespace Telvarin
