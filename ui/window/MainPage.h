// The "Main" page: the file list with its six buttons, and the run control
// with the stream choice, the progress bar, the status line and the totals.
// The window connects the buttons and drives the run.
#pragma once

#include <QLabel>
#include <QStringList>
#include <QWidget>
#include <string>

class QComboBox;
class QFont;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace Telvarin {
struct TSummaryTexts;
}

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
