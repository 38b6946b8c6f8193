/*
 * Lays out the page with the file list and the run controls, and keeps the stream choice in step
 * with the first listed file. Changes to the list reach RefreshStreamChoice through the list
 * model's signals; it probes the files when the first name differs from the remembered one, then
 * refills the combo box. Moves and sorts raise a flag that holds this back until the list is whole
 * again. The result setters write texts and progress into the controls and leave alone those that
 * already show the value. The folder helpers turn a directory into paths ready for the list.
 */
#include "MainPage.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "PageGeometry.h"
#include "analysis/AnalysisRun.h"
#include "text/ContainerText.h"
#include "text/ProgressText.h"

namespace {

constexpr int FileListRowHeight = 16;
constexpr int ProgressMaximum = 100;

// Geometry of the "Main" page (x, y, width, height).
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
// Leaves 3 pixels between buttons of height 23. The sixth button starts at 20 + 5 * 26 = 150 and
// ends at 173, just inside the list's lower edge at 174.
constexpr int FileButtonPitch = 26;
constexpr int RunButtonY = 20;
constexpr int RunButtonWidth = 100;
constexpr int RunButtonHeight = 27;
constexpr int StartButtonX = 10;
constexpr int PauseButtonX = 118;
constexpr int ErrorLabelX = 240;
constexpr int ErrorLabelY = 24;
constexpr int ErrorLabelWidth = 200;
// The error label ends at 240 + 200 = 440, so it clears this box. The right edge, 445 + 154 = 599,
// is also that of the file buttons (520 + 79).
constexpr int StreamChoiceX = 445;
constexpr int StreamChoiceWidth = 154;
// "Repair..." sits at the right end of the "Control" title row, above the
// stream choice.
constexpr int RepairButtonWidth = 100;
// Ends at 1 + 18 = 19, one pixel above the run buttons at 20, so the title row and the button row
// do not overlap.
constexpr int RepairButtonY = 1;
constexpr int RepairButtonHeight = 18;
// The verdict of the last run and its "Rules..." in the same row, between
// the group's title and "Repair...".
constexpr int VerdictLabelX = 70;
// Follows from the neighbours: "Rules..." starts at 445 + 154 - 100 - 4 - 90 = 405, and 405 less
// the gap of 4 and the label's x of 70 gives 331. PlaceVerdictRow computes the same sum from the
// live geometry, so a change to one of these widths needs this value changed too.
constexpr int VerdictLabelWidth = 331;
constexpr int RulesButtonWidth = 90;
constexpr int RulesButtonGap = 4;
constexpr int CaptionX = 10;
constexpr int ValueX = 100;
constexpr int ValueWidth = 497;
constexpr int RowHeight = 18;
constexpr int FirstRowY = 58;
// Seven rows fit the group: the last starts at 58 + 6 * 22 = 190 and ends at 208, below the group
// height of 226.
constexpr int RowPitch = 22;

// Rows of FileListBox are FileListRowHeight pixels high.
class TFixedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Keeps the width the base class measures, so long paths still get their full width, and
    // replaces the height alone.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(FileListRowHeight);
        return size;
    }
};

// Setters that leave a control alone when it already shows the value: a
// needless set still invalidates the control, and the run loop refreshes
// every control before each step.
void SetLabelText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

void SetShown(QWidget* control, bool shown)
{
    // isHidden reports the control's own flag, whereas isVisible is also false while a parent is
    // hidden, for example on a tab that is not in front. Equality here means the control is in the
    // opposite state to the one wanted.
    if (control->isHidden() == shown)
        control->setVisible(shown);
}

QString FromStd(const std::string& text)
{
    // Reads the bytes as UTF-8.
    return QString::fromStdString(text);
}

// Sets a flag for a scope.
class TFlagScope {
public:
    // The destructor sets false instead of restoring an earlier value, so scopes on the same flag
    // must not be nested: the inner one would lower it too early.
    explicit TFlagScope(bool& flag) : Flag(flag) { Flag = true; }
    ~TFlagScope() { Flag = false; }
    TFlagScope(const TFlagScope&) = delete;
    TFlagScope& operator=(const TFlagScope&) = delete;

private:
    bool& Flag;
};

} // namespace

// The forms are wordings of the same message, longest first, since Fit takes the first that has
// room. An empty list blanks the label.
void TFittingLabel::SetForms(const QStringList& forms, const QString& tip)
{
    Forms = forms;
    setToolTip(tip);
    Fit();
}

// A new width can make room for a longer form or force a shorter one, so the choice is made again
// from the stored forms.
void TFittingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Fit();
}

// With forms 300, 200 and 80 pixels wide and 210 pixels of room, the first is passed over and the
// second is shown.
void TFittingLabel::Fit()
{
    // The first form that fits whole; the last when none does (it is the
    // shortest).
    QString shown = Forms.isEmpty() ? QString() : Forms.back();
    // Built on each call, so the widths are those of the label's present font.
    const QFontMetrics metrics(font());
    for (const QString& form : Forms) {
        // contentsRect leaves out the frame and margins, which text cannot use.
        if (metrics.horizontalAdvance(form) <= contentsRect().width()) {
            shown = form;
            break;
        }
    }
    SetLabelText(this, shown);
}

// Builds the controls as children of the two group boxes, which are children of the page, so Qt
// deletes them with it. The list's signals are connected last, when the controls their handler
// uses exist.
TMainPage::TMainPage(const QFont& buttonFont, QWidget* parent)
    : QWidget(parent), Probe(std::make_unique<Telvarin::TListProbe>())
{
    setObjectName(QStringLiteral("MainTab"));

    // "File Selection": the list and its six buttons.
    auto* fileGroup = new QGroupBox(QStringLiteral("File Selection"), this);
    fileGroup->setObjectName(QStringLiteral("FileGroupBox"));
    fileGroup->setGeometry(PageGroupX, FileGroupY, PageGroupWidth, FileGroupHeight);

    FileListBox = new QListWidget(fileGroup);
    FileListBox->setObjectName(QStringLiteral("FileListBox"));
    FileListBox->setGeometry(FileListX, FileListY, FileListWidth, FileListHeight);
    FileListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    FileListBox->setSortingEnabled(false);
    // Lets the view measure one row for all of them; this holds because the delegate gives each
    // row the same height.
    FileListBox->setUniformItemSizes(true);
    // The view does not take ownership of a delegate; the list passed as parent is what deletes
    // it.
    FileListBox->setItemDelegate(new TFixedRowDelegate(FileListBox));

    // The row number sets the place in the column: row 3 lies at 20 + 3 * 26 = 98. Buttons without
    // a caption get an icon from the caller and keep the default font.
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
    auto* controlGroup = new QGroupBox(QStringLiteral("Control"), this);
    controlGroup->setObjectName(QStringLiteral("ControlGroupBox"));
    controlGroup->setGeometry(PageGroupX, ControlGroupY, PageGroupWidth, ControlGroupHeight);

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

    ControlRepairBitBtn = new QPushButton(QStringLiteral("Repair..."), controlGroup);
    ControlRepairBitBtn->setObjectName(QStringLiteral("ControlRepairBitBtn"));
    // Aligned to the right edge of the stream choice: 445 + 154 - 100 = 499.
    ControlRepairBitBtn->setGeometry(StreamChoiceX + StreamChoiceWidth - RepairButtonWidth, RepairButtonY,
                                     RepairButtonWidth, RepairButtonHeight);
    ControlRepairBitBtn->setToolTip(QStringLiteral("Rewrite the display flags of the files in a copy"));
    ControlRepairBitBtn->setEnabled(false);

    ControlRulesBitBtn = new QPushButton(QStringLiteral("Rules..."), controlGroup);
    ControlRulesBitBtn->setObjectName(QStringLiteral("ControlRulesBitBtn"));
    ControlRulesBitBtn->setGeometry(StreamChoiceX + StreamChoiceWidth - RepairButtonWidth - RulesButtonGap -
                                        RulesButtonWidth,
                                    RepairButtonY, RulesButtonWidth, RepairButtonHeight);
    ControlRulesBitBtn->setToolTip(QStringLiteral("Choose what makes a run fail"));

    ControlVerdictLabel = new TFittingLabel(controlGroup);
    ControlVerdictLabel->setObjectName(QStringLiteral("ControlVerdictLabel"));
    ControlVerdictLabel->setGeometry(VerdictLabelX, RepairButtonY, VerdictLabelWidth, RepairButtonHeight);

    ControlStreamComboBox = new QComboBox(controlGroup);
    ControlStreamComboBox->setObjectName(QStringLiteral("ControlStreamComboBox"));
    ControlStreamComboBox->setGeometry(StreamChoiceX, RunButtonY, StreamChoiceWidth, RunButtonHeight);
    ControlStreamComboBox->setToolTip(QStringLiteral("The video stream to read"));
    // Stays hidden until ShowStreamChoice finds a video stream to offer.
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
    // Matched to rows by index, so both arrays must keep the same order and length. The null entry
    // belongs to the progress bar, whose pass leaves the loop body before the pointer would be
    // used.
    QLabel** valueLabels[] = {
        nullptr,           &ControlFileLabel,        &ControlTotalLabel,    &ControlProgressiveLabel,
        &ControlSizeLabel, &ControlAspectRatioLabel, &ControlFrameRateLabel};
    int y = FirstRowY;
    // y advances in the loop header so that the continue of the progress row still moves down to
    // the next row.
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

    // Keyboard order: list, Add, Up, Down, Remove, Clear, Sort, then the run buttons, Rules and Repair.
    QWidget* order[] = {FileListBox,        FileAddBitBtn,      FileUpBitBtn,       FileDownBitBtn,
                        FileRemoveBitBtn,   FileClearBitBtn,    FileSortBitBtn,     ControlStartBitBtn,
                        ControlPauseBitBtn, ControlRulesBitBtn, ControlRepairBitBtn};
    for (std::size_t i = 1; i < std::size(order); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    // The stream choice follows the first file of the list.
    QAbstractItemModel* list = FileListBox->model();
    // Adding, removing, moving and renaming items raise different signals, so each is connected.
    // Most of these calls are cheap, as the handler returns when the first file is still the same.
    connect(list, &QAbstractItemModel::rowsInserted, this, &TMainPage::RefreshStreamChoice);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &TMainPage::RefreshStreamChoice);
    connect(list, &QAbstractItemModel::rowsMoved, this, &TMainPage::RefreshStreamChoice);
    connect(list, &QAbstractItemModel::modelReset, this, &TMainPage::RefreshStreamChoice);
    connect(list, &QAbstractItemModel::layoutChanged, this, &TMainPage::RefreshStreamChoice);
    connect(list, &QAbstractItemModel::dataChanged, this, &TMainPage::RefreshStreamChoice);
}

// Members such as Probe are destroyed before the base class deletes the child widgets, so a signal
// from the list after that point would work on members that are gone.
TMainPage::~TMainPage()
{
    // The list empties while its widgets are destroyed; the stream choice
    // must not follow it then.
    FileListBox->model()->disconnect(this);
}

QStringList TMainPage::FileNames() const
{
    QStringList names;
    for (int i = 0; i < FileListBox->count(); ++i)
        names.append(FileListBox->item(i)->text());
    return names;
}

// Gives the names in the 8-bit encoding Qt uses for file names on the platform, as the probe takes
// them, unlike FileNames, which returns the text as shown.
std::vector<std::string> TMainPage::ListedNames() const
{
    std::vector<std::string> names;
    for (int i = 0; i < FileListBox->count(); ++i)
        names.push_back(QFile::encodeName(FileListBox->item(i)->text()).toStdString());
    return names;
}

int TMainPage::FileCount() const
{
    return FileListBox->count();
}

// Appends at the end in the given order, without looking for duplicates. The insertion signal
// brings the stream choice up to date when the list was empty before.
void TMainPage::AppendFiles(const QStringList& paths)
{
    FileListBox->addItems(paths);
}

// Asks the selection and not the current row, because a list can have a current row with nothing
// selected. Returns -1 without a selection.
int TMainPage::SelectedIndex() const
{
    const QModelIndexList rows = FileListBox->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TMainPage::SelectRow(int row)
{
    // Makes the row current and selected at once; SelectedIndex depends on the selection part.
    FileListBox->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

// Negative values move towards the top. A move past either end does nothing: in a list of three,
// row 2 moved by 1 gives 3 and is refused.
void TMainPage::MoveSelected(int rows)
{
    const int from = SelectedIndex();
    const int to = from + rows;
    // from needs its own test: with no selection it is -1, and a move by 1 would give the
    // valid-looking target 0.
    if (from < 0 || to < 0 || to >= FileCount())
        return;
    {
        // Taking and inserting send separate signals, and between them the list lacks a file. The
        // flag stops a probe of that half-done list; the block ends before RefreshStreamChoice,
        // which would return at once with the flag still up.
        const TFlagScope moving(ListMoving);
        // The item is out before it goes in, so the target counts in the shortened list: moving B
        // down in A, B, C leaves A, C, and inserting at 2 gives A, C, B.
        FileListBox->insertItem(to, FileListBox->takeItem(from));
    }
    RefreshStreamChoice();
    SelectRow(to);
}

// Names that differ only in case keep their relative order: b, A, a becomes A, a, b. The texts are
// rewritten in place and the items stay put, so the selection keeps its row number and may then
// stand on another file.
void TMainPage::SortFiles()
{
    QStringList names = FileNames();
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    {
        // Each setText signals a change, and midway some names are listed twice and others not at
        // all. The flag delays the probe until the last name is written.
        const TFlagScope moving(ListMoving);
        for (int i = 0; i < names.size(); ++i)
            FileListBox->item(i)->setText(names[i]);
    }
    RefreshStreamChoice();
}

// Returns false when nothing was selected and the list is unchanged.
bool TMainPage::RemoveSelected()
{
    const int i = SelectedIndex();
    if (i < 0)
        return false;
    // takeItem hands the item to the caller, so it must be deleted here.
    delete FileListBox->takeItem(i);
    // The selection goes to the file that moved up into the row, or to the new last one: removing
    // row 2 of three selects row 1. Repeated removal thus needs no new click.
    if (FileCount() > 0)
        SelectRow(std::min(i, FileCount() - 1));
    return true;
}

// Returns either the DVD title set that chosenName belongs to or, without one, the entries with
// the extension. Names are joined directly to folder, so it must end in a separator, or be empty
// for the current directory.
QStringList TMainPage::FolderEntries(const QString& folder, const QString& extension, const QString& chosenName)
{
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                              QDir::Name | QDir::IgnoreCase);
    QStringList found;
    std::vector<std::string> entryNames;
    for (const QString& entry : entries)
        entryNames.push_back(entry.toStdString());
    // A DVD title's VOB files, in playing order, without the menu file.
    const std::vector<std::string> titleSet = Telvarin::VobTitleSet(chosenName.toStdString(), entryNames);
    // Kept in the order VobTitleSet returns, since the order of the list is the order of playing.
    for (const std::string& entry : titleSet)
        found.append(folder + FromStd(entry));
    for (const QString& entry : entries) {
        // The extension counts only without a title set, so the two ways of filling the result do
        // not mix.
        if (titleSet.empty() && entry.endsWith(extension, Qt::CaseInsensitive))
            found.append(folder + entry);
    }
    return found;
}

// Finds the streams of a folder without a chosen file. As in FolderEntries, folder must end in a
// separator. The result is empty when no name qualifies.
QStringList TMainPage::FolderStreams(const QString& folder)
{
    const QDir dir(folder);
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    std::vector<std::string> names;
    for (const QString& entry : entries)
        names.push_back(entry.toStdString());
    QStringList found;
    // A DVD's VIDEO_TS folder: its first title set, without the menus.
    for (const std::string& name : names) {
        // Each name is tried as the member of a title set, in name order; the first that yields a
        // set decides, and the other files of the folder are then left out.
        const std::vector<std::string> titleSet = Telvarin::VobTitleSet(name, names);
        if (titleSet.empty())
            continue;
        for (const std::string& part : titleSet)
            found.append(folder + FromStd(part));
        return found;
    }
    for (const QString& entry : entries) {
        if (Telvarin::IsStreamFileName(entry.toStdString()))
            found.append(folder + entry);
    }
    return found;
}

// The id is stored as the item's data, so it does not depend on the text or the row. An empty box,
// as with no files or no video stream found, means no particular stream is asked for.
std::uint32_t TMainPage::ChosenStream() const
{
    return ControlStreamComboBox->count() > 0 ? ControlStreamComboBox->currentData().toUInt()
                                              : Telvarin::AnyVideoStream;
}

void TMainPage::RefreshStreamChoice()
{
    if (ListMoving)
        return; // the list is looked at once its files have moved
    const QString first = FileCount() > 0 ? FileListBox->item(0)->text() : QString();
    // Compares the path alone, so adding later files does not probe again. Emptying the list
    // resets the remembered name, and the same file added afterwards is probed anew.
    if (first == StreamChoiceFile)
        return;
    StreamChoiceFile = first;
    {
        // Without the blocker, listeners to the box would take the clearing for a choice by the
        // user. Clearing here also means that the old file's choice is not carried over to the new
        // one.
        const QSignalBlocker refilling(ControlStreamComboBox);
        ControlStreamComboBox->clear();
        ControlStreamComboBox->hide();
    }
    if (first.isEmpty()) {
        Probe->Clear();
        return;
    }
    // The list is probed once here; Start runs on this probe while the list
    // stays as it is. A change of the later files only waits for Start.
    ShowStreamChoice(Probe->Of(ListedNames()));
}

// Refills the box with the video streams of the probe. A choice still in the box is kept if its
// stream id is found again.
void TMainPage::ShowStreamChoice(const Telvarin::TContainerProbe& probe)
{
    QComboBox* choice = ControlStreamComboBox;
    // Must be read before clear, which drops the item data.
    const QVariant chosen = choice->currentData();
    const QSignalBlocker refilling(choice);
    choice->clear();
    for (const Telvarin::TContainerStream& stream : probe.Streams) {
        if (stream.IsVideo)
            choice->addItem(FromStd(Telvarin::ContainerStreamText(probe.Kind, stream)), stream.Id);
    }
    // The first item added to an empty box becomes current, so row 0 stands when nothing was
    // chosen or the chosen id is gone and findData gives -1.
    if (const int kept = chosen.isValid() ? choice->findData(chosen) : -1; kept >= 0)
        choice->setCurrentIndex(kept);
    // The list's enabled state tells whether the file controls are locked, so a refill does not
    // unlock the box in the meantime. A single stream is shown but cannot be changed.
    choice->setEnabled(choice->count() > 1 && FileListBox->isEnabled());
    choice->setVisible(choice->count() > 0);
}

void TMainPage::EnableFileControls(bool enabled)
{
    for (QWidget* control : std::initializer_list<QWidget*>{FileListBox, FileAddBitBtn, FileUpBitBtn, FileSortBitBtn,
                                                            FileDownBitBtn, FileRemoveBitBtn, FileClearBitBtn})
        control->setEnabled(enabled);
    // Follows the same rule as ShowStreamChoice: with fewer than two streams there is nothing to
    // choose.
    ControlStreamComboBox->setEnabled(enabled && ControlStreamComboBox->count() > 1);
}

void TMainPage::ResetResults()
{
    ControlProgressBar->setValue(0);
    for (QLabel* label : {ControlFileLabel, ControlTotalLabel, ControlProgressiveLabel, ControlSizeLabel,
                          ControlAspectRatioLabel, ControlFrameRateLabel})
        label->clear();
    // The old text stays in the hidden label; ShowTotals replaces it before showing the label
    // again.
    ControlErrorLabel->hide();
    ControlVerdictLabel->SetForms({}, {});
}

void TMainPage::SetVerdict(const QStringList& forms, const QString& tip)
{
    ControlVerdictLabel->SetForms(forms, tip);
}

// Lines up "Rules..." and the verdict to the left of wherever "Repair..." now is, so it must run
// after that button has moved.
void TMainPage::PlaceVerdictRow()
{
    const QRect repair = ControlRepairBitBtn->geometry();
    ControlRulesBitBtn->move(repair.x() - RulesButtonGap - RulesButtonWidth, repair.y());
    const QRect label = ControlVerdictLabel->geometry();
    // Uses the new position of "Rules...", hence the move first. A changed width reaches the
    // label's resizeEvent, which picks the fitting form again.
    ControlVerdictLabel->resize(ControlRulesBitBtn->x() - RulesButtonGap - label.x(), label.height());
}

// Returns the form on show, which may be a shorter one than the first passed to SetVerdict.
QString TMainPage::Verdict() const
{
    return ControlVerdictLabel->text();
}

// percent should lie between 0 and 100; QProgressBar ignores values outside its range and keeps
// the old one.
void TMainPage::SetProgress(int percent)
{
    // QProgressBar paints itself at once, outside the event loop, when a new
    // value shows; with updates held during the set, the bar joins the
    // window's next paint pass with the labels that changed in the same
    // refresh.
    if (ControlProgressBar->value() == percent)
        return;
    ControlProgressBar->setUpdatesEnabled(false);
    ControlProgressBar->setValue(percent);
    ControlProgressBar->setUpdatesEnabled(true); // schedules the repaint
}

void TMainPage::SetStatus(const std::string& text)
{
    SetLabelText(ControlFileLabel, FromStd(text));
}

// The label itself holds the status, so this gives back the last text set, or an empty string
// after ResetResults.
std::string TMainPage::Status() const
{
    return ControlFileLabel->text().toStdString();
}

// The error text is set before the label is shown, so an earlier text does not appear. Size,
// aspect ratio and frame rate are optional; a missing one leaves its label as it was.
void TMainPage::ShowTotals(const Telvarin::TSummaryTexts& texts)
{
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
}
