// "Repair..." in the window: when it may open, the preview (the dry run's
// text), refusals, a written and checked copy with the offer to list it, a
// copy that fails its check, Cancel, and outputs that must not be written.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "Mux.h"
#include "RepairDialog.h"
#include "WindowDriver.h"
#include "analysis/AnalysisRun.h"
#include "analysis/TelvarinReader.h"
#include "content/ContentCheck.h"
#include "repair/FlagRewriter.h"
#include "repair/RepairProof.h"
#include "repair/RepairWorkflow.h"
#include "text/RepairText.h"

using namespace Telvarin::Builder;

namespace {

constexpr int PassTimeoutMs = 60000;

// top_field_first of every picture the engine reads, in stream order.
class TTopFieldFirst : public Telvarin::TRecordObserver {
public:
    std::vector<bool> Flags;
    void PictureClosed(const Telvarin::TSequenceHeader&, std::size_t, const Telvarin::TPictureHeader& p) override
    {
        Flags.push_back(p.top_field_first);
    }
    void SequenceClosed(const Telvarin::TSequenceHeader&) override {}
};

std::vector<bool> TopFieldFirstFlags(const std::vector<std::string>& files)
{
    TTopFieldFirst flags;
    Telvarin::TRunOptions options;
    options.Observer = &flags;
    Telvarin::TAnalysisRun run(files, options);
    run.RunToEnd();
    return run.Completed() ? flags.Flags : std::vector<bool>{};
}

QByteArray ReadAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry of the folder, hidden ones (temporary copies) included.
QStringList Entries(const TempDir& dir)
{
    return QDir(QString::fromStdString(dir.Path().string()))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString Joined(const std::vector<std::string>& lines)
{
    QStringList text;
    for (const std::string& line : lines)
        text.append(QString::fromStdString(line));
    return text.join(QLatin1Char('\n'));
}

// Sets repeat_first_field of the first picture_coding_extension in the
// file, as a faulty rewrite or a bad disk could: on an interlaced frame
// (progressive_frame 0) that is a fault of the picture.
void SetFirstRepeatFirstField(const std::string& path)
{
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    for (std::size_t i = 0; i + 8 < bytes.size(); ++i) {
        // 00 00 01 B5, extension_start_code_identifier 8 in the top nibble;
        // repeat_first_field is bit 30 of the extension after its start code.
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 &&
            static_cast<std::uint8_t>(bytes[i + 3]) == 0xB5 && (static_cast<std::uint8_t>(bytes[i + 4]) >> 4) == 8) {
            file.clear();
            file.seekp(static_cast<std::streamoff>(i + 7));
            file.put(static_cast<char>(bytes[i + 7] | 0x02));
            return;
        }
    }
}

// The engine's seam for tests, set for one test.
class TCopySeam {
public:
    explicit TCopySeam(std::function<void(const std::string&)> seam)
    {
        Telvarin::SetRepairCopyWrittenSeam(std::move(seam));
    }
    ~TCopySeam() { Telvarin::SetRepairCopyWrittenSeam({}); }
    TCopySeam(const TCopySeam&) = delete;
    TCopySeam& operator=(const TCopySeam&) = delete;
};

// The workflow's seam for tests, set for one test.
class TProofSeam {
public:
    explicit TProofSeam(std::function<void(int, std::uint64_t)> seam) { Telvarin::SetRepairProofSeam(std::move(seam)); }
    ~TProofSeam() { Telvarin::SetRepairProofSeam({}); }
    TProofSeam(const TProofSeam&) = delete;
    TProofSeam& operator=(const TProofSeam&) = delete;
};

Telvarin::TRepairOptions FieldOrder(Telvarin::TFieldOrderChange change, std::uint32_t stream = Telvarin::AnyVideoStream)
{
    Telvarin::TRepairOptions options;
    options.Operations.FieldOrder = change;
    options.Stream = stream;
    return options;
}

} // namespace

class TestRepair : public QObject {
    Q_OBJECT
private slots:
    void init() { Window = std::make_unique<TWindowDriver>(); }
    void cleanup() { Window.reset(); }

    void entryOnlyOnceARunHasEndedOnTheListedFiles();
    void previewIsTheDryRunsText();
    void previewReadsTheChosenStream();
    void refusalIsShownAndRepairDisabled();
    void repairWritesACheckedCopyAndOffersToListIt_data();
    void repairWritesACheckedCopyAndOffersToListIt();
    void aCopyThatFailsItsCheckIsRemoved();
    void cancelLeavesNothingBehind();
    void cancelStopsTheProofInProgress();
    void anOutputThatIsAnInputIsRefused();
    void severalFilesGoToAFolderUnderTheirNames();
    void fieldOrderAsThePicturesShowIt();

private:
    // Lists the files, runs them to the end and opens Repair.
    TRepairDialog* RunAndOpen(const std::vector<std::string>& files);
    // The same with bottom field first chosen and its preview settled.
    TRepairDialog* OpenForBottomFieldFirst(const std::vector<std::string>& files);
    // Whether the window asked to list a copy in place of its input.
    bool OfferedToList() const;
    // Waits until the dialog's pass has ended.
    static bool Settled(TRepairDialog* dialog);
    template <typename T> static T* Part(TRepairDialog* dialog, const char* name)
    {
        return dialog->findChild<T*>(QString::fromLatin1(name));
    }
    static QString Memo(TRepairDialog* dialog) { return Part<QPlainTextEdit>(dialog, "RepairMemo")->toPlainText(); }
    static void ChooseFieldOrder(TRepairDialog* dialog, int index)
    {
        Part<QComboBox>(dialog, "RepairFieldOrderComboBox")->setCurrentIndex(index);
    }

    std::unique_ptr<TWindowDriver> Window;
};

TRepairDialog* TestRepair::RunAndOpen(const std::vector<std::string>& files)
{
    Window->Add(files);
    Window->Start();
    if (!Window->Form.CanRepair())
        return nullptr;
    Window->Click("ControlRepairBitBtn");
    return Window->Form.GetRepairDialog();
}

bool TestRepair::Settled(TRepairDialog* dialog)
{
    return QTest::qWaitFor([dialog] { return !dialog->IsBusy(); }, PassTimeoutMs);
}

void TestRepair::entryOnlyOnceARunHasEndedOnTheListedFiles()
{
    TempDir dir;
    const std::string a = dir.Write("a.m2v", Sequences(3).Data());
    const std::string b = dir.Write("b.m2v", Sequences(2).Data());
    QPushButton* repair = Window->Button("ControlRepairBitBtn");
    QVERIFY(repair);
    QCOMPARE(repair->text(), QStringLiteral("Repair..."));
    QVERIFY(!repair->isEnabled());
    Window->Add(std::vector<std::string>{a});
    QVERIFY(!repair->isEnabled());

    bool enabledWhileRunning = false;
    Window->Start([&] {
        enabledWhileRunning = enabledWhileRunning || repair->isEnabled();
        return false;
    });
    QVERIFY(!enabledWhileRunning);
    QVERIFY(repair->isEnabled());

    // Another file listed: the run no longer describes the list.
    Window->Add(std::vector<std::string>{b});
    QVERIFY(!repair->isEnabled());
    Window->SelectRow(1);
    Window->Click("FileRemoveBitBtn");
    QVERIFY(repair->isEnabled());

    // While the dialog is open, neither the list nor a run may change the
    // files it reads.
    Window->Click("ControlRepairBitBtn");
    TRepairDialog* dialog = Window->Form.GetRepairDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible() && dialog->isModal());
    QVERIFY(!repair->isEnabled());
    QVERIFY(!Window->List()->isEnabled());
    QVERIFY(!Window->Button("FileAddBitBtn")->isEnabled());
    QVERIFY(!Window->Button("ControlStartBitBtn")->isEnabled());
    QTest::mouseClick(Part<QPushButton>(dialog, "RepairCloseBitBtn"), Qt::LeftButton);
    QTRY_VERIFY(Window->Form.GetRepairDialog() == nullptr);
    QVERIFY(repair->isEnabled());
    QVERIFY(Window->List()->isEnabled());
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());

    // A run that is paused and reset has not ended.
    Window->Start([&] {
        Window->Click("ControlPauseBitBtn");
        return true;
    });
    if (Window->Form.GetRunState() == stPaused) {
        QVERIFY(!repair->isEnabled());
        Window->Click("ControlPauseBitBtn"); // Reset
        QVERIFY(!repair->isEnabled());
    }
    Window->Click("FileClearBitBtn");
    QVERIFY(!repair->isEnabled());
    QCOMPARE(Window->Dialogs.Unexpected, 0);

    // MPEG-1 video (a sequence header without its extension): the run ends,
    // but there is no MPEG-2 picture to repair.
    StreamBuilder mpeg1;
    mpeg1.SequenceHeader().Gop();
    mpeg1.PictureHeader().Slice().SequenceEnd();
    Window->Add(std::vector<std::string>{dir.Write("mpeg1.m1v", mpeg1.Data())});
    Window->Start();
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QVERIFY(!repair->isEnabled());
}

TRepairDialog* TestRepair::OpenForBottomFieldFirst(const std::vector<std::string>& files)
{
    TRepairDialog* dialog = RunAndOpen(files);
    if (dialog == nullptr)
        return nullptr;
    ChooseFieldOrder(dialog, 2);
    return Settled(dialog) ? dialog : nullptr;
}

bool TestRepair::OfferedToList() const
{
    const std::vector<TFakeDialogs::TCall> questions = Window->Dialogs.CallsOf(QStringLiteral("Question"));
    return std::any_of(questions.begin(), questions.end(), [](const TFakeDialogs::TCall& question) {
        return question.Caption == QStringLiteral("Repair");
    });
}

void TestRepair::previewIsTheDryRunsText()
{
    TempDir dir;
    const std::vector<std::string> inputs = {dir.Write("a.m2v", Sequences(3).Data())};
    TRepairDialog* dialog = RunAndOpen(inputs);
    QVERIFY(dialog);
    QPushButton* repair = Part<QPushButton>(dialog, "RepairStartBitBtn");
    QVERIFY(!repair->isEnabled()); // no operation chosen yet
    QVERIFY(!Memo(dialog).isEmpty());

    ChooseFieldOrder(dialog, 2); // bottom field first
    QVERIFY(Settled(dialog));
    const Telvarin::TRepairPlan plan =
        Telvarin::PlanRepair(inputs, FieldOrder(Telvarin::TFieldOrderChange::BottomFirst));
    QCOMPARE(Memo(dialog), Joined(Telvarin::RepairPlanLines(plan, inputs, true)));
    QVERIFY(repair->isEnabled());

    // The builder's pictures are top field first already: nothing to do.
    ChooseFieldOrder(dialog, 1);
    QVERIFY(Settled(dialog));
    QCOMPARE(Memo(dialog),
             Joined(Telvarin::RepairPlanLines(
                 Telvarin::PlanRepair(inputs, FieldOrder(Telvarin::TFieldOrderChange::TopFirst)), inputs, true)));
    QVERIFY(!repair->isEnabled());
    QCOMPARE(Window->Dialogs.Unexpected, 0);
}

void TestRepair::previewReadsTheChosenStream()
{
    TempDir dir;
    TransportStreamOptions options;
    options.OtherVideo = Sequences(7).Data();
    const std::vector<std::string> inputs = {
        dir.Write("two.ts", MuxTransportStream(Sequences(3).Data(), options).Bytes)};
    Window->Add(inputs);
    Window->Control<QComboBox>("ControlStreamComboBox")->setCurrentIndex(1);
    Window->Start();
    Window->Click("ControlRepairBitBtn");
    TRepairDialog* dialog = Window->Form.GetRepairDialog();
    QVERIFY(dialog);
    ChooseFieldOrder(dialog, 2);
    QVERIFY(Settled(dialog));
    const QString second = Joined(Telvarin::RepairPlanLines(
        Telvarin::PlanRepair(inputs, FieldOrder(Telvarin::TFieldOrderChange::BottomFirst, 0x200)), inputs, true));
    QCOMPARE(Memo(dialog), second);
    QVERIFY(second.contains(QStringLiteral(" in 14 pictures")));
}

void TestRepair::refusalIsShownAndRepairDisabled()
{
    TempDir dir;
    const std::vector<std::string> inputs = {dir.Write("a.m2v", Sequences(2).Data())};
    TRepairDialog* dialog = RunAndOpen(inputs);
    QVERIFY(dialog);
    // 29.97 fps interlaced video cannot be given 3:2 pulldown.
    Part<QComboBox>(dialog, "RepairPulldownComboBox")->setCurrentIndex(1);
    QVERIFY(Settled(dialog));
    Telvarin::TRepairOptions add;
    add.Operations.Pulldown = Telvarin::TPulldownChange::Add;
    QString refusal;
    try {
        Telvarin::PlanRepair(inputs, add);
    }
    catch (const Telvarin::repair_refused& e) {
        refusal = QString::fromStdString(e.what());
    }
    QVERIFY(refusal.contains(QStringLiteral("frame_rate_code 4")));
    QCOMPARE(Memo(dialog), refusal);
    QVERIFY(Part<QLabel>(dialog, "RepairStatusLabel")->text().startsWith(QStringLiteral("Refused")));
    QVERIFY(!Part<QPushButton>(dialog, "RepairStartBitBtn")->isEnabled());
    // A click that gets through anyway asks for nothing.
    dialog->RepairClick();
    QVERIFY(Window->Dialogs.CallsOf(QStringLiteral("Save")).empty());

    // Pulldown and a field order contradict each other: the engine's reason,
    // and no Repair.
    ChooseFieldOrder(dialog, 2);
    QVERIFY(Settled(dialog));
    add.Operations.FieldOrder = Telvarin::TFieldOrderChange::BottomFirst;
    QCOMPARE(Memo(dialog), QString::fromStdString(Telvarin::RepairOperationsConflict(add.Operations)));
    QVERIFY(!Memo(dialog).isEmpty());
    QVERIFY(!Part<QPushButton>(dialog, "RepairStartBitBtn")->isEnabled());

    Part<QComboBox>(dialog, "RepairPulldownComboBox")->setCurrentIndex(0);
    QVERIFY(Settled(dialog));
    QVERIFY(Part<QPushButton>(dialog, "RepairStartBitBtn")->isEnabled());
}

void TestRepair::repairWritesACheckedCopyAndOffersToListIt_data()
{
    QTest::addColumn<bool>("listIt");
    QTest::newRow("listed") << true;
    QTest::newRow("declined") << false;
}

void TestRepair::repairWritesACheckedCopyAndOffersToListIt()
{
    QFETCH(bool, listIt);
    TempDir dir;
    const std::vector<std::string> inputs = {dir.Write("a.m2v", Sequences(3).Data())};
    const QByteArray original = ReadAll(inputs[0]);
    TRepairDialog* dialog = OpenForBottomFieldFirst(inputs);
    QVERIFY(dialog);

    const std::string output = (dir.Path() / "fixed.m2v").string();
    Window->Dialogs.SaveAnswers.push_back(QString::fromStdString(output));
    Window->Dialogs.QuestionAnswers.push_back(listIt);
    QTest::mouseClick(Part<QPushButton>(dialog, "RepairStartBitBtn"), Qt::LeftButton);
    QVERIFY(Settled(dialog));
    QVERIFY(dialog->IsWritten());
    QCOMPARE(Window->Dialogs.LastInitialPath, QString::fromStdString((dir.Path() / "a_repaired.m2v").string()));

    // Only top_field_first differs, as the engine reads the copy.
    QCOMPARE(TopFieldFirstFlags({output}), std::vector<bool>(6, false));
    QCOMPARE(TopFieldFirstFlags(inputs), std::vector<bool>(6, true));
    QCOMPARE(ReadAll(inputs[0]), original);
    QCOMPARE(Entries(dir), (QStringList{"a.m2v", "fixed.m2v"}));

    // The before/after as telvarin-fix prints it.
    std::vector<std::string> lines = Telvarin::RepairPlanLines(
        Telvarin::PlanRepair(inputs, FieldOrder(Telvarin::TFieldOrderChange::BottomFirst)), inputs, false);
    lines.emplace_back();
    for (const std::string& line :
         Telvarin::BeforeAfterLines(Telvarin::AnalyseForProof(inputs), Telvarin::AnalyseForProof({output})))
        lines.push_back(line);
    lines.emplace_back();
    lines.push_back("Written: " + output);
    QCOMPARE(Memo(dialog), Joined(lines));
    QVERIFY(!Part<QPushButton>(dialog, "RepairStartBitBtn")->isEnabled());

    const std::vector<TFakeDialogs::TCall> questions = Window->Dialogs.CallsOf(QStringLiteral("Question"));
    QVERIFY(!questions.empty());
    QVERIFY(questions.back().Text.contains(QStringLiteral("in place of the original")));
    if (listIt) {
        QCOMPARE(Window->Form.FileNames(), QStringList{QString::fromStdString(output)});
        // The old run's results are gone with the file they described.
        QVERIFY(!Window->TabVisible("SummaryTab"));
        QCOMPARE(Window->Status(), QString());
        QVERIFY(!Window->Form.CanSaveReport());
    }
    else {
        QCOMPARE(Window->Form.FileNames(), QStringList{QString::fromStdString(inputs[0])});
        QVERIFY(Window->Form.CanSaveReport());
    }
    QTest::mouseClick(Part<QPushButton>(dialog, "RepairCloseBitBtn"), Qt::LeftButton);
    QTRY_VERIFY(Window->Form.GetRepairDialog() == nullptr);
    QCOMPARE(Window->Button("ControlRepairBitBtn")->isEnabled(), !listIt);
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());
    QCOMPARE(Window->Dialogs.Unexpected, 0);
    QVERIFY(Window->Dialogs.CallsOf(QStringLiteral("Error")).empty());
}

void TestRepair::aCopyThatFailsItsCheckIsRemoved()
{
    TempDir dir;
    const std::vector<std::string> inputs = {dir.Write("a.m2v", Sequences(3).Data())};
    const QByteArray original = ReadAll(inputs[0]);
    TRepairDialog* dialog = OpenForBottomFieldFirst(inputs);
    QVERIFY(dialog);

    // The copy is damaged once written, before the check reads it.
    std::vector<std::string> damaged;
    const TCopySeam seam([&damaged](const std::string& temporary) {
        SetFirstRepeatFirstField(temporary);
        damaged.push_back(temporary);
    });
    const std::string output = (dir.Path() / "fixed.m2v").string();
    Window->Dialogs.SaveAnswers.push_back(QString::fromStdString(output));
    QTest::mouseClick(Part<QPushButton>(dialog, "RepairStartBitBtn"), Qt::LeftButton);
    QVERIFY(Settled(dialog));
    QCOMPARE(damaged.size(), std::size_t(1));
    QVERIFY(!dialog->IsWritten());

    // Neither the copy nor its temporary file is left; the input is as it was.
    QCOMPARE(Entries(dir), QStringList{"a.m2v"});
    QCOMPARE(ReadAll(inputs[0]), original);
    QCOMPARE(Part<QLabel>(dialog, "RepairStatusLabel")->text(),
             QStringLiteral("The check failed: nothing was written."));
    const QString fault = QStringLiteral("picture_coding_ext: repeat_first_field without progressive_frame");
    QVERIFY(
        Memo(dialog).contains(QStringLiteral("The copy has faults the files had not; it was removed and nothing was "
                                             "written:\n")));
    QVERIFY2(Memo(dialog).contains(QStringLiteral("\n  ") + fault), qPrintable(Memo(dialog)));
    const std::vector<TFakeDialogs::TCall> errors = Window->Dialogs.CallsOf(QStringLiteral("Error"));
    QCOMPARE(errors.size(), std::size_t(1));
    QVERIFY(errors.front().Text.contains(QStringLiteral("it was removed")));
    QVERIFY(errors.front().Text.contains(fault));
    QVERIFY(!OfferedToList()); // no offer to list a copy that is not there
    QCOMPARE(Window->Form.FileNames(), QStringList{QString::fromStdString(inputs[0])});
    // The operations are still there to try again.
    QVERIFY(Part<QPushButton>(dialog, "RepairStartBitBtn")->isEnabled());
    QCOMPARE(Window->Dialogs.Unexpected, 0);
}

void TestRepair::cancelLeavesNothingBehind()
{
    TempDir dir;
    const std::vector<std::string> inputs = {dir.Write("a.m2v", Sequences(40).Data())};
    TRepairDialog* dialog = OpenForBottomFieldFirst(inputs);
    QVERIFY(dialog);
    Window->Dialogs.SaveAnswers.push_back(QString::fromStdString((dir.Path() / "fixed.m2v").string()));
    // Cancel comes before the window looks at the pass's end, wherever the
    // pass is by then.
    Part<QPushButton>(dialog, "RepairStartBitBtn")->click();
    QVERIFY(dialog->IsBusy());
    QVERIFY(!Part<QComboBox>(dialog, "RepairFieldOrderComboBox")->isEnabled());
    Part<QPushButton>(dialog, "RepairCancelBitBtn")->click();
    QVERIFY(Settled(dialog));
    QVERIFY(!dialog->IsWritten());
    QCOMPARE(Part<QLabel>(dialog, "RepairStatusLabel")->text(), QStringLiteral("Stopped: nothing was written."));
    QCOMPARE(Entries(dir), QStringList{"a.m2v"});
    QVERIFY(!OfferedToList()); // no offer to list what is not there
    QVERIFY(Window->Dialogs.CallsOf(QStringLiteral("Error")).empty());
    // The operations are still there to try again.
    QVERIFY(Part<QComboBox>(dialog, "RepairFieldOrderComboBox")->isEnabled());

    // Closing during a pass stops it too, and the dialog goes once it has.
    Window->Dialogs.SaveAnswers.push_back(QString::fromStdString((dir.Path() / "fixed.m2v").string()));
    Part<QPushButton>(dialog, "RepairStartBitBtn")->click();
    dialog->reject();
    QTRY_VERIFY_WITH_TIMEOUT(Window->Form.GetRepairDialog() == nullptr, PassTimeoutMs);
    QCOMPARE(Entries(dir), QStringList{"a.m2v"});
    QCOMPARE(Window->Dialogs.Unexpected, 0);
}

void TestRepair::cancelStopsTheProofInProgress()
{
    TempDir dir;
    constexpr int SequenceCount = 200; // ten steps of the analysis
    const std::vector<std::string> inputs = {dir.Write("a.m2v", Sequences(SequenceCount).Data())};
    const QByteArray original = ReadAll(inputs[0]);
    TRepairDialog* dialog = OpenForBottomFieldFirst(inputs);
    QVERIFY(dialog);
    QPushButton* cancel = Part<QPushButton>(dialog, "RepairCancelBitBtn");

    // The proof's two analyses (the input's and the copy's) meet once each
    // has read its first step; the last to come presses Cancel on the GUI
    // thread and waits until it has been pressed. Each records how far it
    // read.
    std::mutex mutex;
    std::condition_variable met;
    std::array<bool, 2> arrived{};
    std::array<std::uint64_t, 2> read{};
    bool pressed = false;
    bool together = true;
    const TProofSeam seam([&](int side, std::uint64_t pictures) {
        std::unique_lock<std::mutex> lock(mutex);
        read.at(static_cast<std::size_t>(side)) = pictures;
        if (arrived.at(static_cast<std::size_t>(side)))
            return;
        arrived.at(static_cast<std::size_t>(side)) = true;
        if (arrived[0] && arrived[1]) {
            lock.unlock();
            QMetaObject::invokeMethod(
                cancel, [cancel] { cancel->click(); }, Qt::BlockingQueuedConnection);
            lock.lock();
            pressed = true;
            met.notify_all();
        }
        // A safety net against a hang, not a timing.
        else if (!met.wait_for(lock, std::chrono::minutes(1), [&] { return pressed; }))
            together = false;
    });
    Window->Dialogs.SaveAnswers.push_back(QString::fromStdString((dir.Path() / "fixed.m2v").string()));
    Part<QPushButton>(dialog, "RepairStartBitBtn")->click();
    QVERIFY(Settled(dialog));
    QVERIFY(together);
    QVERIFY(pressed);
    // Both analyses ended at the step after Cancel, not at the end.
    const std::uint64_t pictures = 2 * SequenceCount;
    QVERIFY(read[0] > 0 && read[0] < pictures);
    QVERIFY(read[1] > 0 && read[1] < pictures);

    QVERIFY(!dialog->IsWritten());
    QCOMPARE(Part<QLabel>(dialog, "RepairStatusLabel")->text(), QStringLiteral("Stopped: nothing was written."));
    QCOMPARE(Entries(dir), QStringList{"a.m2v"});
    QCOMPARE(ReadAll(inputs[0]), original);
    QVERIFY(!OfferedToList());
    QVERIFY(Window->Dialogs.CallsOf(QStringLiteral("Error")).empty());
    QVERIFY(!cancel->isEnabled());
    QVERIFY(Part<QPushButton>(dialog, "RepairStartBitBtn")->isEnabled());
    QVERIFY(Part<QComboBox>(dialog, "RepairFieldOrderComboBox")->isEnabled());
    QCOMPARE(Window->Dialogs.Unexpected, 0);
}

void TestRepair::anOutputThatIsAnInputIsRefused()
{
    TempDir dir;
    const std::vector<std::string> inputs = {dir.Write("a.m2v", Sequences(3).Data())};
    const QByteArray original = ReadAll(inputs[0]);
    TRepairDialog* dialog = OpenForBottomFieldFirst(inputs);
    QVERIFY(dialog);
    // The input itself, and the input through '..'.
    const QString direct = QString::fromStdString(inputs[0]);
    const QString around = QString::fromStdString((dir.Path() / ".." / dir.Path().filename() / "a.m2v").string());
    for (const QString& answer : {direct, around}) {
        Window->Dialogs.SaveAnswers.push_back(answer);
        QTest::mouseClick(Part<QPushButton>(dialog, "RepairStartBitBtn"), Qt::LeftButton);
        QVERIFY(!dialog->IsBusy());
        const std::vector<TFakeDialogs::TCall> warnings = Window->Dialogs.CallsOf(QStringLiteral("Warning"));
        QVERIFY(!warnings.empty());
        QVERIFY2(warnings.back().Text.contains(QStringLiteral("is one of the inputs")),
                 qPrintable(warnings.back().Text));
    }
    QCOMPARE(Window->Dialogs.CallsOf(QStringLiteral("Warning")).size(), size_t(2));
    QCOMPARE(ReadAll(inputs[0]), original);
    QCOMPARE(Entries(dir), QStringList{"a.m2v"});
    QVERIFY(!dialog->IsWritten());
    QVERIFY(Part<QPushButton>(dialog, "RepairStartBitBtn")->isEnabled());
    QCOMPARE(Window->Dialogs.Unexpected, 0);
}

void TestRepair::severalFilesGoToAFolderUnderTheirNames()
{
    TempDir dir;
    const std::vector<std::string> inputs = WriteSplit(dir, Sequences(4).Data(), {Sequences(2).Data().size()});
    TempDir out;
    const std::string kept = out.Write(std::filesystem::path(inputs[1]).filename().string(), {1, 2, 3});
    TRepairDialog* dialog = OpenForBottomFieldFirst(inputs);
    QVERIFY(dialog);

    // The folder of the inputs: every output would be an input.
    Window->Dialogs.FolderAnswers.push_back(QString::fromStdString(dir.Path().string()));
    QTest::mouseClick(Part<QPushButton>(dialog, "RepairStartBitBtn"), Qt::LeftButton);
    QVERIFY(!dialog->IsBusy());
    QVERIFY(Window->Dialogs.CallsOf(QStringLiteral("Warning"))
                .back()
                .Text.contains(QStringLiteral("is one of the inputs")));

    // A folder that holds one of the names: replaced only when the user says so.
    Window->Dialogs.FolderAnswers.push_back(QString::fromStdString(out.Path().string()));
    Window->Dialogs.QuestionAnswers.push_back(false);
    QTest::mouseClick(Part<QPushButton>(dialog, "RepairStartBitBtn"), Qt::LeftButton);
    QVERIFY(!dialog->IsBusy());
    QVERIFY(Window->Dialogs.CallsOf(QStringLiteral("Question")).back().Text.contains(QStringLiteral("Replace them?")));
    QCOMPARE(ReadAll(kept), QByteArray("\x01\x02\x03"));
    QCOMPARE(Entries(out).size(), qsizetype(1));

    Window->Dialogs.FolderAnswers.push_back(QString::fromStdString(out.Path().string()));
    Window->Dialogs.QuestionAnswers.push_back(true);  // replace
    Window->Dialogs.QuestionAnswers.push_back(false); // do not list
    QTest::mouseClick(Part<QPushButton>(dialog, "RepairStartBitBtn"), Qt::LeftButton);
    QVERIFY(Settled(dialog));
    QVERIFY(dialog->IsWritten());
    std::vector<std::string> outputs;
    for (const std::string& input : inputs)
        outputs.push_back((out.Path() / std::filesystem::path(input).filename()).string());
    QCOMPARE(Entries(out).size(), qsizetype(inputs.size()));
    QCOMPARE(TopFieldFirstFlags(outputs), std::vector<bool>(8, false));
    for (std::size_t i = 0; i < inputs.size(); ++i)
        QCOMPARE(ReadAll(outputs[i]).size(), ReadAll(inputs[i]).size());
    QCOMPARE(Window->Dialogs.Unexpected, 0);
}

void TestRepair::fieldOrderAsThePicturesShowIt()
{
#ifdef TELVARIN_FFMPEG
    if (!Telvarin::ContentCheckAvailable())
        QSKIP("the content check is not part of this build");
    // ffmpeg's moving pictures woven bottom field first, flagged top first.
    TempDir dir;
    const std::string input = (dir.Path() / "bff.m2v").string();
    const std::string command = std::string(TELVARIN_FFMPEG) +
                                " -v error -f lavfi -i testsrc2=size=352x288:rate=50:duration=2 -vf "
                                "tinterlace=mode=interleave_bottom -c:v mpeg2video -flags +ilme+ildct -top 1 -an '" +
                                input + "' >/dev/null 2>&1";
    QCOMPARE(std::system(command.c_str()), 0);
    TRepairDialog* dialog = RunAndOpen({input});
    QVERIFY(dialog);
    auto* choice = Part<QComboBox>(dialog, "RepairFieldOrderComboBox");
    const int automatic = choice->findData(static_cast<int>(Telvarin::TFieldOrderChange::Auto));
    QVERIFY(automatic >= 0);

    // Set as the pictures show it: written, and the copy's pictures agree.
    choice->setCurrentIndex(automatic);
    QVERIFY(Settled(dialog));
    const std::string output = (dir.Path() / "mended.m2v").string();
    Window->Dialogs.SaveAnswers.push_back(QString::fromStdString(output));
    Window->Dialogs.QuestionAnswers.push_back(false);
    QTest::mouseClick(Part<QPushButton>(dialog, "RepairStartBitBtn"), Qt::LeftButton);
    QVERIFY(Settled(dialog));
    QVERIFY(dialog->IsWritten());
    const Telvarin::TContentResult mended = Telvarin::CheckContent({output}, {});
    QCOMPARE(mended.Segments.size(), std::size_t{1});
    QCOMPARE(mended.Segments[0].Flags, Telvarin::TFlagged::Bff);
    QVERIFY(std::none_of(mended.Findings.begin(), mended.Findings.end(), [](const Telvarin::TContentFinding& f) {
        return f.Kind == Telvarin::TFindingKind::FieldOrder;
    }));
    QVERIFY(Window->Dialogs.CallsOf(QStringLiteral("Error")).empty());
    QTest::mouseClick(Part<QPushButton>(dialog, "RepairCloseBitBtn"), Qt::LeftButton);
    QTRY_VERIFY(Window->Form.GetRepairDialog() == nullptr);

    // Top field first on the mended copy: its pictures then disagree with
    // it, and nothing is written.
    Window = std::make_unique<TWindowDriver>();
    dialog = RunAndOpen({output});
    QVERIFY(dialog);
    ChooseFieldOrder(dialog, 1);
    QVERIFY(Settled(dialog));
    const std::string wrong = (dir.Path() / "wrong.m2v").string();
    Window->Dialogs.SaveAnswers.push_back(QString::fromStdString(wrong));
    QTest::mouseClick(Part<QPushButton>(dialog, "RepairStartBitBtn"), Qt::LeftButton);
    QVERIFY(Settled(dialog));
    QVERIFY(!dialog->IsWritten());
    QVERIFY(!std::filesystem::exists(wrong));
    QVERIFY2(Memo(dialog).contains(QStringLiteral("the pictures show the bottom field first")),
             qPrintable(Memo(dialog)));
#else
    QSKIP("ffmpeg is not installed");
#endif
}

QTEST_MAIN(TestRepair)
#include "RepairTest.moc"
