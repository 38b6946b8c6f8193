// The window on program and transport streams: the stream choice before
// Start, the stream read and the container faults on the Summary page, files
// refused before the run, and DVD title sets added in playing order.
#include <QComboBox>
#include <QTest>
#include <memory>

#include "Application.h"
#include "Mux.h"
#include "WindowDriver.h"

using namespace Telvarin::Builder;

namespace {

std::vector<std::uint8_t> Video(int sequences)
{
    return Sequences(sequences).Data();
}

} // namespace

class TestContainers : public QObject {
    Q_OBJECT
private slots:
    void init() { Window = std::make_unique<TWindowDriver>(); }
    void cleanup() { Window.reset(); }

    void elementaryStreamsShowNoStreamChoice();
    void theChosenVideoStreamIsReadAndNamedOnTheSummary();
    void containerFaultsFollowTheStreamFaults();
    void filesThatAreNotOneStreamAreRefusedBeforeTheRun();
    void addFolderFindsTheTitleSetInPlayingOrder();

private:
    QComboBox* Choice() const { return Window->Control<QComboBox>("ControlStreamComboBox"); }
    std::unique_ptr<TWindowDriver> Window;
};

void TestContainers::elementaryStreamsShowNoStreamChoice()
{
    TempDir dir;
    Window->Add(std::vector<std::string>{dir.Write("a.m2v", Video(3))});
    QCOMPARE(Choice()->count(), 0);
    QVERIFY(Choice()->isHidden());
    Window->Start();
    QVERIFY(HasShape(Window->Status(), QStringLiteral("Complete: Total time "), QString()));
    QVERIFY(!Window->MemoLines("SummaryMemo").join('\n').contains(QStringLiteral("Video read")));
    QVERIFY(!Window->MemoLines("SummaryErrorMemo").join('\n').contains(QStringLiteral("Container")));
}

void TestContainers::theChosenVideoStreamIsReadAndNamedOnTheSummary()
{
    TempDir dir;
    TransportStreamOptions options;
    options.OtherVideo = Video(7);
    const std::string ts = dir.Write("two.ts", MuxTransportStream(Video(3), options).Bytes);
    Window->Add(std::vector<std::string>{ts});
    QCOMPARE(Choice()->count(), 2);
    QVERIFY(Choice()->isEnabled());
    QCOMPARE(Choice()->itemText(0), QStringLiteral("PID 0x0100 (MPEG-2 video, stream type 0x02)"));
    QCOMPARE(Choice()->itemText(1), QStringLiteral("PID 0x0200 (MPEG-2 video, stream type 0x02)"));

    Window->Start();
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
    QCOMPARE(Choice()->count(), 0);
    Window->Add(std::vector<std::string>{dir.Write("one.vob", MuxProgramStream(Video(2)).Bytes)});
    QCOMPARE(Choice()->count(), 1);
    QVERIFY(!Choice()->isEnabled());
}

void TestContainers::containerFaultsFollowTheStreamFaults()
{
    TempDir dir;
    const MuxedStream muxed = MuxTransportStream(Video(4));
    std::vector<std::uint8_t> bytes = muxed.Bytes;
    const std::size_t packet = muxed.Video.back().PacketOffset;
    bytes[packet + 1] |= 0x80;
    Window->Add(std::vector<std::string>{dir.Write("tei.ts", bytes)});
    Window->Start();
    const QStringList lines = Window->MemoLines("SummaryErrorMemo");
    const qsizetype at = lines.indexOf(QStringLiteral("Container faults: 1"));
    QVERIFY(at > 0);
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
    QCOMPARE(warnings.front().Text, QString::fromStdString("\"" + ts + "\" is a transport stream, but \"" + es +
                                                           "\" is an elementary stream; the listed files must make one "
                                                           "stream"));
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
    QCOMPARE(Window->Form.FileNames(),
             (QStringList{folder + QStringLiteral("vts_01_1.vob"), folder + QStringLiteral("VTS_01_2.VOB"),
                          folder + QStringLiteral("VTS_01_3.VOB")}));
    // Other files keep the folder-by-extension rule.
    Window->Click("FileClearBitBtn");
    Window->Add(QStringList{folder + QStringLiteral("VIDEO_TS.VOB")}, true);
    QCOMPARE(Window->Form.FileNames().size(), 6);
}

int main(int argc, char** argv)
{
    TFakeDialogs reports;
    TApplication application(argc, argv, reports);
    TestContainers test;
    return QTest::qExec(&test, argc, argv);
}

#include "ContainersTest.moc"
