/*
 * Drives the repair window as a chain of passes, at most one at a time. A changed choice leads
 * through OperationsChanged to StartPreview, the Repair button through RepairClick and
 * ChooseOutputs to a rewrite, and both build a fresh TRepairJob for StartPass. The job runs on its
 * own thread while a timer polls its atomics. PassEnded then takes the job back on the GUI thread
 * and hands it to ShowPreview or FinishRewrite. Stopping is cooperative: the GUI sets the job's
 * Stop flag and waits for PassEnded, which also carries out a preview or a close asked for
 * meanwhile.
 */
#include "RepairDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <sys/stat.h>

#include "Dialogs.h"
#include "FixedWidthFont.h"
#include "PageGeometry.h"
#include "content/ContentRepair.h"
#include "repair/FlagRewriter.h"
#include "repair/RepairWorkflow.h"
#include "text/ContentText.h"
#include "text/RepairText.h"

// One pass on the worker thread: the preview's dry run, or the rewrite and
// the proof of its copy. The GUI thread reads the results once the thread
// has ended, and commits or discards the copy itself, so that a Cancel that
// came before it looked is always honoured.
struct TRepairJob {
    enum TKind : std::uint8_t { Preview, Rewrite };
    // Planned comes only from a preview and Checked only from a rewrite. Checked means that the
    // checks ran to their end, not that the copy passed them: the faults found are in Added, and
    // FinishRewrite decides on those.
    enum TOutcome : std::uint8_t { Planned, Checked, Refused, Failed, Stopped };

    TKind Kind = Preview;
    std::vector<std::string> Inputs;
    std::vector<std::string> Outputs;
    Telvarin::TRepairOptions Options;

    // The workflow's stop token: Cancel, a new preview or closing.
    std::atomic<bool> Stop{false};
    // Done and Total are written one after the other with relaxed order, so a reader may see a
    // pair from two different moments. They serve the progress bar alone, and ShowProgress clamps
    // them.
    std::atomic<std::uint64_t> Done{0};
    std::atomic<std::uint64_t> Total{0};
    // Set once the copy is written and never cleared; each pass starts with a new job, so the next
    // one begins with it false.
    std::atomic<bool> Checking{false};

    TOutcome Outcome = Failed;
    std::string Message;
    Telvarin::TRepairPlan Plan;
    std::vector<std::string> Added; // faults the copy has and the input had not
    // The copies under their temporary names until committed; its
    // destructor removes what was not.
    std::unique_ptr<Telvarin::TRepairWorkflow> Repair;

    void Run();
};

// Runs on the worker thread and leaves its result in Outcome, with Message, Plan and Added as
// details. It touches no widget and never commits: a checked copy stays under its temporary name
// for FinishRewrite.
void TRepairJob::Run()
{
    // The callback returns false each time, so a stop never travels this way; it goes through
    // Stop, whose address the workflow is given below. The capture of this requires the job to
    // stay at one address for as long as the workflow may report.
    Options.Progress = [this](std::uint64_t done, std::uint64_t total) {
        Done.store(done, std::memory_order_relaxed);
        Total.store(total, std::memory_order_relaxed);
        return false;
    };
    // A preview passes an empty list of outputs, so the same workflow has nowhere to write and
    // yields only the plan.
    Repair =
        std::make_unique<Telvarin::TRepairWorkflow>(Inputs, Kind == Preview ? std::vector<std::string>() : Outputs,
                                                    Options, &Stop, [this](std::uint64_t done, std::uint64_t total) {
                                                        Done.store(done, std::memory_order_relaxed);
                                                        Total.store(total, std::memory_order_relaxed);
                                                    });
    try {
        // "As the pictures show": the field order the input's pictures show,
        // decided before the pass, looked up by it.
        const Telvarin::TContentFieldPlan& fieldPlan = Repair->PlanFieldOrder();
        // A failed picture check arrives as text, not as an exception. Throwing it here sends it
        // through the handler below, which reports Stopped instead of Failed when a stop was asked
        // for.
        if (!fieldPlan.Content.Failure.empty())
            throw std::runtime_error("the pictures could not be checked: " + fieldPlan.Content.Failure);
        Plan = Repair->Rewrite();
        if (Kind == Preview) {
            Outcome = Planned;
            return;
        }
        // A stop that came during the rewrite is caught here, before time is spent on proving a
        // copy nobody wants.
        if (Stop.load()) {
            Repair->Discard();
            Outcome = Stopped;
            return;
        }
        Checking.store(true);
        // The copies go to the disk meanwhile, so that the window's commit
        // only renames them.
        if (!Repair->ProveRuns()) {
            Outcome = Stopped;
            return;
        }
        Added = Repair->Runs().Added;
        if (Repair->PicturesToCheck()) {
            const Telvarin::TRepairPicturesProof& pictures = Repair->ProvePictures();
            for (const Telvarin::TContentFinding& finding : pictures.Left)
                Added.push_back(Telvarin::ContentFindingLine(finding));
            // A picture check cut short by a stop may also leave a failure text. That is not a
            // fault of the copy, so it is added only when no stop was asked for.
            if (!pictures.Failure.empty() && !Stop.load())
                Added.push_back("the copy's pictures could not be checked: " + pictures.Failure);
        }
        // Must come before Outcome becomes Checked: an exception from here has to end in the
        // handler below, or FinishRewrite would go on to commit copies that did not reach the
        // disk.
        Repair->WaitForSync(); // a failure to write the copies
        Outcome = Checked;
    }
    catch (const std::exception& e) {
        Message = e.what();
        // The stop is tested first, because an exception thrown while the pass winds down is a
        // result of the stop and should not be shown as an error. The cast to a pointer gives null
        // for other exception types, which then count as Failed.
        Outcome = Stop.load() ? Stopped : dynamic_cast<const Telvarin::repair_refused*>(&e) ? Refused : Failed;
    }
    catch (...) {
        Message = "unexpected failure";
        Outcome = Failed;
    }
    // Reached after a Checked result or a handled exception. The copies are kept only for Checked,
    // since FinishRewrite still has to rename them.
    if (Outcome != Checked && Repair)
        Repair->Discard();
}

namespace {

// Steps of the bar, not bytes: a QProgressBar takes int values, while the counters are 64-bit, so
// ShowProgress scales them to 0..1000.
constexpr int ProgressMaximum = 1000;
constexpr int ProgressIntervalMs = 50;
constexpr int MemoColumns = 100;
constexpr int MemoRows = 18;

constexpr const char* DialogTitle = "Repair Display Flags";
constexpr const char* MessageCaption = "Repair";
constexpr const char* SaveTitle = "Save the repaired stream";
constexpr const char* FolderTitle = "Folder for the repaired files";
constexpr const char* RepairedSuffix = "_repaired";
constexpr const char* NoOperationText = "Choose an operation: the preview shows what it would change.";

QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// Paths go to the engine in the encoding the system uses for file names, which need not be UTF-8.
// Decoded is the way back; FromStd reads UTF-8 and is meant for message text.
std::string Encoded(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString Decoded(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// An entry of that name exists (a dangling link too).
bool Exists(const std::string& path)
{
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0;
}

} // namespace

// The controls must exist before OperationsChanged, which reads the choices and fills the memo and
// the status. Inputs keeps the order of Files, on which the outputs and the final list of copies
// depend.
TRepairDialog::TRepairDialog(TDialogs* dialogs, const QStringList& files, std::uint32_t stream, QWidget* parent)
    : QDialog(parent), Dialogs(dialogs), Files(files), Stream(stream)
{
    setObjectName(QStringLiteral("RepairDialog"));
    setWindowTitle(QString::fromLatin1(DialogTitle));
    for (const QString& file : Files)
        Inputs.push_back(Encoded(file));
    CreateControls();
    ProgressTimer = new QTimer(this);
    ProgressTimer->setInterval(ProgressIntervalMs);
    connect(ProgressTimer, &QTimer::timeout, this, &TRepairDialog::ShowProgress);
    OperationsChanged();
}

// Waiting is required, since destroying a QThread that still runs aborts the program. It blocks
// the GUI thread until the pass notices Stop.
TRepairDialog::~TRepairDialog()
{
    // The copy that was not committed goes with the job.
    if (Worker != nullptr) {
        Job->Stop.store(true);
        Worker->wait();
        delete Worker;
    }
}

void TRepairDialog::CreateControls()
{
    auto* layout = new QVBoxLayout(this);

    auto* operations = new QGroupBox(QStringLiteral("Operations"), this);
    operations->setObjectName(QStringLiteral("RepairOperationsGroupBox"));
    auto* form = new QFormLayout(operations);
    FieldOrderChoice = new QComboBox(operations);
    FieldOrderChoice->setObjectName(QStringLiteral("RepairFieldOrderComboBox"));
    // Each entry carries its enum value as item data, and Operations reads that instead of the
    // index. So entries can be reordered or left out, as the last one is when no content check is
    // available.
    FieldOrderChoice->addItem(QStringLiteral("Keep"), static_cast<int>(Telvarin::TFieldOrderChange::Keep));
    FieldOrderChoice->addItem(QStringLiteral("Top field first"),
                              static_cast<int>(Telvarin::TFieldOrderChange::TopFirst));
    FieldOrderChoice->addItem(QStringLiteral("Bottom field first"),
                              static_cast<int>(Telvarin::TFieldOrderChange::BottomFirst));
    if (Telvarin::ContentCheckAvailable())
        FieldOrderChoice->addItem(QStringLiteral("As the pictures show"),
                                  static_cast<int>(Telvarin::TFieldOrderChange::Auto));
    FieldOrderChoice->setToolTip(QStringLiteral("top_field_first of every frame picture of the interlaced sequences; "
                                                "as the pictures show: each segment's as its decoded pictures show "
                                                "the field order"));
    form->addRow(QStringLiteral("Field order:"), FieldOrderChoice);
    PulldownChoice = new QComboBox(operations);
    PulldownChoice->setObjectName(QStringLiteral("RepairPulldownComboBox"));
    PulldownChoice->addItem(QStringLiteral("Keep"), static_cast<int>(Telvarin::TPulldownChange::Keep));
    PulldownChoice->addItem(QStringLiteral("Add 3:2 pulldown (23.976/24 fps to 29.97/30 fps)"),
                            static_cast<int>(Telvarin::TPulldownChange::Add));
    PulldownChoice->addItem(QStringLiteral("Remove 3:2 pulldown (to 23.976/24 fps progressive)"),
                            static_cast<int>(Telvarin::TPulldownChange::Remove));
    PulldownChoice->setToolTip(QStringLiteral("Changes every display time: elementary streams only"));
    form->addRow(QStringLiteral("Pulldown:"), PulldownChoice);
    SplicesChoice =
        new QCheckBox(QStringLiteral("Repair splices: flip progressive frames after a field-order break"), operations);
    SplicesChoice->setObjectName(QStringLiteral("RepairSplicesCheckBox"));
    form->addRow(SplicesChoice);
    layout->addWidget(operations);

    auto* preview = new QGroupBox(QStringLiteral("Preview"), this);
    preview->setObjectName(QStringLiteral("RepairPreviewGroupBox"));
    auto* previewLayout = new QVBoxLayout(preview);
    Memo = new QPlainTextEdit(preview);
    Memo->setObjectName(QStringLiteral("RepairMemo"));
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setFont(FixedWidthFont(PageFontPixels));
    const QFontMetrics metrics(Memo->font());
    // Room for 100 columns and 18 lines, measured in the memo's own font. If a digit is 7 pixels
    // wide, the minimum width is 700 pixels.
    Memo->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('0')) * MemoColumns, metrics.lineSpacing() * MemoRows);
    previewLayout->addWidget(Memo);
    layout->addWidget(preview, 1);

    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("RepairProgressBar"));
    Progress->setRange(0, ProgressMaximum);
    Progress->setValue(0);
    layout->addWidget(Progress);
    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("RepairStatusLabel"));
    Status->setWordWrap(true);
    layout->addWidget(Status);

    auto* buttons = new QHBoxLayout;
    RepairButton = new QPushButton(QStringLiteral("Repair..."), this);
    RepairButton->setObjectName(QStringLiteral("RepairStartBitBtn"));
    RepairButton->setDefault(true);
    CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    CancelButton->setObjectName(QStringLiteral("RepairCancelBitBtn"));
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setObjectName(QStringLiteral("RepairCloseBitBtn"));
    // Push buttons in a QDialog are auto-default. Switching it off here keeps Close from taking
    // over from Repair as the button that Enter presses.
    CloseButton->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(RepairButton);
    buttons->addWidget(CancelButton);
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);

    // Connected only after everything is built. Adding the first entry to a combo box moves its
    // index from -1 to 0, and with the signal connected that would call OperationsChanged while
    // later controls are still null.
    connect(FieldOrderChoice, &QComboBox::currentIndexChanged, this, &TRepairDialog::OperationsChanged);
    connect(PulldownChoice, &QComboBox::currentIndexChanged, this, &TRepairDialog::OperationsChanged);
    connect(SplicesChoice, &QCheckBox::toggled, this, &TRepairDialog::OperationsChanged);
    connect(RepairButton, &QPushButton::clicked, this, &TRepairDialog::RepairClick);
    connect(CancelButton, &QPushButton::clicked, this, &TRepairDialog::CancelClick);
    connect(CloseButton, &QPushButton::clicked, this, &TRepairDialog::reject);
}

Telvarin::TRepairOperations TRepairDialog::Operations() const
{
    Telvarin::TRepairOperations operations;
    operations.FieldOrder = static_cast<Telvarin::TFieldOrderChange>(FieldOrderChoice->currentData().toInt());
    operations.Pulldown = static_cast<Telvarin::TPulldownChange>(PulldownChoice->currentData().toInt());
    operations.RepairSplices = SplicesChoice->isChecked();
    return operations;
}

// Stays true after the thread has ended, until PassEnded has dealt with it. StartPass sets Worker
// and Job together and PassEnded clears both, so Job may be dereferenced whenever this is true.
bool TRepairDialog::IsBusy() const
{
    return Worker != nullptr;
}

void TRepairDialog::SetMemo(const std::vector<std::string>& lines)
{
    QStringList text;
    for (const std::string& line : lines)
        text.append(FromStd(line));
    Memo->setPlainText(text.join(QLatin1Char('\n')));
}

void TRepairDialog::SetStatus(const QString& text)
{
    Status->setText(text);
}

// Derives the state of all controls from the flags, so it has to be called after each change of
// Worker, Stop, PreviewReady or Written. The choices stay usable during a preview, which a change
// simply restarts, but are locked during a rewrite and for good once the copies are written.
void TRepairDialog::UpdateControls()
{
    const bool busy = IsBusy();
    const bool rewriting = busy && Job->Kind == TRepairJob::Rewrite;
    for (QWidget* choice : {static_cast<QWidget*>(FieldOrderChoice), static_cast<QWidget*>(PulldownChoice),
                            static_cast<QWidget*>(SplicesChoice)})
        choice->setEnabled(!rewriting && !Written);
    RepairButton->setEnabled(!busy && PreviewReady && !Written);
    // Cancel goes grey as soon as a stop is asked for, although the pass may take a while to end.
    // Testing busy first keeps Job from being read when it is null.
    CancelButton->setEnabled(busy && !Job->Stop.load());
}

// ---- Preview ----

void TRepairDialog::OperationsChanged()
{
    // Cleared before anything else, so that Repair cannot be started on the strength of a preview
    // of earlier choices.
    PreviewReady = false;
    if (IsBusy()) {
        // The pass that runs describes other operations: it stops, and the
        // preview follows when it has.
        PreviewWanted = true;
        Job->Stop.store(true);
        UpdateControls();
        return;
    }
    StartPreview();
}

// Must be called with no pass running. Two cases are answered without a thread: no operation
// chosen, and operations that exclude each other; PreviewReady stays false in both, which keeps
// Repair disabled.
void TRepairDialog::StartPreview()
{
    PreviewWanted = false;
    PreviewReady = false;
    const Telvarin::TRepairOperations operations = Operations();
    if (!operations.Any()) {
        Memo->setPlainText(QString::fromLatin1(NoOperationText));
        SetStatus({});
        Progress->setValue(0);
        UpdateControls();
        return;
    }
    // Operations that contradict each other need no pass to be refused.
    const std::string conflict = Telvarin::RepairOperationsConflict(operations);
    if (!conflict.empty()) {
        SetMemo({conflict});
        SetStatus(QStringLiteral("These operations cannot be combined."));
        Progress->setValue(0);
        UpdateControls();
        return;
    }
    auto job = std::make_shared<TRepairJob>();
    job->Kind = TRepairJob::Preview;
    job->Inputs = Inputs;
    job->Options.Operations = operations;
    job->Options.Stream = Stream;
    Memo->clear();
    SetStatus(QStringLiteral("Working out what would change..."));
    StartPass(std::move(job));
}

void TRepairDialog::ShowPreview(const TRepairJob& job)
{
    switch (job.Outcome) {
    case TRepairJob::Planned:
        SetMemo(Telvarin::RepairPlanLines(job.Plan, Inputs, true));
        // A plan without changes is still shown, but it leaves Repair disabled, as the copy would
        // have nothing repaired.
        PreviewReady = job.Plan.TotalChanged() != 0;
        SetStatus(PreviewReady ? QStringLiteral("Repair writes a copy with these changes and checks it.")
                               : QStringLiteral("Nothing to repair with these operations."));
        break;
    case TRepairJob::Refused:
        SetMemo({job.Message});
        SetStatus(QStringLiteral("Refused: these operations cannot be done safely on these files."));
        break;
    case TRepairJob::Stopped:
        Memo->clear();
        SetStatus(QStringLiteral("Preview stopped."));
        break;
    // A preview never ends as Checked; the case is here to cover the enum and shares the text for
    // a failure.
    case TRepairJob::Checked:
    case TRepairJob::Failed:
        SetMemo({job.Message});
        SetStatus(QStringLiteral("The files cannot be read for a repair."));
        break;
    }
}

// ---- The pass on the worker thread ----

void TRepairDialog::StartPass(std::shared_ptr<TRepairJob> job)
{
    Job = std::move(job);
    Progress->setRange(0, ProgressMaximum);
    Progress->setValue(0);
    // The thread's function holds its own reference, so the job lives as long as Run does,
    // whatever happens to the member Job.
    std::shared_ptr<TRepairJob> running = Job;
    Worker = QThread::create([running]() { running->Run(); });
    // PassEnded deletes the thread object, so it must not run inside that object's own signal. The
    // queued connection delivers it later, from the GUI thread's event loop.
    connect(Worker, &QThread::finished, this, &TRepairDialog::PassEnded, Qt::QueuedConnection);
    Worker->start();
    ProgressTimer->start();
    UpdateControls();
}

void TRepairDialog::ShowProgress()
{
    if (!IsBusy())
        return;
    if (Job->Checking.load()) {
        Progress->setRange(0, 0); // the check gives no fraction: a busy bar
        if (!Job->Stop.load())
            SetStatus(QStringLiteral("Checking the copy with the analysis..."));
        return;
    }
    const std::uint64_t total = Job->Total.load(std::memory_order_relaxed);
    const std::uint64_t done = Job->Done.load(std::memory_order_relaxed);
    // Taking the smaller value keeps the bar within its range when the counters do not match: 300
    // of 1200 gives 250, while 1300 of 1200 gives 1000 and not 1083. A total of 0 means nothing
    // was reported yet, and skipping it avoids a division by zero.
    if (total != 0)
        Progress->setValue(static_cast<int>(std::min(done, total) * ProgressMaximum / total));
}

void TRepairDialog::PassEnded()
{
    if (Worker == nullptr)
        return;
    // The finished signal is emitted just before the thread really ends. Waiting makes the
    // deletion legal and makes the job's plain fields, written by the worker, readable here
    // without a lock.
    Worker->wait();
    delete Worker;
    Worker = nullptr;
    ProgressTimer->stop();
    Progress->setRange(0, ProgressMaximum);
    // Moving the job out leaves Job null, so the dialog counts as idle from here on. This is now
    // the last reference: when the function returns the job is destroyed, and copies not committed
    // by then go with it.
    const std::shared_ptr<TRepairJob> job = std::move(Job);
    if (job->Kind == TRepairJob::Rewrite)
        FinishRewrite(*job);
    else if (!PreviewWanted && !CloseWanted)
        ShowPreview(*job);
    // Read after FinishRewrite, which may have turned Checked into Stopped. Failures also fill the
    // bar, since their pass did end; only a stop sets it back to 0.
    Progress->setValue(job->Outcome == TRepairJob::Stopped ? 0 : ProgressMaximum);
    if (CloseWanted) {
        QDialog::reject();
        return;
    }
    // After a successful rewrite no new preview starts, so the before and after text stays in the
    // memo.
    if (PreviewWanted && !Written)
        StartPreview();
    else
        UpdateControls();
}

void TRepairDialog::CancelClick()
{
    if (!IsBusy())
        return;
    Job->Stop.store(true);
    // Withdraws a preview queued by OperationsChanged, which would otherwise start as soon as the
    // cancelled pass had ended.
    PreviewWanted = false;
    SetStatus(QStringLiteral("Stopping..."));
    UpdateControls();
}

// CloseWanted makes PassEnded call QDialog::reject itself, so a close during a pass returns at
// once and the window disappears later.
void TRepairDialog::reject()
{
    if (IsBusy()) {
        CloseWanted = true;
        CancelClick();
        return;
    }
    QDialog::reject();
}

// ---- The rewrite ----

std::vector<std::string> TRepairDialog::ChooseOutputs(bool& force)
{
    force = false;
    const QString caption = QString::fromLatin1(MessageCaption);
    const QFileInfo first(Files.front());
    std::vector<std::string> outputs;
    QString folder;
    if (Files.size() == 1) {
        // Beside the file, named after it.
        const QString suffix = first.suffix();
        // The base name runs up to the last dot, so "a.b.mpg" becomes "a.b_repaired.mpg". A file
        // without a suffix gets "_repaired" alone, with no dot after it.
        QString initialName = first.completeBaseName() + QString::fromLatin1(RepairedSuffix);
        if (!suffix.isEmpty())
            initialName += QLatin1Char('.') + suffix;
        const QString initial = first.dir().filePath(initialName);
        QStringList filters;
        if (!suffix.isEmpty())
            filters.append(QStringLiteral("%1 files (*.%2)").arg(suffix.toUpper(), suffix));
        filters.append(QStringLiteral("All files (*)"));
        const QString name = Dialogs->GetSaveFileName(this, QString::fromLatin1(SaveTitle), initial, filters);
        if (name.isEmpty())
            return {};
        outputs.push_back(Encoded(QFileInfo(name).absoluteFilePath()));
    }
    else {
        // A VOB set and the like: each copy keeps its file's name.
        folder = Dialogs->GetExistingFolder(this, QString::fromLatin1(FolderTitle), first.absolutePath());
        if (folder.isEmpty())
            return {};
        for (const QString& file : Files)
            outputs.push_back(Encoded(QDir(folder).absoluteFilePath(QFileInfo(file).fileName())));
    }
    try {
        // Inputs, folders and names given twice are refused whatever the
        // answer to replacing would be.
        Telvarin::CheckRepairOutputs(Inputs, outputs, true);
    }
    catch (const std::exception& e) {
        Dialogs->Warning(this, caption, FromStd(e.what()) + QStringLiteral("\n\nNothing was written."));
        return {};
    }
    QStringList existing;
    for (const std::string& output : outputs) {
        if (Exists(output))
            existing.append(Decoded(output));
    }
    if (existing.isEmpty())
        return outputs;
    // The save dialog has asked before it returns a file that exists; a
    // folder's files are asked about here.
    if (Files.size() > 1 && !Dialogs->Question(this, caption,
                                               QStringLiteral("%1 already holds %2 of the files:\n%3\n\nReplace them?")
                                                   .arg(folder)
                                                   .arg(existing.size())
                                                   .arg(existing.join(QLatin1Char('\n')))))
        return {};
    // Set only when an output exists and replacing it was agreed to. If none exists, force stays
    // false and the job goes out without leave to replace a file that appears in the meantime.
    force = true;
    return outputs;
}

void TRepairDialog::RepairClick()
{
    // The slot is public and can be called without the button, so the conditions UpdateControls
    // applies to the button are tested again.
    if (IsBusy() || !PreviewReady || Written)
        return;
    bool force = false;
    std::vector<std::string> outputs = ChooseOutputs(force);
    if (outputs.empty())
        return;
    auto job = std::make_shared<TRepairJob>();
    job->Kind = TRepairJob::Rewrite;
    job->Inputs = Inputs;
    job->Outputs = std::move(outputs);
    job->Options.Operations = Operations();
    job->Options.Stream = Stream;
    job->Options.Force = force;
    SetStatus(QStringLiteral("Writing the copy..."));
    StartPass(std::move(job));
}

void TRepairDialog::FinishRewrite(TRepairJob& job)
{
    const QString caption = QString::fromLatin1(MessageCaption);
    // A Cancel that came while the copy was checked still stops it here.
    if (job.Stop.load() && job.Outcome == TRepairJob::Checked) {
        job.Repair->Discard();
        job.Outcome = TRepairJob::Stopped;
    }
    switch (job.Outcome) {
    case TRepairJob::Stopped:
        SetStatus(QStringLiteral("Stopped: nothing was written."));
        return;
    case TRepairJob::Refused:
    case TRepairJob::Failed:
    // A rewrite never ends as Planned; it is listed with the failures so that it could not pass on
    // to the commit.
    case TRepairJob::Planned:
        SetStatus(QStringLiteral("Failed: nothing was written."));
        Dialogs->Error(this, caption, FromStd(job.Message) + QStringLiteral("\n\nNothing was written."));
        return;
    case TRepairJob::Checked:
        break;
    }
    std::vector<std::string> lines = Telvarin::RepairPlanLines(job.Plan, Inputs, false);
    lines.emplace_back();
    for (std::string& line : Telvarin::BeforeAfterLines(job.Repair->Runs().Before, job.Repair->Runs().After))
        lines.push_back(std::move(line));
    lines.emplace_back();
    // One new fault is enough to give up the whole set of copies. The memo still shows the plan
    // and the before and after, followed by the faults.
    if (!job.Added.empty()) {
        job.Repair->Discard();
        lines.emplace_back("The copy has faults the files had not; it was removed and nothing was written:");
        QStringList faults;
        for (const std::string& fault : job.Added) {
            lines.push_back("  " + fault);
            faults.append(FromStd(fault));
        }
        SetMemo(lines);
        SetStatus(QStringLiteral("The check failed: nothing was written."));
        Dialogs->Error(this, caption,
                       QStringLiteral("The copy has faults the files had not; it was removed and nothing was "
                                      "written:\n") +
                           faults.join(QLatin1Char('\n')));
        return;
    }
    try {
        // The first point at which the outputs get their final names. False means the commit was
        // stopped, which is reported without an error box.
        if (!job.Repair->Commit()) {
            SetStatus(QStringLiteral("Stopped: nothing was written."));
            return;
        }
    }
    catch (const Telvarin::repair_commit_error& e) {
        // The message says which outputs, if any, were written.
        job.Repair->Discard();
        lines.emplace_back(e.what());
        SetMemo(lines);
        // With several outputs a commit can fail halfway. An empty Written() means none got its
        // final name; otherwise the status must not claim that nothing was written.
        SetStatus(e.Written().empty() ? QStringLiteral("Failed: nothing was written.")
                                      : QStringLiteral("Failed: only some of the outputs were written."));
        Dialogs->Error(this, caption, FromStd(e.what()));
        return;
    }
    catch (const std::exception& e) {
        job.Repair->Discard();
        SetMemo(lines);
        SetStatus(QStringLiteral("Failed: nothing was written."));
        Dialogs->Error(this, caption, FromStd(e.what()) + QStringLiteral("\n\nNothing was written."));
        return;
    }
    QStringList outputs;
    for (const std::string& output : job.Outputs) {
        lines.push_back("Written: " + output);
        outputs.append(Decoded(output));
    }
    SetMemo(lines);
    // Never reset, so one dialog writes at most once. It is set, and the controls updated, before
    // the question below, whose answer changes only what the main list shows and not the written
    // files.
    Written = true;
    if (auto* group = findChild<QGroupBox*>(QStringLiteral("RepairPreviewGroupBox")))
        group->setTitle(QStringLiteral("Before and after"));
    SetStatus(QStringLiteral("Written and checked."));
    UpdateControls();
    const QString question =
        outputs.size() == 1
            ? QStringLiteral("List the repaired file in place of the original?\n\n%1").arg(outputs.front())
            : QStringLiteral("List the %1 repaired files in place of the originals?").arg(outputs.size());
    if (Dialogs->Question(this, caption, question))
        emit ListRepaired(outputs);
}
