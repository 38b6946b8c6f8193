// The window on program and transport streams: the stream choice before
// Start, the stream read and the container faults on the Summary page, files
// refused before the run, and DVD title sets added in playing order.
#include <QComboBox>
#include <QTest>
#include <cstdint>
#include <memory>
#include <utility>

#include "Application.h"
#include "Mux.h"
#include "WindowDriver.h"
#include "stream/ContainerProbe.h"

using namespace Telvarin::Builder;

namespace {

// The run totals count two pictures to a sequence, so Video(3) reads as "3 Sequences, 6 Pictures"
// and Video(7) as "7 Sequences, 14 Pictures". Different lengths therefore tell which stream was
// read.
std::vector<std::uint8_t> Video(int sequences)
{
    return Sequences(sequences).Data();
}

} // namespace

// Drives the real window through TWindowDriver: files are written to a temporary folder, added,
// run with Start, and the results read back from labels, memos and recorded dialogs.
class TestContainers : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init before and cleanup after each test slot, so no test sees the file list,
    // stream choice or dialog calls of another.
    void init() { Window = std::make_unique<TWindowDriver>(); }
    void cleanup() { Window.reset(); }

    void elementaryStreamsShowNoStreamChoice();
    void theChosenVideoStreamIsReadAndNamedOnTheSummary();
    void containerFaultsFollowTheStreamFaults();
    void filesThatAreNotOneStreamAreRefusedBeforeTheRun();
    void addFolderFindsTheTitleSetInPlayingOrder();
    void theListIsProbedOnceAcrossStreamChoicesAndRuns();
    void mpeg1ElementaryStreamsNameTheLikelyCause();

private:
    QComboBox* Choice() const { return Window->Control<QComboBox>("ControlStreamComboBox"); }
    std::unique_ptr<TWindowDriver> Window;
};

void TestContainers::elementaryStreamsShowNoStreamChoice()
{
    TempDir dir;
    Window->Add(std::vector<std::string>{dir.Write("a.m2v", Video(3))});
    QCOMPARE(Choice()->count(), 0);
    // isHidden tells whether the box itself was hidden, whatever the state of the page it sits on.
    QVERIFY(Choice()->isHidden());
    Window->Start();
    // The time taken differs from run to run, so the status is matched by its fixed text.
    QVERIFY(HasShape(Window->Status(), QStringLiteral("Complete: Total time "), QString()));
    QVERIFY(!Window->MemoLines("SummaryMemo").join('\n').contains(QStringLiteral("Video read")));
    QVERIFY(!Window->MemoLines("SummaryErrorMemo").join('\n').contains(QStringLiteral("Container")));
}

void TestContainers::theChosenVideoStreamIsReadAndNamedOnTheSummary()
{
    TempDir dir;
    TransportStreamOptions options;
    // The second stream has 7 sequences against 3 in the first, so the totals show which one a run
    // read.
    options.OtherVideo = Video(7);
    const std::string ts = dir.Write("two.ts", MuxTransportStream(Video(3), options).Bytes);
    Window->Add(std::vector<std::string>{ts});
    QCOMPARE(Choice()->count(), 2);
    QVERIFY(Choice()->isEnabled());
    QCOMPARE(Choice()->itemText(0), QStringLiteral("PID 0x0100 (MPEG-2 video, stream type 0x02)"));
    QCOMPARE(Choice()->itemText(1), QStringLiteral("PID 0x0200 (MPEG-2 video, stream type 0x02)"));

    Window->Start();
    // No choice was made before Start, so the first entry, PID 0x0100, is the one read.
    QCOMPARE(Window->Text("ControlTotalLabel"), QStringLiteral("3 Sequences, 6 Pictures"));
    QVERIFY(
        Window->MemoLines("SummaryMemo")
            .contains(QStringLiteral("Video read: PID 0x0100 (MPEG-2 video, stream type 0x02) of a transport stream")));
    QVERIFY(Window->MemoLines("SummaryErrorMemo").contains(QStringLiteral("Container faults: None")));

    // Another stream chosen: the results of the first no longer describe
    // what the window names, and go.
    Choice()->setCurrentIndex(1);
    QCOMPARE(Window->Text("ControlTotalLabel"), QString());
    Window->Start();
    QCOMPARE(Window->Text("ControlTotalLabel"), QStringLiteral("7 Sequences, 14 Pictures"));
    QVERIFY(
        Window->MemoLines("SummaryMemo")
            .contains(QStringLiteral("Video read: PID 0x0200 (MPEG-2 video, stream type 0x02) of a transport stream")));

    // One video stream: shown, nothing to choose.
    Window->Click("FileClearBitBtn");
    // Clear empties the choice along with the file list, so the next file starts from a fresh one.
    QCOMPARE(Choice()->count(), 0);
    Window->Add(std::vector<std::string>{dir.Write("one.vob", MuxProgramStream(Video(2)).Bytes)});
    QCOMPARE(Choice()->count(), 1);
    // A box with one entry is kept on view but disabled, unlike the elementary stream case, where
    // it has no entries and is hidden.
    QVERIFY(!Choice()->isEnabled());
}

void TestContainers::containerFaultsFollowTheStreamFaults()
{
    TempDir dir;
    const MuxedStream muxed = MuxTransportStream(Video(4));
    // The fault goes into a copy of the bytes; the packet offsets in muxed still hold, because a
    // bit is changed and nothing is moved.
    std::vector<std::uint8_t> bytes = muxed.Bytes;
    const std::size_t packet = muxed.Video.back().PacketOffset;
    // The top bit of the second byte of a transport packet is its transport error indicator.
    // Setting it with OR leaves the PID bits beside it as they were.
    bytes[packet + 1] |= 0x80;
    Window->Add(std::vector<std::string>{dir.Write("tei.ts", bytes)});
    Window->Start();
    const QStringList lines = Window->MemoLines("SummaryErrorMemo");
    const qsizetype at = lines.indexOf(QStringLiteral("Container faults: 1"));
    // Greater than 0, not just found: the comparison below starts one line earlier, at the blank
    // line that parts the container faults from the stream faults.
    QVERIFY(at > 0);
    // mid without a length runs to the end of the memo, so this also shows that nothing follows
    // the container faults. With one file listed, the offset in the message equals the packet's
    // offset in the file.
    QCOMPARE(lines.mid(at - 1),
             (QStringList{
                 QString(), QStringLiteral("Container faults: 1"), QStringLiteral("Transport error indicator set: 1"),
                 QStringLiteral("Transport error indicator set in file 0 at byte ") + QString::number(packet)}));
}

void TestContainers::filesThatAreNotOneStreamAreRefusedBeforeTheRun()
{
    TempDir dir;
    const std::string es = dir.Write("a.m2v", Video(2));
    const std::string ts = dir.Write("b.ts", MuxTransportStream(Video(2)).Bytes);
    Window->Add(std::vector<std::string>{es, ts});
    Window->Start();
    const auto warnings = Window->Dialogs.CallsOf(QStringLiteral("Warning"));
    QCOMPARE(warnings.size(), size_t(1));
    // The message names the file that differs first and the file it is held against second, so the
    // order in which es and ts are added matters here.
    QCOMPARE(warnings.front().Text, QString::fromStdString("\"" + ts + "\" is a transport stream, but \"" + es +
                                                           "\" is an elementary stream; the listed files must make one "
                                                           "stream"));
    // A refused start leaves the window stopped with its buttons usable, so the list can be
    // corrected and started again.
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());
    QVERIFY(Window->Button("FileAddBitBtn")->isEnabled());
}

void TestContainers::addFolderFindsTheTitleSetInPlayingOrder()
{
    TempDir dir;
    for (const char* name : {"VTS_01_2.VOB", "VTS_01_0.VOB", "vts_01_1.vob", "VTS_02_1.VOB", "VTS_01_3.VOB",
                             "VIDEO_TS.VOB", "VTS_01_0.IFO"})
        dir.Write(name, {0x00});
    const QString folder = QString::fromStdString(dir.Path().string()) + QLatin1Char('/');
    Window->Add(QStringList{folder + QStringLiteral("VTS_01_2.VOB")}, true);
    // Choosing part 2 brings in parts 1 to 3 of title set 01. Part 0, title set 02 and the IFO
    // file stay out. A sort that minds case would put the lower-case vts_01_1.vob last.
    QCOMPARE(Window->Form.FileNames(),
             (QStringList{folder + QStringLiteral("vts_01_1.vob"), folder + QStringLiteral("VTS_01_2.VOB"),
                          folder + QStringLiteral("VTS_01_3.VOB")}));
    // Other files keep the folder-by-extension rule.
    Window->Click("FileClearBitBtn");
    Window->Add(QStringList{folder + QStringLiteral("VIDEO_TS.VOB")}, true);
    // Seven files were written and six end in .vob in either case; the IFO file is the one left
    // out.
    QCOMPARE(Window->Form.FileNames().size(), 6);
}

void TestContainers::theListIsProbedOnceAcrossStreamChoicesAndRuns()
{
    TempDir dir;
    TransportStreamOptions options;
    options.OtherVideo = Video(7);
    const std::string ts = dir.Write("two.ts", MuxTransportStream(Video(3), options).Bytes);
    // The probe counts run on through the whole process, so earlier tests have already raised
    // them; made() gives the increase since this point as lists and streams.
    const Telvarin::TProbeCounts before = Telvarin::ProbesMade();
    const auto made = [&] {
        const Telvarin::TProbeCounts now = Telvarin::ProbesMade();
        return std::pair<std::uint64_t, std::uint64_t>(now.Lists - before.Lists, now.Streams - before.Streams);
    };
    Window->Add(std::vector<std::string>{ts});
    QCOMPARE(Choice()->count(), 2);
    QCOMPARE(made(), (std::pair<std::uint64_t, std::uint64_t>(1, 1)));

    // Each run, on either stream, reads what the list's probe found: the
    // other stream's first bytes are looked at once, the list never again.
    for (const int choice : {0, 1, 0, 1}) {
        Choice()->setCurrentIndex(choice);
        Window->Start();
        QCOMPARE(Window->Text("ControlTotalLabel"),
                 choice == 0 ? QStringLiteral("3 Sequences, 6 Pictures") : QStringLiteral("7 Sequences, 14 Pictures"));
    }
    // The stream count rises from 1 to 2 when choice 1 is first run. The second round of 0 and 1
    // adds nothing, so both results are kept between runs.
    QCOMPARE(made(), (std::pair<std::uint64_t, std::uint64_t>(1, 2)));

    // A file added after the first: a new list, probed once at Start, the
    // choice kept.
    Window->Add(std::vector<std::string>{dir.Write("more.ts", MuxTransportStream(Video(2)).Bytes)});
    // Adding to a list that already has a file does not probe; the first of the two starts below
    // does, and the second reuses its result.
    QCOMPARE(made(), (std::pair<std::uint64_t, std::uint64_t>(1, 2)));
    Window->Start();
    Window->Start();
    QCOMPARE(made().first, std::uint64_t{2});
    // The loop above ended on choice 1, and the new probe must not set it back to 0.
    QCOMPARE(Choice()->currentIndex(), 1);
    QCOMPARE(Choice()->count(), 2);

    // Several files added at once are probed once, as one list.
    Window->Click("FileClearBitBtn");
    Window->Add(std::vector<std::string>{ts, dir.Path().string() + "/more.ts"});
    // These are the same two files as before Clear, yet the list count goes from 2 to 3, so
    // clearing drops the earlier result. The probe happens on adding, and Start then needs no
    // other.
    QCOMPARE(made().first, std::uint64_t{3});
    Window->Start();
    QCOMPARE(made().first, std::uint64_t{3});

    // The first file moved down (sorting leaves that list as it is), and
    // up again: each list once.
    Window->SelectRow(0);
    Window->Click("FileDownBitBtn");
    QCOMPARE(made().first, std::uint64_t{4});
    // more.ts is now first and carries one video stream, so the choice follows the first file of
    // the list.
    QCOMPARE(Choice()->count(), 1);
    // more.ts already stands before two.ts in name order, so the sort changes nothing and must not
    // cause a probe.
    Window->Click("FileSortBitBtn");
    QCOMPARE(made().first, std::uint64_t{4});
    // two.ts is in row 1 after the move down; moving it up brings back its two streams.
    Window->SelectRow(1);
    Window->Click("FileUpBitBtn");
    QCOMPARE(made().first, std::uint64_t{5});
    QCOMPARE(Choice()->count(), 2);
    Window->Start();
    QCOMPARE(made().first, std::uint64_t{5});
}

void TestContainers::mpeg1ElementaryStreamsNameTheLikelyCause()
{
    TempDir dir;
    Telvarin::Builder::StreamBuilder mpeg1;
    for (int i = 0; i < 3; ++i) {
        // Leaving out the sequence extension after the header is what makes this MPEG-1 rather
        // than MPEG-2.
        mpeg1.SequenceHeader().Gop();
        Telvarin::Builder::PictureHeaderFields picture;
        picture.picture_coding_type = 1;
        mpeg1.PictureHeader(picture).Slice(1, 3000);
    }
    mpeg1.SequenceEnd();
    Window->Add(std::vector<std::string>{dir.Write("mpeg1.m2v", mpeg1.Data())});
    Window->Start();
    QVERIFY(Window->Status().startsWith(QStringLiteral("ERROR: ")));
    const auto warnings = Window->Dialogs.CallsOf(QStringLiteral("Warning"));
    QCOMPARE(warnings.size(), size_t(1));
    // The first sequence header opens the file, hence byte 0.
    QCOMPARE(warnings.front().Text,
             QStringLiteral("Likely cause: MPEG-1 video; the sequence header in file 0 at byte 0 has no sequence "
                            "extension after it, and Telvarin checks MPEG-2 video"));

    // An MPEG-2 stream that fails has no such message.
    Window->Click("FileClearBitBtn");
    Window->Add(std::vector<std::string>{dir.Write("cut.m2v", Sequences(2, false).Data())});
    Window->Start();
    QVERIFY(Window->Status().startsWith(QStringLiteral("ERROR: ")));
    // Recorded calls are kept over Clear, so a count still at 1 means that the second failure
    // added no warning.
    QCOMPARE(Window->Dialogs.CallsOf(QStringLiteral("Warning")).size(), size_t(1));
}

int main(int argc, char** argv)
{
    // Declared before the application it is passed to, so it is destroyed after it.
    TFakeDialogs reports;
    TApplication application(argc, argv, reports);
    TestContainers test;
    return QTest::qExec(&test, argc, argv);
}

#include "ContainersTest.moc"
