// "Repair...": rewrites the display flags of the files of an ended run in a
// copy. The operations are chosen here, the dry run's text previews them,
// the copy is written and checked with the engine off the GUI thread (with
// progress and Cancel), and the before/after is shown; at the end the window
// may list the copies in place of the files.
#pragma once

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "repair/FlagRewriter.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QThread;
class QTimer;
class TDialogs;
struct TRepairJob;

class TRepairDialog : public QDialog {
    Q_OBJECT
public:
    // files: the files of the run as the list shows them; stream: the video
    // stream the run read. dialogs must outlive the dialog.
    TRepairDialog(TDialogs* dialogs, const QStringList& files, std::uint32_t stream, QWidget* parent = nullptr);
    ~TRepairDialog() override;

    // The operations chosen.
    Telvarin::TRepairOperations Operations() const;
    // A pass (the preview's dry run, or the rewrite and its check) runs.
    bool IsBusy() const;
    // The copies were written and checked.
    bool IsWritten() const { return Written; }

signals:
    // The user chose to list the copies (one per file, in the files' order)
    // in place of the files.
    void ListRepaired(const QStringList& outputs);

public slots:
    // Asks for the output and starts the rewrite.
    void RepairClick();
    // Stops the pass that runs; nothing is left behind.
    void CancelClick();
    // Closing stops a pass first; the dialog closes when it has ended.
    void reject() override;

private:
    void CreateControls();
    void OperationsChanged();
    void StartPreview();
    void StartPass(std::shared_ptr<TRepairJob> job);
    void PassEnded();
    void ShowPreview(const TRepairJob& job);
    void FinishRewrite(TRepairJob& job);
    void ShowProgress();
    void UpdateControls();
    void SetMemo(const std::vector<std::string>& lines);
    void SetStatus(const QString& text);
    // The outputs the user chose, checked; empty when there is nothing to
    // write (cancelled or refused, after saying why). force: an output that
    // exists may be replaced.
    std::vector<std::string> ChooseOutputs(bool& force);

    TDialogs* Dialogs;
    QStringList Files;
    std::vector<std::string> Inputs;
    std::uint32_t Stream;

    std::shared_ptr<TRepairJob> Job;
    QThread* Worker = nullptr;
    // The operations changed while a pass ran: a new preview follows it.
    bool PreviewWanted = false;
    // The dialog was closed while a pass ran.
    bool CloseWanted = false;
    // The preview holds changes that the rewrite can make.
    bool PreviewReady = false;
    bool Written = false;

    QComboBox* FieldOrderChoice = nullptr;
    QComboBox* PulldownChoice = nullptr;
    QCheckBox* SplicesChoice = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QProgressBar* Progress = nullptr;
    QLabel* Status = nullptr;
    QPushButton* RepairButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* CloseButton = nullptr;
    QTimer* ProgressTimer = nullptr;
};
