// The report on how a run ended: the pictures of the last, unclosed sequence
// that were not counted, the bytes a sequence_end_code left unread, and
// --through-end-codes, in the text and in the JSON.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ClosedGopFrames.h"
#include "JsonCheck.h"
#include "Mux.h"
#include "Report.h"
#include "ReportRun.h"
#include "StreamBuilder.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

// Parses the whole of standard output as one document, which suits a single run with --json. A run
// with --each prints one document per line, so the tests further down parse its lines one by one
// instead.
JsonValue Json(const TRun& run)
{
    return ParseJson(run.Out);
}

// Looks in the map itself, so the answer is about the key's presence and not its value. A report
// leaves NotRead and UnclosedSequence out when there is nothing to say, while a key written with
// the value 0 or false still counts as present.
bool Has(const JsonValue& object, const std::string& key)
{
    return object.Object.count(key) != 0;
}

TEST(ReportEnd, UnclosedLastSequenceInTextAndJsonWithTheSameFile)
{
    // Two closed sequences in the first file, the unclosed third in the second.
    StreamBuilder b;
    Frames(b, 3);
    Frames(b, 3);
    // The cut comes before the zeros, so they open the second file and the third sequence's header
    // lies at byte 5 there. Not being 0, the reported offset cannot be mistaken for a default.
    const std::size_t cut = b.Size();
    const std::size_t extra = 5; // the unclosed sequence starts this far into the second file
    b.Zeros(extra);
    Frames(b, 8, false);
    TempDir dir;
    const std::vector<std::string> files = WriteSplit(dir, b.Data(), {cut});

    const TRun text = Report(files);
    EXPECT_EQ(text.Code, ReportExitError);
    const std::vector<std::string> lines = text.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Status: ERROR: Ran out of files before reaching end (Total time 1.234 seconds)");
    EXPECT_EQ(lines[1], "Not counted: 8 pictures of the last sequence, which has no sequence_end_code; its "
                        "sequence_header_code is in file 1 at byte 5");
    // 3 + 3 pictures are counted; the 8 of the third sequence appear in the note above instead.
    // The second sequence counts although no end code follows it, since the header of the third
    // closes it.
    EXPECT_EQ(lines[2], "Total: 2 Sequences, 6 Pictures");

    const TRun json = Report({"--json", files[0], files[1]});
    const JsonValue doc = Json(json);
    EXPECT_EQ(doc["Sequences"].Number, 2);
    EXPECT_EQ(doc["Pictures"].Number, 6);
    const JsonValue& unclosed = doc["UnclosedSequence"];
    EXPECT_EQ(unclosed["pictures"].Number, 8);
    // The text and the JSON count files from 0, as everywhere.
    EXPECT_EQ(unclosed["file_index"].Number, 1);
    EXPECT_EQ(unclosed["offset"].Number, extra);
    EXPECT_FALSE(Has(doc, "NotRead"));

    // The timeline covers all 14 pictures, the unclosed ones included, with
    // the field-order break where the bottom-field-first pictures start.
    const JsonValue& timeline = doc["timeline"];
    double pictures = 0;
    for (const JsonValue& segment : timeline["segments"].Array)
        pictures += segment["pictures"].Number;
    // 6 counted and 8 unclosed pictures. The sum is kept in a double like the JSON numbers, and
    // such small whole numbers add up exactly, so a plain comparison is enough.
    EXPECT_EQ(pictures, 14);
    const auto& events = timeline["events"].Array;
    // Pictures are numbered from 0, so the 3 + 3 top-field-first pictures are 0 to 5 and the break
    // is at picture 6, the first one in the second file.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const JsonValue& e) {
        return e["kind"].String == "field-order" && e["picture"].Number == 6 && e["file_index"].Number == 1;
    }));
}

TEST(ReportEnd, NotReadAfterTheEndCodeAndNeitherKeyForAWholeStream)
{
    StreamBuilder a, b;
    Frames(a, 2).SequenceEnd();
    Frames(b, 3).SequenceEnd();
    TempDir dir;
    const std::string whole = dir.Write("a.m2v", a.Data());
    std::vector<std::uint8_t> joined = a.Data();
    // The two calls of b.Data() supply one iterator each, so Data() has to return a reference to
    // the same vector; a copy per call would make the pair invalid.
    joined.insert(joined.end(), b.Data().begin(), b.Data().end());
    const std::string ab = dir.Write("ab.m2v", joined);
    std::vector<std::uint8_t> stuffed = a.Data();
    stuffed.insert(stuffed.end(), 3, 0);
    const std::string tail = dir.Write("tail.m2v", stuffed);

    const TRun plain = Report({"--json", whole});
    EXPECT_EQ(plain.Code, ReportExitComplete);
    EXPECT_FALSE(Has(Json(plain), "NotRead"));
    EXPECT_FALSE(Has(Json(plain), "UnclosedSequence"));
    // With nothing to note, the totals come straight after the status line. When there is a note
    // it takes index 1 and moves the totals to index 2.
    EXPECT_TRUE(Report({whole}).Lines()[1].starts_with("Total: "));

    const TRun text = Report({ab});
    EXPECT_EQ(text.Code, ReportExitComplete);
    ASSERT_GE(text.Lines().size(), 2u);
    // Reading stops right behind the end code, the last 4 bytes of a, so the unread part is
    // exactly b and starts at a.Size() in the one file listed.
    EXPECT_EQ(text.Lines()[1], "Not read: " + std::to_string(b.Size()) +
                                   " bytes after the sequence_end_code, from file 0 at byte " +
                                   std::to_string(a.Size()) + " on; a sequence_header_code follows it directly");
    const JsonValue doc = Json(Report({"--json", ab}));
    const JsonValue& notRead = doc["NotRead"];
    EXPECT_EQ(notRead["bytes"].Number, b.Size());
    EXPECT_EQ(notRead["file_index"].Number, 0);
    EXPECT_EQ(notRead["offset"].Number, a.Size());
    EXPECT_TRUE(notRead["sequence_header_follows"].Bool);

    EXPECT_EQ(Report({tail}).Lines()[1], "Not read: 3 bytes after the sequence_end_code, from file 0 at byte " +
                                             std::to_string(a.Size()) +
                                             " on; no sequence_header_code follows it directly");
    const JsonValue stuffedDoc = Json(Report({"--json", tail}));
    // The type is checked as well as the value, because a false Bool alone does not show that the
    // key was written as a boolean.
    EXPECT_EQ(stuffedDoc["NotRead"]["sequence_header_follows"].Type, JsonValue::Kind::Bool);
    EXPECT_FALSE(stuffedDoc["NotRead"]["sequence_header_follows"].Bool);
}

TEST(ReportEnd, ThroughEndCodesReadsJoinedFilesAndMarksEachCode)
{
    StreamBuilder a, b;
    Frames(a, 6).SequenceEnd();
    Frames(b, 6, false).SequenceEnd();
    std::vector<std::uint8_t> joined = a.Data();
    joined.insert(joined.end(), b.Data().begin(), b.Data().end());
    TempDir dir;
    const std::string ab = dir.Write("ab.m2v", joined);
    // The same two streams as two listed files.
    const std::vector<std::string> two = {dir.Write("a.m2v", a.Data()), dir.Write("b.m2v", b.Data())};

    const TRun stopped = Report({ab});
    EXPECT_EQ(stopped.Lines()[2], "Total: 1 Sequences, 6 Pictures");

    const TRun through = Report({"--through-end-codes", "--timeline", ab});
    EXPECT_EQ(through.Code, ReportExitComplete);
    const std::vector<std::string> lines = through.Lines();
    EXPECT_EQ(lines[0], "Status: Complete: Total time 1.234 seconds");
    EXPECT_EQ(lines[1], "Total: 2 Sequences, 12 Pictures");
    const auto endCode = std::find_if(
        lines.begin(), lines.end(), [](const std::string& line) { return line.find("end-code") != std::string::npos; });
    ASSERT_NE(endCode, lines.end());
    EXPECT_NE(endCode->find("sequence_end_code read through: the stream goes on"), std::string::npos);

    const TRun files = Report({"--through-end-codes", "--json", two[0], two[1]});
    EXPECT_EQ(files.Code, ReportExitComplete);
    const JsonValue doc = Json(files);
    EXPECT_EQ(doc["files_used"].Number, 2);
    EXPECT_EQ(doc["Pictures"].Number, 12);
    EXPECT_FALSE(Has(doc, "NotRead"));
    const auto& events = doc["timeline"]["events"].Array;
    const auto code =
        std::find_if(events.begin(), events.end(), [](const JsonValue& e) { return e["kind"].String == "end-code"; });
    ASSERT_NE(code, events.end());
    // The event carries the number of the first picture after the code, 6, but the place of the
    // code itself: file 0, 4 bytes before its end, as a sequence_end_code is 4 bytes long.
    EXPECT_EQ((*code)["picture"].Number, 6);
    EXPECT_EQ((*code)["file_index"].Number, 0);
    EXPECT_EQ((*code)["offset"].Number, a.Size() - 4);
    EXPECT_EQ(doc["timeline"]["events_not_kept"]["end-code"].Number, 0);

    // --each reads what the single run reads: the joined stream stopped at
    // its first end code is not read to the end; read through, complete.
    const TRun each = Report({"--each", "--json", ab});
    // Stopping at an end code is no failure, so the exit code is that of a complete run, and it is
    // the state that tells the two apart.
    EXPECT_EQ(each.Code, ReportExitComplete) << each.Err;
    ASSERT_EQ(each.Lines().size(), 1u);
    EXPECT_EQ(ParseJson(each.Lines()[0])["state"].String, "not read to the end");
    EXPECT_EQ(ParseJson(each.Lines()[0])["Pictures"].Number, 6);
    const TRun eachThrough = Report({"--each", "--json", "--through-end-codes", ab});
    EXPECT_EQ(eachThrough.Code, ReportExitComplete) << eachThrough.Err;
    ASSERT_EQ(eachThrough.Lines().size(), 1u);
    EXPECT_EQ(ParseJson(eachThrough.Lines()[0])["state"].String, "complete");
    EXPECT_EQ(ParseJson(eachThrough.Lines()[0])["Pictures"].Number, 12);
}

TEST(ReportEnd, JoinedProgramStreamsCountTheContainersBytes)
{
    StreamBuilder a, b;
    Frames(a, 30).SequenceEnd();
    Frames(b, 30).SequenceEnd();
    const MuxedStream first = MuxProgramStream(a.Data());
    const MuxedStream second = MuxProgramStream(b.Data());
    std::vector<std::uint8_t> joined = first.Bytes;
    joined.insert(joined.end(), second.Bytes.begin(), second.Bytes.end());
    TempDir dir;
    const std::string vob = dir.Write("ab.vob", joined);
    // PacketOf turns the position of the end code in the elementary stream into that of the packet
    // carrying it in the container. The unread bytes are counted from that packet on, so they take
    // in the packet itself and what is left of the first stream as well as the second.
    const std::size_t packet = first.PacketOf(a.Size() - 4);

    const std::vector<std::string> lines = Report({vob}).Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "Not read: " + std::to_string(joined.size() - packet) +
                  " bytes of the program stream from the packet with the sequence_end_code on (file 0 at byte " +
                  std::to_string(packet) + "); a sequence_header_code follows it directly");
    const JsonValue doc = Json(Report({"--json", vob}));
    EXPECT_EQ(doc["NotRead"]["bytes"].Number, joined.size() - packet);
    EXPECT_EQ(doc["NotRead"]["offset"].Number, packet);

    const TRun through = Report({"--through-end-codes", vob});
    EXPECT_EQ(through.Code, ReportExitComplete);
    EXPECT_EQ(through.Lines()[1], "Total: 2 Sequences, 60 Pictures");
}

} // namespace
} // namespace Telvarin::Test
