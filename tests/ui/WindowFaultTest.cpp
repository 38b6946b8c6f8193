// The window against failures of its input files: files deleted before or
// during a run, a file cut short while it is read, entries that are no
// readable regular files, empty files anywhere in the list and one sequence
// of very many tiny pictures. Each must end with its message or status text,
// never hang the window, and leave it ready for the next run.
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Application.h"
#include "WindowDriver.h"
#include "analysis/TelvarinReader.h"

using namespace Telvarin::Builder;

namespace {

QString ErrorStatus(const char* what)
{
    return QStringLiteral("ERROR: ") + QString::fromLatin1(what) + QStringLiteral(" (Total time ");
}

// The reader fetches about 1 MiB per read-ahead block; streams several times
// that size make it go back to the file while the window runs.
constexpr std::size_t BigSequences = 60;
constexpr std::size_t BigSliceBytes = 30000;

std::vector<std::uint8_t> BigStream(bool withEnd)
{
    StreamBuilder stream;
    PictureHeaderFields predicted;
    predicted.temporal_reference = 1;
    predicted.picture_coding_type = Telvarin::PredictiveCoded;
    for (std::size_t i = 0; i < BigSequences; ++i) {
        stream.Sequence();
        stream.PictureHeader().PictureCodingExtension().Slice(1, BigSliceBytes);
        stream.PictureHeader(predicted).PictureCodingExtension().Slice(1, BigSliceBytes);
    }
    if (withEnd)
        stream.SequenceEnd();
    return stream.Data();
}

// A thread that waits to open a named pipe for writing. Its open returns
// only once some reader opens the pipe; Release() opens it for reading
// without blocking, so that the thread always ends.
class TPipeWriterProbe {
public:
    explicit TPipeWriterProbe(const std::string& path) : Path(path)
    {
        Thread = std::thread([this] {
            const int fd = ::open(Path.c_str(), O_WRONLY);
            if (fd >= 0) {
                Opened = !Releasing;
                ::close(fd);
            }
        });
    }
    ~TPipeWriterProbe() { Release(); }
    // True when a reader other than Release() opened the pipe.
    bool ReaderOpened()
    {
        Release();
        return Opened;
    }

private:
    void Release()
    {
        if (!Thread.joinable())
            return;
        Releasing = true;
        const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK);
        Thread.join();
        if (fd >= 0)
            ::close(fd);
    }

    std::string Path;
    std::atomic<bool> Opened{false};
    std::atomic<bool> Releasing{false};
    std::thread Thread;
};

} // namespace

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void init() { Window = std::make_unique<TWindowDriver>(); }
    void cleanup() { Window.reset(); }

    void fileDeletedBetweenAddAndStart_data();
    void fileDeletedBetweenAddAndStart();
    void laterFileDeletedDuringARun();
    void currentFileDeletedDuringARunIsReadToItsEnd();
    void fileTruncatedWhileItIsRead();
    void entryThatIsNoRegularFile_data();
    void entryThatIsNoRegularFile();
    void fileWithoutReadPermission();
    void emptyFile_data();
    void emptyFile();
    void oneSequenceOfVeryManyTinyPictures();

private:
    // The window is ready for the next run: stopped, Start enabled, Pause
    // disabled, the file controls enabled.
    void ExpectReady();
    // Replaces the list with a good stream and runs it to completion.
    void ExpectNextRunCompletes();

    std::unique_ptr<TWindowDriver> Window;
    TempDir Dir;
};

void TestFaults::ExpectReady()
{
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QVERIFY(!Window->Form.IsRunLoopActive());
    QCOMPARE(Window->Button("ControlStartBitBtn")->text(), QStringLiteral("Start"));
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());
    QVERIFY(!Window->Button("ControlPauseBitBtn")->isEnabled());
    QVERIFY(Window->List()->isEnabled());
    QVERIFY(Window->Button("FileAddBitBtn")->isEnabled());
    QVERIFY(Window->Button("FileClearBitBtn")->isEnabled());
}

void TestFaults::ExpectNextRunCompletes()
{
    Window->Click("FileClearBitBtn");
    const std::string good = Dir.Write("next-good.m2v", Sequences(3).Data());
    Window->Add({good});
    const std::size_t warnings = Window->Dialogs.CallsOf("Warning").size();
    Window->Start();
    QCOMPARE(Window->Dialogs.CallsOf("Warning").size(), warnings);
    QVERIFY2(HasShape(Window->Status(), "Complete: Total time ", ""), qPrintable(Window->Status()));
    QCOMPARE(Window->Text("ControlTotalLabel"), QStringLiteral("3 Sequences, 6 Pictures"));
    ExpectReady();
}

void TestFaults::fileDeletedBetweenAddAndStart_data()
{
    QTest::addColumn<int>("deleted");
    QTest::newRow("first") << 0;
    QTest::newRow("middle") << 1;
    QTest::newRow("last") << 2;
}

void TestFaults::fileDeletedBetweenAddAndStart()
{
    QFETCH(int, deleted);
    const std::vector<std::string> files = WriteSplit(Dir, Sequences(6).Data(), {100, 200});
    Window->Add(files);
    QVERIFY(QFile::remove(QString::fromStdString(files[deleted])));
    Window->Start();

    const auto warnings = Window->Dialogs.CallsOf("Warning");
    QCOMPARE(warnings.size(), size_t(1));
    QCOMPARE(warnings.front().Caption, QStringLiteral("Error"));
    QCOMPARE(warnings.front().Text, QStringLiteral("Unable to open ") + QString::fromStdString(files[deleted]));
    QVERIFY(Window->Form.GetEngine() == nullptr);
    QCOMPARE(Window->Status(), QString());
    QCOMPARE(Window->List()->count(), 3);
    ExpectReady();
    ExpectNextRunCompletes();
}

void TestFaults::laterFileDeletedDuringARun()
{
    // 100 sequences in the first file, then the rest: the second file goes
    // while the first is analysed.
    const std::vector<std::uint8_t> stream = Sequences(130).Data();
    const std::size_t cut = stream.size() * 100 / 130;
    const std::vector<std::string> files = WriteSplit(Dir, stream, {cut});
    Window->Add(files);
    bool removed = false;
    Window->Start([&] {
        const Telvarin::TTelvarinReader* engine = Window->Form.GetEngine();
        if (engine == nullptr || engine->Statistics.Sequences < Telvarin::DefaultStepSize)
            return false;
        removed = QFile::remove(QString::fromStdString(files[1]));
        return true;
    });
    QVERIFY(removed);
    QVERIFY2(HasShape(Window->Status(), ErrorStatus("Error opening file"), ")"), qPrintable(Window->Status()));
    QVERIFY(Window->Dialogs.CallsOf("Warning").empty());
    // The results up to the failure are shown.
    const Telvarin::TTelvarinReader* engine = Window->Form.GetEngine();
    QVERIFY(engine != nullptr);
    QVERIFY(engine->Statistics.Sequences >= Telvarin::DefaultStepSize && engine->Statistics.Sequences < 100);
    QCOMPARE(Window->Text("ControlTotalLabel"), QStringLiteral("%1 Sequences, %2 Pictures")
                                                    .arg(engine->Statistics.Sequences)
                                                    .arg(2 * engine->Statistics.Sequences));
    QVERIFY(Window->TabVisible("SummaryTab"));
    ExpectReady();

    // Starting again with the file still listed: it cannot be measured.
    Window->Start();
    const auto warnings = Window->Dialogs.CallsOf("Warning");
    QCOMPARE(warnings.size(), size_t(1));
    QCOMPARE(warnings.front().Text, QStringLiteral("Unable to open ") + QString::fromStdString(files[1]));
    ExpectReady();
    ExpectNextRunCompletes();
}

void TestFaults::currentFileDeletedDuringARunIsReadToItsEnd()
{
    // An open file stays readable after its name is removed.
    const std::string big = Dir.Write("big.m2v", BigStream(true));
    Window->Add({big});
    bool removed = false;
    Window->Start([&] {
        const Telvarin::TTelvarinReader* engine = Window->Form.GetEngine();
        if (engine == nullptr || engine->Statistics.Sequences == 0)
            return false;
        removed = QFile::remove(QString::fromStdString(big));
        return true;
    });
    QVERIFY(removed);
    QVERIFY2(HasShape(Window->Status(), "Complete: Total time ", ""), qPrintable(Window->Status()));
    QCOMPARE(Window->Form.GetEngine()->Statistics.Sequences, std::uint32_t(BigSequences));
    ExpectReady();
    ExpectNextRunCompletes();
}

void TestFaults::fileTruncatedWhileItIsRead()
{
    const std::vector<std::uint8_t> stream = BigStream(true);
    const std::string big = Dir.Write("cut.m2v", stream);
    Window->Add({big});
    bool truncated = false;
    Window->Start([&] {
        const Telvarin::TTelvarinReader* engine = Window->Form.GetEngine();
        if (engine == nullptr || engine->Statistics.Sequences == 0)
            return false;
        std::filesystem::resize_file(big, stream.size() / 2);
        truncated = true;
        return true;
    });
    QVERIFY(truncated);
    QVERIFY2(HasShape(Window->Status(), ErrorStatus("Ran out of files before reaching end"), ")"),
             qPrintable(Window->Status()));
    const std::uint32_t closed = Window->Form.GetEngine()->Statistics.Sequences;
    QVERIFY(closed > 0 && closed < BigSequences);
    QVERIFY(Window->TabVisible("SummaryTab"));
    ExpectReady();
    ExpectNextRunCompletes();
}

void TestFaults::entryThatIsNoRegularFile_data()
{
    // Each kind of entry after a good file; "pipe" entries are named pipes
    // made by the test.
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("named pipe") << QStringLiteral("pipe");
    QTest::newRow("link to a named pipe") << QStringLiteral("pipe link");
    QTest::newRow("null device") << QStringLiteral("/dev/null");
    QTest::newRow("zero device") << QStringLiteral("/dev/zero");
}

void TestFaults::entryThatIsNoRegularFile()
{
    // Refused like a missing file, by name, before the run. Measuring a named
    // pipe without a writer must not wait for one: the probe thread stands
    // in for a writer only once something opens the pipe for reading, so a
    // window that waited on the pipe goes on, but is caught.
    QFETCH(QString, kind);
    const std::filesystem::path pipe = Dir.Path() / "pipe.m2v";
    std::string entry = kind.toStdString();
    if (kind == QStringLiteral("folder")) {
        entry = (Dir.Path() / "folder.m2v").string();
        std::filesystem::create_directory(entry);
    }
    else if (kind.startsWith(QStringLiteral("pipe"))) {
        std::filesystem::remove(pipe); // the folder is the test object's, shared by the rows
        QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
        entry = pipe.string();
        if (kind == QStringLiteral("pipe link")) {
            entry = (Dir.Path() / "pipe-link.m2v").string();
            std::filesystem::remove(entry);
            std::filesystem::create_symlink(pipe, entry);
        }
    }
    const std::string good = Dir.Write("good.m2v", Sequences(3).Data());
    Window->Add({good, entry});
    {
        std::unique_ptr<TPipeWriterProbe> probe;
        if (kind.startsWith(QStringLiteral("pipe")))
            probe = std::make_unique<TPipeWriterProbe>(pipe.string());
        Window->Start();
        if (probe)
            QVERIFY2(!probe->ReaderOpened(),
                     "the window opened the named pipe for reading, which blocks without a writer");
    }
    const auto warnings = Window->Dialogs.CallsOf("Warning");
    QCOMPARE(warnings.size(), size_t(1));
    QCOMPARE(warnings.front().Caption, QStringLiteral("Error"));
    QCOMPARE(warnings.front().Text, QStringLiteral("Unable to open ") + QString::fromStdString(entry));
    QVERIFY(Window->Form.GetEngine() == nullptr);
    ExpectReady();
    ExpectNextRunCompletes();
}

void TestFaults::fileWithoutReadPermission()
{
    // Whether a mode-000 file opens depends on who runs the test (a superuser
    // can read it): the window must run it exactly when the system lets it be
    // opened, and otherwise name it before the run.
    const std::string locked = Dir.Write("locked.m2v", Sequences(3).Data());
    QCOMPARE(::chmod(locked.c_str(), 0), 0);
    const int probe = ::open(locked.c_str(), O_RDONLY);
    const bool readable = probe >= 0;
    if (probe >= 0)
        ::close(probe);

    Window->Add({locked});
    Window->Start();
    if (readable) {
        QVERIFY(Window->Dialogs.CallsOf("Warning").empty());
        QVERIFY2(HasShape(Window->Status(), "Complete: Total time ", ""), qPrintable(Window->Status()));
    }
    else {
        const auto warnings = Window->Dialogs.CallsOf("Warning");
        QCOMPARE(warnings.size(), size_t(1));
        QCOMPARE(warnings.front().Text, QStringLiteral("Unable to open ") + QString::fromStdString(locked));
    }
    ::chmod(locked.c_str(), 0600);
    ExpectReady();
    ExpectNextRunCompletes();
}

void TestFaults::emptyFile_data()
{
    // The files of the list: -1 an empty file, n a file of n sequences
    // without end code, 100 + n one of n sequences with the end code.
    QTest::addColumn<QList<int>>("layout");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("statusEnd");
    QTest::addColumn<int>("sequences"); // closed when the run stopped, -1: no engine
    const QString empty = ErrorStatus("Encountered empty file");
    QTest::newRow("first") << QList<int>{-1, 103} << empty << ")" << -1;
    // A sequence closes at the next sequence_header_code, so the last one
    // before the empty file stays unfinished.
    QTest::newRow("middle") << QList<int>{2, -1, 103} << empty << ")" << 1;
    QTest::newRow("last") << QList<int>{2, 2, -1} << empty << ")" << 3;
    QTest::newRow("last, after the end code") << QList<int>{2, 103, -1} << QStringLiteral("Complete: Total time ")
                                              << QStringLiteral(" (only used first 2 files)") << 5;
}

void TestFaults::emptyFile()
{
    QFETCH(QList<int>, layout);
    QFETCH(QString, status);
    QFETCH(QString, statusEnd);
    QFETCH(int, sequences);

    std::vector<std::string> files;
    for (int i = 0; i < layout.size(); ++i) {
        const int n = layout[i];
        const std::vector<std::uint8_t> bytes =
            n < 0 ? std::vector<std::uint8_t>{} : Sequences(n % 100, n >= 100).Data();
        files.push_back(Dir.Write("part" + std::to_string(i) + ".m2v", bytes));
    }
    Window->Add(files);
    Window->Start();
    QVERIFY(Window->Dialogs.CallsOf("Warning").empty());
    QVERIFY2(HasShape(Window->Status(), status, statusEnd), qPrintable(Window->Status()));
    const Telvarin::TTelvarinReader* engine = Window->Form.GetEngine();
    QCOMPARE(engine != nullptr, sequences >= 0);
    if (engine)
        QCOMPARE(engine->Statistics.Sequences, std::uint32_t(sequences));
    ExpectReady();
    ExpectNextRunCompletes();
}

void TestFaults::oneSequenceOfVeryManyTinyPictures()
{
    // One sequence_header, then only picture headers and their coding
    // extensions: the run ends with one sequence that holds them all.
    constexpr int Count = 50000;
    StreamBuilder stream;
    stream.Sequence();
    for (int i = 0; i < Count; ++i) {
        PictureHeaderFields p;
        p.picture_coding_type = i == 0 ? 1 : 2;
        p.temporal_reference = static_cast<std::uint32_t>(i % 1024);
        stream.PictureHeader(p).PictureCodingExtension();
    }
    stream.SequenceEnd();
    const std::string name = Dir.Write("tiny.m2v", stream.Data());
    Window->Add({name});
    Window->Start();
    QVERIFY2(HasShape(Window->Status(), "Complete: Total time ", ""), qPrintable(Window->Status()));
    QCOMPARE(Window->Text("ControlTotalLabel"), QStringLiteral("1 Sequences, %1 Pictures").arg(Count));
    QVERIFY(Window->TabVisible("SequenceTab"));
    ExpectReady();
    ExpectNextRunCompletes();
}

int main(int argc, char** argv)
{
    TFakeDialogs reports;
    TApplication application(argc, argv, reports);
    TestFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowFaultTest.moc"
