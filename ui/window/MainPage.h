// The "Main" page: the file list with its six buttons, and the run control
// with the stream choice, the progress bar, the status line and the totals.
// The window connects the buttons and drives the run.
#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QFont;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace Telvarin {
struct TContainerProbe;
struct TSummaryTexts;
class TListProbe;
} // namespace Telvarin

// A label that shows the longest of several forms of its text that fits its
// width (the last, the shortest, when none does); the whole text is its tool
// tip.
class TFittingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // forms: longest first.
    void SetForms(const QStringList& forms, const QString& tip);
    const QStringList& GetForms() const { return Forms; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Fit();
    QStringList Forms;
};

class TMainPage : public QWidget {
    Q_OBJECT
public:
    // buttonFont: the font of the captioned file buttons.
    explicit TMainPage(const QFont& buttonFont, QWidget* parent = nullptr);
    ~TMainPage() override;

    QListWidget* FileList() const { return FileListBox; }
    QPushButton* AddButton() const { return FileAddBitBtn; }
    QPushButton* UpButton() const { return FileUpBitBtn; }
    QPushButton* SortButton() const { return FileSortBitBtn; }
    QPushButton* DownButton() const { return FileDownBitBtn; }
    QPushButton* RemoveButton() const { return FileRemoveBitBtn; }
    QPushButton* ClearButton() const { return FileClearBitBtn; }
    QPushButton* StartButton() const { return ControlStartBitBtn; }
    QPushButton* PauseButton() const { return ControlPauseBitBtn; }
    // "Repair...": the flag rewrite of an ended run's files.
    QPushButton* RepairButton() const { return ControlRepairBitBtn; }
    // "Rules...": the rules of the verdict.
    QPushButton* RulesButton() const { return ControlRulesBitBtn; }
    TFittingLabel* VerdictLabel() const { return ControlVerdictLabel; }
    // The video streams of the first file when it is a program or transport
    // stream; the one chosen is read.
    QComboBox* StreamChoice() const { return ControlStreamComboBox; }

    // The listed files: their names as shown, and as the engine takes them.
    QStringList FileNames() const;
    std::vector<std::string> ListedNames() const;
    int FileCount() const;
    // At once: the stream choice follows the whole list, not each file.
    void AppendFiles(const QStringList& paths);
    // The selected row, -1 when none is.
    int SelectedIndex() const;
    void SelectRow(int row);
    // The selected file one row up (-1) or down (1), still selected.
    void MoveSelected(int rows);
    // The names in order, ignoring letter case; only the texts move, the
    // selected row number and the top row stay.
    void SortFiles();
    // Removes the selected file and selects the one now in its row (or the
    // last); false when none was selected.
    bool RemoveSelected();

    // The entries of a folder whose names end in extension (letter case
    // ignored; hidden files and sub-folders too, never "." and ".."), or,
    // when chosenName is a DVD title set's VOB file, that title set's parts
    // in playing order without the menus.
    static QStringList FolderEntries(const QString& folder, const QString& extension, const QString& chosenName);
    // The stream files of a folder (every name the report's folder search
    // takes), or the parts of its first DVD title set in playing order;
    // empty when it holds none.
    static QStringList FolderStreams(const QString& folder);

    // The stream the run reads: the one chosen, or any video stream.
    std::uint32_t ChosenStream() const;
    // Fills the stream choice with the probe's video streams, keeping the
    // chosen one when it is among them.
    void ShowStreamChoice(const Telvarin::TContainerProbe& probe);
    // The probe of the listed files, shared by the stream choice and every
    // run over the same list.
    Telvarin::TListProbe& ListProbe() { return *Probe; }

    // FileListBox and its six buttons; the stream choice when it offers a
    // choice.
    void EnableFileControls(bool enabled);
    // Empties the status line and the totals, hides the error label and
    // sets the progress bar to 0.
    void ResetResults();
    // The progress bar's percentage.
    void SetProgress(int percent);
    void SetStatus(const std::string& text);
    std::string Status() const;
    // The verdict of the last run in the forms of its line, longest first,
    // and the tool tip; no forms empty the line.
    void SetVerdict(const QStringList& forms, const QString& tip);
    // Keeps "Rules..." beside "Repair..." wherever the page's growth has
    // moved it, the verdict line taking the width between.
    void PlaceVerdictRow();
    // The verdict line as shown.
    QString Verdict() const;
    // The totals and the error label of the run so far.
    void ShowTotals(const Telvarin::TSummaryTexts& texts);

private:
    // Lists the first file's video streams when the first file changed.
    void RefreshStreamChoice();

    std::unique_ptr<Telvarin::TListProbe> Probe;
    // The first file of the list when the stream choice was filled.
    QString StreamChoiceFile;
    // Files are being moved within the list: the stream choice waits.
    bool ListMoving = false;

    QListWidget* FileListBox = nullptr;
    QPushButton* FileAddBitBtn = nullptr;
    QPushButton* FileUpBitBtn = nullptr;
    QPushButton* FileSortBitBtn = nullptr;
    QPushButton* FileDownBitBtn = nullptr;
    QPushButton* FileRemoveBitBtn = nullptr;
    QPushButton* FileClearBitBtn = nullptr;
    QPushButton* ControlStartBitBtn = nullptr;
    QPushButton* ControlPauseBitBtn = nullptr;
    QPushButton* ControlRepairBitBtn = nullptr;
    QPushButton* ControlRulesBitBtn = nullptr;
    TFittingLabel* ControlVerdictLabel = nullptr;
    QComboBox* ControlStreamComboBox = nullptr;
    QProgressBar* ControlProgressBar = nullptr;
    QLabel* ControlFileLabel = nullptr;
    QLabel* ControlTotalLabel = nullptr;
    QLabel* ControlProgressiveLabel = nullptr;
    QLabel* ControlSizeLabel = nullptr;
    QLabel* ControlAspectRatioLabel = nullptr;
    QLabel* ControlFrameRateLabel = nullptr;
    QLabel* ControlErrorLabel = nullptr;
};
