#include "MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "CadenceViewerPage.h"
#include "Dialogs.h"
#include "FileDrop.h"
#include "SequenceViewerPage.h"
#include "TimelinePage.h"
#include "analysis/TelvarinReader.h"
#include "stream/FileReader.h"
#include "stream/FileStream.h"
#include "text/ContainerText.h"
#include "text/ProgressText.h"

namespace {

// The client area is fixed.
constexpr int ClientWidth = 632;
constexpr int ClientHeight = 453;
constexpr int WindowFontPoints = 8;
constexpr int PageFontPixels = 13;
constexpr int FileListRowHeight = 16;
constexpr int ProgressMaximum = 100;
constexpr int ResetCadenceRows = 2;
constexpr int FatalExitCode = 1;
// The run loop refreshes what is painted at most this often (wall time, in
// milliseconds); it still processes messages at every step.
constexpr std::uint32_t RunRefreshIntervalMs = 25;

constexpr const char* OpenDialogTitle = "Select demultiplexed MPEG2 video file";
constexpr const char* M2vFilter = "M2V files (*.m2v)";
constexpr const char* ContainerFilter = "MPEG program and transport streams (*.vob *.mpg *.mpeg *.ts *.m2ts *.mts)";
constexpr const char* AllFilesFilter = "All files (*)";
constexpr const char* M2vExtension = ".m2v";

// Geometry of the "Main" page (x, y, width, height).
constexpr int GroupX = 8;
constexpr int GroupWidth = 609;
constexpr int FileGroupY = 6;
constexpr int FileGroupHeight = 184;
constexpr int ControlGroupY = 194;
constexpr int ControlGroupHeight = 226;
constexpr int FileListX = 10;
constexpr int FileListY = 20;
constexpr int FileListWidth = 500;
constexpr int FileListHeight = 154;
constexpr int FileButtonX = 520;
constexpr int FileButtonY = 20;
constexpr int FileButtonWidth = 79;
constexpr int FileButtonHeight = 23;
constexpr int FileButtonPitch = 26;
constexpr int RunButtonY = 20;
constexpr int RunButtonWidth = 100;
constexpr int RunButtonHeight = 27;
constexpr int StartButtonX = 10;
constexpr int PauseButtonX = 118;
constexpr int ErrorLabelX = 240;
constexpr int ErrorLabelY = 24;
constexpr int ErrorLabelWidth = 200;
constexpr int StreamChoiceX = 445;
constexpr int StreamChoiceWidth = 154;
constexpr int CaptionX = 10;
constexpr int ValueX = 100;
constexpr int ValueWidth = 497;
constexpr int RowHeight = 18;
constexpr int FirstRowY = 58;
constexpr int RowPitch = 22;

// Geometry of the "Summary" page.
constexpr int DetailsGroupY = 4;
constexpr int DetailsGroupHeight = 209;
constexpr int DetailsMemoHeight = 177;
constexpr int FaultGroupY = 216;
constexpr int FaultGroupHeight = 193;
constexpr int FaultMemoHeight = 161;
constexpr int MemoX = 8;
constexpr int MemoY = 22;
constexpr int MemoWidth = 593;
constexpr int SaveButtonWidth = 100;
constexpr int SaveButtonHeight = 20;
constexpr int SaveButtonY = 1;

// Rows of FileListBox are FileListRowHeight pixels high.
class TFixedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(FileListRowHeight);
        return size;
    }
};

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
        if (Owner)
            Flag = false;
    }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    QPointer<QObject> Owner;
    bool& Flag;
};

// Opens the file read-only without waiting (a named pipe without a writer
// would block an ordinary open) and takes its size. Only regular files can
// be measured: folders, pipes and devices count as files that cannot be
// opened.
bool MeasureFile(const QString& path, std::uint64_t& bytes)
{
    return Telvarin::MeasureRegularFile(QFile::encodeName(path).toStdString(), bytes);
}

// Setters that leave a control alone when it already shows the value: a
// needless set still invalidates the control (and, for the tab widget, lays
// out and repaints the whole page), and the run loop refreshes every control
// before each step.
void SetLabelText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

void SetShown(QWidget* control, bool shown)
{
    if (control->isHidden() == shown)
        control->setVisible(shown);
}

void SetTabShown(QTabWidget* tabs, QWidget* page, bool shown)
{
    const int index = tabs->indexOf(page);
    if (tabs->isTabVisible(index) != shown)
        tabs->setTabVisible(index, shown);
}

// QProgressBar paints itself at once, outside the event loop, when a new
// value shows; with updates held during the set, the bar joins the window's
// next paint pass with the labels that changed in the same refresh.
void SetProgress(QProgressBar* bar, int value)
{
    if (bar->value() == value)
        return;
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(true); // schedules the repaint
}

} // namespace

std::uint32_t TickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

TMainForm::TMainForm(TDialogs* dialogs, QWidget* parent) : QWidget(parent), Dialogs(dialogs)
{
    if (Dialogs == nullptr) {
        OwnDialogs = std::make_unique<TQtDialogs>();
        Dialogs = OwnDialogs.get();
    }
    setObjectName(QStringLiteral("MainForm"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromLatin1(MainFormCaption));
    setFixedSize(ClientWidth, ClientHeight);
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

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm()
{
    // The list empties while its widgets are destroyed; the stream choice
    // must not follow it then.
    FileListBox->model()->disconnect(this);
    DeleteEngine();
}

void TMainForm::CreateControls()
{
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setGeometry(0, 0, ClientWidth, ClientHeight);
    QFont pageFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    pageFont.setPixelSize(PageFontPixels);
    PageControl->setFont(pageFont);

    MainTab = CreateMainPage();
    SummaryTab = CreateSummaryPage();
    CreateSaveReport(SummaryTab);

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

    PageControl->addTab(MainTab, QStringLiteral("Main"));
    PageControl->addTab(SummaryTab, QStringLiteral("Summary"));
    PageControl->addTab(SequenceTab, QStringLiteral("Sequence Viewer"));
    PageControl->addTab(CadenceTab, QStringLiteral("Cadence Viewer"));
    TimelineTab = new TTimelinePage;
    TimelineTab->setObjectName(QStringLiteral("TimelineTab"));
    PageControl->addTab(TimelineTab, QStringLiteral("Timeline"));
    for (QWidget* page : {SummaryTab, SequenceTab, CadenceTab, static_cast<QWidget*>(TimelineTab)})
        PageControl->setTabVisible(PageControl->indexOf(page), false);
    PageControl->setCurrentWidget(MainTab);
}

QWidget* TMainForm::CreateMainPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("MainTab"));

    // "File Selection": the list and its six buttons.
    auto* fileGroup = new QGroupBox(QStringLiteral("File Selection"), page);
    fileGroup->setObjectName(QStringLiteral("FileGroupBox"));
    fileGroup->setGeometry(GroupX, FileGroupY, GroupWidth, FileGroupHeight);

    FileListBox = new QListWidget(fileGroup);
    FileListBox->setObjectName(QStringLiteral("FileListBox"));
    FileListBox->setGeometry(FileListX, FileListY, FileListWidth, FileListHeight);
    FileListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    FileListBox->setSortingEnabled(false);
    FileListBox->setUniformItemSizes(true);
    FileListBox->setItemDelegate(new TFixedRowDelegate(FileListBox));

    QFont buttonFont = font(); // the captioned file buttons keep the window's 8 points
    auto makeFileButton = [&](const char* name, const QString& caption, int row) {
        auto* button = new QPushButton(caption, fileGroup);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(FileButtonX, FileButtonY + row * FileButtonPitch, FileButtonWidth, FileButtonHeight);
        if (!caption.isEmpty())
            button->setFont(buttonFont);
        return button;
    };
    FileAddBitBtn = makeFileButton("FileAddBitBtn", QStringLiteral("Add"), 0);
    FileUpBitBtn = makeFileButton("FileUpBitBtn", QString(), 1);
    FileUpBitBtn->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    FileSortBitBtn = makeFileButton("FileSortBitBtn", QStringLiteral("Sort"), 2);
    FileDownBitBtn = makeFileButton("FileDownBitBtn", QString(), 3);
    FileDownBitBtn->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    FileRemoveBitBtn = makeFileButton("FileRemoveBitBtn", QStringLiteral("Remove"), 4);
    FileClearBitBtn = makeFileButton("FileClearBitBtn", QStringLiteral("Clear"), 5);

    // "Control": run buttons, progress and totals.
    auto* controlGroup = new QGroupBox(QStringLiteral("Control"), page);
    controlGroup->setObjectName(QStringLiteral("ControlGroupBox"));
    controlGroup->setGeometry(GroupX, ControlGroupY, GroupWidth, ControlGroupHeight);

    ControlStartBitBtn = new QPushButton(QStringLiteral("Start"), controlGroup);
    ControlStartBitBtn->setObjectName(QStringLiteral("ControlStartBitBtn"));
    ControlStartBitBtn->setGeometry(StartButtonX, RunButtonY, RunButtonWidth, RunButtonHeight);
    ControlStartBitBtn->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    ControlStartBitBtn->setEnabled(false);
    ControlPauseBitBtn = new QPushButton(QStringLiteral("Pause"), controlGroup);
    ControlPauseBitBtn->setObjectName(QStringLiteral("ControlPauseBitBtn"));
    ControlPauseBitBtn->setGeometry(PauseButtonX, RunButtonY, RunButtonWidth, RunButtonHeight);
    ControlPauseBitBtn->setIcon(style()->standardIcon(QStyle::SP_MediaPause));
    ControlPauseBitBtn->setEnabled(false);

    ControlStreamComboBox = new QComboBox(controlGroup);
    ControlStreamComboBox->setObjectName(QStringLiteral("ControlStreamComboBox"));
    ControlStreamComboBox->setGeometry(StreamChoiceX, RunButtonY, StreamChoiceWidth, RunButtonHeight);
    ControlStreamComboBox->setToolTip(QStringLiteral("The video stream to read"));
    ControlStreamComboBox->hide();

    ControlErrorLabel = new QLabel(QStringLiteral("STREAM ERRORS"), controlGroup);
    ControlErrorLabel->setObjectName(QStringLiteral("ControlErrorLabel"));
    ControlErrorLabel->setGeometry(ErrorLabelX, ErrorLabelY, ErrorLabelWidth, RowHeight);
    QFont boldFont = ControlErrorLabel->font();
    boldFont.setBold(true);
    ControlErrorLabel->setFont(boldFont);
    QPalette redText = ControlErrorLabel->palette();
    redText.setColor(QPalette::WindowText, Qt::red);
    ControlErrorLabel->setPalette(redText);
    ControlErrorLabel->hide();

    struct TRow {
        const char* CaptionName;
        const char* Caption;
        const char* ValueName; // nullptr for the progress bar
    };
    const TRow rows[] = {
        {"ControlProgressCaptionLabel", "Progress", nullptr},
        {"ControlStatusCaptionLabel", "Status", "ControlFileLabel"},
        {"ControlTotalCaptionLabel", "Total:", "ControlTotalLabel"},
        {"ControlProgressiveCaptionLabel", "Progressive:", "ControlProgressiveLabel"},
        {"ControlSizeCaptionLabel", "Size:", "ControlSizeLabel"},
        {"ControlAspectRatioCaptionLabel", "Aspect Ratio:", "ControlAspectRatioLabel"},
        {"ControlFrameRateCaptionLabel", "Frame Rate:", "ControlFrameRateLabel"},
    };
    QLabel** valueLabels[] = {
        nullptr,           &ControlFileLabel,        &ControlTotalLabel,    &ControlProgressiveLabel,
        &ControlSizeLabel, &ControlAspectRatioLabel, &ControlFrameRateLabel};
    int y = FirstRowY;
    for (std::size_t i = 0; i < std::size(rows); ++i, y += RowPitch) {
        auto* caption = new QLabel(QString::fromLatin1(rows[i].Caption), controlGroup);
        caption->setObjectName(QString::fromLatin1(rows[i].CaptionName));
        caption->setGeometry(CaptionX, y, ValueX - CaptionX, RowHeight);
        if (rows[i].ValueName == nullptr) {
            ControlProgressBar = new QProgressBar(controlGroup);
            ControlProgressBar->setObjectName(QStringLiteral("ControlProgressBar"));
            ControlProgressBar->setGeometry(ValueX, y, ValueWidth, RowHeight);
            ControlProgressBar->setRange(0, ProgressMaximum);
            ControlProgressBar->setValue(0);
            continue;
        }
        auto* value = new QLabel(controlGroup);
        value->setObjectName(QString::fromLatin1(rows[i].ValueName));
        value->setGeometry(ValueX, y, ValueWidth, RowHeight);
        *valueLabels[i] = value;
    }

    connect(FileAddBitBtn, &QPushButton::clicked, this, &TMainForm::FileAddBitBtnClick);
    connect(FileUpBitBtn, &QPushButton::clicked, this, &TMainForm::FileUpBitBtnClick);
    connect(FileDownBitBtn, &QPushButton::clicked, this, &TMainForm::FileDownBitBtnClick);
    connect(FileSortBitBtn, &QPushButton::clicked, this, &TMainForm::FileSortBitBtnClick);
    connect(FileRemoveBitBtn, &QPushButton::clicked, this, &TMainForm::FileRemoveBitBtnClick);
    connect(FileClearBitBtn, &QPushButton::clicked, this, &TMainForm::FileClearBitBtnClick);
    connect(ControlStartBitBtn, &QPushButton::clicked, this, &TMainForm::ControlStartBitBtnClick);
    connect(ControlPauseBitBtn, &QPushButton::clicked, this, &TMainForm::ControlPauseBitBtnClick);
    // The stream choice follows the first file of the list.
    connect(FileListBox->model(), &QAbstractItemModel::rowsInserted, this, &TMainForm::RefreshStreamChoice);
    connect(FileListBox->model(), &QAbstractItemModel::rowsRemoved, this, &TMainForm::RefreshStreamChoice);
    connect(FileListBox->model(), &QAbstractItemModel::rowsMoved, this, &TMainForm::RefreshStreamChoice);
    connect(FileListBox->model(), &QAbstractItemModel::modelReset, this, &TMainForm::RefreshStreamChoice);
    connect(FileListBox->model(), &QAbstractItemModel::layoutChanged, this, &TMainForm::RefreshStreamChoice);

    // Keyboard order: list, Add, Up, Down, Remove, Clear, Sort, then the run buttons.
    QWidget* order[] = {FileListBox,     FileAddBitBtn,  FileUpBitBtn,       FileDownBitBtn,    FileRemoveBitBtn,
                        FileClearBitBtn, FileSortBitBtn, ControlStartBitBtn, ControlPauseBitBtn};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    return page;
}

QWidget* TMainForm::CreateSummaryPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("SummaryTab"));
    const QFont memoFont = [] {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPixelSize(PageFontPixels);
        return fixed;
    }();
    auto makeMemo = [&](QGroupBox* group, const char* name, int height) {
        auto* memo = new QPlainTextEdit(group);
        memo->setObjectName(QString::fromLatin1(name));
        memo->setGeometry(MemoX, MemoY, MemoWidth, height);
        memo->setReadOnly(true);
        memo->setFont(memoFont);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        return memo;
    };
    auto* details = new QGroupBox(QStringLiteral("Details"), page);
    details->setObjectName(QStringLiteral("SummaryDetailsGroupBox"));
    details->setGeometry(GroupX, DetailsGroupY, GroupWidth, DetailsGroupHeight);
    SummaryMemo = makeMemo(details, "SummaryMemo", DetailsMemoHeight);

    auto* faults = new QGroupBox(QStringLiteral("Cummulative Stream Errors/Glitches"), page);
    faults->setObjectName(QStringLiteral("SummaryErrorGroupBox"));
    faults->setGeometry(GroupX, FaultGroupY, GroupWidth, FaultGroupHeight);
    SummaryErrorMemo = makeMemo(faults, "SummaryErrorMemo", FaultMemoHeight);
    return page;
}

QStringList TMainForm::FileNames() const
{
    QStringList names;
    for (int i = 0; i < FileListBox->count(); ++i)
        names.append(FileListBox->item(i)->text());
    return names;
}

int TMainForm::FileCount() const
{
    return FileListBox->count();
}

// ---- Run states ----

void TMainForm::SetRunState(TRunState newState)
{
    if (!IsLegalTransition(RunState, newState)) {
        Dialogs->Warning(this, QString::fromLatin1(Telvarin::FatalErrorCaption),
                         FromStd(Telvarin::IllegalTransitionText(RunStateName(RunState), RunStateName(newState))));
        std::fflush(nullptr);
        std::_Exit(FatalExitCode);
    }
    const TRunStateControls controls = RunStateControls(newState);
    EnableFileControls(controls.FileControlsEnabled);
    ControlStartBitBtn->setText(QString::fromLatin1(controls.StartCaption));
    ControlStartBitBtn->setEnabled(controls.StartEnabled);
    ControlPauseBitBtn->setText(QString::fromLatin1(controls.PauseCaption));
    ControlPauseBitBtn->setEnabled(controls.PauseEnabled);
    RunState = newState;
    PauseRequested = false;
    UpdateSaveReport();
}

void TMainForm::EnableFileControls(bool enabled)
{
    for (QWidget* control : std::initializer_list<QWidget*>{FileListBox, FileAddBitBtn, FileUpBitBtn, FileSortBitBtn,
                                                            FileDownBitBtn, FileRemoveBitBtn, FileClearBitBtn})
        control->setEnabled(enabled);
    ControlStreamComboBox->setEnabled(enabled && ControlStreamComboBox->count() > 1);
}

// ---- File list ----

int TMainForm::SelectedIndex() const
{
    const QModelIndexList rows = FileListBox->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TMainForm::SelectRow(int row)
{
    FileListBox->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

void TMainForm::AppendFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        FileListBox->addItem(path);
}

void TMainForm::AddFolder(const QString& chosenPath)
{
    const qsizetype separator = chosenPath.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = chosenPath.lastIndexOf(QLatin1Char('.'));
    // The extension counts only when its dot is in the file name itself.
    const QString extension = dot > separator ? chosenPath.mid(dot) : QString();
    const QString folder = chosenPath.left(separator + 1);
    AppendFolderEntries(folder, extension, chosenPath.mid(separator + 1));
}

void TMainForm::AppendFolderEntries(const QString& folder, const QString& extension, const QString& chosenName)
{
    // Every kind of entry (hidden files and sub-folders included) whose name
    // matches "*" + extension, ignoring letter case; never "." and "..".
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name | QDir::IgnoreCase);
    QStringList found;
    std::vector<std::string> entryNames;
    for (const QString& entry : entries)
        entryNames.push_back(ToStd(entry));
    // A DVD title's VOB files, in playing order, without the menu file.
    const std::vector<std::string> titleSet = Telvarin::VobTitleSet(ToStd(chosenName), entryNames);
    for (const std::string& entry : titleSet)
        found.append(folder + FromStd(entry));
    for (const QString& entry : entries) {
        if (titleSet.empty() && entry.endsWith(extension, Qt::CaseInsensitive))
            found.append(folder + entry);
    }
    AppendFiles(found);
}

void TMainForm::FileAddBitBtnClick()
{
    const QStringList chosen = Dialogs->GetOpenFileNames(
        this, QString::fromLatin1(OpenDialogTitle), OpenDialogInitialPath,
        {QString::fromLatin1(M2vFilter), QString::fromLatin1(ContainerFilter), QString::fromLatin1(AllFilesFilter)});
    if (chosen.isEmpty())
        return;
    if (chosen.size() == 1 && Dialogs->Question(this, QString::fromLatin1(Telvarin::MultipleAddCaption),
                                                QString::fromLatin1(Telvarin::MultipleAddText)))
        AddFolder(chosen.front());
    else
        AppendFiles(chosen);
    if (FileCount() > 0 && RunState != stStopped)
        SetRunState(stStopped);
}

void TMainForm::RefreshStreamChoice()
{
    const QString first = FileCount() > 0 ? FileListBox->item(0)->text() : QString();
    if (first == StreamChoiceFile)
        return;
    StreamChoiceFile = first;
    ControlStreamComboBox->clear();
    ControlStreamComboBox->hide();
    if (first.isEmpty())
        return;
    const Telvarin::TContainerProbe probe =
        Telvarin::ProbeContainer({QFile::encodeName(first).toStdString()}, Telvarin::AnyVideoStream);
    for (const Telvarin::TContainerStream& stream : probe.Streams) {
        if (stream.IsVideo)
            ControlStreamComboBox->addItem(FromStd(Telvarin::ContainerStreamText(probe.Kind, stream)), stream.Id);
    }
    ControlStreamComboBox->setEnabled(ControlStreamComboBox->count() > 1 && FileListBox->isEnabled());
    ControlStreamComboBox->setVisible(ControlStreamComboBox->count() > 0);
}

void TMainForm::FileUpBitBtnClick()
{
    const int i = SelectedIndex();
    if (i <= 0)
        return;
    FileListBox->insertItem(i - 1, FileListBox->takeItem(i));
    SelectRow(i - 1);
}

void TMainForm::FileDownBitBtnClick()
{
    const int i = SelectedIndex();
    if (i < 0 || i + 1 >= FileCount())
        return;
    FileListBox->insertItem(i + 1, FileListBox->takeItem(i));
    SelectRow(i + 1);
}

void TMainForm::FileSortBitBtnClick()
{
    // Only the texts move: the selected row number and the top row stay.
    QStringList names = FileNames();
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    for (int i = 0; i < names.size(); ++i)
        FileListBox->item(i)->setText(names[i]);
}

void TMainForm::FileRemoveBitBtnClick()
{
    const int i = SelectedIndex();
    if (i < 0)
        return;
    delete FileListBox->takeItem(i);
    if (FileCount() > 0)
        SelectRow(std::min(i, FileCount() - 1));
    else
        SetRunState(stEmpty);
}

void TMainForm::FileClearBitBtnClick()
{
    FileListBox->clear();
    if (RunState != stEmpty)
        SetRunState(stEmpty);
}

// ---- Run control ----

void TMainForm::ResetResults()
{
    SequenceViewer->ResetResults();
    for (QWidget* page : {SummaryTab, SequenceTab, CadenceTab, static_cast<QWidget*>(TimelineTab)})
        PageControl->setTabVisible(PageControl->indexOf(page), false);
    ControlProgressBar->setValue(0);
    for (QLabel* label : {ControlFileLabel, ControlTotalLabel, ControlProgressiveLabel, ControlSizeLabel,
                          ControlAspectRatioLabel, ControlFrameRateLabel})
        label->clear();
    ControlErrorLabel->hide();
    CadenceViewer->SetRowCount(ResetCadenceRows);
}

bool TMainForm::BuildFileList(std::vector<std::string>& names)
{
    FileSizes.clear();
    FileStarts.clear();
    FileStarts.push_back(0);
    std::uint64_t totalUnits = 0;
    std::uint64_t totalBytes = 0;
    for (int i = 0; i < FileCount(); ++i) {
        const QString path = FileListBox->item(i)->text();
        std::uint64_t bytes = 0;
        if (!MeasureFile(path, bytes)) {
            Dialogs->Warning(this, QString::fromLatin1(Telvarin::ErrorCaption),
                             FromStd(Telvarin::UnableToOpenText(ToStd(path))));
            return false;
        }
        const std::uint64_t units = Telvarin::FileSizeUnits(bytes);
        try {
            names.push_back(QFile::encodeName(path).toStdString());
            FileSizes.push_back(units);
            FileStarts.push_back(totalUnits + units);
        }
        catch (const std::bad_alloc&) {
            Dialogs->Warning(this, QString::fromLatin1(Telvarin::ErrorCaption),
                             QString::fromLatin1(Telvarin::OutOfMemoryText));
            return false;
        }
        totalUnits += units;
        totalBytes += bytes;
    }
    // Every file counts at least one unit, so the byte total tells whether
    // any file has content.
    if (totalBytes == 0) {
        Dialogs->Warning(this, QString::fromLatin1(Telvarin::ErrorCaption),
                         QString::fromLatin1(Telvarin::ZeroSizeText));
        return false;
    }
    return true;
}

void TMainForm::SetStatus(const std::string& text)
{
    SetLabelText(ControlFileLabel, FromStd(text));
}

void TMainForm::SetLines(QPlainTextEdit* memo, const std::vector<std::string>& lines)
{
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        text.append(FromStd(line));
    const QString joined = text.join(QLatin1Char('\n'));
    if (memo->toPlainText() != joined)
        memo->setPlainText(joined);
    // The caret goes back to the start (no selection) and the first line
    // into view on every call, whether or not the text changed.
    const QTextCursor caret = memo->textCursor();
    if (caret.position() != 0 || caret.hasSelection())
        memo->moveCursor(QTextCursor::Start);
    memo->ensureCursorVisible();
}

void TMainForm::UpdateProgress(int fileIndex, std::uint64_t filePosition, bool full)
{
    const int count = FileCount();
    SetProgress(ControlProgressBar, Telvarin::ProgressPercent(FileSizes, FileStarts, fileIndex, filePosition));
    if (fileIndex >= count)
        SetStatus(Telvarin::ElapsedText(TickCount() - StartTick));
    else
        SetStatus(Telvarin::ReadingText(ToStd(FileListBox->item(std::max(fileIndex, 0))->text())));
    if (!full || !Engine)
        return;

    Telvarin::TSummaryTexts texts = Telvarin::BuildSummaryTexts(Engine->Statistics);
    Telvarin::AddContainerTexts(texts, Engine->Container(), Engine->ContainerFaults());
    SetLabelText(ControlTotalLabel, FromStd(texts.TotalLabel));
    SetLabelText(ControlProgressiveLabel, FromStd(texts.ProgressiveLabel));
    SetLabelText(ControlErrorLabel, FromStd(texts.ErrorLabel));
    SetShown(ControlErrorLabel, texts.ErrorLabelVisible);
    if (texts.SizeLabel)
        SetLabelText(ControlSizeLabel, FromStd(*texts.SizeLabel));
    if (texts.AspectRatioLabel)
        SetLabelText(ControlAspectRatioLabel, FromStd(*texts.AspectRatioLabel));
    if (texts.FrameRateLabel)
        SetLabelText(ControlFrameRateLabel, FromStd(*texts.FrameRateLabel));
    SetLines(SummaryMemo, texts.SummaryLines);
    SetLines(SummaryErrorMemo, texts.FaultLines);
    // Always set: the grid's cells show live counts and repaint with it.
    CadenceViewer->SetRowCount(texts.CadenceRowCount);

    const bool kept = SequenceViewer->HasKeptSequences();
    SetTabShown(PageControl, SummaryTab, kept);
    SetTabShown(PageControl, SequenceTab, kept);
    SetTabShown(PageControl, CadenceTab, texts.CadenceTabVisible);
    TimelineTab->Refresh();
    SetTabShown(PageControl, TimelineTab, TimelineTab->HasSegments());
}

void TMainForm::DeleteEngine()
{
    if (CadenceViewer != nullptr)
        CadenceViewer->SetEngine(nullptr);
    if (TimelineTab != nullptr)
        TimelineTab->SetTimeline(nullptr);
    Engine.reset();
}

void TMainForm::ControlStartBitBtnClick()
{
    ControlStartBitBtn->setEnabled(false);
    ControlPauseBitBtn->setEnabled(false);
    CloseRequested = false;
    QPointer<TMainForm> alive(this);
    if (RunState == stStopped) {
        StartFreshRun();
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
        ControlStartBitBtn->setEnabled(true);
        return;
    }
    ReportFiles = names;
    // Nothing may change the list or the state between measuring the files
    // and the move to stRunning.
    EnableFileControls(false);
    DeleteEngine();
    UpdateProgress(0, 0, false);
    {
        TFlagScope active(this, RunLoopActive);
        QPointer<TMainForm> alive(this);
        QCoreApplication::processEvents();
        if (!alive)
            return;
    }
    if (CloseRequested) {
        EnableFileControls(true);
        ControlStartBitBtn->setEnabled(true);
        return;
    }
    // Files that are not one stream or hold no video to read are refused
    // before the run.
    const std::uint32_t stream =
        ControlStreamComboBox->count() > 0 ? ControlStreamComboBox->currentData().toUInt() : Telvarin::AnyVideoStream;
    const Telvarin::TContainerProbe probe = Telvarin::ProbeContainer(names, stream);
    if (!probe.Error.empty()) {
        Dialogs->Warning(this, QString::fromLatin1(Telvarin::ErrorCaption), FromStd(probe.Error));
        EnableFileControls(true);
        ControlStartBitBtn->setEnabled(true);
        return;
    }
    StartTick = TickCount();
    try {
        Engine = std::make_unique<Telvarin::TTelvarinReader>(names, RunStepSize, stream);
    }
    catch (const Telvarin::file_eof_error&) {
        ConstructionFailed(nullptr);
        return;
    }
    catch (const std::exception& e) {
        ConstructionFailed(e.what());
        return;
    }
    CadenceViewer->SetEngine(Engine.get());
    TimelineTab->SetTimeline(&Engine->Timeline);
    SetRunState(stRunning);
}

// what is nullptr when the stream held no sequence_header_code.
void TMainForm::ConstructionFailed(const char* what)
{
    UpdateProgress(FileCount(), 0, false);
    const std::string elapsed = ToStd(ControlFileLabel->text());
    SetStatus(what == nullptr ? Telvarin::NoSequenceHeaderText(elapsed) : Telvarin::ErrorText(what, elapsed));
    RunEnded(false);
    EnableFileControls(true);
    ControlStartBitBtn->setEnabled(true);
}

void TMainForm::RunLoop()
{
    TFlagScope active(this, RunLoopActive);
    QPointer<TMainForm> alive(this);
    // A step takes far less than a repaint, so the controls follow the
    // engine on a clock; a run that stops shows where it stopped.
    std::uint32_t refreshTick = 0;
    bool refreshed = false;
    auto refresh = [&] {
        const std::int64_t position = Engine->CurrentFilePosition();
        const int index = Engine->CurrentFileIndex();
        UpdateProgress(index, static_cast<std::uint64_t>(std::max<std::int64_t>(position, 0)), true);
        refreshTick = TickCount();
        refreshed = true;
    };
    for (bool first = true;; first = false) {
        refreshed = false;
        if (first || TickCount() - refreshTick >= RunRefreshIntervalMs)
            refresh();

        QCoreApplication::processEvents();
        if (!alive)
            return; // the window is gone: touch nothing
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

        bool finished = false;
        try {
            finished = Engine->Step();
        }
        catch (const std::exception& e) {
            StepFailed(e.what());
            return;
        }
        if (finished) {
            EndOfStream();
            return;
        }
        SequenceViewer->CollectSequences(Engine->Sequences, false);
    }
}

void TMainForm::EndOfStream()
{
    const int count = FileCount();
    try {
        SequenceViewer->CollectSequences(Engine->Sequences, true);
        UpdateProgress(count, 0, true);
    }
    catch (const std::exception& e) {
        StepFailed(e.what());
        return;
    }
    const std::string elapsed = ToStd(ControlFileLabel->text());
    SetStatus(Telvarin::CompleteText(elapsed, Engine->CurrentFileIndex() + 1, count));
    RunEnded(true);
    SetRunState(stStopped);
}

void TMainForm::StepFailed(const char* what)
{
    const std::string message = what;
    SequenceViewer->CollectSequences(Engine->Sequences, true);
    UpdateProgress(FileCount(), 0, true);
    SetStatus(Telvarin::ErrorText(message, ToStd(ControlFileLabel->text())));
    RunEnded(false);
    SetRunState(stStopped);
}

void TMainForm::StopForClose()
{
    SetRunState(stStopped);
}

void TMainForm::ControlPauseBitBtnClick()
{
    ControlPauseBitBtn->setEnabled(false);
    ControlStartBitBtn->setEnabled(false);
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

void TMainForm::AddPaths(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QFileInfo entry(path);
        if (entry.isDir())
            AppendFolderEntries(entry.absoluteFilePath() + QLatin1Char('/'), QString::fromLatin1(M2vExtension));
        else
            AppendFiles({entry.absoluteFilePath()});
    }
    if (FileCount() > 0 && RunState != stStopped)
        SetRunState(stStopped);
}

void TMainForm::OpenPaths(const QStringList& paths)
{
    if (!FileListBox->isEnabled())
        return;
    AddPaths(paths);
    if (RunState == stStopped)
        ControlStartBitBtnClick();
}

void TMainForm::CreateFileDrop()
{
    // The list's controls are enabled exactly while the list may change.
    new TFileDrop(
        FileListBox->viewport(), [this] { return FileListBox->isEnabled(); },
        [this](const QStringList& paths) { AddPaths(paths); });
}

void TMainForm::CreateSaveReport(QWidget* summaryPage)
{
    // The right end of the "Details" title row: the page has no room below
    // its two groups.
    auto* details = summaryPage->findChild<QGroupBox*>(QStringLiteral("SummaryDetailsGroupBox"));
    SummarySaveBitBtn = new QPushButton(QString::fromLatin1(Telvarin::SaveReportCaption), details);
    SummarySaveBitBtn->setObjectName(QStringLiteral("SummarySaveBitBtn"));
    SummarySaveBitBtn->setGeometry(MemoX + MemoWidth - SaveButtonWidth, SaveButtonY, SaveButtonWidth, SaveButtonHeight);
    SummarySaveBitBtn->setEnabled(false);
    connect(SummarySaveBitBtn, &QPushButton::clicked, this, &TMainForm::SaveReportClick);
    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    shortcut->setObjectName(QStringLiteral("SaveReportShortcut"));
    connect(shortcut, &QShortcut::activated, this, &TMainForm::SaveReportClick);
}

void TMainForm::RunEnded(bool completed)
{
    ReportReady = true;
    ReportCompleted = completed;
    UpdateSaveReport();
}

bool TMainForm::CanSaveReport() const
{
    return ReportReady && RunState == stStopped;
}

void TMainForm::UpdateSaveReport()
{
    if (SummarySaveBitBtn != nullptr)
        SummarySaveBitBtn->setEnabled(CanSaveReport());
}

QString TMainForm::ReportInitialPath() const
{
    // Next to the first file of the run, named after it.
    const QFileInfo first(QFile::decodeName(QByteArray::fromStdString(ReportFiles.front())));
    return first.dir().filePath(first.completeBaseName() + QString::fromLatin1(Telvarin::TextReportExtension));
}

void TMainForm::SaveReportClick()
{
    if (!CanSaveReport() || ReportFiles.empty())
        return;
    const QString name = Dialogs->GetSaveFileName(
        this, QString::fromLatin1(Telvarin::SaveReportTitle), ReportInitialPath(),
        {QString::fromLatin1(Telvarin::TextReportFilter), QString::fromLatin1(Telvarin::JsonReportFilter)});
    if (name.isEmpty())
        return;
    Telvarin::TRunResult result;
    result.Completed = ReportCompleted;
    result.Status = ToStd(ControlFileLabel->text());
    result.FilesUsed = Engine ? Engine->CurrentFileIndex() + 1 : 0;
    result.Statistics = Engine ? &Engine->Statistics : nullptr;
    result.Timeline = Engine ? &Engine->Timeline : nullptr;
    result.Container = Engine ? &Engine->Container() : nullptr;
    result.ContainerFaults = Engine ? Engine->ContainerFaults() : nullptr;
    const std::string report = Telvarin::SavedReport(result, ReportFiles, ToStd(name));

    // QSaveFile writes a temporary file next to the target and renames it
    // over the target on commit: a failed save leaves no partial file.
    QSaveFile file(name);
    const bool saved =
        file.open(QIODevice::WriteOnly) &&
        file.write(report.data(), static_cast<qint64>(report.size())) == static_cast<qint64>(report.size()) &&
        file.commit();
    if (!saved)
        Dialogs->Error(this, QString::fromLatin1(Telvarin::ErrorCaption),
                       FromStd(Telvarin::UnableToWriteText(ToStd(name), ToStd(file.errorString()))));
}
