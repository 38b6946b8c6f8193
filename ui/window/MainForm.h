// The program's only window: the file list, the run control, the progress
// panel and the result pages.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RunState.h"
#include "text/ReportText.h"
#include "text/Verdict.h"

class QTabWidget;
class TCadenceViewerPage;
class TDialogs;
class TMainPage;
class TPicturesPage;
class TRepairDialog;
class TSequenceViewerPage;
class TPageGrowth;
class TSummaryPage;
class TTimelinePage;

namespace Telvarin {
class TAnalysisRun;
class TByteSourceRegistration;
class TDvdDisc;
class TListProbe;
struct TContainerProbe;
class TTelvarinReader;
} // namespace Telvarin

// The window's caption: "Telvarin v<version> BETA".
QString MainFormCaption();

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // dialogs must outlive the window; nullptr gives the Qt dialogs.
    explicit TMainForm(TDialogs* dialogs = nullptr, QWidget* parent = nullptr);
    ~TMainForm() override;

    TRunState GetRunState() const { return RunState; }
    bool IsPauseRequested() const { return PauseRequested; }
    bool IsRunLoopActive() const { return RunLoopActive; }
    // The engine of the current or latest run; null when none exists.
    const Telvarin::TTelvarinReader* GetEngine() const;
    const std::vector<std::uint64_t>& GetFileSizes() const { return FileSizes; }
    const std::vector<std::uint64_t>& GetFileStarts() const { return FileStarts; }
    QStringList FileNames() const;

    // Lists the paths (a folder adds its .m2v entries as Add Folder does)
    // and starts a run when the list then holds files: opening files from
    // the command line or a file manager.
    void OpenPaths(const QStringList& paths);
    // Whether Save Report has a run to write: one that ended (complete,
    // failed or refused by the engine) and is not followed by another yet.
    bool CanSaveReport() const;
    // Whether Repair has files to rewrite: a run ended, the list still holds
    // its files, and no run or repair is in progress.
    bool CanRepair() const;
    // The open Repair dialog; null when none is.
    TRepairDialog* GetRepairDialog() const;

    // Moves to a new state if the transition table allows it and sets the
    // controls; ends the program with exit code 1 otherwise.
    void SetRunState(TRunState newState);
    // FileListBox and its six buttons.
    void EnableFileControls(bool enabled);

    // Removes the previous run's results before a fresh run.
    void ResetResults();
    // Measures every listed file into FileSizes / FileStarts and names.
    // False after a message box: the run must not start.
    bool BuildFileList(std::vector<std::string>& names);
    // Progress bar and status line; with full also the totals, the Summary,
    // the cadence grid's size and the result tabs.
    void UpdateProgress(int fileIndex, std::uint64_t filePosition, bool full);

public slots:
    void FileAddBitBtnClick();
    void FileUpBitBtnClick();
    void FileDownBitBtnClick();
    void FileSortBitBtnClick();
    void FileRemoveBitBtnClick();
    void FileClearBitBtnClick();
    // Another stream chosen: the results on show describe the previous one
    // and go.
    void StreamChoiceChanged();
    void ControlStartBitBtnClick();
    void ControlPauseBitBtnClick();
    // Asks for a file name and writes the run's report there.
    void SaveReportClick();
    // Opens the Repair dialog on the ended run's files.
    void RepairClick();
    // Asks for the verdict's rules, remembers them and judges the last run
    // by them.
    void RulesClick();
    // The verdict of the last run under the rules, in the line above the
    // run buttons; "checking the pictures" while its content rule waits.
    void ShowVerdict();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void CreateControls();
    // The "Pictures" page and its ties to the run and the Timeline page.
    void CreatePicturesPage();
    // A double-clicked timeline event: its picture on the Pictures page.
    void ShowEventPicture(std::uint64_t picture);
    // The stream the run reads: the one chosen, or any video stream.
    std::uint32_t ChosenStream() const;
    void AddFolder(const QString& chosenPath);
    void StartFreshRun();
    void RunLoop();
    void EndOfStream();
    // The run ended with an exception, or in the window's own work on the
    // last step's results.
    void StepFailed();
    // The engine could not be built.
    void ConstructionFailed();
    void DeleteEngine();
    void StopForClose();
    void SetStatus(const std::string& text);
    int FileCount() const;
    // Drops and Save Report.
    void AddPaths(const QStringList& paths);
    // chosenName: the file chosen in the folder, whose DVD title set (if it
    // is one) is added instead of every file with the extension.
    void AppendFolderEntries(const QString& folder, const QString& extension, const QString& chosenName = {});
    // A folder opened or dropped: its stream files (every name the report's
    // folder search takes), or the parts of its first DVD title set in
    // playing order; a warning when it holds none.
    void AppendFolderStreams(const QString& folder);
    // A disc (a VIDEO_TS folder, the folder above it or an image): its
    // titles offered, the chosen one listed as a stream read in play order.
    void AddDisc(const QString& path);
    void CreateFileDrop();
    // Each profile's sequence checks take the sequences the last step closed.
    void CollectVerdictSequences();
    // The last run's verdict; nullopt with no ended run, no rules, or
    // (checking set) while the pictures are being checked for it.
    std::optional<Telvarin::TVerdict> LastVerdict(bool& checking);
    // The run ended: Save Report may write about it.
    void RunEnded();
    void UpdateSaveReport();
    QString ReportInitialPath() const;
    // Enables Repair when it has files to rewrite.
    void UpdateRepair();
    // The Repair dialog closed: the list may change again.
    void RepairClosed();
    // Lists the repaired copies in place of the run's files; the run's
    // results go, as on another stream choice.
    void ListRepaired(const QStringList& outputs);
    // Drops the ended run's results and engine.
    void ClearResults();
    // The file controls and the run buttons as the state sets them.
    void ShowRunStateControls(TRunState state);

    TDialogs* Dialogs;
    std::unique_ptr<TDialogs> OwnDialogs;

    TRunState RunState = stEmpty;
    bool PauseRequested = false;
    bool RunLoopActive = false;  // the Start handler is on the stack
    bool CloseRequested = false; // the window was closed during a run
    // The current or latest run with its engine; it outlives the run for
    // the result pages and Save Report.
    // The pages laid out at fixed places, grown with the window.
    std::vector<std::unique_ptr<TPageGrowth>> PageGrowths;
    std::unique_ptr<Telvarin::TAnalysisRun> Run;
    std::vector<std::uint64_t> FileSizes;
    std::vector<std::uint64_t> FileStarts;
    QString OpenDialogInitialPath;
    // The ended run Save Report writes about.
    std::vector<std::string> ReportFiles;
    bool ReportReady = false;
    QPointer<TRepairDialog> RepairWindow;
    // The verdict's rules (remembered between sessions), the sequence checks
    // of the current run under each profile, and whether the check of the
    // pictures was started for the content rule.
    Telvarin::TVerdictOptions VerdictRules;
    std::array<Telvarin::TVerdictSequences, 3> VerdictSequences;
    bool VerdictContentAsked = false;

    QTabWidget* PageControl = nullptr;
    TMainPage* Main = nullptr;
    TSummaryPage* Summary = nullptr;
    QWidget* SequenceTab = nullptr;
    QWidget* CadenceTab = nullptr;
    TTimelinePage* TimelineTab = nullptr;
    TPicturesPage* PicturesTab = nullptr;
    TSequenceViewerPage* SequenceViewer = nullptr;
    TCadenceViewerPage* CadenceViewer = nullptr;
    // The discs opened and their titles' streams, registered under the
    // names listed, for the window's life.
    std::vector<std::unique_ptr<Telvarin::TDvdDisc>> Discs;
    std::vector<std::unique_ptr<Telvarin::TByteSourceRegistration>> DiscTitles;
};
