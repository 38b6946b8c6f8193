// Runs driven through the window: Start, Pause, Resume, Reset, the end of
// the stream, the failures and closing the window during a run.
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Application.h"
#include "WindowDriver.h"
#include "analysis/TelvarinReader.h"
#include "text/ProgressText.h"

using namespace Telvarin::Builder;

namespace {

// Converts through UTF-8 so that text lines built as std::string can be compared directly with the
// QStringList that MemoLines returns.
QStringList ToLines(const std::vector<std::string>& lines)
{
    QStringList result;
    for (const std::string& line : lines)
        result.append(QString::fromStdString(line));
    return result;
}

// A copy of six counters, held by value so that the totals of one run can still be compared after
// later runs. The defaulted comparison covers every field, so a counter added here is compared
// without further changes.
struct TCounts {
    std::uint32_t Sequences, Pictures, Frames, SequencesWithoutErrors, PicturesWithoutErrors, FramesWithoutErrors;
    bool operator==(const TCounts&) const = default;
};

// The initialisers are positional and must follow the field order of TCounts. All six have the
// same type, so swapping two of them would still compile.
TCounts CountsOf(const Telvarin::TStatistics& s)
{
    return {s.Sequences,          s.Pictures, s.Frames, s.SequencesWithoutErrors, s.PicturesWithoutErrors,
            s.FramesWithoutErrors};
}

// The tests interrupt a run at thresholds of 20, 40 or 60 sequences and then expect fewer than
// LongRun, so the value must stay well above 60. The texts "200 Sequences, 400 Pictures" further
// down spell it out and must change with it.
constexpr int LongRun = 200; // ten steps of 20 sequences

// Child process: closes the window in the middle of a long run started from
// the message loop, as the program does. Prints how far the engine got.
int RunCloseChild(int argc, char** argv, const char* file)
{
    // Declared first because the application and the form both receive it. Locals are destroyed in
    // reverse order, so it outlives them.
    TFakeDialogs dialogs;
    TApplication application(argc, argv, dialogs);
    TMainForm form(&dialogs);
    form.show();
    // The answers must be queued before FileAddBitBtnClick, because the dialogs are answered while
    // that call runs.
    dialogs.OpenAnswers.push_back({QString::fromLocal8Bit(file)});
    dialogs.QuestionAnswers.push_back(false);
    form.FileAddBitBtnClick();
    // A timer with interval 0 fires whenever the message loop is processed, so the check below
    // also runs in the message passes that the run makes between its steps.
    QTimer closer;
    closer.setInterval(0);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        const Telvarin::TTelvarinReader* engine = form.GetEngine();
        // The engine pointer is tested before its statistics are read. With 20 sequences a step,
        // 40 means that at least two steps are done and most of the stream is still ahead.
        if (form.GetRunState() == stRunning && engine && engine->Statistics.Sequences >= 40) {
            // Stopped before the close so that no later timeout closes the window a second time.
            closer.stop();
            form.close();
        }
    });
    closer.start();
    // This only queues the click. It is delivered once exec() is processing messages, so the run
    // loop is nested inside the application's own loop.
    QTimer::singleShot(0, &form, &TMainForm::ControlStartBitBtnClick);
    const int code = application.exec();
    const Telvarin::TTelvarinReader* engine = form.GetEngine();
    // closingDuringARunEndsTheProgram matches this line with a regular expression, so the format
    // and the pattern there must change together. Without an engine the count is 0, which fails
    // the lower bound of 40 in that test.
    std::printf("sequences %u state %s loop %d\n", engine ? engine->Statistics.Sequences : 0u,
                RunStateName(form.GetRunState()), form.IsRunLoopActive() ? 1 : 0);
    return code;
}

} // namespace

// Each test function gets a fresh window, while Dir lives as long as the test object. File names
// such as a.m2v and long.m2v occur in more than one test, so a test must write its files before
// using them.
class TestRunControl : public QObject {
    Q_OBJECT
private slots:
    // QTest calls init before and cleanup after every test function, and for every data row of a
    // data-driven one. A failed check returns early from the test function, but cleanup still
    // destroys the window.
    void init() { Window = std::make_unique<TWindowDriver>(); }
    void cleanup() { Window.reset(); }

    void completedRunShowsEverything();
    void faultsShowInTheErrorLabelAndMemo();
    void streamEndingInAnEarlierFile_data();
    void streamEndingInAnEarlierFile();
    void noSequenceHeader();
    void emptyFirstFile();
    void streamWithoutEndCode();
    void deletedFileAtStart();
    void allFilesEmpty();
    void pauseAndResumeLoseNothing();
    void pauseAndReset();
    void fileListIsFrozenDuringAFreshStart();
    void closingDuringARunStopsIt();
    void closingDuringARunEndsTheProgram();
    void destroyingTheWindowDuringARun();

private:
    std::unique_ptr<TWindowDriver> Window;
    TempDir Dir;
};

void TestRunControl::completedRunShowsEverything()
{
    // One cut at byte 1000 gives two files. With 20 sequences a step, 45 sequences also leave a
    // last step that is only partly filled, 20 + 20 + 5.
    const std::vector<std::string> files = WriteSplit(Dir, Sequences(45).Data(), {1000});
    Window->Add(files);
    Window->Start();

    TMainForm& form = Window->Form;
    QCOMPARE(form.GetRunState(), stStopped);
    // The elapsed time differs from run to run, so only the text before it and the text after it
    // are checked.
    QVERIFY2(HasShape(Window->Status(), "Complete: Total time ", ""), qPrintable(Window->Status()));
    QCOMPARE(Window->Control<QProgressBar>("ControlProgressBar")->value(), 100);
    QCOMPARE(Window->Text("ControlTotalLabel"), QStringLiteral("45 Sequences, 90 Pictures"));
    QCOMPARE(Window->Text("ControlProgressiveLabel"), QStringLiteral("0.0% of Sequences, 0.0% of Frames"));
    QCOMPARE(Window->Text("ControlSizeLabel"), QStringLiteral("720x480"));
    QCOMPARE(Window->Text("ControlAspectRatioLabel"), QStringLiteral("4:3"));
    QCOMPARE(Window->Text("ControlFrameRateLabel"), QStringLiteral("29.97 fps"));
    QVERIFY(Window->Label("ControlErrorLabel")->isHidden());

    const QStringList summary = Window->MemoLines("SummaryMemo");
    // value(0) yields an empty string when the memo has no lines, so a missing summary fails the
    // comparison instead of reading out of range.
    QCOMPARE(summary.value(0), QStringLiteral("Sequences: 45 without errors, 45 total"));
    QCOMPARE(summary.value(1), QStringLiteral("Pictures:  90 without errors, 90 total"));
    // last() needs a non-empty list, which the two comparisons above have already established.
    QCOMPARE(summary.last(), QStringLiteral("Frame Rate 29.97 fps: 45 Sequences without errors (100.0%)"));
    QVERIFY(summary.contains(QStringLiteral("Size 720x480: 45 Sequences without errors (100.0%)")));
    const Telvarin::TTelvarinReader* engine = form.GetEngine();
    QVERIFY(engine);
    // Besides the literal lines above, the whole memo must equal the text built directly from the
    // engine's statistics, so no line may be lost or added on the way to the window.
    QCOMPARE(summary, ToLines(Telvarin::BuildSummaryTexts(engine->Statistics).SummaryLines));
    QCOMPARE(Window->MemoLines("SummaryErrorMemo"), QStringList{"None"});
    // Filling the memo must leave the cursor at the start, so that the user sees the first lines
    // and not the end.
    QCOMPARE(Window->Control<QPlainTextEdit>("SummaryMemo")->textCursor().position(), 0);

    QVERIFY(Window->TabVisible("SummaryTab"));
    QVERIFY(Window->TabVisible("SequenceTab"));
    // Whether this stream yields cadence entries is not assumed here. The tab only has to agree
    // with the statistics.
    QCOMPARE(Window->TabVisible("CadenceTab"), !engine->Statistics.Cadences.Entries.empty());

    QCOMPARE(Window->Button("ControlStartBitBtn")->text(), QStringLiteral("Start"));
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());
    QVERIFY(!Window->Button("ControlPauseBitBtn")->isEnabled());
    QVERIFY(Window->List()->isEnabled());
    QVERIFY(Window->Button("FileAddBitBtn")->isEnabled());
    // The first file of 1000 bytes counts as 1 unit. The second holds the rest of the stream,
    // whose length is worked out by building the same 45 sequences again.
    QCOMPARE(form.GetFileSizes(),
             (std::vector<std::uint64_t>{1, Telvarin::FileSizeUnits(Sequences(45).Size() - 1000)}));
    QCOMPARE(form.GetFileStarts().front(), std::uint64_t(0));
    // Two files give three starts: the list has one entry more than there are files, and begins at
    // 0.
    QCOMPARE(form.GetFileStarts().size(), size_t(3));

    // Removing every file afterwards leaves the results on screen.
    Window->Click("FileClearBitBtn");
    QCOMPARE(form.GetRunState(), stEmpty);
    QVERIFY(!Window->Button("ControlStartBitBtn")->isEnabled());
    QCOMPARE(Window->Text("ControlTotalLabel"), QStringLiteral("45 Sequences, 90 Pictures"));
    QVERIFY(Window->TabVisible("SummaryTab"));
    // The same address shows that clearing the list neither drops nor replaces the engine behind
    // the displayed results.
    QVERIFY(form.GetEngine() == engine);
}

void TestRunControl::faultsShowInTheErrorLabelAndMemo()
{
    // A glitch only (constrained_parameters_flag) in one run, then a header
    // error added in the next.
    SequenceHeaderFields constrained;
    constrained.constrained_parameters_flag = 1;
    // Passing false leaves out the end code, so that more sequences can be appended before
    // SequenceEnd closes the stream.
    StreamBuilder glitches = Sequences(2, false);
    glitches.Sequence(constrained).Picture().SequenceEnd();
    const std::string path = Dir.Write("faults.m2v", glitches.Data());
    Window->Add({path});
    Window->Start();
    QLabel* label = Window->Label("ControlErrorLabel");
    QVERIFY(!label->isHidden());
    QCOMPARE(label->text(), QStringLiteral("STREAM GLITCHES"));
    QCOMPARE(Window->MemoLines("SummaryErrorMemo"), QStringList{"sequence_header G: constrained_parameters_flag set"});
    // A glitch does not count as an error: the sequence with the flag set is still among the 3
    // without errors.
    QCOMPARE(Window->MemoLines("SummaryMemo").value(0), QStringLiteral("Sequences: 3 without errors, 3 total"));

    SequenceHeaderFields broken;
    broken.marker_bit = 0;
    StreamBuilder errors = Sequences(2, false);
    errors.Sequence(constrained).Picture().Sequence(broken).Picture().SequenceEnd();
    // The file is rewritten under the same name and the list is left alone, so the next Start has
    // to read the new content from disk.
    Dir.Write("faults.m2v", errors.Data());
    Window->Start();
    QVERIFY(!label->isHidden());
    QCOMPARE(label->text(), QStringLiteral("STREAM ERRORS"));
    // Errors are listed before glitches, although the glitch comes first in the stream. The label
    // likewise reports the more serious kind when both are present.
    QCOMPARE(
        Window->MemoLines("SummaryErrorMemo"),
        (QStringList{"sequence_header: marker_bit not set", "sequence_header G: constrained_parameters_flag set"}));
    // Two plain sequences, one with a glitch and one with a broken header make 4 in total, and
    // only the last is counted as faulty.
    QCOMPARE(Window->MemoLines("SummaryMemo").value(0), QStringLiteral("Sequences: 3 without errors, 4 total"));
    QCOMPARE(Window->Text("ControlSizeLabel"), QStringLiteral("720x480"));

    // A clean run hides the label again.
    Dir.Write("faults.m2v", Sequences(2).Data());
    Window->Start();
    QVERIFY(label->isHidden());
    QCOMPARE(Window->MemoLines("SummaryErrorMemo"), QStringList{"None"});
}

// endFile counts from 0. The suffix is empty in the last row because all three files are used and
// there is nothing to mention.
void TestRunControl::streamEndingInAnEarlierFile_data()
{
    QTest::addColumn<int>("endFile");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("end code in the first of three") << 0 << QStringLiteral(" (only used first file)");
    QTest::newRow("end code in the second of three") << 1 << QStringLiteral(" (only used first 2 files)");
    QTest::newRow("end code in the last of three") << 2 << QString();
}

void TestRunControl::streamEndingInAnEarlierFile()
{
    QFETCH(int, endFile);
    QFETCH(QString, suffix);
    // Three files of three sequences each; the end code follows the
    // sequences of file endFile, and any later files hold more sequences.
    StreamBuilder stream;
    // Cut positions are byte offsets into the whole stream, taken after a file's content has been
    // appended. Two cuts make three files.
    std::vector<std::size_t> cuts;
    for (int file = 0; file < 3; ++file) {
        stream.Bytes(Sequences(3, false).Data());
        // The end code and its padding go in before the cut is recorded, so they belong to file
        // endFile and not to the start of the next one.
        if (file == endFile)
            stream.SequenceEnd().Zeros(4);
        if (file < 2)
            cuts.push_back(stream.Size());
    }
    // The last file needs an end code of its own when the loop put one into an earlier file. For
    // endFile 2 the loop has already written it.
    if (endFile < 2)
        stream.SequenceEnd();
    const std::vector<std::string> files = WriteSplit(Dir, stream.Data(), cuts);
    Window->Add(files);
    Window->Start();
    QVERIFY2(HasShape(Window->Status(), "Complete: Total time ", suffix), qPrintable(Window->Status()));
    // With endFile 1, two files are used, which gives 3 * 2 = 6 sequences and 6 * 2 = 12 pictures.
    // Counting anything after the end code would give more.
    const int used = endFile + 1;
    QCOMPARE(Window->Text("ControlTotalLabel"),
             QStringLiteral("%1 Sequences, %2 Pictures").arg(3 * used).arg(6 * used));
    QCOMPARE(Window->Form.GetRunState(), stStopped);
}

void TestRunControl::noSequenceHeader()
{
    // The data contains a picture but no sequence header before it, so the run reads to the end
    // without finding a place to begin.
    StreamBuilder garbage;
    garbage.Zeros(10).Bytes({0x00, 0x00, 0x01, 0xB5, 0x12}).Picture().Zeros(3000);
    const std::string path = Dir.Write("noheader.m2v", garbage.Data());
    Window->Add({path});
    Window->Start();

    QVERIFY2(HasShape(Window->Status(), "ERROR: No sequence_header found (Total time ", ")"),
             qPrintable(Window->Status()));
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    // No engine remains after this failure, so code that follows a run must be ready for a null
    // pointer.
    QVERIFY(Window->Form.GetEngine() == nullptr);
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());
    QVERIFY(!Window->Button("ControlPauseBitBtn")->isEnabled());
    QVERIFY(Window->Button("FileAddBitBtn")->isEnabled());
    QVERIFY(Window->List()->isEnabled());
    // The bar ends at 100 for a failed run too, so its value says nothing about success.
    QCOMPARE(Window->Control<QProgressBar>("ControlProgressBar")->value(), 100);
    QVERIFY(!Window->TabVisible("SummaryTab"));

    // A second Start works normally once the file holds a stream.
    Dir.Write("noheader.m2v", Sequences(2).Data());
    Window->Start();
    QVERIFY2(HasShape(Window->Status(), "Complete: Total time ", ""), qPrintable(Window->Status()));
    QCOMPARE(Window->Text("ControlTotalLabel"), QStringLiteral("2 Sequences, 4 Pictures"));
}

void TestRunControl::emptyFirstFile()
{
    const std::string empty = Dir.Write("empty.m2v", {});
    const std::string full = Dir.Write("full.m2v", Sequences(2).Data());
    // Order matters here: the empty file comes first, and the run fails even though the second
    // file holds a complete stream. Since not all files are empty, the run does start and reports
    // through the status line, unlike in allFilesEmpty.
    Window->Add({empty, full});
    Window->Start();
    QVERIFY2(HasShape(Window->Status(), "ERROR: Encountered empty file (Total time ", ")"),
             qPrintable(Window->Status()));
    QVERIFY(Window->Form.GetEngine() == nullptr);
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());
    QVERIFY(!Window->Button("ControlPauseBitBtn")->isEnabled());
}

void TestRunControl::streamWithoutEndCode()
{
    // 30 sequences without an end code: the 29 closed ones are shown.
    const std::vector<std::string> files = WriteSplit(Dir, Sequences(30, false).Data(), {500});
    Window->Add(files);
    Window->Start();
    QVERIFY2(HasShape(Window->Status(), "ERROR: Ran out of files before reaching end (Total time ", ")"),
             qPrintable(Window->Status()));
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    // Unlike a run without any sequence header, this failure keeps the engine, and the results
    // gathered so far are displayed.
    QVERIFY(Window->Form.GetEngine() != nullptr);
    // The last sequence is never closed by a following header or end code, so 30 - 1 = 29 are
    // counted, with 2 * 29 = 58 pictures.
    QCOMPARE(Window->Text("ControlTotalLabel"), QStringLiteral("29 Sequences, 58 Pictures"));
    QCOMPARE(Window->MemoLines("SummaryMemo").value(0), QStringLiteral("Sequences: 29 without errors, 29 total"));
    QVERIFY(Window->TabVisible("SummaryTab"));
    QCOMPARE(Window->Control<QProgressBar>("ControlProgressBar")->value(), 100);
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());
    QVERIFY(!Window->Button("ControlPauseBitBtn")->isEnabled());
}

void TestRunControl::deletedFileAtStart()
{
    const std::string first = Dir.Write("first.m2v", Sequences(3).Data());
    const std::string second = Dir.Write("second.m2v", Sequences(3).Data());
    Window->Add({first, second});
    // A successful first run supplies the results and the engine that the failed Start below is
    // measured against.
    Window->Start();
    QVERIFY(Window->TabVisible("SummaryTab"));
    const Telvarin::TTelvarinReader* previous = Window->Form.GetEngine();
    QVERIFY(previous);

    // The file disappears from disk but stays in the window's list, so the failure shows up only
    // when Start opens the files.
    QVERIFY(QFile::remove(QString::fromStdString(second)));
    Window->Start();
    const auto warnings = Window->Dialogs.CallsOf("Warning");
    QCOMPARE(warnings.size(), size_t(1));
    QCOMPARE(warnings.front().Caption, QStringLiteral("Error"));
    QCOMPARE(warnings.front().Text, QStringLiteral("Unable to open ") + QString::fromStdString(second));
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());
    QVERIFY(!Window->Button("ControlPauseBitBtn")->isEnabled());
    QVERIFY(Window->List()->isEnabled());
    // The previous results are hidden, their engine stays.
    QVERIFY(!Window->TabVisible("SummaryTab"));
    QVERIFY(!Window->TabVisible("SequenceTab"));
    // The failure is reported by the dialog alone. The status line stays empty, as no run took
    // place.
    QCOMPARE(Window->Status(), QString());
    QCOMPARE(Window->Text("ControlTotalLabel"), QString());
    QVERIFY(Window->Form.GetEngine() == previous);
}

void TestRunControl::allFilesEmpty()
{
    const std::string a = Dir.Write("a.m2v", {});
    const std::string b = Dir.Write("b.m2v", {});
    Window->Add({a, b});
    Window->Start();
    // With nothing to read, Start refuses with a single warning before any run begins, so there is
    // neither an engine nor a status text.
    const auto warnings = Window->Dialogs.CallsOf("Warning");
    QCOMPARE(warnings.size(), size_t(1));
    QCOMPARE(warnings.front().Caption, QStringLiteral("Error"));
    QCOMPARE(warnings.front().Text, QStringLiteral("All files selected have zero size"));
    QVERIFY(Window->Form.GetEngine() == nullptr);
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());
    QCOMPARE(Window->Status(), QString());
}

void TestRunControl::pauseAndResumeLoseNothing()
{
    // Two cuts give three files, so the interrupted run also has to carry its place across file
    // boundaries.
    const std::vector<std::string> files = WriteSplit(Dir, Sequences(LongRun).Data(), {7000, 20000});

    // The same files without a pause, for reference.
    Window->Add(files);
    Window->Start();
    // The counts are copied out now because the next Start begins a new run.
    const TCounts reference = CountsOf(Window->Form.GetEngine()->Statistics);
    QCOMPARE(reference.Sequences, std::uint32_t(LongRun));

    bool bothDisabledAfterPause = false;
    // The callback is polled during the run. It returns false until its condition is met, then
    // acts and returns true.
    Window->Start([&] {
        const Telvarin::TTelvarinReader* engine = Window->Form.GetEngine();
        if (engine == nullptr || engine->Statistics.Sequences < 40)
            return false;
        Window->Click("ControlPauseBitBtn");
        // Both buttons must be disabled from the click until the run has really paused. The result
        // goes into a flag because a failing QVERIFY in here would leave only the callback, not
        // the test.
        bothDisabledAfterPause =
            !Window->Button("ControlPauseBitBtn")->isEnabled() && !Window->Button("ControlStartBitBtn")->isEnabled();
        return true;
    });
    QVERIFY(bothDisabledAfterPause);
    QCOMPARE(Window->Form.GetRunState(), stPaused);
    QVERIFY(!Window->Form.IsRunLoopActive());
    const std::uint32_t atPause = Window->Form.GetEngine()->Statistics.Sequences;
    // The upper bound proves that the pause interrupted the run. Otherwise the comparison after
    // Resume would show nothing.
    QVERIFY(atPause >= 40 && atPause < std::uint32_t(LongRun));
    // A pause takes effect between steps, never inside one, so the count is a whole multiple of
    // the step size.
    QCOMPARE(atPause % Telvarin::DefaultStepSize, 0u);
    QCOMPARE(Window->Button("ControlStartBitBtn")->text(), QStringLiteral("Resume"));
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());
    QCOMPARE(Window->Button("ControlPauseBitBtn")->text(), QStringLiteral("Reset"));
    QVERIFY(Window->Button("ControlPauseBitBtn")->isEnabled());
    // The list and the add button stay locked while paused, since Resume goes on with the files of
    // the interrupted run.
    QVERIFY(!Window->List()->isEnabled());
    QVERIFY(!Window->Button("FileAddBitBtn")->isEnabled());
    QCOMPARE(Window->Text("ControlTotalLabel"),
             QStringLiteral("%1 Sequences, %2 Pictures").arg(atPause).arg(2 * atPause));
    QVERIFY(Window->TabVisible("SummaryTab"));
    const Telvarin::TTelvarinReader* paused = Window->Form.GetEngine();

    // Resume: the same engine goes on and ends with the reference counts.
    Window->Start();
    QVERIFY(Window->Form.GetEngine() == paused);
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QVERIFY2(HasShape(Window->Status(), "Complete: Total time ", ""), qPrintable(Window->Status()));
    // Equal counts in all six fields show that the pause neither skipped a sequence nor counted
    // one twice.
    QVERIFY(CountsOf(Window->Form.GetEngine()->Statistics) == reference);
    QCOMPARE(Window->Text("ControlTotalLabel"), QStringLiteral("200 Sequences, 400 Pictures"));
}

void TestRunControl::pauseAndReset()
{
    const std::vector<std::string> files = WriteSplit(Dir, Sequences(LongRun).Data());
    Window->Add(files);
    Window->Start([&] {
        // Three steps of 20 are done at this point, which leaves partial results on screen for the
        // checks after Reset.
        if (Window->Form.GetEngine()->Statistics.Sequences < 60)
            return false;
        Window->Click("ControlPauseBitBtn");
        return true;
    });
    QCOMPARE(Window->Form.GetRunState(), stPaused);
    const QString partial = Window->Text("ControlTotalLabel");

    // The same button serves as Pause during a run and as Reset while paused, so its name stays
    // the same for both clicks.
    Window->Click("ControlPauseBitBtn"); // "Reset"
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    QCOMPARE(Window->Button("ControlStartBitBtn")->text(), QStringLiteral("Start"));
    QVERIFY(Window->Button("ControlStartBitBtn")->isEnabled());
    QCOMPARE(Window->Button("ControlPauseBitBtn")->text(), QStringLiteral("Pause"));
    QVERIFY(!Window->Button("ControlPauseBitBtn")->isEnabled());
    QVERIFY(Window->List()->isEnabled());
    // The partial results stay until the next Start.
    QCOMPARE(Window->Text("ControlTotalLabel"), partial);
    QVERIFY(Window->Form.GetEngine() != nullptr);

    bool hiddenAtNextStart = false;
    // Queued before Start so that it fires in the first message pass that Start makes. If it fired
    // only later, the flag would still be false at the check below.
    QTimer::singleShot(0, [&] {
        // The message pass of the fresh start, before the engine is built.
        hiddenAtNextStart = Window->Text("ControlTotalLabel").isEmpty() && !Window->TabVisible("SummaryTab") &&
                            Window->Status().startsWith(QStringLiteral("Reading "));
    });
    Window->Start();
    QVERIFY(hiddenAtNextStart);
    // The full count shows that Start after Reset reads the stream from the beginning and does not
    // continue from the pause.
    QCOMPARE(Window->Text("ControlTotalLabel"), QStringLiteral("200 Sequences, 400 Pictures"));
    QCOMPARE(Window->Form.GetEngine()->Statistics.Sequences, std::uint32_t(LongRun));
}

// Clicks queued while a fresh run starts cannot change the list or the state.
void TestRunControl::fileListIsFrozenDuringAFreshStart()
{
    const std::string path = Dir.Write("a.m2v", Sequences(3).Data());
    Window->Add({path});
    bool sawFrozenList = false;
    // In this pass the state is still stStopped although the controls are already locked, so the
    // state alone does not tell whether the list may be changed.
    QTimer::singleShot(0, [&] {
        // Runs in the message pass before the engine is built.
        sawFrozenList = Window->Form.GetRunState() == stStopped && !Window->List()->isEnabled() &&
                        !Window->Button("FileClearBitBtn")->isEnabled() &&
                        !Window->Button("FileRemoveBitBtn")->isEnabled();
        Window->Click("FileClearBitBtn");
    });
    Window->Start();
    QVERIFY(sawFrozenList);
    // The click on the clear button had no effect: the file is still listed, and the run goes on
    // to complete with it.
    QCOMPARE(Window->List()->count(), 1);
    QVERIFY2(HasShape(Window->Status(), "Complete: Total time ", ""), qPrintable(Window->Status()));
    QCOMPARE(Window->Form.GetRunState(), stStopped);
}

void TestRunControl::closingDuringARunStopsIt()
{
    const std::vector<std::string> files = WriteSplit(Dir, Sequences(LongRun).Data());
    Window->Add(files);
    Window->Start([&] {
        if (Window->Form.GetEngine()->Statistics.Sequences < 20)
            return false;
        // The close arrives from inside the run's own message pass, so the run loop has to notice
        // it and return before Start can come back.
        Window->Form.close();
        return true;
    });
    QVERIFY(!Window->Form.IsRunLoopActive());
    // Closing only hides the form here. The driver still owns it, so its state and engine can be
    // read afterwards.
    QVERIFY(!Window->Form.isVisible());
    QCOMPARE(Window->Form.GetRunState(), stStopped);
    const std::uint32_t atClose = Window->Form.GetEngine()->Statistics.Sequences;
    QVERIFY(atClose < std::uint32_t(LongRun));
    // Nothing goes on in the background.
    QCoreApplication::processEvents();
    // A step left in the message queue would have run in the pass above and raised the count.
    QCOMPARE(Window->Form.GetEngine()->Statistics.Sequences, atClose);
}

void TestRunControl::closingDuringARunEndsTheProgram()
{
    const std::string path = Dir.Write("long.m2v", Sequences(LongRun).Data());
    QProcess child;
    // The test starts its own executable again, because the end of a program's message loop can
    // only be observed from outside that process. main recognises the switch and hands over to
    // RunCloseChild.
    child.start(QCoreApplication::applicationFilePath(), {"--close-during-run", QString::fromStdString(path)});
    // The limit is 120 seconds. A child whose run loop or message loop never ends fails here
    // instead of blocking the tests for good.
    QVERIFY(child.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // The state and the loop flag are fixed parts of the pattern, so a child that was still
    // running does not match at all. Only the count is captured.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("sequences (\\d+) state stStopped loop 0")).match(output);
    QVERIFY2(match.hasMatch(), qPrintable(output));
    const int sequences = match.captured(1).toInt();
    // The child closes its window at 40 sequences or later, and a count below LongRun shows that
    // the run was cut short.
    QVERIFY2(sequences >= 40 && sequences < LongRun, qPrintable(output));
}

// The run loop touches nothing of a window destroyed during its message pass.
void TestRunControl::destroyingTheWindowDuringARun()
{
    const std::string path = Dir.Write("long.m2v", Sequences(LongRun).Data());
    TFakeDialogs dialogs;
    // Created with new and apart from Window, because this form is deleted in the middle of the
    // test, which a form owned by the driver could not be.
    auto* form = new TMainForm(&dialogs);
    form->show();
    dialogs.OpenAnswers.push_back({QString::fromStdString(path)});
    dialogs.QuestionAnswers.push_back(false);
    form->FileAddBitBtnClick();
    // QPointer becomes null when the form is destroyed, so the timer callback and the checks can
    // tell that it is gone.
    QPointer<TMainForm> watched(form);
    QTimer destroyer;
    destroyer.setInterval(0);
    connect(&destroyer, &QTimer::timeout, [&] {
        // The order of the conditions matters: the pointer is tested first, then the running
        // state, and only then is the engine read.
        if (watched && watched->GetRunState() == stRunning && watched->GetEngine()->Statistics.Sequences >= 20) {
            // The timer is a local of the test and not a child of the form, so it survives the
            // delete and has to be stopped explicitly.
            destroyer.stop();
            delete watched.data();
        }
    });
    destroyer.start();
    // From here on the plain pointer is dangling, and only the QPointer may be used.
    form->ControlStartBitBtnClick(); // returns once the window is gone
    QVERIFY(watched.isNull());
    // An inactive timer confirms that the window went away through the callback above, while the
    // run was in progress.
    QVERIFY(!destroyer.isActive());
}

int main(int argc, char** argv)
{
    // Decided before any application object exists, since RunCloseChild creates its own and a
    // process may hold only one. Other arguments go on to QTest.
    if (argc == 3 && std::strcmp(argv[1], "--close-during-run") == 0)
        return RunCloseChild(argc, argv, argv[2]);
    TFakeDialogs reports;
    TApplication application(argc, argv, reports);
    // Created after the application because init builds widgets, which need one. The exit code
    // from qExec is 0 only when no test failed.
    TestRunControl test;
    return QTest::qExec(&test, argc, argv);
}

#include "RunControlTest.moc"
