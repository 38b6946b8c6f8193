// The main window at start-up, its file list and its run states.
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Application.h"
#include "FontCheck.h"
#include "WindowDriver.h"

namespace {

QString Path(const QTemporaryDir& dir, const QString& name)
{
    return dir.path() + QLatin1Char('/') + name;
}

// Returns void because QVERIFY leaves a failing function with a plain return. That ends this
// helper and marks the running test as failed. The file is closed when the QFile goes out of
// scope.
void Touch(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Works on its own copy. Folder searches are compared through it because the tests do not rely on
// the order in which a folder's entries are found.
QStringList Sorted(QStringList list)
{
    list.sort();
    return list;
}

// Child process: walks legally to the state "from", then asks for "to".
int RunTransitionChild(int argc, char** argv, const char* from, const char* to)
{
    QApplication application(argc, argv);
    TFakeDialogs dialogs;
    // With Echo on, dialogs are written to standard output, where the parent process looks for the
    // "Fatal Error" box.
    dialogs.Echo = true;
    TMainForm form(&dialogs);
    auto parse = [](const char* name) {
        for (int i = 0; i < RunStateCount; ++i) {
            if (std::strcmp(RunStateName(static_cast<TRunState>(i)), name) == 0)
                return static_cast<TRunState>(i);
        }
        // An unknown name falls back to stEmpty; transitionTable passes the exact names of the
        // four states.
        return stEmpty;
    };
    // Neighbours in this path are legal moves, so any state can be reached from the start-up state
    // without ending the process. A new state needs its place here too, since RunStateCount bounds
    // the loop.
    const TRunState path[] = {stEmpty, stStopped, stRunning, stPaused};
    const TRunState target = parse(from);
    // Stops once the last state set is the target. For stRunning it sets stStopped, then
    // stRunning, and ends as path[2] matches; for stEmpty it sets nothing.
    for (int i = 1; i < RunStateCount && path[i - 1] != target; ++i)
        form.SetRunState(path[i]);
    std::printf("at %s\n", RunStateName(form.GetRunState()));
    // Output to a pipe is buffered, and the next call may end the process, so the line is pushed
    // out first.
    std::fflush(stdout);
    form.SetRunState(parse(to));
    // Reached when the move was legal; the parent takes the absence of this line as proof that
    // SetRunState did not return.
    std::printf("moved to %s\n", RunStateName(form.GetRunState()));
    return 0;
}

} // namespace

// Works on a window built afresh for each test slot. Most tests go through the driver's clicks and
// prepared dialog answers; the state tests also call SetRunState directly, and transitionTable
// runs this same program again as a child process.
class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void init() { Window = std::make_unique<TWindowDriver>(); }
    void cleanup() { Window.reset(); }

    void startUpWindow();
    void startUpControls();
    void startUpFontsAndKeyboardOrder();
    void addAsksOnlyForOneFile();
    void addCancelledChangesNothing();
    void addFolderByExtensionIgnoringCase();
    void addFolderWithoutExtension();
    void dotInFolderNameIsNoExtension();
    void folderSearchFindingNothingAddsNothing();
    void upAndDownMoveTheSelectedEntry();
    void upDownRemoveWithoutSelectionDoNothing();
    void sortIgnoresCaseAndKeepsTheSelectedRowNumber();
    void removeSelectsTheSameRowOrTheLast();
    void removeTheOnlyEntryMovesToEmpty();
    void clearMovesToEmpty();
    void legalTransitionsSetTheControls();
    void transitionsClearPauseRequested();
    void transitionTable();
    void startUpExceptionIsReported();
    void handlerExceptionIsReportedAndTheProgramGoesOn();
    void separatorsComeFromTheLocale();

private:
    std::unique_ptr<TWindowDriver> Window;
};

void TestMainForm::startUpWindow()
{
    TMainForm& form = Window->Form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Telvarin v0.2 BETA"));
    QCOMPARE(form.size(), QSize(632, 453));
    // Opens at its designed size, its smallest; it may be enlarged.
    QCOMPARE(form.minimumSize(), QSize(632, 453));
    QVERIFY(form.maximumSize().width() > 632 && form.maximumSize().height() > 453);
    // The window may grow although it offers no maximize button; the minimize button and system
    // menu stay.
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(form.windowFlags() & Qt::WindowSystemMenuHint);

    QTabWidget* pages = Window->Pages();
    QVERIFY(pages);
    // The decoded pictures come after every other page.
    const QStringList titles = {"Main", "Summary", "Sequence Viewer", "Cadence Viewer", "Timeline", "Pictures"};
    const QStringList names = {"MainTab", "SummaryTab", "SequenceTab", "CadenceTab", "TimelineTab", "PicturesTab"};
    QCOMPARE(pages->count(), titles.size());
    for (int i = 0; i < titles.size(); ++i) {
        QCOMPARE(pages->tabText(i), titles[i]);
        QCOMPARE(pages->widget(i)->objectName(), names[i]);
        // The result pages exist from the start but their tabs are hidden, so an empty window
        // shows Main alone.
        QCOMPARE(pages->isTabVisible(i), i == 0);
    }
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(form.GetRunState(), stEmpty);
    QVERIFY(!form.IsPauseRequested());
    // No engine exists before a run.
    QVERIFY(form.GetEngine() == nullptr);
    QCOMPARE(Window->Dialogs.Calls.size(), size_t(0));
}

void TestMainForm::startUpControls()
{
    const QStringList groups = {"File Selection", "Control"};
    QStringList found;
    // The titles are compared as a list, so the order in which the boxes were created counts as
    // well as their text.
    for (QGroupBox* box : Window->Pages()->widget(0)->findChildren<QGroupBox*>())
        found.append(box->title());
    QCOMPARE(found, groups);

    struct TButton {
        const char* Name;
        const char* Caption;
        bool Enabled;
    };
    // The file buttons are enabled even on an empty list, where they have nothing to act on; Start
    // and Pause wait for a change of state. Up and Down carry an icon in place of a caption, which
    // is checked after the loop.
    const TButton buttons[] = {
        {"FileAddBitBtn", "Add", true},         {"FileUpBitBtn", "", true},
        {"FileSortBitBtn", "Sort", true},       {"FileDownBitBtn", "", true},
        {"FileRemoveBitBtn", "Remove", true},   {"FileClearBitBtn", "Clear", true},
        {"ControlStartBitBtn", "Start", false}, {"ControlPauseBitBtn", "Pause", false},
    };
    for (const TButton& b : buttons) {
        QPushButton* button = Window->Button(b.Name);
        QVERIFY2(button, b.Name);
        QCOMPARE(button->text(), QString::fromLatin1(b.Caption));
        QCOMPARE(button->isEnabled(), b.Enabled);
    }
    QVERIFY(!Window->Button("FileUpBitBtn")->icon().isNull());
    QVERIFY(!Window->Button("FileDownBitBtn")->icon().isNull());
    QVERIFY(Window->List()->isEnabled());
    QCOMPARE(Window->List()->count(), 0);
    QCOMPARE(Window->List()->selectionMode(), QAbstractItemView::SingleSelection);

    auto* bar = Window->Control<QProgressBar>("ControlProgressBar");
    QVERIFY(bar);
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 100);
    QCOMPARE(bar->value(), 0);

    const QStringList captions = {
        "Progress", "Status", "Total:", "Progressive:", "Size:", "Aspect Ratio:", "Frame Rate:"};
    QStringList labelTexts;
    // The fixed captions are looked for by text among the window's labels, in any order; the
    // labels that receive results are looked up by name below and must start empty.
    for (QLabel* label : Window->Form.findChildren<QLabel*>())
        labelTexts.append(label->text());
    for (const QString& caption : captions)
        QVERIFY2(labelTexts.contains(caption), qPrintable(caption));

    for (const char* name : {"ControlFileLabel", "ControlTotalLabel", "ControlProgressiveLabel", "ControlSizeLabel",
                             "ControlAspectRatioLabel", "ControlFrameRateLabel"}) {
        QVERIFY2(Window->Label(name), name);
        QCOMPARE(Window->Text(name), QString());
    }
    QLabel* error = Window->Label("ControlErrorLabel");
    QCOMPARE(error->text(), QStringLiteral("STREAM ERRORS"));
    // The label already holds its text, bold and red, so a run with errors has only to show it.
    QVERIFY(error->isHidden());
    QVERIFY(error->font().bold());
    QCOMPARE(error->palette().color(QPalette::WindowText), QColor(Qt::red));

    for (const char* name : {"SummaryMemo", "SummaryErrorMemo"}) {
        auto* memo = Window->Control<QPlainTextEdit>(name);
        QVERIFY2(memo, name);
        QVERIFY(memo->isReadOnly());
        QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }
    QStringList summaryGroups;
    for (QGroupBox* box : Window->Pages()->widget(1)->findChildren<QGroupBox*>())
        summaryGroups.append(box->title());
    QCOMPARE(summaryGroups, (QStringList{"Details", "Cummulative Stream Errors/Glitches"}));
}

void TestMainForm::startUpFontsAndKeyboardOrder()
{
    for (const char* memo : {"SummaryMemo", "SummaryErrorMemo"}) {
        // UnequalAdvances gives an empty text when the glyphs share one width; otherwise its text
        // appears in the failure message.
        QCOMPARE(UnequalAdvances(Window->Control<QPlainTextEdit>(memo)->font()), QString());
        QCOMPARE(Window->Control<QPlainTextEdit>(memo)->font().pixelSize(), 13);
    }
    // Qt returns -1 for the size in the unit a font was not set in, so these checks fix the unit
    // too: pixels for the pages and memos, points for the form and its buttons.
    QCOMPARE(Window->Pages()->font().pixelSize(), 13);
    QCOMPARE(Window->Form.font().pointSize(), 8);
    QCOMPARE(Window->Button("FileAddBitBtn")->font().pointSize(), 8);

    // The Tab order differs from the order of the table in startUpControls: Sort comes after
    // Clear, as the last of the file buttons.
    const char* order[] = {"FileListBox",      "FileAddBitBtn",   "FileUpBitBtn",   "FileDownBitBtn",
                           "FileRemoveBitBtn", "FileClearBitBtn", "FileSortBitBtn", "ControlStartBitBtn"};
    QStringList expected;
    for (const char* name : order)
        expected.append(QString::fromLatin1(name));
    // Walk the focus chain once round from the list, keeping the named controls.
    QStringList found;
    QWidget* first = Window->List();
    QWidget* widget = first;
    // The focus chain is a ring, so the walk ends when it is back at the list. Widgets without an
    // expected name are passed over, and a name is taken once, at its first place.
    do {
        if (expected.contains(widget->objectName()) && !found.contains(widget->objectName()))
            found.append(widget->objectName());
        widget = widget->nextInFocusChain();
    } while (widget != first);
    QCOMPARE(found, expected);
}

void TestMainForm::addAsksOnlyForOneFile()
{
    TFakeDialogs& dialogs = Window->Dialogs;
    // The second argument answers the question about the rest of the folder; false adds the one
    // chosen file. The path is made up, and with this answer the folder is not searched.
    Window->Add(QStringList{"/v/one.m2v"}, false);
    QCOMPARE(dialogs.CallsOf("Question").size(), size_t(1));
    const TFakeDialogs::TCall question = dialogs.CallsOf("Question").front();
    QCOMPARE(question.Caption, QStringLiteral("Multiple Add"));
    QCOMPARE(question.Text, QStringLiteral("Do you want to add all files in that folder with the same extension?"));
    QCOMPARE(dialogs.CallsOf("Open").front().Caption, QStringLiteral("Select demultiplexed MPEG2 video file"));
    QCOMPARE(
        dialogs.LastFilters,
        (QStringList{"M2V files (*.m2v)", "MPEG program and transport streams (*.vob *.mpg *.mpeg *.ts *.m2ts *.mts)",
                     "All files (*)"}));
    // On this first Add the dialog opens at the program's own path.
    QCOMPARE(dialogs.LastInitialPath, QCoreApplication::applicationFilePath());

    QCOMPARE(Window->Form.FileNames(), QStringList{"/v/one.m2v"});
    QCOMPARE(Window->List()->visualItemRect(Window->List()->item(0)).height(), 16);
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());
    QCOMPARE(Window->Button("ControlStartBitBtn")->text(), QStringLiteral("Start"));
    QVERIFY(!Window->Button("ControlPauseBitBtn")->isEnabled());

    // Three files: no question, all three in the dialog's order, after the first.
    Window->Add(QStringList{"/v/c.m2v", "/v/a.m2v", "/v/one.m2v"});
    QCOMPARE(dialogs.CallsOf("Question").size(), size_t(1));
    // A path that is already listed is added again, so /v/one.m2v now stands in rows 0 and 3.
    QCOMPARE(Window->Form.FileNames(), (QStringList{"/v/one.m2v", "/v/c.m2v", "/v/a.m2v", "/v/one.m2v"}));
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QCOMPARE(dialogs.Unexpected, 0);
}

void TestMainForm::addCancelledChangesNothing()
{
    // An empty selection stands for a cancelled dialog; there is then no file to ask about, hence
    // no question below.
    Window->Add(QStringList{});
    QCOMPARE(Window->List()->count(), 0);
    QCOMPARE(Window->Form.GetRunState(), stEmpty);
    QVERIFY(!Window->Button("ControlStartBitBtn")->isEnabled());
    QCOMPARE(Window->Dialogs.CallsOf("Question").size(), size_t(0));
}

void TestMainForm::addFolderByExtensionIgnoringCase()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two names are near misses for .m2v: z.m2v.bak ends in another extension, and the file called
    // m2v has no dot and so no extension at all.
    for (const char* name : {"x.m2v", "Y.M2V", ".hidden.m2v", "z.m2v.bak", "w.mpg", "m2v", "noext"})
        Touch(Path(dir, QString::fromLatin1(name)));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub.M2v")));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("other")));

    // The chosen file is already listed: it is added again.
    Window->Add(QStringList{Path(dir, "x.m2v")}, false);
    Window->Add(QStringList{Path(dir, "x.m2v")}, true);
    const QStringList names = Window->Form.FileNames();
    QCOMPARE(names.front(), Path(dir, "x.m2v"));
    // Hidden files and folders count as matches too: the search adds four entries, among them the
    // folder sub.M2v. With the entry added first, the list holds five, and mid(1) leaves out that
    // first one.
    const QStringList expected = {Path(dir, ".hidden.m2v"), Path(dir, "Y.M2V"), Path(dir, "sub.M2v"),
                                  Path(dir, "x.m2v")};
    QCOMPARE(Sorted(names.mid(1)), Sorted(expected));
    QCOMPARE(Window->Form.GetRunState(), stStopped);
}

void TestMainForm::addFolderWithoutExtension()
{
    QTemporaryDir dir;
    for (const char* name : {"a.m2v", "noext", ".dot"})
        Touch(Path(dir, QString::fromLatin1(name)));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));

    Window->Add(QStringList{Path(dir, "noext")}, true);
    const QStringList names = Window->Form.FileNames();
    // A file without an extension selects everything in its folder, whatever the extension,
    // including hidden files and subfolders. The loop below makes sure that the folder's own "."
    // and ".." entries are not among them.
    QCOMPARE(Sorted(names), Sorted({Path(dir, "a.m2v"), Path(dir, "noext"), Path(dir, ".dot"), Path(dir, "sub")}));
    for (const QString& name : names) {
        QVERIFY(!name.endsWith(QStringLiteral("/.")));
        QVERIFY(!name.endsWith(QStringLiteral("/..")));
    }
}

void TestMainForm::dotInFolderNameIsNoExtension()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("a.b")));
    // The last dot of the whole path belongs to the folder. Taking the text after it would give
    // "b/file" as the extension and match nothing; looking at the file name alone finds no
    // extension, so both files are added.
    const QString folder = Path(dir, "a.b");
    Touch(folder + "/file");
    Touch(folder + "/other.m2v");
    Window->Add(QStringList{folder + "/file"}, true);
    QCOMPARE(Sorted(Window->Form.FileNames()), Sorted({folder + "/file", folder + "/other.m2v"}));
}

void TestMainForm::folderSearchFindingNothingAddsNothing()
{
    QTemporaryDir dir;
    // The chosen file vanished before the search.
    Window->Add(QStringList{Path(dir, "gone.m2v")}, true);
    // The list takes what the search finds, not the path that was chosen, so a missing file leaves
    // it empty, without a warning.
    QCOMPARE(Window->List()->count(), 0);
    QCOMPARE(Window->Form.GetRunState(), stEmpty);
    QCOMPARE(Window->Dialogs.CallsOf("Warning").size(), size_t(0));
}

void TestMainForm::upAndDownMoveTheSelectedEntry()
{
    Window->Add(QStringList{"/a", "/b", "/c"});
    struct TCase {
        const char* Button;
        int Selected;
        QStringList Expected;
        int SelectedAfter;
    };
    // The cases build on one another: each starts from the order the one before it left. The
    // selection goes with the moved entry, as in the first case, where /c moves from row 2 to row
    // 1. Up on the first row and Down on the last change nothing.
    const TCase cases[] = {
        {"FileUpBitBtn", 2, {"/a", "/c", "/b"}, 1},   {"FileUpBitBtn", 1, {"/c", "/a", "/b"}, 0},
        {"FileUpBitBtn", 0, {"/c", "/a", "/b"}, 0},   {"FileDownBitBtn", 0, {"/a", "/c", "/b"}, 1},
        {"FileDownBitBtn", 1, {"/a", "/b", "/c"}, 2}, {"FileDownBitBtn", 2, {"/a", "/b", "/c"}, 2},
    };
    for (const TCase& c : cases) {
        Window->SelectRow(c.Selected);
        Window->Click(c.Button);
        QCOMPARE(Window->Form.FileNames(), c.Expected);
        QCOMPARE(Window->SelectedRow(), c.SelectedAfter);
    }
}

void TestMainForm::upDownRemoveWithoutSelectionDoNothing()
{
    Window->Add(QStringList{"/a", "/b", "/c"});
    // clearSelection takes away the selection but leaves Qt's current item as it was, so the
    // buttons must go by what is selected.
    Window->List()->clearSelection();
    for (const char* button : {"FileUpBitBtn", "FileDownBitBtn", "FileRemoveBitBtn"}) {
        Window->Click(button);
        QCOMPARE(Window->Form.FileNames(), (QStringList{"/a", "/b", "/c"}));
        QCOMPARE(Window->SelectedRow(), -1);
    }
    QCOMPARE(Window->Form.GetRunState(), stStopped);
}

void TestMainForm::sortIgnoresCaseAndKeepsTheSelectedRowNumber()
{
    Window->Add(QStringList{"/b/B.m2v", "/a/c.m2v", "/a/A.m2v", "/A/b.m2v"});
    Window->SelectRow(3);
    Window->Click("FileSortBitBtn");
    // Whole paths are compared, not just file names. With case respected, /A/b.m2v would come
    // first, as capitals sort before small letters.
    QCOMPARE(Window->Form.FileNames(), (QStringList{"/a/A.m2v", "/A/b.m2v", "/a/c.m2v", "/b/B.m2v"}));
    // The selection stays on the row, not the entry: /A/b.m2v was selected in row 3 and has moved
    // to row 1, so /b/B.m2v is selected now.
    QCOMPARE(Window->SelectedRow(), 3);
    QCOMPARE(Window->List()->item(3)->text(), QStringLiteral("/b/B.m2v"));

    // The list does not stay sorted.
    Window->Add(QStringList{"/0", "/1"});
    // In sorted order both paths would come before /a/A.m2v; they are appended at rows 4 and 5
    // instead.
    QCOMPARE(Window->Form.FileNames().mid(4), (QStringList{"/0", "/1"}));
}

void TestMainForm::removeSelectsTheSameRowOrTheLast()
{
    Window->Add(QStringList{"/a", "/b", "/c"});
    Window->SelectRow(1);
    Window->Click("FileRemoveBitBtn");
    QCOMPARE(Window->Form.FileNames(), (QStringList{"/a", "/c"}));
    // Row 1 now holds /c, which moved up into the place of /b. After the next removal there is no
    // row 1, so the selection falls back to row 0, the last one left.
    QCOMPARE(Window->SelectedRow(), 1);
    Window->Click("FileRemoveBitBtn");
    QCOMPARE(Window->Form.FileNames(), QStringList{"/a"});
    QCOMPARE(Window->SelectedRow(), 0);
    QCOMPARE(Window->Form.GetRunState(), stStopped);
}

void TestMainForm::removeTheOnlyEntryMovesToEmpty()
{
    Window->Add(QStringList{"/a", "/b"});
    Window->SelectRow(0);
    Window->Click("FileRemoveBitBtn");
    // No new selection is needed: /b took over row 0 and was selected when /a went.
    Window->Click("FileRemoveBitBtn");
    QCOMPARE(Window->List()->count(), 0);
    QCOMPARE(Window->Form.GetRunState(), stEmpty);
    QVERIFY(!Window->Button("ControlStartBitBtn")->isEnabled());
    QVERIFY(!Window->Button("ControlPauseBitBtn")->isEnabled());
    QVERIFY(Window->Button("FileAddBitBtn")->isEnabled());
}

void TestMainForm::clearMovesToEmpty()
{
    // In stEmpty, Clear requests no transition (one would end the process).
    Window->Click("FileClearBitBtn");
    // Reaching this check at all shows that Clear on an empty list asked for no move from stEmpty
    // to stEmpty.
    QCOMPARE(Window->Form.GetRunState(), stEmpty);
    Window->Add(QStringList{"/a", "/b"});
    Window->Click("FileClearBitBtn");
    QCOMPARE(Window->List()->count(), 0);
    QCOMPARE(Window->Form.GetRunState(), stEmpty);
    QVERIFY(!Window->Button("ControlStartBitBtn")->isEnabled());
}

void TestMainForm::legalTransitionsSetTheControls()
{
    struct TRow {
        TRunState State;
        bool FileControls;
        const char* Start;
        bool StartEnabled;
        const char* Pause;
        bool PauseEnabled;
    };
    // Each row must be a legal move from the row before it, since an illegal one would end the
    // test program. Together the nine steps take in the seven legal moves, including both ways out
    // of stPaused: resumed to stRunning and reset to stStopped.
    const TRow walk[] = {
        {stStopped, true, "Start", true, "Pause", false}, {stRunning, false, "Running", false, "Pause", true},
        {stPaused, false, "Resume", true, "Reset", true}, {stRunning, false, "Running", false, "Pause", true},
        {stStopped, true, "Start", true, "Pause", false}, {stRunning, false, "Running", false, "Pause", true},
        {stPaused, false, "Resume", true, "Reset", true}, {stStopped, true, "Start", true, "Pause", false},
        {stEmpty, true, "Start", false, "Pause", false},
    };
    const char* fileControls[] = {"FileListBox",    "FileAddBitBtn",    "FileUpBitBtn",   "FileSortBitBtn",
                                  "FileDownBitBtn", "FileRemoveBitBtn", "FileClearBitBtn"};
    for (const TRow& row : walk) {
        // The state is set directly and the file list stays empty throughout, so the controls are
        // shown to follow the state and not the list.
        Window->Form.SetRunState(row.State);
        QCOMPARE(Window->Form.GetRunState(), row.State);
        for (const char* name : fileControls)
            QCOMPARE(Window->Control<QWidget>(name)->isEnabled(), row.FileControls);
        QCOMPARE(Window->Button("ControlStartBitBtn")->text(), QString::fromLatin1(row.Start));
        QCOMPARE(Window->Button("ControlStartBitBtn")->isEnabled(), row.StartEnabled);
        QCOMPARE(Window->Button("ControlPauseBitBtn")->text(), QString::fromLatin1(row.Pause));
        QCOMPARE(Window->Button("ControlPauseBitBtn")->isEnabled(), row.PauseEnabled);
    }
}

void TestMainForm::transitionsClearPauseRequested()
{
    Window->Form.SetRunState(stStopped);
    Window->Form.SetRunState(stRunning);
    // A click while running records a request; no run is under way here to act on it. Both buttons
    // are off until the state changes, so the request cannot be made twice.
    Window->Click("ControlPauseBitBtn");
    QVERIFY(Window->Form.IsPauseRequested());
    QVERIFY(!Window->Button("ControlPauseBitBtn")->isEnabled());
    QVERIFY(!Window->Button("ControlStartBitBtn")->isEnabled());
    // Takes the part of the run answering the request; entering the new state is what clears the
    // flag.
    Window->Form.SetRunState(stPaused);
    QVERIFY(!Window->Form.IsPauseRequested());
    // Reset from stPaused.
    Window->Click("ControlPauseBitBtn");
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QCOMPARE(Window->Button("ControlStartBitBtn")->text(), QStringLiteral("Start"));
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());
    QVERIFY(!Window->Button("ControlPauseBitBtn")->isEnabled());
}

// Every pair of states in a child process: the legal ones move, every other
// one shows the "Fatal Error" box and ends the program with exit code 1.
void TestMainForm::transitionTable()
{
    const char* names[] = {"stEmpty", "stStopped", "stRunning", "stPaused"};
    // Seven of the sixteen pairs are legal. A state moving to itself is not among them, so
    // stRunning to stRunning also ends the child.
    const QStringList legal = {"stEmpty>stStopped",   "stStopped>stEmpty",  "stStopped>stRunning", "stRunning>stPaused",
                               "stRunning>stStopped", "stPaused>stRunning", "stPaused>stStopped"};
    for (const char* from : names) {
        for (const char* to : names) {
            const QString pair = QString::fromLatin1(from) + ">" + QString::fromLatin1(to);
            QProcess child;
            // Starts this same test program; main sees the --transition argument and runs the one
            // move instead of the tests.
            child.start(QCoreApplication::applicationFilePath(), {"--transition", from, to});
            QVERIFY2(child.waitForFinished(60000), qPrintable(pair));
            const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
            // Keeps a crash apart from a deliberate exit, so that exit code 1 below can be read as
            // the program's own.
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            // Shows that the child reached the starting state. Without it, a walk that failed on
            // the way could be taken for the expected refusal.
            QVERIFY2(output.contains(QStringLiteral("at ") + from), qPrintable(pair + ": " + output));
            if (legal.contains(pair)) {
                QCOMPARE(child.exitCode(), 0);
                QVERIFY2(output.contains(QStringLiteral("moved to ") + to), qPrintable(output));
                QVERIFY(!output.contains(QStringLiteral("Fatal Error")));
            }
            else {
                QCOMPARE(child.exitCode(), 1);
                const QString box = QStringLiteral("Warning|Fatal Error|Illegal transition: ") + from + " to " + to;
                QVERIFY2(output.contains(box), qPrintable(pair + ": " + output));
                QVERIFY(!output.contains(QStringLiteral("moved to")));
            }
        }
    }
}

void TestMainForm::startUpExceptionIsReported()
{
    TFakeDialogs dialogs;
    // Without an exception, RunGuarded hands back the function's own result and shows no dialog.
    QCOMPARE(RunGuarded(dialogs, [] { return 0; }), 0);
    QCOMPARE(dialogs.Calls.size(), size_t(0));
    QCOMPARE(RunGuarded(dialogs, []() -> int { throw std::runtime_error("cannot start"); }), 1);
    QCOMPARE(dialogs.CallsOf("Error").size(), size_t(1));
    QCOMPARE(dialogs.Calls.front().Caption, QStringLiteral("Telvarin"));
    QCOMPARE(dialogs.Calls.front().Text, QStringLiteral("cannot start"));
    // A thrown value that is not a std::exception has no text to show, yet it is reported and
    // gives 1 as well.
    QCOMPARE(RunGuarded(dialogs, []() -> int { throw 42; }), 1);
    QCOMPARE(dialogs.CallsOf("Error").size(), size_t(2));
}

namespace {

// Throws from inside event delivery, the place where an exception from a window's handler would
// come out. Other event types go on to QObject as usual.
class TThrowingObject : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("handler failed");
        return QObject::event(e);
    }
};

// Shared by main, which passes it to the application, and by the handler test, which reads it. It
// is separate from the Dialogs of the window driver.
TFakeDialogs ApplicationDialogs;

} // namespace

void TestMainForm::handlerExceptionIsReportedAndTheProgramGoesOn()
{
    // This object lives as long as the program, so calls recorded earlier are dropped before
    // counting.
    ApplicationDialogs.Calls.clear();
    TThrowingObject target;
    // Qt takes ownership of a posted event and deletes it after delivery, so it must come from new
    // and is not deleted here.
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    // Delivers the posted event now, while target still exists. The exception has to be caught
    // within this call, or it would leave the test function.
    QCoreApplication::processEvents();
    QCOMPARE(ApplicationDialogs.CallsOf("Error").size(), size_t(1));
    QCOMPARE(ApplicationDialogs.Calls.front().Caption, QStringLiteral("Telvarin"));
    QCOMPARE(ApplicationDialogs.Calls.front().Text, QStringLiteral("handler failed"));
    // Events go on being delivered.
    Window->Add(QStringList{"/a"});
    QCOMPARE(Window->Form.GetRunState(), stStopped);
}

void TestMainForm::separatorsComeFromTheLocale()
{
    // The locales are named outright, so the result does not depend on the machine's settings. The
    // German one swaps the two signs of the English one, which would show up a mix-up of the
    // fields.
    const Telvarin::TNumberSeparators english = SeparatorsFromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    QCOMPARE(QString::fromStdString(english.Thousands), QStringLiteral(","));
    QCOMPARE(QString::fromStdString(english.Decimal), QStringLiteral("."));
    const Telvarin::TNumberSeparators german = SeparatorsFromLocale(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(QString::fromStdString(german.Thousands), QStringLiteral("."));
    QCOMPARE(QString::fromStdString(german.Decimal), QStringLiteral(","));
}

int main(int argc, char** argv)
{
    // The child branch comes before TApplication is built, because RunTransitionChild makes its
    // own QApplication and Qt allows one per process. The count of 4 is the program name, the flag
    // and the two state names; other arguments go to Qt Test.
    if (argc == 4 && std::strcmp(argv[1], "--transition") == 0)
        return RunTransitionChild(argc, argv, argv[2], argv[3]);
    TApplication application(argc, argv, ApplicationDialogs);
    TestMainForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "MainFormTest.moc"
