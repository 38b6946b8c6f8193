// The run in display order: segments, events and shares over builder streams
// with known answers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisRecords.h"
#include "Locations.h"
#include "StreamBuilder.h"
#include "analysis/TelvarinReader.h"
#include "analysis/Timeline.h"
#include "stream/FileReader.h"
#include "stream/StartCodes.h"
#include "syntax/Faults.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

// These go into frame_rate_code, and the expected times follow from the rates they select: ten
// pictures shown once each last 0.4 s at Rate25, twenty-four last 1 s at Rate24. Tests that call
// Sequence() without arguments expect times at 30000/1001 frames a second.
constexpr std::uint32_t Rate23976 = 1;
constexpr std::uint32_t Rate24 = 2;
constexpr std::uint32_t Rate25 = 3;
constexpr std::uint32_t Rate2997 = 4;

// time_code of a group_of_pictures_header (ISO/IEC 13818-2, Table 6-11).
std::uint32_t TimeCode(std::uint32_t hours, std::uint32_t minutes, std::uint32_t seconds, std::uint32_t pictures,
                       bool drop = false)
{
    // From the top: the drop flag in bit 24, hours from bit 19, minutes from bit 13, the marker in
    // bit 12, seconds from bit 6, pictures from bit 0. TimeCode(0, 0, 1, 0) is 1 << 12 | 1 << 6,
    // or 0x1040. Nothing is masked, so an argument wider than its field would spill into the field
    // above it.
    return (drop ? 1u : 0u) << 24 | hours << 19 | minutes << 13 | 1u << 12 | seconds << 6 | pictures;
}

// The other fields keep the builder's defaults, so two sequences that differ in this argument
// alone differ in one value.
SequenceHeaderFields Rate(std::uint32_t frame_rate_code)
{
    SequenceHeaderFields fields;
    fields.frame_rate_code = frame_rate_code;
    return fields;
}

SequenceExtensionFields Progressive()
{
    SequenceExtensionFields fields;
    fields.progressive_sequence = 1;
    return fields;
}

// Writes frame and field pictures without faults of their own, keeping the
// field parity that the next picture starts with.
class Pictures {
public:
    // Keeps a reference, so the builder must outlive this object. The parity is kept here and not
    // in the builder: a second Pictures on the same stream starts with a top field again, whatever
    // the first one wrote last.
    explicit Pictures(StreamBuilder& builder) : B(builder) {}

    // An interlaced frame with the given field order.
    Pictures& Interlaced(bool topFirst, std::uint32_t tr, std::uint32_t type = IntraCoded)
    {
        PictureCodingExtensionFields ext;
        ext.top_field_first = topFirst ? 1 : 0;
        Write(tr, type, ext);
        // A frame of two fields ends on the parity it did not start with, so the next frame starts
        // on the same parity as this one.
        NextTop = topFirst;
        return *this;
    }
    // A progressive frame of an interlaced sequence, its first field the one
    // that keeps the field order.
    Pictures& Film(bool repeat, std::uint32_t tr)
    {
        // Starting at a top field, the pattern "323" writes top bottom top, then bottom top, then
        // bottom top bottom. Each frame begins on the parity opposite to the last field before it,
        // so the film itself gives no field order event.
        Write(tr, IntraCoded, ProgressiveExtension(NextTop, repeat));
        // Three fields: the next frame starts with the other parity.
        if (repeat)
            NextTop = !NextTop;
        return *this;
    }
    // A frame of a progressive sequence.
    Pictures& ProgressiveFrame(std::uint32_t tr, bool repeat = false, bool topFirst = false)
    {
        // In a progressive sequence the two flags count showings instead of fields: no repeat
        // shows the frame once, repeat alone twice, repeat with topFirst three times. NextTop is
        // therefore neither read nor changed.
        Write(tr, IntraCoded, ProgressiveExtension(topFirst, repeat));
        return *this;
    }
    // One field picture. Two calls with opposite structures and the same tr make up a frame; a
    // call with a tr of its own leaves a lone field. The caller chooses the parity, and NextTop
    // stays as it was.
    Pictures& Field(std::uint32_t structure, std::uint32_t tr)
    {
        PictureCodingExtensionFields ext;
        ext.picture_structure = structure;
        ext.top_field_first = 0;
        Write(tr, IntraCoded, ext);
        return *this;
    }
    // The pattern of repeated fields given, one character per frame: '3' a
    // frame with a repeated field, '2' one without.
    Pictures& FilmPattern(const std::string& fields, std::uint32_t firstTr = 0)
    {
        // Any character other than '3' counts as a frame of two fields. The frames are intra coded
        // and their temporal references rise by one, so stream order and display order are the
        // same.
        for (std::size_t i = 0; i < fields.size(); ++i)
            Film(fields[i] == '3', firstTr + static_cast<std::uint32_t>(i));
        return *this;
    }

private:
    // A progressive frame needs chroma_420_type and frame_pred_frame_dct set along with
    // progressive_frame. Without them the pictures would bring faults of their own into tests that
    // look for something else.
    static PictureCodingExtensionFields ProgressiveExtension(bool topFirst, bool repeat)
    {
        PictureCodingExtensionFields ext;
        ext.progressive_frame = 1;
        ext.chroma_420_type = 1;
        ext.frame_pred_frame_dct = 1;
        ext.top_field_first = topFirst ? 1 : 0;
        ext.repeat_first_field = repeat ? 1 : 0;
        return ext;
    }
    void Write(std::uint32_t tr, std::uint32_t type, const PictureCodingExtensionFields& ext)
    {
        PictureHeaderFields header;
        header.temporal_reference = tr;
        header.picture_coding_type = type;
        B.Picture(header, ext);
    }
    StreamBuilder& B;
    // Carries the parity from one frame to the next: Interlaced sets it, Film reads it and flips
    // it after a repeated field. It starts at true, so a film pattern opens with a top field.
    bool NextTop = true;
};

// Step returns true once the run is finished, so the loop needs no body. An exception from Step
// leaves this function and destroys the engine with it; a test that wants to look at the timeline
// after an error has to own the engine itself.
std::unique_ptr<TTelvarinReader> RunToEnd(const std::vector<std::string>& files)
{
    auto engine = std::make_unique<TTelvarinReader>(files, DefaultStepSize);
    while (!engine->Step()) {
    }
    return engine;
}

// The files are named and passed on in the order given, so files[1] is the file that locations
// report as FileIndex 1.
std::unique_ptr<TTelvarinReader> RunToEnd(const TempDir& dir, const std::vector<std::vector<std::uint8_t>>& files)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files.size(); ++i)
        names.push_back(dir.Write("part" + std::to_string(i) + ".m2v", files[i]));
    return RunToEnd(names);
}

// First and Pictures count coded pictures in display order from 0, so a pair of field pictures
// counts as two. Start and End are seconds from the beginning of the run, and End is where the
// next segment starts.
struct ExpectedSegment {
    TTimelineMode Mode;
    std::uint64_t First;
    std::uint64_t Pictures;
    double Start;
    double End;
};

void ExpectSegments(const TTimeline& timeline, const std::vector<ExpectedSegment>& expected)
{
    // The size is asserted first because the loop indexes both lists. In a helper, a failed ASSERT
    // returns from the helper alone; the calling test goes on.
    ASSERT_EQ(timeline.Segments().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const TTimelineSegment& segment = timeline.Segments()[i];
        EXPECT_EQ(segment.Mode, expected[i].Mode);
        EXPECT_EQ(segment.First.Picture, expected[i].First);
        EXPECT_EQ(segment.Pictures, expected[i].Pictures);
        EXPECT_DOUBLE_EQ(segment.First.Seconds, expected[i].Start);
        EXPECT_DOUBLE_EQ(segment.EndSeconds, expected[i].End);
    }
    // Once a run is over, no segment may still be waiting for a decision on its mode.
    EXPECT_TRUE(timeline.OpenSegments().empty());
}

// Returns copies in the order of the timeline, so indexes into the result follow display order
// within the one kind.
std::vector<TTimelineEvent> EventsOf(const TTimeline& timeline, TTimelineEventKind kind)
{
    std::vector<TTimelineEvent> events;
    for (const TTimelineEvent& event : timeline.Events())
        if (event.Kind == kind)
            events.push_back(event);
    return events;
}

std::vector<std::uint64_t> PicturesOf(const std::vector<TTimelineEvent>& events)
{
    std::vector<std::uint64_t> pictures;
    for (const TTimelineEvent& event : events)
        pictures.push_back(event.Place.Picture);
    return pictures;
}

// Seconds of the given fields at 30000/1001 frames per second.
double NtscFields(double fields)
{
    // A field lasts half a frame, 1001/60000 s. Twenty fields are 20020/60000, about 0.3337 s.
    // Multiplying before dividing leaves a single rounding for the whole counts used here.
    return fields * 1001.0 / 60000.0;
}

// ---------------------------------------------------------------- GOP header

TEST(GroupOfPicturesHeader, ReadsEveryFieldInOrder)
{
    // Expected lists its values in the order of the bits: drop flag, hours, minutes, marker,
    // seconds, pictures, closed_gop, broken_link.
    struct Case {
        std::uint32_t TimeCodeBits;
        std::uint32_t Closed, Broken;
        TGroupOfPicturesHeader Expected;
    };
    // The second and third cases set closed_gop and broken_link by turns, so a swap of the two
    // would show. The last one fills every number to its full width and clears the marker: hour 31
    // and minute 63 are no real time, but the parser has to return them as they stand.
    const Case cases[] = {
        {TimeCode(0, 0, 0, 0), 0, 0, {false, 0, 0, true, 0, 0, false, false}},
        {TimeCode(23, 59, 58, 29, true), 1, 0, {true, 23, 59, true, 58, 29, true, false}},
        {TimeCode(1, 2, 3, 4), 0, 1, {false, 1, 2, true, 3, 4, false, true}},
        {TimeCode(31, 63, 63, 63) & ~(1u << 12), 1, 1, {false, 31, 63, false, 63, 63, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.TimeCodeBits);
        const std::vector<std::uint8_t> data = StreamBuilder().Gop({c.TimeCodeBits, c.Closed, c.Broken}).Data();
        // Four bytes of start code, then 25 bits of time_code, two flags and five zero bits, which
        // make four more bytes. The assertion comes before the span because the span reads those
        // four bytes without a check of its own.
        ASSERT_EQ(data.size(), 4 + GroupOfPicturesHeaderBytes);
        const TGroupOfPicturesHeader gop =
            ParseGroupOfPicturesHeader(std::span<const std::uint8_t, GroupOfPicturesHeaderBytes>(data.data() + 4, 4));
        EXPECT_EQ(gop.drop_frame_flag, c.Expected.drop_frame_flag);
        EXPECT_EQ(gop.time_code_hours, c.Expected.time_code_hours);
        EXPECT_EQ(gop.time_code_minutes, c.Expected.time_code_minutes);
        EXPECT_EQ(gop.marker_bit, c.Expected.marker_bit);
        EXPECT_EQ(gop.time_code_seconds, c.Expected.time_code_seconds);
        EXPECT_EQ(gop.time_code_pictures, c.Expected.time_code_pictures);
        EXPECT_EQ(gop.closed_gop, c.Expected.closed_gop);
        EXPECT_EQ(gop.broken_link, c.Expected.broken_link);
    }
}

// The GOP's bytes are taken as the start-code scan would take them: a header
// cut short by a start code, or cut by a file boundary, changes nothing of
// the parse.
TEST(GroupOfPicturesHeader, ReadingItLeavesTheParseAsItWas)
{
    StreamBuilder b;
    // The next start code follows at once, so a parser that took four bytes here without looking
    // would swallow the picture's start code and lose the picture.
    b.Sequence().StartCode(GroupStartCodeValue); // no header bytes at all
    Pictures(b).Interlaced(true, 0);
    b.Bytes({0x00, 0x00, 0x01, 0xB8, 0x00}); // one byte, then a picture
    Pictures(b).Interlaced(true, 0);
    // This header's bytes are 00 08 00 00. With three stuffing zeros and the picture's 00 00 01
    // behind them, the prefix has to be found at the end of a long run of zeros that began inside
    // the header.
    b.Gop({TimeCode(0, 0, 0, 0), 0, 0}).Zeros(3); // ends on zeros, then stuffing
    Pictures(b).Interlaced(true, 0);
    b.Gop({TimeCode(1, 0, 0, 0), 1, 0});
    Pictures(b).Interlaced(true, 0);
    b.SequenceEnd();
    const std::vector<std::uint8_t> data = b.Data();

    TempDir dir;
    // The cut moves through the stream byte by byte, so the file boundary falls once inside each
    // start code and each header, the short GOP headers included. The results below must be the
    // same for all of these positions.
    for (std::size_t cut = 0; cut <= data.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<std::string> files = WriteSplit(dir, data, {cut});
        if (cut == 0 || cut == data.size())
            continue; // an empty file is refused before any parse
        const auto engine = RunToEnd(files);
        EXPECT_EQ(engine->Statistics.Pictures, 4u);
        EXPECT_EQ(engine->Statistics.PictureFaults, 0u);
        ASSERT_EQ(engine->Sequences.size(), 1u);
        EXPECT_EQ(engine->Sequences[0].Pictures.size(), 4u);
        EXPECT_EQ(engine->Timeline.PictureCount(), 4u);
        // The last GOP is complete: the last picture is shown under its time_code.
        ASSERT_FALSE(engine->Timeline.Segments().empty());
        // The first picture follows the group start code that has no header bytes, so there is no
        // time_code to give it, although later groups have one.
        EXPECT_FALSE(engine->Timeline.Segments()[0].First.TimeCode.Present);
    }
}

// ---------------------------------------------------------------- film

TEST(TimelineFilm, ABrokenThreeTwoCadenceBreaksAndPicksUpAgain)
{
    StreamBuilder b;
    b.Sequence().Gop({TimeCode(0, 0, 0, 0), 1, 0});
    // 3:2 for six frames, a 2 where a 3 was due at frame 6, then 3:2 again.
    const std::string pattern = "323232"
                                "2"
                                "32323232";
    // Fifteen fields in frames 0 to 5, two in frame 6 and twenty in frames 7 to 14: 37 fields in
    // all, or 37 * 1001 / 60000 s.
    Pictures(b).FilmPattern(pattern);
    b.SequenceEnd();
    TempDir dir;
    const auto engine = RunToEnd(dir, {b.Data()});
    const TTimeline& timeline = engine->Timeline;

    double fields = 0;
    for (char c : pattern)
        fields += c - '0';
    // One break does not end the film: the fifteen frames stay a single segment, and the
    // disturbance shows in the cadence events alone.
    ExpectSegments(timeline, {{tmFilm, 0, pattern.size(), 0.0, NtscFields(fields)}});

    const std::vector<TTimelineEvent> cadence = EventsOf(timeline, tkCadence);
    ASSERT_EQ(cadence.size(), 2u);
    EXPECT_EQ(cadence[0].Place.Picture, 6u);
    const auto& leaves = std::get<TCadenceEvent>(cadence[0].Payload);
    EXPECT_EQ(leaves.Change, cdBreak);
    // The period counts the frames after which the pattern repeats, two for 3:2.
    EXPECT_EQ(leaves.Period, 2u);
    EXPECT_FALSE(leaves.UnexpectedRepeat); // two fields where three were due
    EXPECT_DOUBLE_EQ(cadence[0].Place.Seconds, NtscFields(15));
    // Frame 7 is the first repeat after the break, and the cadence counts as resumed from there,
    // not from the frame at which the pattern had proved itself again.
    EXPECT_EQ(cadence[1].Place.Picture, 7u);
    const auto& resumes = std::get<TCadenceEvent>(cadence[1].Payload);
    EXPECT_EQ(resumes.Change, cdResume);
    EXPECT_EQ(resumes.Period, 2u);
    // Frame 6 lacks a repeated field, but Film keeps the parity alternating across it. A broken
    // cadence is not by itself a break in field order.
    EXPECT_TRUE(EventsOf(timeline, tkFieldOrder).empty());
    EXPECT_EQ(timeline.ModeSeconds()[tmFilm], NtscFields(fields));
}

TEST(TimelineFilm, PatternsOfOtherPeriodsAndPlainProgressiveFrames)
{
    struct Case {
        const char* Pattern;
        std::vector<ExpectedSegment> Segments; // times left 0: checked apart
        std::size_t CadenceEvents;
    };
    // In the fourth pattern the repeats are at frames 0, 2, 4 and 6. Frame 7 still belongs to the
    // last pair, so the film has eight frames and the progressive segment begins at 8. The second
    // pattern holds three periods of twelve frames and the repeat that opens a fourth.
    const Case cases[] = {
        // 2:3:3:2 pulldown holds its period of four frames.
        {"23322332233223322332", {{tmFilm, 0, 20, 0, 0}}, 0},
        // 24 to 25 frames a second: one repeated field in twelve frames.
        {"3222222222223222222222223222222222223", {{tmFilm, 0, 37, 0, 0}}, 0},
        // Progressive frames that repeat nothing.
        {"2222222222", {{tmProgressive, 0, 10, 0, 0}}, 0},
        // Film, then progressive frames: the frame after the last repeat
        // completes the pattern.
        {"3232323222222222", {{tmFilm, 0, 8, 0, 0}, {tmProgressive, 8, 8, 0, 0}}, 0},
        // A 3:2 run changing to 2:3:3:2: it leaves its period and picks up
        // the new one.
        {"32323232"
         "2332233223322332",
         {{tmFilm, 0, 24, 0, 0}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Pattern);
        StreamBuilder b;
        b.Sequence().Gop();
        Pictures(b).FilmPattern(c.Pattern);
        b.SequenceEnd();
        TempDir dir;
        const auto engine = RunToEnd(dir, {b.Data()});
        const TTimeline& timeline = engine->Timeline;
        ASSERT_EQ(timeline.Segments().size(), c.Segments.size());
        for (std::size_t i = 0; i < c.Segments.size(); ++i) {
            EXPECT_EQ(timeline.Segments()[i].Mode, c.Segments[i].Mode);
            EXPECT_EQ(timeline.Segments()[i].First.Picture, c.Segments[i].First);
            EXPECT_EQ(timeline.Segments()[i].Pictures, c.Segments[i].Pictures);
        }
        // Where the period changes, one event marks leaving the old one and one picking up the new
        // one. The change from film to plain progressive frames gives none, since there the mode
        // changes.
        EXPECT_EQ(EventsOf(timeline, tkCadence).size(), c.CadenceEvents);
        EXPECT_TRUE(EventsOf(timeline, tkFieldOrder).empty());
    }
}

// ---------------------------------------------------------------- field order

TEST(TimelineFieldOrder, TffThenBffGivesOneEventAtTheJoin)
{
    StreamBuilder first;
    first.Sequence().Gop({TimeCode(0, 0, 0, 0), 1, 0});
    Pictures tff(first);
    // Each of these frames ends on a bottom field, so a top field is due when the second file
    // begins.
    for (std::uint32_t i = 0; i < 10; ++i)
        tff.Interlaced(true, i);
    StreamBuilder second;
    second.Sequence().Gop({TimeCode(0, 0, 0, 10), 1, 0});
    // Taken after the headers and before any picture, this is the offset in the second file at
    // which the first picture's start code begins. The event must point at that picture, not at
    // the top of the file.
    const std::int64_t joinOffset = static_cast<std::int64_t>(second.Size());
    Pictures bff(second);
    for (std::uint32_t i = 0; i < 10; ++i)
        bff.Interlaced(false, i);
    second.SequenceEnd();

    TempDir dir;
    const auto engine = RunToEnd(dir, {first.Data(), second.Data()});
    const TTimeline& timeline = engine->Timeline;
    // Ten frames of two fields give twenty fields to each segment, and the second starts at the
    // very time the first ends.
    ExpectSegments(timeline, {{tmInterlacedTff, 0, 10, 0, NtscFields(20)},
                              {tmInterlacedBff, 10, 10, NtscFields(20), NtscFields(40)}});
    const std::vector<TTimelineEvent> order = EventsOf(timeline, tkFieldOrder);
    // One event marks the change. The nine frames after the join follow one another correctly in
    // the new order and must not be reported again.
    ASSERT_EQ(order.size(), 1u);
    EXPECT_EQ(order[0].Place.Picture, 10u);
    EXPECT_EQ(std::get<TFieldOrderEvent>(order[0].Payload).Parity, 2u); // a bottom field after a bottom field
    EXPECT_EQ(order[0].Place.Location.FileIndex, 1);
    EXPECT_EQ(order[0].Place.Location.FileOffset, joinOffset);
    EXPECT_EQ(order[0].Place.TimeCode, (TTimeCode{true, false, 0, 0, 0, 10}));
    EXPECT_DOUBLE_EQ(order[0].Place.Seconds, NtscFields(20));

    const std::vector<TTimelineEvent> modes = EventsOf(timeline, tkMode);
    // The first mode event is the one that opens the run at picture 0, so the change of mode is at
    // index 1.
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(std::get<TModeEvent>(modes[1].Payload).Mode, tmInterlacedBff);
    EXPECT_EQ(std::get<TModeEvent>(modes[1].Payload).Previous, tmInterlacedTff);
    EXPECT_EQ(timeline.ModeSeconds()[tmInterlacedTff], NtscFields(20));
}

TEST(TimelineFieldOrder, FieldPairsOfBothParitiesAndALostField)
{
    StreamBuilder b;
    b.Sequence().Gop();
    Pictures p(b);
    // The two fields of a pair share a temporal_reference. The pairs change order at i = 6:
    // picture 11 is a bottom field, and so is picture 12.
    for (std::uint32_t i = 0; i < 6; ++i)
        p.Field(TopField, i).Field(BottomField, i);
    for (std::uint32_t i = 6; i < 12; ++i)
        p.Field(BottomField, i).Field(TopField, i);
    b.SequenceEnd();
    TempDir dir;
    const auto engine = RunToEnd(dir, {b.Data()});
    const TTimeline& timeline = engine->Timeline;
    // Six pairs are twelve pictures, and each picture lasts one field, so here the picture numbers
    // and the field counts agree.
    ExpectSegments(timeline,
                   {{tmFieldTff, 0, 12, 0, NtscFields(12)}, {tmFieldBff, 12, 12, NtscFields(12), NtscFields(24)}});
    EXPECT_EQ(PicturesOf(EventsOf(timeline, tkFieldOrder)), std::vector<std::uint64_t>{12});
}

// ---------------------------------------------------------------- segments

TEST(TimelineSegments, FilmThenInterlacedThenProgressiveAtAnotherRate)
{
    StreamBuilder b;
    b.Sequence(Rate(Rate2997)).Gop();
    Pictures p(b);
    // The pattern has 20 fields and four repeats. An even number of repeats brings the parity back
    // to a top field, so the interlaced frames that follow with the top field first continue it
    // without an event.
    p.FilmPattern("32323232");
    // The same sequence header again. It changes no format value, so it must not add to the single
    // format event expected below.
    b.Sequence(Rate(Rate2997)).Gop();
    for (std::uint32_t i = 0; i < 10; ++i)
        p.Interlaced(true, i);
    b.Sequence(Rate(Rate25), Progressive()).Gop();
    // As the headers are already written, this is the offset of the first progressive picture,
    // where the third segment has to begin.
    const std::int64_t progressiveStart = static_cast<std::int64_t>(b.Size());
    for (std::uint32_t i = 0; i < 10; ++i)
        p.ProgressiveFrame(i);
    b.SequenceEnd();
    TempDir dir;
    const auto engine = RunToEnd(dir, {b.Data()});
    const TTimeline& timeline = engine->Timeline;

    const double film = NtscFields(20);
    const double interlaced = film + NtscFields(20);
    // Eight film frames and ten interlaced frames each last 20 fields; ten frames at 25 a second
    // last 0.4 s. The change of rate applies from picture 18 on, and the times before it keep the
    // old rate.
    ExpectSegments(timeline, {{tmFilm, 0, 8, 0, film},
                              {tmInterlacedTff, 8, 10, film, interlaced},
                              {tmProgressive, 18, 10, interlaced, interlaced + 0.4}});
    EXPECT_EQ(timeline.Segments()[2].First.Location.FileOffset, progressiveStart);
    EXPECT_EQ(PicturesOf(EventsOf(timeline, tkMode)), (std::vector<std::uint64_t>{0, 8, 18}));
    const std::vector<TTimelineEvent> format = EventsOf(timeline, tkFormat);
    ASSERT_EQ(format.size(), 1u);
    EXPECT_EQ(format[0].Place.Picture, 18u);
    EXPECT_EQ(std::get<TFormatEvent>(format[0].Payload).Before.frame_rate_code, Rate2997);
    EXPECT_EQ(std::get<TFormatEvent>(format[0].Payload).After.frame_rate_code, Rate25);
    // The progressive frames carry top_field_first 0 after frames that had the top field first,
    // yet no parity is compared across this change.
    EXPECT_TRUE(EventsOf(timeline, tkFieldOrder).empty());

    const std::array<double, TimelineModeCount> seconds = timeline.ModeSeconds();
    EXPECT_DOUBLE_EQ(seconds[tmFilm], film);
    EXPECT_DOUBLE_EQ(seconds[tmProgressive], 0.4);
    EXPECT_EQ(seconds[tmMixed], 0.0);
}

TEST(TimelineSegments, ShortRunsOfChangingModesAreMixed)
{
    StreamBuilder b;
    b.Sequence().Gop();
    Pictures p(b);
    std::uint32_t tr = 0;
    for (int i = 0; i < 8; ++i)
        p.Interlaced(true, tr++);
    // Lone field pictures and interlaced frames by turns: no run lasts six
    // pictures.
    for (int i = 0; i < 4; ++i) {
        // Each picture gets a temporal reference of its own, so the field finds no partner and
        // stays a lone field.
        p.Field(BottomField, tr++);
        p.Interlaced(true, tr++);
        p.Interlaced(true, tr++);
    }
    for (int i = 0; i < 8; ++i)
        p.Interlaced(true, tr++);
    // A single short run keeps its mode.
    b.Sequence().Gop();
    // A new group begins, and temporal references count from 0 again.
    tr = 0;
    for (int i = 0; i < 3; ++i)
        p.Interlaced(false, tr++);
    b.SequenceEnd();
    TempDir dir;
    const auto engine = RunToEnd(dir, {b.Data()});
    const auto& segments = engine->Timeline.Segments();
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0].Mode, tmInterlacedTff);
    EXPECT_EQ(segments[1].Mode, tmMixed);
    EXPECT_EQ(segments[1].First.Picture, 8u);
    // The turns cover pictures 8 to 19, but the two interlaced frames of the last turn run on into
    // the eight that follow. That run of ten, from picture 18, is long enough to stand alone,
    // which leaves 8 to 17 for the mixed segment.
    EXPECT_EQ(segments[1].Pictures, 10u);
    EXPECT_EQ(segments[2].Mode, tmInterlacedTff);
    EXPECT_EQ(segments[3].Mode, tmInterlacedBff);
    // Three pictures are fewer than six, but a short run with no other short run beside it is not
    // turned into a mixed segment.
    EXPECT_EQ(segments[3].Pictures, 3u);
}

// ---------------------------------------------------------------- times

TEST(TimelineTimes, ExactSecondsAcrossFrameRatesAndRepeats)
{
    StreamBuilder b;
    Pictures p(b);
    b.Sequence(Rate(Rate24), Progressive()).Gop();
    for (std::uint32_t i = 0; i < 24; ++i)
        p.ProgressiveFrame(i);
    b.Sequence(Rate(Rate25)).Gop();
    for (std::uint32_t i = 0; i < 25; ++i)
        p.Interlaced(true, i);
    b.Sequence(Rate(Rate23976), Progressive()).Gop();
    // Shown for 3 frames, 2 frames and 1 frame of 1001/24000 s.
    p.ProgressiveFrame(0, true, true).ProgressiveFrame(1, true, false).ProgressiveFrame(2);
    // Five more frames shown once each. With the 3 + 2 + 1 showings before them, the last segment
    // lasts 11 frame periods.
    for (std::uint32_t i = 3; i < 8; ++i)
        p.ProgressiveFrame(i);
    b.SequenceEnd();
    TempDir dir;
    const auto engine = RunToEnd(dir, {b.Data()});
    const TTimeline& timeline = engine->Timeline;
    // Twenty-four frames at 24 and twenty-five at 25 frames a second each fill one second. The
    // last segment ends at 2 + 11011 / 24000, about 2.4588 s.
    ExpectSegments(timeline, {{tmProgressive, 0, 24, 0.0, 1.0},
                              {tmInterlacedTff, 24, 25, 1.0, 2.0},
                              {tmProgressive, 49, 8, 2.0, 2.0 + 11 * 1001.0 / 24000.0}});
    std::vector<double> formatTimes;
    for (const TTimelineEvent& event : EventsOf(timeline, tkFormat))
        formatTimes.push_back(event.Place.Seconds);
    // Compared without tolerance: adding up rounded frame durations would drift off 1.0 and 2.0.
    // The sequence that opens the run gives no format event, as there is nothing before it to
    // differ from.
    EXPECT_EQ(formatTimes, (std::vector<double>{1.0, 2.0}));
}

// ---------------------------------------------------------------- links

// I B B P B B in stream order: the two B pictures before the I picture in
// display order refer to the previous GOP when the GOP is open.
void OpenGop(StreamBuilder& b, std::uint32_t closed, std::uint32_t broken = 0)
{
    // Every group made here has the same time_code and six pictures. The tests rely on both: the
    // first picture shown is number 0 in the first group and number 6 in the second.
    b.Gop({TimeCode(0, 0, 1, 0), closed, broken});
    Pictures p(b);
    p.Interlaced(true, 2, IntraCoded)
        .Interlaced(true, 0, BidirectionallyPredictiveCoded)
        .Interlaced(true, 1, BidirectionallyPredictiveCoded);
    p.Interlaced(true, 5, PredictiveCoded)
        .Interlaced(true, 3, BidirectionallyPredictiveCoded)
        .Interlaced(true, 4, BidirectionallyPredictiveCoded);
}

TEST(TimelineBrokenLink, OpenGopsWithoutTheirPreviousGopAndBrokenLinks)
{
    struct Case {
        const char* Name;
        bool OpenFirst;
        bool ClosedFirst;
        bool SecondFileStartsAStream; // or continues the first one mid-way
        std::uint32_t Broken;
        std::vector<TBrokenLinkCause> Causes;
    };
    // The third and fourth cases put the second sequence header at the end of the first file, so
    // the second file begins with the group header and merely continues the stream. An open group
    // is then no fault, as the pictures it refers to are there; with broken_link set it is
    // reported all the same.
    const Case cases[] = {
        {"open GOP first", true, false, true, 0, {blOpenAtStart, blOpenAfterJoin}},
        {"closed GOP first", false, true, true, 0, {blOpenAfterJoin}},
        {"file cut mid-stream", false, true, false, 0, {}},
        {"broken_link set", false, true, false, 1, {blBrokenLink}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        StreamBuilder first;
        first.Sequence();
        OpenGop(first, c.ClosedFirst ? 1 : 0);
        StreamBuilder second;
        // Either way a sequence header stands before the second group. What differs is the file
        // that holds it, and with it whether the file boundary joins two streams or cuts one.
        if (c.SecondFileStartsAStream)
            second.Sequence();
        else
            first.Sequence();
        OpenGop(second, 0, c.Broken);
        second.SequenceEnd();
        TempDir dir;
        const auto engine = RunToEnd(dir, {first.Data(), second.Data()});
        const std::vector<TTimelineEvent> links = EventsOf(engine->Timeline, tkBrokenLink);
        std::vector<TBrokenLinkCause> causes;
        for (const TTimelineEvent& event : links)
            causes.push_back(std::get<TBrokenLinkEvent>(event.Payload).Cause);
        EXPECT_EQ(causes, c.Causes);
        for (const TTimelineEvent& event : links) {
            EXPECT_EQ(event.Place.Picture % 6, 0u);
            EXPECT_EQ(event.Place.TimeCode, (TTimeCode{true, false, 0, 0, 1, 0}));
        }
        if (!links.empty() && c.Causes.back() != blOpenAtStart) {
            // Where the second GOP's header begins.
            EXPECT_EQ(links.back().Place.Location.FileIndex, 1);
            // When the file starts with a sequence, 12 bytes of sequence header without matrices
            // and 10 bytes of sequence extension come first, 22 in all. Otherwise the group header
            // is at the very start of the file.
            EXPECT_EQ(links.back().Place.Location.FileOffset, c.SecondFileStartsAStream ? 22 : 0);
        }
    }
}

// ---------------------------------------------------------------- faults

TEST(TimelineFaults, PictureFaultsSitAtTheirDisplayPosition)
{
    StreamBuilder b;
    b.Sequence().Gop();
    // The I picture comes third in display order and carries a glitch.
    PictureHeaderFields header;
    header.temporal_reference = 2;
    PictureCodingExtensionFields glitch;
    // Set without progressive_frame, which it has to agree with, this raises the picture fault
    // pcChroma420Type.
    glitch.chroma_420_type = 1;
    b.Picture(header, glitch);
    Pictures(b).Interlaced(true, 0, BidirectionallyPredictiveCoded).Interlaced(true, 1, BidirectionallyPredictiveCoded);
    SequenceHeaderFields constrained;
    // The flag is for MPEG-1 streams and must be 0 here. The fault belongs to the sequence, so it
    // is expected at the first picture of that sequence, number 3, with the Picture flag false.
    constrained.constrained_parameters_flag = 1;
    b.Sequence(constrained);
    Pictures(b).Interlaced(true, 0);
    b.SequenceEnd();
    TempDir dir;
    const auto engine = RunToEnd(dir, {b.Data()});
    const std::vector<TTimelineEvent> faults = EventsOf(engine->Timeline, tkFault);
    ASSERT_EQ(faults.size(), 2u);
    // First in the stream but third in display order, so the fault sits at 2. The timeline orders
    // faults by what is shown, not by when they were read.
    EXPECT_EQ(faults[0].Place.Picture, 2u);
    EXPECT_EQ(std::get<TFaultEvent>(faults[0].Payload).Faults, pcChroma420Type);
    EXPECT_TRUE(std::get<TFaultEvent>(faults[0].Payload).Picture);
    EXPECT_EQ(faults[1].Place.Picture, 3u);
    EXPECT_EQ(std::get<TFaultEvent>(faults[1].Payload).Faults, sqConstrainedParameters);
    EXPECT_FALSE(std::get<TFaultEvent>(faults[1].Payload).Picture);
}

// ---------------------------------------------------------------- bounds

TEST(TimelineBounds, KeepsAtMostTheLimitOfEachKindAndCountsTheRest)
{
    // Lone top fields: each after the first repeats the field before it.
    TSequenceHeader sequence = MakeSequence({});
    // The first field has none before it to repeat, so there are MaxTimelineEvents + 2 events: the
    // limit is kept and two are counted as not kept.
    const std::size_t fields = MaxTimelineEvents + 3;
    sequence.Pictures.assign(fields, MakePicture(0, IntraCoded, TopField));
    TTimeline timeline;
    timeline.AddSequence(sequence);
    timeline.Finish();
    EXPECT_EQ(EventsOf(timeline, tkFieldOrder).size(), MaxTimelineEvents);
    EXPECT_EQ(timeline.EventsNotKept(tkFieldOrder), 2u);
    EXPECT_EQ(timeline.EventsNotKept(tkMode), 0u);
    ASSERT_EQ(timeline.Segments().size(), 1u);
    EXPECT_EQ(timeline.Segments()[0].Mode, tmFieldTff);
    // The limit applies to events alone. The segment still counts all the pictures.
    EXPECT_EQ(timeline.Segments()[0].Pictures, fields);
}

// GOP headers without pictures in between take no room: the last one holds.
TEST(TimelineBounds, RepeatedEmptyGopsKeepTheLastTimeCode)
{
    TTimeline timeline;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        TGroupOfPicturesHeader header;
        // One group per frame at 30 a second. The last one, i = 999, has 999 / 30 = 33 seconds and
        // 999 % 30 = 9 pictures, the time_code expected at the end.
        header.time_code_pictures = i % 30;
        header.time_code_seconds = i / 30;
        timeline.AddGroup(header, true, 0, {0, 8 * static_cast<std::int64_t>(i)});
    }
    TSequenceHeader sequence = MakeSequence({0});
    timeline.AddSequence(sequence);
    timeline.Finish();
    ASSERT_EQ(timeline.Segments().size(), 1u);
    EXPECT_EQ(timeline.Segments()[0].First.TimeCode, (TTimeCode{true, false, 0, 0, 33, 9}));
}

// A run that ends without sequence_end_code still places what it held back.
TEST(TimelineBounds, ARunEndingInAnErrorIsComplete)
{
    StreamBuilder b;
    b.Sequence().Gop();
    // Ten frames with 25 fields. Some of them may still be held back, waiting for the rest of a
    // pattern, when the input runs out.
    Pictures(b).FilmPattern("3232323232");
    b.Sequence(); // the stream ends inside this sequence
    TempDir dir;
    const std::string file = dir.Write("cut.m2v", b.Data());
    // Built here and not through RunToEnd, because the engine has to survive the exception for its
    // timeline to be examined.
    TTelvarinReader engine({file}, DefaultStepSize);
    EXPECT_THROW(while (!engine.Step()){}, file_eof_error);
    // The timeline must be finished on the way out of the error too: the film segment has its full
    // length, and no segment is left open.
    ExpectSegments(engine.Timeline, {{tmFilm, 0, 10, 0, NtscFields(25)}});
}

// A container's faults sit at the picture whose bytes hold them, in display
// order; a gap at the picture whose bytes it cut; after the last picture, at
// the end.
TEST(TimelineContainer, FaultsSitAtThePictureWhoseBytesHoldThem)
{
    // I0 P3 B1 B2 in stream order, shown I0 B1 B2 P3; 1000 bytes each from byte 100 on.
    TSequenceHeader first = MakeSequence({});
    first.Start = {0, 0};
    // Pairs of temporal_reference and coding type in stream order. The pictures start at 100,
    // 1100, 2100 and 3100, so B1 holds the bytes from 2100 up to 3100.
    const std::uint32_t coded[][2] = {{0, IntraCoded},
                                      {3, PredictiveCoded},
                                      {1, BidirectionallyPredictiveCoded},
                                      {2, BidirectionallyPredictiveCoded}};
    for (std::size_t i = 0; i < 4; ++i) {
        TPictureHeader picture = MakePicture(coded[i][0], coded[i][1]);
        picture.Start = {0, 100 + 1000 * static_cast<std::int64_t>(i)};
        first.Pictures.push_back(picture);
    }
    TSequenceHeader second = MakeSequence({0});
    // The second sequence is in another file. Its one picture is number 4 in display order, and 5
    // stands for the end of the run.
    second.Start = {1, 0};
    second.Pictures[0].Start = {1, 50};

    struct Fault {
        TContainerFault Kind;
        TLocation Location;
        std::uint64_t Lost;
        std::uint64_t Picture; // expected
    };
    // Listed by location and also by expected picture, so the events can be compared index by
    // index. Two faults share offset 3100: the gap tells of bytes missing before that place and
    // goes to B1, the transport error is in the packet itself and goes to B2. 0x100000005 does not
    // fit in 32 bits, so a narrower count of lost bytes would show.
    const std::vector<Fault> faults = {
        {cfTransportError, {0, 20}, 0, 0},            // in the sequence's headers
        {cfTransportError, {0, 2150}, 0, 1},          // within B1
        {cfContinuityGap, {0, 3100}, 368, 1},         // found at B2's packet: B1 lost the bytes
        {cfTransportError, {0, 3100}, 0, 2},          // at B2's packet
        {cfContinuityGap, {1, 0}, 0x100000005ull, 2}, // before the next sequence: the last in stream order
        {cfPesCutShort, {1, 10}, 0, 4},               // in the next sequence's header
        {cfLostSync, {1, 9000}, 0, 5},                // after the sequence_end_code
    };
    TTimeline timeline;
    // The faults are added before the sequences, as a container is read ahead of the pictures
    // inside it. The timeline has to hold them until it knows which picture their bytes belong to.
    for (const Fault& fault : faults)
        timeline.AddContainerFault(fault.Kind, fault.Location, fault.Lost);
    // The second argument is where the sequence's bytes end. The first ends where the second
    // starts; the second ends at 5000, so the fault at 9000 lies behind the last picture.
    timeline.AddSequence(first, second.Start);
    timeline.AddSequence(second, {1, 5000});
    timeline.Finish();

    const std::vector<TTimelineEvent> events = EventsOf(timeline, tkContainer);
    ASSERT_EQ(events.size(), faults.size());
    for (std::size_t i = 0; i < faults.size(); ++i) {
        const auto& fault = std::get<TContainerFaultEvent>(events[i].Payload);
        EXPECT_EQ(fault.Fault, faults[i].Kind) << i;
        EXPECT_EQ(events[i].Place.Location, faults[i].Location) << i;
        EXPECT_EQ(events[i].Place.Picture, faults[i].Picture) << i;
        EXPECT_EQ(fault.LostBytes, faults[i].Lost) << i;
    }
}

} // namespace
} // namespace Telvarin::Test
