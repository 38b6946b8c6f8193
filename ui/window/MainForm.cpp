/*
 * Runs the main window: it builds the tab pages, keeps the list of files and drives an analysis
 * from the Start button to the verdict. StartFreshRun measures and probes the list and creates
 * Run; RunLoop then steps it on the GUI thread and processes messages between steps. Pause and
 * close, handled inside that loop, leave flags which it reads after processEvents. RunState
 * decides which controls are enabled, and ReportReady together with stStopped opens saving, repair
 * and the picture check. The pages borrow the engine from Run, so DeleteEngine detaches them
 * before freeing it.
 */
#include "MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "CadenceViewerPage.h"
#include "Dialogs.h"
#include "FileDrop.h"
#include "MainPage.h"
#include "PageGeometry.h"
#include "PageGrowth.h"
#include "PicturesPage.h"
#include "RepairDialog.h"
#include "SequenceViewerPage.h"
#include "SummaryPage.h"
#include "TimelinePage.h"
#include "VerdictRules.h"
#include "Version.h"
#include "analysis/AnalysisRun.h"
#include "analysis/TelvarinReader.h"
#include "stream/ByteSource.h"
#include "stream/DvdTitle.h"
#include "text/ContainerText.h"
#include "text/ContentText.h"
#include "text/DiscText.h"
#include "text/ProgressText.h"

namespace {

// The client area is fixed.
constexpr int ClientWidth = 632;
constexpr int ClientHeight = 453;
constexpr int WindowFontPoints = 8;
// The Cadence Viewer's row count while no run has results to show.
constexpr int ResetCadenceRows = 2;
constexpr int FatalExitCode = 1;
// The run loop refreshes what is painted at most this often (wall time, in
// milliseconds); it still processes messages at every step. Ten times a
// second moves the progress bar smoothly, and each refresh repaints the
// progress panel, a few milliseconds that a run spends on no stream bytes.
constexpr std::uint32_t RunRefreshIntervalMs = 100;

constexpr const char* OpenDialogTitle = "Select demultiplexed MPEG2 video file";
constexpr const char* M2vFilter = "M2V files (*.m2v)";
constexpr const char* ContainerFilter = "MPEG program and transport streams (*.vob *.mpg *.mpeg *.ts *.m2ts *.mts)";
constexpr const char* AllFilesFilter = "All files (*)";

// Texts for display cross between the two string types as UTF-8. File names that are opened go
// through QFile::encodeName and decodeName instead, which use the file system's encoding.
QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string ToStd(const QString& text)
{
    return text.toStdString();
}

// Sets a flag of the window while the Start handler runs the loop, and
// clears it on the way out unless the window is gone by then.
class TFlagScope {
public:
    TFlagScope(QObject* owner, bool& flag) : Owner(owner), Flag(flag) { Flag = true; }
    ~TFlagScope()
    {
        // Flag is a member of the window, so writing it after the window was deleted would touch
        // freed memory. The QPointer turns null when that happens.
        if (Owner)
            Flag = false;
    }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    QPointer<QObject> Owner;
    bool& Flag;
};

// Calls setTabVisible on a real change alone, since UpdateProgress comes here at each full refresh
// of a run.
void SetTabShown(QTabWidget* tabs, QWidget* page, bool shown)
{
    const int index = tabs->indexOf(page);
    if (tabs->isTabVisible(index) != shown)
        tabs->setTabVisible(index, shown);
}

} // namespace

QString MainFormCaption()
{
    return QStringLiteral("Telvarin v%1 BETA").arg(QString::fromLatin1(Telvarin::TelvarinVersion));
}

// dialogs may be null, in which case the window makes and owns a TQtDialogs. A given one is
// borrowed and has to outlive the window, whose destructor may still stop a repair that uses it.
TMainForm::TMainForm(TDialogs* dialogs, QWidget* parent) : QWidget(parent), Dialogs(dialogs)
{
    if (Dialogs == nullptr) {
        OwnDialogs = std::make_unique<TQtDialogs>();
        Dialogs = OwnDialogs.get();
    }
    setObjectName(QStringLiteral("MainForm"));
    VerdictRules = LoadVerdictOptions();
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(MainFormCaption());
    // Opens at its designed size, which is also its smallest; the pages
    // grow with it.
    setMinimumSize(ClientWidth, ClientHeight);
    resize(ClientWidth, ClientHeight);
    QFont windowFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    windowFont.setPointSize(WindowFontPoints);
    setFont(windowFont);

    CreateControls();
    CreateFileDrop();

    // The controls already match the stEmpty row of the state table.
    RunState = stEmpty;
    PauseRequested = false;
    OpenDialogInitialPath = QCoreApplication::applicationFilePath();
    CadenceViewer->SetEngine(nullptr);
    CadenceViewer->SetRowCount(ResetCadenceRows);

    // Centres the window in the area that panels and docks leave free on the primary screen.
    // Without a screen the position is left to the platform.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TMainForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The constructor sizes the window before CreateControls makes the pages, so a resize may find
    // none yet.
    if (PageControl == nullptr)
        return;
    PageControl->setGeometry(0, 0, width(), height());
    // Each page gets the whole difference from the designed size, not the change since the last
    // event: a window of 700 by 500 passes 68 and 47.
    for (const auto& growth : PageGrowths)
        growth->Grow(width() - ClientWidth, height() - ClientHeight);
    Main->PlaceVerdictRow();
}

TMainForm::~TMainForm()
{
    // A repair that runs stops, and removes what it wrote, before the
    // dialogs interface goes.
    delete RepairWindow;
    // The list empties while its widgets are destroyed; Repair must not
    // follow it then.
    Main->FileList()->model()->disconnect(this);
    // The pages are child widgets, destroyed after this body by the QWidget destructor, so they
    // still exist here and can be told to let go of the engine.
    DeleteEngine();
}

// Builds the pages first and wires them afterwards. The pages made without a parent are handed to
// the tab widget by addTab, which owns them from then on.
void TMainForm::CreateControls()
{
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setGeometry(0, 0, ClientWidth, ClientHeight);
    QFont pageFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    pageFont.setPixelSize(PageFontPixels);
    PageControl->setFont(pageFont);

    Main = new TMainPage(font()); // the captioned file buttons keep the window's 8 points
    Summary = new TSummaryPage;

    SequenceTab = new QWidget;
    SequenceTab->setObjectName(QStringLiteral("SequenceTab"));
    auto* sequenceLayout = new QVBoxLayout(SequenceTab);
    sequenceLayout->setContentsMargins(0, 0, 0, 0);
    SequenceViewer = new TSequenceViewerPage(SequenceTab);
    sequenceLayout->addWidget(SequenceViewer);

    CadenceTab = new QWidget;
    CadenceTab->setObjectName(QStringLiteral("CadenceTab"));
    auto* cadenceLayout = new QVBoxLayout(CadenceTab);
    cadenceLayout->setContentsMargins(0, 0, 0, 0);
    CadenceViewer = new TCadenceViewerPage(CadenceTab);
    cadenceLayout->addWidget(CadenceViewer);

    PageControl->addTab(Main, QStringLiteral("Main"));
    PageControl->addTab(Summary, QStringLiteral("Summary"));
    PageControl->addTab(SequenceTab, QStringLiteral("Sequence Viewer"));
    PageControl->addTab(CadenceTab, QStringLiteral("Cadence Viewer"));
    TimelineTab = new TTimelinePage;
    TimelineTab->setObjectName(QStringLiteral("TimelineTab"));
    PageControl->addTab(TimelineTab, QStringLiteral("Timeline"));
    // Hidden until a run has something for them; UpdateProgress shows each one when its data
    // appears.
    for (QWidget* page : {static_cast<QWidget*>(Summary), SequenceTab, CadenceTab, static_cast<QWidget*>(TimelineTab)})
        PageControl->setTabVisible(PageControl->indexOf(page), false);
    CreatePicturesPage();
    PageControl->setCurrentWidget(Main);
    // These four are the pages resizeEvent grows through PageGrowths. The Timeline and Pictures
    // pages get no TPageGrowth.
    for (QWidget* page : {static_cast<QWidget*>(Main), static_cast<QWidget*>(Summary),
                          static_cast<QWidget*>(SequenceViewer), static_cast<QWidget*>(CadenceViewer)})
        PageGrowths.push_back(std::make_unique<TPageGrowth>(page));

    connect(Main->AddButton(), &QPushButton::clicked, this, &TMainForm::FileAddBitBtnClick);
    connect(Main->UpButton(), &QPushButton::clicked, this, &TMainForm::FileUpBitBtnClick);
    connect(Main->DownButton(), &QPushButton::clicked, this, &TMainForm::FileDownBitBtnClick);
    connect(Main->SortButton(), &QPushButton::clicked, this, &TMainForm::FileSortBitBtnClick);
    connect(Main->RemoveButton(), &QPushButton::clicked, this, &TMainForm::FileRemoveBitBtnClick);
    connect(Main->ClearButton(), &QPushButton::clicked, this, &TMainForm::FileClearBitBtnClick);
    connect(Main->StartButton(), &QPushButton::clicked, this, &TMainForm::ControlStartBitBtnClick);
    connect(Main->PauseButton(), &QPushButton::clicked, this, &TMainForm::ControlPauseBitBtnClick);
    connect(Main->RepairButton(), &QPushButton::clicked, this, &TMainForm::RepairClick);
    connect(Main->RulesButton(), &QPushButton::clicked, this, &TMainForm::RulesClick);
    // Listening to the model instead of the button handlers also catches changes that come from
    // drops, from OpenPaths and from a finished repair.
    QAbstractItemModel* list = Main->FileList()->model();
    // Repair rewrites the run's files only while the list holds them.
    connect(list, &QAbstractItemModel::rowsInserted, this, &TMainForm::UpdateRepair);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &TMainForm::UpdateRepair);
    connect(list, &QAbstractItemModel::rowsMoved, this, &TMainForm::UpdateRepair);
    connect(list, &QAbstractItemModel::modelReset, this, &TMainForm::UpdateRepair);
    connect(list, &QAbstractItemModel::layoutChanged, this, &TMainForm::UpdateRepair);
    // ListRepaired renames rows in place with setText, which adds, removes and moves nothing and
    // so is reported through this signal.
    connect(list, &QAbstractItemModel::dataChanged, this, &TMainForm::UpdateRepair);
    connect(Main->StreamChoice(), &QComboBox::currentIndexChanged, this, &TMainForm::StreamChoiceChanged);

    connect(Summary->SaveButton(), &QPushButton::clicked, this, &TMainForm::SaveReportClick);
    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    shortcut->setObjectName(QStringLiteral("SaveReportShortcut"));
    connect(shortcut, &QShortcut::activated, this, &TMainForm::SaveReportClick);
}

void TMainForm::CreatePicturesPage()
{
    // After the other pages, hidden until a run has ended with pictures.
    PicturesTab = new TPicturesPage;
    PicturesTab->setObjectName(QStringLiteral("PicturesTab"));
    PageControl->addTab(PicturesTab, QStringLiteral("Pictures"));
    PageControl->setTabVisible(PageControl->indexOf(PicturesTab), false);
    connect(TimelineTab, &TTimelinePage::EventActivated, this, &TMainForm::ShowEventPicture);
    // A verdict that waits for the picture check shows a checking line; this signal brings
    // ShowVerdict back to replace it.
    connect(PicturesTab, &TPicturesPage::CheckEnded, this, &TMainForm::ShowVerdict);
}

// Events can be activated while a run is still reading. The Pictures tab is hidden then and has no
// ended run to show, so the activation does nothing.
void TMainForm::ShowEventPicture(std::uint64_t picture)
{
    if (!PageControl->isTabVisible(PageControl->indexOf(PicturesTab)))
        return;
    PicturesTab->ShowPicture(picture);
    PageControl->setCurrentWidget(PicturesTab);
    PicturesTab->setFocus(Qt::OtherFocusReason);
}

QStringList TMainForm::FileNames() const
{
    return Main->FileNames();
}

int TMainForm::FileCount() const
{
    return Main->FileCount();
}

std::uint32_t TMainForm::ChosenStream() const
{
    return Main->ChosenStream();
}

// ---- Run states ----

void TMainForm::SetRunState(TRunState newState)
{
    // A move the state table forbids ends the whole program after a warning. Callers that may
    // already be in the target state therefore test RunState before they call.
    if (!IsLegalTransition(RunState, newState)) {
        Dialogs->Warning(this, QString::fromLatin1(Telvarin::FatalErrorCaption),
                         FromStd(Telvarin::IllegalTransitionText(RunStateName(RunState), RunStateName(newState))));
        // _Exit runs no destructors or atexit handlers and need not flush, so output still
        // buffered in C streams is written first.
        std::fflush(nullptr);
        std::_Exit(FatalExitCode);
    }
    ShowRunStateControls(newState);
    // Assigned before UpdateSaveReport and ShowVerdict, because both of them decide by RunState.
    RunState = newState;
    // A pause request belongs to the state it was made in. Left set, it would pause a resumed run
    // again before its first step.
    PauseRequested = false;
    UpdateSaveReport();
    if (newState == stStopped && ReportReady)
        ShowVerdict(); // the content rule's check may start now
}

// Applies a state's row of the table without a transition. RepairClosed uses it to put back the
// controls that the dialog had locked.
void TMainForm::ShowRunStateControls(TRunState state)
{
    const TRunStateControls controls = RunStateControls(state);
    EnableFileControls(controls.FileControlsEnabled);
    Main->StartButton()->setText(QString::fromLatin1(controls.StartCaption));
    Main->StartButton()->setEnabled(controls.StartEnabled);
    Main->PauseButton()->setText(QString::fromLatin1(controls.PauseCaption));
    Main->PauseButton()->setEnabled(controls.PauseEnabled);
}

void TMainForm::EnableFileControls(bool enabled)
{
    Main->EnableFileControls(enabled);
}

// ---- File list ----

void TMainForm::AddFolder(const QString& chosenPath)
{
    // For /v/clip.m2v the separator is at 2 and the dot at 7, giving the folder /v/, the extension
    // .m2v and the name clip.m2v. For /v/a.b/clip the dot at 4 lies before the separator at 6, so
    // the extension is empty. A path without a slash gives -1, hence an empty folder and the whole
    // path as the name.
    const qsizetype separator = chosenPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = chosenPath.lastIndexOf(QLatin1Char('.'));
    // The extension counts only when its dot is in the file name itself.
    const QString extension = dot > separator ? chosenPath.mid(dot) : QString();
    const QString folder = chosenPath.left(separator + 1);
    AppendFolderEntries(folder, extension, chosenPath.mid(separator + 1));
}

void TMainForm::AppendFolderEntries(const QString& folder, const QString& extension, const QString& chosenName)
{
    Main->AppendFiles(TMainPage::FolderEntries(folder, extension, chosenName));
}

void TMainForm::AppendFolderStreams(const QString& folder)
{
    const QStringList found = TMainPage::FolderStreams(folder);
    if (found.isEmpty()) {
        Dialogs->Warning(this, QString::fromLatin1(Telvarin::ErrorCaption),
                         QStringLiteral("No stream files (") + FromStd(Telvarin::StreamExtensionsText()) +
                             QStringLiteral(") in the folder ") + QDir::toNativeSeparators(folder));
        return;
    }
    Main->AppendFiles(found);
}

void TMainForm::FileAddBitBtnClick()
{
    const QStringList chosen = Dialogs->GetOpenFileNames(
        this, QString::fromLatin1(OpenDialogTitle), OpenDialogInitialPath,
        {QString::fromLatin1(M2vFilter), QString::fromLatin1(ContainerFilter), QString::fromLatin1(AllFilesFilter)});
    if (chosen.isEmpty())
        return;
    // A single pick is tried in this order: a DVD path opens the choice of titles, otherwise Yes
    // adds the matching entries of its folder and No just the file. Several picks are added as
    // they are, without a question.
    if (chosen.size() == 1 && Telvarin::IsDvdPath(QFile::encodeName(chosen.front()).toStdString()))
        AddDisc(chosen.front());
    else if (chosen.size() == 1 && Dialogs->Question(this, QString::fromLatin1(Telvarin::MultipleAddCaption),
                                                     QString::fromLatin1(Telvarin::MultipleAddText)))
        AddFolder(chosen.front());
    else
        Main->AppendFiles(chosen);
    // The count is tested because a cancelled or refused disc can leave the list empty, which has
    // to stay in stEmpty.
    if (FileCount() > 0 && RunState != stStopped)
        SetRunState(stStopped);
}

// Results belong to the stream that was read, so choosing another one drops them. Going back to
// the engine's own stream keeps them, and a change while there is no run, or one that is running
// or paused, is left for the next start to pick up.
void TMainForm::StreamChoiceChanged()
{
    const Telvarin::TTelvarinReader* engine = GetEngine();
    if (!Run || RunState != stStopped)
        return;
    if (engine != nullptr && engine->Container().VideoId == Main->StreamChoice()->currentData().toUInt())
        return;
    ClearResults();
}

void TMainForm::ClearResults()
{
    // Cleared before the pages are reset, so that a ShowVerdict triggered meanwhile finds nothing
    // to judge. The engine goes after the pages that may still draw from it.
    ReportReady = false;
    UpdateSaveReport();
    ResetResults();
    DeleteEngine();
    SetStatus({});
}

void TMainForm::FileUpBitBtnClick()
{
    Main->MoveSelected(-1);
}

void TMainForm::FileDownBitBtnClick()
{
    Main->MoveSelected(1);
}

void TMainForm::FileSortBitBtnClick()
{
    Main->SortFiles();
}

void TMainForm::FileRemoveBitBtnClick()
{
    // Removing files leaves the last run's results on the pages. An empty list just disables
    // saving them, and adding files again brings that back, since ReportFiles still names what the
    // run read.
    if (Main->RemoveSelected() && FileCount() == 0)
        SetRunState(stEmpty);
}

void TMainForm::FileClearBitBtnClick()
{
    Main->FileList()->clear();
    // Clear on an empty list must not ask SetRunState for a move from stEmpty to itself.
    if (RunState != stEmpty)
        SetRunState(stEmpty);
}

// ---- Run control ----

const Telvarin::TTelvarinReader* TMainForm::GetEngine() const
{
    // Borrowed from Run: the pointer is dead after DeleteEngine, so it is fetched anew wherever it
    // is needed and not stored.
    return Run ? Run->Engine() : nullptr;
}

// Clears what the pages show and leaves Run alone; freeing the engine is the separate step
// DeleteEngine.
void TMainForm::ResetResults()
{
    SequenceViewer->ResetResults();
    for (QWidget* page : {static_cast<QWidget*>(Summary), SequenceTab, CadenceTab, static_cast<QWidget*>(TimelineTab)})
        PageControl->setTabVisible(PageControl->indexOf(page), false);
    Main->ResetResults();
    CadenceViewer->SetRowCount(ResetCadenceRows);
    // A check or a decoding of the pictures that runs stops first.
    SetTabShown(PageControl, PicturesTab, false);
    PicturesTab->Reset();
}

// Fills names with the listed paths in the file system's encoding, and FileSizes and FileStarts
// for the progress bar. It returns false after a warning when memory runs out, a file cannot be
// opened or all files are empty.
bool TMainForm::BuildFileList(std::vector<std::string>& names)
{
    FileSizes.clear();
    FileStarts.clear();
    // FileStarts has one entry more than FileSizes: where each file begins, in size units, and at
    // the end the total. Files of 3, 0 and 5 units give 0, 3, 3, 8.
    FileStarts.push_back(0);
    Telvarin::TListedFiles measured;
    Telvarin::TListCheck check = Telvarin::TListCheck::Ready;
    try {
        for (int i = 0; i < FileCount(); ++i)
            names.push_back(QFile::encodeName(Main->FileList()->item(i)->text()).toStdString());
        check = Telvarin::MeasureListedFiles(names, measured);
        std::uint64_t totalUnits = 0;
        for (const std::uint64_t bytes : measured.Bytes) {
            const std::uint64_t units = Telvarin::FileSizeUnits(bytes);
            FileSizes.push_back(units);
            FileStarts.push_back(totalUnits += units);
        }
    }
    catch (const std::bad_alloc&) {
        Dialogs->Warning(this, QString::fromLatin1(Telvarin::ErrorCaption),
                         QString::fromLatin1(Telvarin::OutOfMemoryText));
        return false;
    }
    switch (check) {
    case Telvarin::TListCheck::Unopenable: {
        // Refused is the row of the file that did not open. The message takes the text of that
        // row, not the encoded name.
        const QString path = Main->FileList()->item(static_cast<int>(measured.Refused))->text();
        Dialogs->Warning(this, QString::fromLatin1(Telvarin::ErrorCaption),
                         FromStd(Telvarin::UnableToOpenText(ToStd(path))));
        return false;
    }
    case Telvarin::TListCheck::AllEmpty:
        Dialogs->Warning(this, QString::fromLatin1(Telvarin::ErrorCaption),
                         QString::fromLatin1(Telvarin::ZeroSizeText));
        return false;
    case Telvarin::TListCheck::Ready:
        break;
    }
    return true;
}

void TMainForm::SetStatus(const std::string& text)
{
    Main->SetStatus(text);
}

// fileIndex is a row of the list, and the row count itself stands for the end, when the status
// shows the elapsed time instead of a file. With full false just the bar and the status change,
// which suits the moments when there is no engine to read statistics from.
void TMainForm::UpdateProgress(int fileIndex, std::uint64_t filePosition, bool full)
{
    const int count = FileCount();
    Main->SetProgress(Telvarin::ProgressPercent(FileSizes, FileStarts, fileIndex, filePosition));
    if (fileIndex >= count)
        SetStatus(Telvarin::ElapsedText(Run ? Run->ElapsedMilliseconds() : 0));
    else
        SetStatus(Telvarin::ReadingText(ToStd(Main->FileList()->item(std::max(fileIndex, 0))->text())));
    const Telvarin::TTelvarinReader* engine = GetEngine();
    if (!full || engine == nullptr)
        return;

    Telvarin::TSummaryTexts texts = Telvarin::BuildSummaryTexts(engine->Statistics);
    Telvarin::AddContainerTexts(texts, engine->Container(), engine->ContainerFaults());
    Main->ShowTotals(texts);
    Summary->ShowLines(texts.SummaryLines, texts.FaultLines);
    // Always set: the grid's cells show live counts and repaint with it.
    CadenceViewer->SetRowCount(texts.CadenceRowCount);

    // The Summary and Sequence Viewer tabs appear together with the first kept sequence; the
    // Cadence Viewer and Timeline tabs each go by their own data.
    const bool kept = SequenceViewer->HasKeptSequences();
    SetTabShown(PageControl, Summary, kept);
    SetTabShown(PageControl, SequenceTab, kept);
    SetTabShown(PageControl, CadenceTab, texts.CadenceTabVisible);
    TimelineTab->Refresh();
    SetTabShown(PageControl, TimelineTab, TimelineTab->HasSegments());
}

// The viewers hold raw pointers into the engine, so they let go of it first; a repaint after
// Run.reset() would otherwise read freed memory. Without a Run the call merely detaches them.
void TMainForm::DeleteEngine()
{
    if (CadenceViewer != nullptr)
        CadenceViewer->SetEngine(nullptr);
    if (TimelineTab != nullptr) {
        TimelineTab->SetTimeline(nullptr);
        TimelineTab->SetEndNotes({});
    }
    Run.reset();
}

void TMainForm::ControlStartBitBtnClick()
{
    // Both buttons go off at once, so that a second click cannot arrive while the start processes
    // messages. SetRunState or the path that refuses the start enables them again.
    Main->StartButton()->setEnabled(false);
    Main->PauseButton()->setEnabled(false);
    CloseRequested = false;
    QPointer<TMainForm> alive(this);
    if (RunState == stStopped) {
        StartFreshRun();
        // StartFreshRun processes messages, in which the window may be deleted, so alive is tested
        // before RunState is read. A refused start shows itself by a state that is still
        // stStopped.
        if (!alive || RunState != stRunning)
            return;
    }
    else {
        SetRunState(stRunning); // resume: the same engine goes on where it stopped
    }
    RunLoop();
}

void TMainForm::StartFreshRun()
{
    // The previous run's results go now, whether or not this one starts.
    ReportReady = false;
    UpdateSaveReport();
    ResetResults();
    std::vector<std::string> names;
    if (!BuildFileList(names)) {
        Main->StartButton()->setEnabled(true);
        return;
    }
    // names moves into the run further down. This copy keeps the list as the run read it, for the
    // report, the Pictures page and the comparison in CanRepair.
    ReportFiles = names;
    // Nothing may change the list or the state between measuring the files
    // and the move to stRunning.
    EnableFileControls(false);
    DeleteEngine();
    UpdateProgress(0, 0, false);
    {
        // While RunLoopActive is set, closeEvent records a close in CloseRequested. Processing
        // messages here lets the locked controls and the new status be painted before the probe
        // begins.
        TFlagScope active(this, RunLoopActive);
        QPointer<TMainForm> alive(this);
        QCoreApplication::processEvents();
        if (!alive)
            return;
    }
    // The window was closed meanwhile, so the start is dropped. The state has not left stStopped,
    // hence the controls are put back by hand and not through SetRunState.
    if (CloseRequested) {
        EnableFileControls(true);
        Main->StartButton()->setEnabled(true);
        return;
    }
    // Files that are not one stream or hold no video to read are refused
    // before the run.
    Telvarin::TRunOptions options;
    // A disc's title plays on through the sequence_end_code of each cell.
    options.ThroughEndCodes = names.size() == 1 && Telvarin::RegisteredByteSource(names.front()) != nullptr;
    options.Stream = ChosenStream();
    Telvarin::TListProbe& listProbe = Main->ListProbe();
    // Compared before For is called with the new names, since afterwards the probe could no longer
    // tell whether it already knew this list.
    const bool listProbed = listProbe.Names() == names;
    const Telvarin::TContainerProbe probe = listProbe.For(names, options.Stream);
    if (!listProbed)
        Main->ShowStreamChoice(listProbe.Of(names)); // later files may hold streams the first did not show
    if (!probe.Error.empty()) {
        Dialogs->Warning(this, QString::fromLatin1(Telvarin::ErrorCaption), FromStd(probe.Error));
        EnableFileControls(true);
        Main->StartButton()->setEnabled(true);
        return;
    }
    // The run reads what this probe found, without looking again.
    options.Probe = probe;
    Run = std::make_unique<Telvarin::TAnalysisRun>(std::move(names), options);
    if (!Run->Start()) {
        ConstructionFailed();
        return;
    }
    // Both pages borrow from Run's engine until DeleteEngine takes the pointers back.
    CadenceViewer->SetEngine(Run->Engine());
    TimelineTab->SetTimeline(&Run->Engine()->Timeline);
    // One collector per profile, stored at the profile's own number. All of them are fed during
    // the run, so rules with another profile can be applied afterwards without reading the files
    // again.
    for (std::size_t profile = 0; profile < VerdictSequences.size(); ++profile)
        VerdictSequences[profile] = Telvarin::TVerdictSequences(static_cast<Telvarin::TVerdictProfile>(profile));
    // Each run may start one picture check of its own; LastVerdict sets this when it does.
    VerdictContentAsked = false;
    SetRunState(stRunning);
}

// Ends a run whose Start failed. The state is still stStopped, so there is no transition to make
// and the controls are enabled by hand, but RunEnded still opens the report as for other runs.
void TMainForm::ConstructionFailed()
{
    UpdateProgress(FileCount(), 0, false);
    // Follows UpdateProgress, which has just written the elapsed time into the same status line.
    SetStatus(Telvarin::RunStatusText(*Run));
    RunEnded();
    EnableFileControls(true);
    Main->StartButton()->setEnabled(true);
}

// Steps the engine until the stream ends, a step fails, the user pauses or the window closes. Each
// pass handles messages, then requests, then one step, so a request is obeyed before more is read.
// A pause leaves the loop with Run intact, and Start enters it again with the same engine.
void TMainForm::RunLoop()
{
    TFlagScope active(this, RunLoopActive);
    QPointer<TMainForm> alive(this);
    // A step takes far less than a repaint, so the controls follow the
    // engine on a clock; a run that stops shows where it stopped.
    std::uint32_t refreshTick = 0;
    bool refreshed = false;
    auto refresh = [&] {
        const std::int64_t position = Run->Engine()->CurrentFilePosition();
        const int index = Run->Engine()->CurrentFileIndex();
        // A negative position counts as 0. Cast to unsigned as it is, -1 would become
        // 18446744073709551615 and push the bar to a wrong place.
        UpdateProgress(index, static_cast<std::uint64_t>(std::max<std::int64_t>(position, 0)), true);
        refreshTick = Telvarin::TickCount();
        refreshed = true;
    };
    for (bool first = true;; first = false) {
        refreshed = false;
        // refreshTick starts anew with each entry, so the first pass refreshes regardless of the
        // clock. After a refresh at tick 5000, a pass at 5099 skips it and one at 5100 refreshes
        // again.
        if (first || Telvarin::TickCount() - refreshTick >= RunRefreshIntervalMs)
            refresh();

        QCoreApplication::processEvents();
        if (!alive)
            return; // the window is gone: touch nothing
        // Tested before the pause, so that closing wins when both arrive in the same batch of
        // messages.
        if (CloseRequested) {
            StopForClose();
            return;
        }
        if (PauseRequested) {
            if (!refreshed)
                refresh();
            SetRunState(stPaused);
            return;
        }

        // Step returns true when the run is over; Completed then tells the end of the stream from
        // a failure.
        if (Run->Step()) {
            if (Run->Completed())
                EndOfStream();
            else
                StepFailed();
            return;
        }
        // The step that ends a run returns above without reaching this line, so EndOfStream and
        // StepFailed collect once more, passing true.
        SequenceViewer->CollectSequences(Run->Engine()->Sequences, false);
        CollectVerdictSequences();
    }
}

void TMainForm::EndOfStream()
{
    try {
        SequenceViewer->CollectSequences(Run->Engine()->Sequences, true);
        CollectVerdictSequences();
        UpdateProgress(FileCount(), 0, true);
    }
    catch (const std::exception& e) {
        // An exception while collecting or showing the last results turns a completed run into a
        // failed one. Fail records its text, and StepFailed does the ending in place of the lines
        // below.
        Run->Fail(e.what());
        StepFailed();
        return;
    }
    SetStatus(Telvarin::RunStatusText(*Run));
    // RunState is still stRunning here, so a content rule merely shows its checking line.
    // SetRunState then calls ShowVerdict a second time, and the picture check starts from there.
    RunEnded();
    SetRunState(stStopped);
}

// What was read before the failure is still collected and shown, and the report can be saved as
// after a complete run.
void TMainForm::StepFailed()
{
    SequenceViewer->CollectSequences(Run->Engine()->Sequences, true);
    CollectVerdictSequences();
    UpdateProgress(FileCount(), 0, true);
    SetStatus(Telvarin::RunStatusText(*Run));
    RunEnded();
    SetRunState(stStopped);
}

void TMainForm::StopForClose()
{
    // RunEnded is not called, so ReportReady stays false and a run cut off by closing gives
    // neither a report nor a verdict.
    SetRunState(stStopped);
}

void TMainForm::ControlPauseBitBtnClick()
{
    Main->PauseButton()->setEnabled(false);
    Main->StartButton()->setEnabled(false);
    // In stPaused no loop is running, so the state can change at once. Otherwise this handler runs
    // inside RunLoop's processEvents and may just leave a request, which the loop meets before its
    // next step.
    if (RunState == stPaused)
        SetRunState(stStopped); // Reset: the engine and the results stay until the next run
    else
        PauseRequested = true;
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    // The run loop sees this after its message processing and stops.
    if (RunLoopActive)
        CloseRequested = true;
    QWidget::closeEvent(event);
}

// ---- Opening from outside, drops, Save Report ----

void TMainForm::AddDisc(const QString& path)
{
    const std::string name = QFile::encodeName(path).toStdString();
    try {
        auto disc = std::make_unique<Telvarin::TDvdDisc>(name);
        QStringList items;
        for (const Telvarin::TDvdTitleInfo& title : disc->Titles())
            items.append(FromStd(Telvarin::DiscTitleItemText(title)));
        // LongestTitle counts from 1 and the rows from 0: when title 3 is the longest, row 2 is
        // chosen first.
        const int chosen =
            Dialogs->ChooseItem(this, QString::fromLatin1(Telvarin::DiscTitleCaption),
                                FromStd(Telvarin::DiscTitleChoiceText(name)), items, disc->LongestTitle() - 1);
        if (chosen < 0 || chosen >= static_cast<int>(disc->Titles().size()))
            return;
        const Telvarin::TDvdTitleInfo& info = disc->Titles()[static_cast<std::size_t>(chosen)];
        // The title enters the list under this made-up name, as if it were a file. The
        // registration ties the name to the opened title, which is how StartFreshRun recognises a
        // disc through RegisteredByteSource.
        const std::string stream = Telvarin::DvdStreamName(name, info.Number, 1, info.Angles);
        // A title listed before keeps its stream.
        if (!Telvarin::RegisteredByteSource(stream))
            DiscTitles.push_back(
                std::make_unique<Telvarin::TByteSourceRegistration>(stream, disc->OpenTitle(info.Number)));
        // Moves the pointer, not the disc, so whatever refers to the TDvdDisc object stays valid
        // while Discs holds it.
        Discs.push_back(std::move(disc));
        Main->AppendFiles({QFile::decodeName(QByteArray::fromStdString(stream))});
    }
    catch (const Telvarin::dvd_error& error) {
        // AppendFiles is the last step of the try block, so a disc that is refused leaves the list
        // as it was.
        Dialogs->Error(this, QString::fromLatin1(Telvarin::ErrorCaption),
                       FromStd(Telvarin::DiscRefusedText(name, error.what())));
    }
}

void TMainForm::AddPaths(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QFileInfo entry(path);
        // Tested before isDir, because a DVD path that is a folder would otherwise be searched for
        // stream files.
        if (Telvarin::IsDvdPath(QFile::encodeName(entry.absoluteFilePath()).toStdString()))
            AddDisc(entry.absoluteFilePath());
        else if (entry.isDir())
            AppendFolderStreams(entry.absoluteFilePath() + QLatin1Char('/'));
        else
            Main->AppendFiles({entry.absoluteFilePath()});
    }
    if (FileCount() > 0 && RunState != stStopped)
        SetRunState(stStopped);
}

void TMainForm::OpenPaths(const QStringList& paths)
{
    if (!Main->FileList()->isEnabled())
        return;
    AddPaths(paths);
    // Starts whenever files are listed, even if none of these paths could be added. The call runs
    // the whole loop, so it returns once the run has ended, paused or been refused.
    if (RunState == stStopped)
        ControlStartBitBtnClick();
}

// The filter is a child of the viewport, so no pointer to it is kept. Its callbacks capture the
// window, which the viewport does not outlive.
void TMainForm::CreateFileDrop()
{
    // The list's controls are enabled exactly while the list may change.
    new TFileDrop(
        Main->FileList()->viewport(), [this] { return Main->FileList()->isEnabled(); },
        [this](const QStringList& paths) { AddPaths(paths); });
}

// The common end of a run, be it completed, failed or never started properly. It gives the pages
// what they need from the result, then opens the report and asks for the verdict.
void TMainForm::RunEnded()
{
    if (Run) {
        const Telvarin::TRunResult result = Telvarin::RunResultOf(*Run, {});
        TimelineTab->SetEndNotes(Telvarin::TimelineEndLines(result));
        if (const std::string cause = Telvarin::LikelyCauseText(result); !cause.empty())
            Dialogs->Warning(this, QString::fromLatin1(Telvarin::ErrorCaption), FromStd(cause));
        // A run without pictures leaves the Pictures tab hidden, as ResetResults left it.
        if (const Telvarin::TTelvarinReader* engine = GetEngine();
            engine != nullptr && engine->Timeline.PictureCount() != 0) {
            PicturesTab->SetRun(ReportFiles, ChosenStream(), engine->Timeline.PictureCount());
            SetTabShown(PageControl, PicturesTab, true);
        }
    }
    // Set after the Pictures page has its run, since UpdateSaveReport allows that page's check and
    // ShowVerdict may start it.
    ReportReady = true;
    UpdateSaveReport();
    ShowVerdict();
}

void TMainForm::CollectVerdictSequences()
{
    for (Telvarin::TVerdictSequences& sequences : VerdictSequences)
        sequences.Add(Run->Engine()->Sequences);
}

// No verdict with checking false means there is nothing to judge: no ended run or no active rule.
// No verdict with checking true means the picture check is still due. This is more than a query,
// as the first call after the run has stopped starts that check.
std::optional<Telvarin::TVerdict> TMainForm::LastVerdict(bool& checking)
{
    checking = false;
    if (!ReportReady || !Run || !VerdictRules.Active())
        return std::nullopt;
    Telvarin::TVerdictFinding content;
    const Telvarin::TTelvarinReader* engine = GetEngine();
    // When pictures cannot be checked here or the run has none, content stays empty and the other
    // rules decide.
    if (VerdictRules.Has(Telvarin::TVerdictRule::Content) && Telvarin::ContentCheckAvailable() && engine != nullptr &&
        engine->Timeline.PictureCount() != 0) {
        // The pictures are checked as telvarin-report's content rule checks
        // them, on the Pictures page, once per run; a check stopped before
        // its end counts as one that failed.
        if (const Telvarin::TContentResult* result = PicturesTab->Result()) {
            content = Telvarin::ContentVerdictFinding(*result);
        }
        else if (PicturesTab->IsChecking()) {
            checking = true;
            return std::nullopt;
        }
        else if (!VerdictContentAsked) {
            // The check starts once the run has stopped.
            checking = true;
            if (RunState != stStopped)
                return std::nullopt;
            // Set before StartCheck, so that a ShowVerdict called from within it cannot start a
            // second check.
            VerdictContentAsked = true;
            PicturesTab->StartCheck();
            checking = PicturesTab->IsChecking();
            if (checking)
                return std::nullopt;
            // Nothing is running after StartCheck, so the content rule gets one finding instead of
            // waiting for an end that will not come.
            ++content.Count;
        }
        else {
            ++content.Count;
        }
    }
    return Telvarin::VerdictOf(VerdictRules, *Run, VerdictSequences[static_cast<std::size_t>(VerdictRules.Profile)],
                               content);
}

void TMainForm::ShowVerdict()
{
    bool checking = false;
    const std::optional<Telvarin::TVerdict> verdict = LastVerdict(checking);
    const QString rules = QStringLiteral("Rules: ") + FromStd(Telvarin::VerdictRulesText(VerdictRules));
    // Tested first, because verdict is empty in this case as well and would otherwise look like a
    // window with nothing to judge.
    if (checking)
        Main->SetVerdict({QString::fromLatin1(Telvarin::VerdictCheckingLine)}, rules);
    else if (verdict)
        Main->SetVerdict({FromStd(Telvarin::VerdictLine(*verdict)), FromStd(Telvarin::VerdictRuleNamesLine(*verdict)),
                          FromStd(Telvarin::VerdictCountLine(*verdict))},
                         FromStd(Telvarin::VerdictLine(*verdict)) + QStringLiteral("\n") + rules);
    else
        Main->SetVerdict({}, rules);
}

void TMainForm::RulesClick()
{
    // The dialog edits a copy, so the rules in force change on acceptance alone. They then apply
    // to the ended run at once from the sequences already collected, and a newly chosen content
    // rule may start its picture check.
    Telvarin::TVerdictOptions chosen = VerdictRules;
    if (!Dialogs->ChooseVerdictRules(this, chosen))
        return;
    VerdictRules = chosen;
    SaveVerdictOptions(VerdictRules);
    ShowVerdict();
}

bool TMainForm::CanSaveReport() const
{
    // Both are needed: ReportReady tells that a run has ended, and the state turns to stEmpty when
    // the list is cleared although the results remain.
    return ReportReady && RunState == stStopped;
}

void TMainForm::UpdateSaveReport()
{
    if (Summary->SaveButton() != nullptr)
        Summary->SaveButton()->setEnabled(CanSaveReport());
    // The pictures of the ended run may be checked while no run reads.
    if (PicturesTab != nullptr)
        PicturesTab->SetCheckAllowed(CanSaveReport());
    // CanRepair builds on CanSaveReport, so the Repair button has to follow each change of it.
    UpdateRepair();
}

// ReportFiles must not be empty, which SaveReportClick makes sure of. completeBaseName drops the
// last suffix alone: film.part1.m2v becomes film.part1 plus the report's extension.
QString TMainForm::ReportInitialPath() const
{
    // Next to the first file of the run, named after it.
    const QFileInfo first(QFile::decodeName(QByteArray::fromStdString(ReportFiles.front())));
    return first.dir().filePath(first.completeBaseName() + QString::fromLatin1(Telvarin::TextReportExtension));
}

void TMainForm::SaveReportClick()
{
    // The Save shortcut arrives here even while the button is disabled, so the conditions are
    // tested again.
    if (!CanSaveReport() || ReportFiles.empty() || !Run)
        return;
    const QString name = Dialogs->GetSaveFileName(
        this, QString::fromLatin1(Telvarin::SaveReportTitle), ReportInitialPath(),
        {QString::fromLatin1(Telvarin::TextReportFilter), QString::fromLatin1(Telvarin::JsonReportFilter)});
    if (name.isEmpty())
        return;
    // The status as the window shows it.
    const Telvarin::TRunResult result = Telvarin::RunResultOf(*Run, Main->Status());
    const std::string report = Telvarin::SavedReport(result, ReportFiles, ToStd(name));

    // QSaveFile writes a temporary file next to the target and renames it
    // over the target on commit: a failed save leaves no partial file.
    QSaveFile file(name);
    // A failed open or a short write ends the chain before commit, and a QSaveFile destroyed
    // without a commit discards its temporary file.
    const bool saved =
        file.open(QIODevice::WriteOnly) &&
        file.write(report.data(), static_cast<qint64>(report.size())) == static_cast<qint64>(report.size()) &&
        file.commit();
    if (!saved)
        Dialogs->Error(this, QString::fromLatin1(Telvarin::ErrorCaption),
                       FromStd(Telvarin::UnableToWriteText(ToStd(name), ToStd(file.errorString()))));
}

// ---- Repair ----

TRepairDialog* TMainForm::GetRepairDialog() const
{
    return RepairWindow;
}

// Repair is offered for exactly the list the run read, with the same files in the same order.
// After a run over a and b, moving b up disables it and moving b back enables it again. The counts
// are compared first, so the loop below can index ReportFiles.
bool TMainForm::CanRepair() const
{
    if (!CanSaveReport() || RepairWindow || !Run || FileCount() == 0 ||
        static_cast<std::size_t>(FileCount()) != ReportFiles.size())
        return false;
    // A list in which the run found no MPEG-2 picture (MPEG-1 video, no
    // video) has no flags to repair.
    const Telvarin::TTelvarinReader* engine = Run->Engine();
    // Pictures in a sequence the run left unclosed count too, beside those in Statistics.
    const auto unclosed = Run->UnclosedSequence();
    if (engine == nullptr || (engine->Statistics.Pictures == 0 && (!unclosed || unclosed->Pictures == 0)))
        return false;
    for (int i = 0; i < FileCount(); ++i) {
        if (QFile::encodeName(Main->FileList()->item(i)->text()).toStdString() !=
            ReportFiles[static_cast<std::size_t>(i)])
            return false;
    }
    return true;
}

void TMainForm::UpdateRepair()
{
    if (Main != nullptr && Main->RepairButton() != nullptr)
        Main->RepairButton()->setEnabled(CanRepair());
}

void TMainForm::RepairClick()
{
    if (!CanRepair())
        return;
    QStringList files;
    for (const std::string& name : ReportFiles)
        files.append(QFile::decodeName(QByteArray::fromStdString(name)));
    // The stream chosen, which is the one the run read: another choice
    // drops the run's results.
    RepairWindow = new TRepairDialog(Dialogs, files, ChosenStream(), this);
    // Closing deletes the dialog, so RepairClosed just forgets the pointer. Until then a set
    // RepairWindow keeps CanRepair false.
    RepairWindow->setAttribute(Qt::WA_DeleteOnClose);
    connect(RepairWindow, &TRepairDialog::ListRepaired, this, &TMainForm::ListRepaired);
    connect(RepairWindow, &QDialog::finished, this, &TMainForm::RepairClosed);
    // Neither the list nor a run may change the files while the dialog
    // reads or writes them.
    EnableFileControls(false);
    Main->StartButton()->setEnabled(false);
    Main->PauseButton()->setEnabled(false);
    UpdateRepair();
    RepairWindow->setModal(true);
    // show returns at once; the outcome comes back through the ListRepaired and finished signals.
    RepairWindow->show();
}

void TMainForm::RepairClosed()
{
    // Cleared before UpdateRepair, as CanRepair refuses while a dialog is set. The controls return
    // to what the current state prescribes.
    RepairWindow = nullptr;
    ShowRunStateControls(RunState);
    UpdateRepair();
}

void TMainForm::ListRepaired(const QStringList& outputs)
{
    // Outputs belong to rows by position, so a list of another length is not applied at all.
    if (outputs.size() != FileCount())
        return;
    // Read before the rows are renamed, because the choice is rebuilt when the list changes.
    const QVariant stream = Main->StreamChoice()->currentData();
    // The results describe the files before the repair, so they go before the new names come in.
    ClearResults();
    for (int i = 0; i < FileCount(); ++i)
        Main->FileList()->item(i)->setText(outputs[i]);
    // The copy holds the same streams (the list followed its new names):
    // the choice stays on the one read.
    const int kept = Main->StreamChoice()->findData(stream);
    if (kept >= 0) {
        const QSignalBlocker choosing(Main->StreamChoice());
        Main->StreamChoice()->setCurrentIndex(kept);
    }
    // ReportReady is false now, so Repair stays disabled until the repaired files have been
    // through a run.
    UpdateRepair();
}
