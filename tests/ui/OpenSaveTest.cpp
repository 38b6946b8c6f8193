// Files opened from outside the window (command line, drag and drop) and
// the run's report saved from the Summary page.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>
#include <sstream>

#include "Report.h"
#include "WindowDriver.h"

namespace {

QString Path(const QTemporaryDir& dir, const QString& name)
{
    return dir.path() + QLatin1Char('/') + name;
}

// A failed QVERIFY here returns from this helper only; the failure is recorded, but the calling
// test goes on with its next line. Empty data gives an empty file, which the tests use for files
// that only need to exist. The destructor closes the file, so the bytes are written before the
// caller opens it again.
void WriteStream(const QString& path, const std::vector<std::uint8_t>& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
}

// A file that can't be opened reads as empty, so callers compare with text they know isn't empty.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The elapsed times of two runs differ; everything else must not.
QString WithoutElapsed(QString text)
{
    // Takes just the form with three decimals: "Total time 0.012 seconds" becomes "Total time T
    // seconds". Each match in the text is replaced, and a time printed in another format would
    // stay and make the comparison fail.
    static const QRegularExpression elapsed(QStringLiteral("\\d+\\.\\d{3} seconds"));
    return text.replace(elapsed, QStringLiteral("T seconds"));
}

// What telvarin-report prints for the files.
QString ReportOutput(const QStringList& files, bool json)
{
    std::vector<std::string> arguments;
    if (json)
        arguments.emplace_back("--json");
    for (const QString& file : files)
        arguments.push_back(QFile::encodeName(file).toStdString());
    std::ostringstream out, err;
    // Runs in this process, so no executable has to be found. Only the standard output is
    // returned; what goes to err is dropped.
    Telvarin::RunReport(arguments, out, err, false);
    return QString::fromStdString(out.str());
}

// The local paths come first, then the other URLs. The events in DragAndDrop hold a bare pointer
// to the data, so the caller must keep the result alive through the drop; a temporary in the same
// full expression lives long enough.
std::unique_ptr<QMimeData> UrlData(const QStringList& paths, const QList<QUrl>& others = {})
{
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    urls.append(others);
    data->setUrls(urls);
    return data;
}

// Drags the data over the list and drops it, as the platform would;
// whether the list accepted the drag.
bool DragAndDrop(QListWidget* list, const QMimeData& data)
{
    // An item view gets its drag events through the viewport, so they are sent there and not to
    // the list itself.
    QWidget* target = list->viewport();
    const QPoint point = target->rect().center();
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    // A refused enter ends the drag, as no drop follows one on a real desktop. sendEvent delivers
    // at once, so the accepted flag is already final here.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

// QTest calls init before each test slot and cleanup after it, so each test has a new window with
// an empty list and no recorded dialogs. The tests drive the form through the driver, whose fake
// dialogs log their calls in Dialogs.Calls and take save names from Dialogs.SaveAnswers.
class TestOpenSave : public QObject {
    Q_OBJECT
private slots:
    void init() { Window = std::make_unique<TWindowDriver>(); }
    void cleanup() { Window.reset(); }

    void openedPathsAreListedAndRunAtOnce();
    void openingNothingOrAMissingFile();
    void droppedFilesAndFoldersAreAdded();
    void dropsAreRefusedDuringARun();
    void savedReportIsTheReportsTextOrJson();
    void saveOnlyAfterARunEnded();
    void failedSaveNamesTheFileAndLeavesNothing();
    void saveButtonSitsClearOfTheMemos();

private:
    std::unique_ptr<TWindowDriver> Window;
};

void TestOpenSave::openedPathsAreListedAndRunAtOnce()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // With false the stream has no sequence_end_code, so a run continues into the next file. Only
    // named.dat, the last one listed, ends the stream.
    WriteStream(Path(dir, "folder/b.m2v"), Sequences(2, false).Data());
    WriteStream(Path(dir, "folder/A.M2V"), Sequences(1, false).Data());
    // Skipped by the folder search for its extension, while named.dat is taken because it is named
    // directly.
    WriteStream(Path(dir, "folder/notes.txt"), {});
    WriteStream(Path(dir, "named.dat"), Sequences(3).Data());

    // A relative name is listed as a full path.
    const QString current = QDir::currentPath();
    // The current directory belongs to the whole process. It is put back before the first check,
    // because a failing check returns from the test at once.
    QDir::setCurrent(dir.path());
    Window->Form.OpenPaths({Path(dir, "folder"), QStringLiteral("named.dat")});
    QDir::setCurrent(current);

    const QStringList expected = {Path(dir, "folder/A.M2V"), Path(dir, "folder/b.m2v"), Path(dir, "named.dat")};
    QCOMPARE(Window->Form.FileNames(), expected);
    QVERIFY2(HasShape(Window->Status(), "Complete: Total time ", ""), qPrintable(Window->Status()));
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    // 1 + 2 + 3 sequences from the three files, with two pictures in each.
    QCOMPARE(Window->Text("ControlTotalLabel"), QStringLiteral("6 Sequences, 12 Pictures"));
    QCOMPARE(Window->Dialogs.Calls.size(), size_t(0));
}

void TestOpenSave::openingNothingOrAMissingFile()
{
    QTemporaryDir dir;
    WriteStream(Path(dir, "notes.txt"), {});
    // The folder holds a file, but not one the search takes, so nothing is listed and no run
    // starts.
    Window->Form.OpenPaths({dir.path()});
    QCOMPARE(Window->Form.FileNames(), QStringList());
    QCOMPARE(Window->Form.GetRunState(), stEmpty);
    // A folder without stream files says so.
    QCOMPARE(Window->Dialogs.CallsOf("Warning").size(), size_t(1));
    QVERIFY2(Window->Dialogs.Calls.back().Text.startsWith(QStringLiteral("No stream files (.m2v, .mpv, .vob")),
             qPrintable(Window->Dialogs.Calls.back().Text));
    // Cleared so that the count below covers only the second call.
    Window->Dialogs.Calls.clear();

    // A missing file is listed; the run refuses it with the usual message.
    const QString missing = Path(dir, "missing.m2v");
    Window->Form.OpenPaths({missing});
    QCOMPARE(Window->Form.FileNames(), QStringList{missing});
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QCOMPARE(Window->Dialogs.CallsOf("Warning").size(), size_t(1));
    QCOMPARE(Window->Dialogs.Calls.back().Caption, QStringLiteral("Error"));
    QCOMPARE(Window->Dialogs.Calls.back().Text, "Unable to open " + missing);
}

void TestOpenSave::droppedFilesAndFoldersAreAdded()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    WriteStream(Path(dir, "folder/x.m2v"), Sequences(1).Data());
    WriteStream(Path(dir, "folder/y.mpg"), Sequences(1).Data());
    WriteStream(Path(dir, "one.m2v"), Sequences(1, false).Data());

    // Only other URLs: nothing to take.
    QVERIFY(!DragAndDrop(Window->List(), *UrlData({}, {QUrl(QStringLiteral("https://example.com/a.m2v"))})));
    QCOMPARE(Window->Form.GetRunState(), stEmpty);

    // One web URL among local ones is passed over and doesn't spoil the drop. The order of the
    // drop is kept: one.m2v stays ahead of the folder's files.
    const auto data = UrlData({Path(dir, "one.m2v"), Path(dir, "folder")}, {QUrl(QStringLiteral("https://x/y.m2v"))});
    QVERIFY(DragAndDrop(Window->List(), *data));
    // A folder gives every stream file the report's folder search takes.
    QCOMPARE(Window->Form.FileNames(),
             (QStringList{Path(dir, "one.m2v"), Path(dir, "folder/x.m2v"), Path(dir, "folder/y.mpg")}));
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    // A drop adds; it does not start a run.
    QCOMPARE(Window->Status(), QString());

    // Dropped again after a run: appended, the results stay.
    Window->Start();
    // The file is in the list already; a duplicate is added as a fourth entry.
    QVERIFY(DragAndDrop(Window->List(), *UrlData({Path(dir, "one.m2v")})));
    QCOMPARE(Window->Form.FileNames().size(), 4);
    // The run stopped at x.m2v's sequence_end_code.
    QVERIFY2(HasShape(Window->Status(), "Complete: Total time ", " (only used first 2 files)"),
             qPrintable(Window->Status()));
    QCOMPARE(Window->Dialogs.Calls.size(), size_t(0));
}

void TestOpenSave::dropsAreRefusedDuringARun()
{
    QTemporaryDir dir;
    WriteStream(Path(dir, "long.m2v"), Sequences(200).Data());
    Window->Add(QStringList{Path(dir, "long.m2v")});
    const auto data = UrlData({Path(dir, "long.m2v")});
    // Starts as true, so the test also fails if the callback is never called during the run.
    bool accepted = true;
    Window->Start([&] {
        accepted = DragAndDrop(Window->List(), *data);
        return true;
    });
    QVERIFY(!accepted);
    QCOMPARE(Window->Form.FileNames().size(), 1);
}

void TestOpenSave::savedReportIsTheReportsTextOrJson()
{
    QTemporaryDir dir;
    const std::vector<std::uint8_t> data = Sequences(4).Data();
    // Cut by byte count, whatever lies at that point; an odd size gives the extra byte to the
    // second part, as 1001 gives 500 and 501. The two files make up the stream only when read as
    // one.
    const std::vector<std::uint8_t> half(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
    const std::vector<std::uint8_t> rest(data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2), data.end());
    WriteStream(Path(dir, "a.m2v"), half);
    WriteStream(Path(dir, "b.m2v"), rest);
    WriteStream(Path(dir, "cut.m2v"), Sequences(3, false).Data());
    const std::string words = "no video here\n"; // no sequence_header: the engine is never built
    WriteStream(Path(dir, "text.txt"), std::vector<std::uint8_t>(words.begin(), words.end()));

    struct TCase {
        QStringList Files;
        QString Target;
        bool Shortcut;
    };
    // The cases cover both ways to save, an extension in capitals, a name with no extension, a
    // stream without its end code and a file with no video.
    const TCase cases[] = {
        {{Path(dir, "a.m2v"), Path(dir, "b.m2v")}, Path(dir, "report.txt"), false},
        {{Path(dir, "a.m2v"), Path(dir, "b.m2v")}, Path(dir, "report.JSON"), true},
        {{Path(dir, "cut.m2v")}, Path(dir, "cut report"), true},
        {{Path(dir, "cut.m2v")}, Path(dir, "cut.json"), false},
        {{Path(dir, "text.txt")}, Path(dir, "none.txt"), true},
    };
    for (const TCase& c : cases) {
        // The name alone decides the format: "report.JSON" gives JSON, and "cut report" gives
        // text.
        const bool json = c.Target.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
        Window->Click("FileClearBitBtn");
        Window->Add(c.Files);
        Window->Start();
        // The answer has to be queued before the save, which asks for the name while it is
        // handled.
        Window->Dialogs.SaveAnswers.push_back(c.Target);
        if (c.Shortcut)
            QTest::keyClick(&Window->Form, Qt::Key_S, Qt::ControlModifier);
        else
            Window->Click("SummarySaveBitBtn");
        QCOMPARE(Window->Dialogs.Calls.back().Kind, QStringLiteral("Save"));
        // The suggested name comes from the first listed file, in that file's folder: a.m2v gives
        // a.txt, also when JSON is chosen in the end.
        QCOMPARE(Window->Dialogs.LastInitialPath,
                 QFileInfo(c.Files.front()).path() + "/" + QFileInfo(c.Files.front()).completeBaseName() + ".txt");
        QCOMPARE(Window->Dialogs.LastFilters, (QStringList{"Text files (*.txt)", "JSON files (*.json)"}));
        const QString saved = QString::fromUtf8(ReadAll(c.Target));
        QCOMPARE(WithoutElapsed(saved), WithoutElapsed(ReportOutput(c.Files, json)));
        if (json) {
            QJsonParseError error{};
            const QJsonDocument document = QJsonDocument::fromJson(saved.toUtf8(), &error);
            QCOMPARE(error.error, QJsonParseError::NoError);
            // Compared with the elapsed time left in, so the saved report must hold the result of
            // the window's own run and not of a second one.
            QCOMPARE(document.object().value(QStringLiteral("status")).toString(), Window->Status());
        }
        else {
            QCOMPARE(saved.section(QLatin1Char('\n'), 0, 0), "Status: " + Window->Status());
        }
    }
    QCOMPARE(Window->Dialogs.CallsOf("Error").size(), size_t(0));
}

void TestOpenSave::saveOnlyAfterARunEnded()
{
    QTemporaryDir dir;
    WriteStream(Path(dir, "long.m2v"), Sequences(200).Data());
    QPushButton* save = Window->Button("SummarySaveBitBtn");
    QVERIFY(save);
    QCOMPARE(save->text(), QStringLiteral("Save Report..."));
    QVERIFY(!save->isEnabled());
    // The shortcut is tried apart from the button, since a disabled button alone wouldn't prove
    // that Ctrl+S does nothing.
    QTest::keyClick(&Window->Form, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(Window->Dialogs.Calls.size(), size_t(0));

    Window->Add(QStringList{Path(dir, "long.m2v")});
    // True at first, so a callback that never ran would show up as a failure.
    bool enabledWhileRunning = true;
    Window->Start([&] {
        enabledWhileRunning = save->isEnabled();
        QTest::keyClick(&Window->Form, Qt::Key_S, Qt::ControlModifier);
        Window->Click("ControlPauseBitBtn");
        return true;
    });
    QCOMPARE(Window->Form.GetRunState(), stPaused);
    QVERIFY(!enabledWhileRunning);
    QVERIFY(!save->isEnabled());
    // Reset after a pause: the run did not end, there is nothing to save.
    Window->Click("ControlPauseBitBtn");
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QVERIFY(!save->isEnabled());
    QTest::keyClick(&Window->Form, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(Window->Dialogs.CallsOf("Save").size(), size_t(0));

    Window->Start();
    QVERIFY(save->isEnabled());
    // No answer is queued, and the fake dialog then acts as if the user cancelled. The call is
    // still logged, which makes the count 1 here and at the end.
    Window->Click("SummarySaveBitBtn"); // cancelled: nothing written
    QCOMPARE(Window->Dialogs.CallsOf("Save").size(), size_t(1));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"long.m2v"});

    // A start refused for a missing file clears the results: nothing to save.
    Window->Add(QStringList{Path(dir, "gone.m2v")});
    Window->Start();
    QCOMPARE(Window->Dialogs.CallsOf("Warning").size(), size_t(1));
    QVERIFY(!save->isEnabled());
    QTest::keyClick(&Window->Form, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(Window->Dialogs.CallsOf("Save").size(), size_t(1));
}

void TestOpenSave::failedSaveNamesTheFileAndLeavesNothing()
{
    QTemporaryDir dir;
    WriteStream(Path(dir, "s.m2v"), Sequences(2).Data());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("taken.txt")));
    Window->Add(QStringList{Path(dir, "s.m2v")});
    Window->Start();

    // Two ways to fail: the folder doesn't exist, and a folder already has the name.
    const QString targets[] = {Path(dir, "missing/report.txt"), Path(dir, "taken.txt")};
    for (const QString& target : targets) {
        Window->Dialogs.SaveAnswers.push_back(target);
        Window->Click("SummarySaveBitBtn");
        const std::vector<TFakeDialogs::TCall> errors = Window->Dialogs.CallsOf("Error");
        QVERIFY(!errors.empty());
        QCOMPARE(errors.back().Caption, QStringLiteral("Error"));
        // The second condition asks for some text after the colon, so the message must also give a
        // reason.
        QVERIFY2(errors.back().Text.startsWith("Unable to write " + target + ": ") &&
                     errors.back().Text.size() > QString("Unable to write " + target + ": ").size(),
                 qPrintable(errors.back().Text));
    }
    QCOMPARE(Window->Dialogs.CallsOf("Error").size(), size_t(2));
    // No temporary or partial file is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"s.m2v", "taken.txt"}));
    QVERIFY(QDir(Path(dir, "taken.txt")).isEmpty());

    // An existing report is replaced whole.
    const QString old = Path(dir, "old.txt");
    // Far longer than the report, so writing over the start without cutting the file would leave a
    // tail of x's for the last check to find.
    WriteStream(old, std::vector<std::uint8_t>(100000, 'x'));
    Window->Dialogs.SaveAnswers.push_back(old);
    Window->Click("SummarySaveBitBtn");
    QVERIFY(ReadAll(old).startsWith("Status: Complete"));
    QVERIFY(!ReadAll(old).contains("xxx"));
}

void TestOpenSave::saveButtonSitsClearOfTheMemos()
{
    QWidget* page = Window->Form.findChild<QWidget*>(QStringLiteral("SummaryTab"));
    // The page has to be shown and current for its layout to give the widgets their real
    // positions.
    Window->Pages()->setTabVisible(1, true);
    Window->Pages()->setCurrentIndex(1);
    QPushButton* save = Window->Button("SummarySaveBitBtn");
    // In the title row of "Details", clear of the memos.
    const QRect button(save->mapTo(page, QPoint(0, 0)), save->size());
    QVERIFY(page->rect().contains(button));
    for (const char* name : {"SummaryMemo", "SummaryErrorMemo"}) {
        const QWidget* memo = Window->Form.findChild<QWidget*>(QString::fromLatin1(name));
        QVERIFY(!QRect(memo->mapTo(page, QPoint(0, 0)), memo->size()).intersects(button));
    }
}

// Supplies main with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file, and it must come after that class.
QTEST_MAIN(TestOpenSave)
#include "OpenSaveTest.moc"
