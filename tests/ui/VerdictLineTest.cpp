// The verdict line of the Main page: the last run judged by the rules of the
// "Rules..." dialog, remembered between sessions, the line shortened to fit
// without cutting a word, and the content rule waiting for the pictures to
// be checked. The settings live in the test's own folder (XDG_CONFIG_HOME).
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <memory>

#include "MainPage.h"
#include "PicturesPage.h"
#include "VerdictRules.h"
#include "WindowDriver.h"
#include "content/ContentCheck.h"
#include "text/Verdict.h"

using namespace Telvarin;
using namespace Telvarin::Builder;

namespace {

// An upper limit only: the wait ends as soon as the check does.
constexpr int CheckTimeoutMs = 120000;

// Starts from options with no rule set, so the rules not listed are off, including those that are
// on by default.
TVerdictOptions Rules(std::initializer_list<TVerdictRule> rules, TVerdictProfile profile = TVerdictProfile::Dvd)
{
    TVerdictOptions options;
    // The enumerator is the index into the options' rule table, so the two must keep the same
    // order.
    for (const TVerdictRule rule : rules)
        options.Rules[static_cast<std::size_t>(rule)] = true;
    options.Profile = profile;
    return options;
}

// Compares rules and profile. A field added to the options has to be added here too, or a
// difference in it would pass unnoticed.
bool SameOptions(const TVerdictOptions& a, const TVerdictOptions& b)
{
    return a.Rules == b.Rules && a.Profile == b.Profile;
}

// Ten top-field-first frames, then ten bottom-field-first frames, ended:
// one field-order break.
std::string TffThenBff(const TempDir& dir)
{
    StreamBuilder b;
    b.Sequence().Gop({1u << 12, 1, 0});
    PictureCodingExtensionFields tff, bff;
    bff.top_field_first = 0;
    for (std::uint32_t i = 0; i < 20; ++i) {
        PictureHeaderFields header;
        // Restarts with the second GOP: picture 13 of the stream gets 3.
        header.temporal_reference = i % 10;
        // The new GOP header has to come before picture 10, the first one with the other field
        // order. Its time code is the one the verdict gives for the break.
        if (i == 10)
            b.Gop({1u << 12 | 10, 1, 0});
        b.Picture(header, i < 10 ? tff : bff);
    }
    b.SequenceEnd();
    return dir.Write("tff-bff.m2v", b.Data());
}

// The path is fixed when the test is built. An empty one makes the content tests skip themselves.
QString FfmpegPath()
{
#ifdef TELVARIN_FFMPEG
    return QStringLiteral(TELVARIN_FFMPEG);
#else
    return {};
#endif
}

// Interlaced pictures woven top field first, flagged bottom field first
// when lying: what the content rule finds.
std::string EncodedStream(const TempDir& dir, bool flaggedTopFirst)
{
    // The two variants get different names, so both can lie in one folder.
    const std::string path = (dir.Path() / (flaggedTopFirst ? "tff.m2v" : "tff-flagged-bff.m2v")).string();
    // Four seconds at 50 pictures a second are 200 pictures. The filter weaves them in pairs into
    // 100 interlaced frames with the earlier picture in the top field, whatever the flag says;
    // -top alone decides what the stream claims. The text is split at spaces, so no single
    // argument may contain one.
    QStringList arguments = QStringLiteral("-v error -f lavfi -i testsrc2=size=720x576:rate=50:duration=4 "
                                           "-vf tinterlace=mode=interleave_top -c:v mpeg2video -flags +ilme+ildct "
                                           "-top %1 -b:v 6M -y")
                                .arg(flaggedTopFirst ? 1 : 0)
                                .split(QLatin1Char(' '));
    // Added after the split, so a space in the folder's name does no harm.
    arguments << QString::fromStdString(path);
    // execute() waits for the program to end and gives a negative value if it cannot start or
    // crashes. Every failure thus becomes an empty path, which the callers check.
    return QProcess::execute(FfmpegPath(), arguments) == 0 ? path : std::string();
}

} // namespace

class TestVerdictLine : public QObject {
    Q_OBJECT
    std::unique_ptr<TempDir> Dir;

    // Takes the window as an argument because each test makes its own, and one test makes two in
    // turn.
    static TFittingLabel* Line(TWindowDriver& window) { return window.Control<TFittingLabel>("ControlVerdictLabel"); }

private slots:
    void init()
    {
        Dir = std::make_unique<TempDir>();
        // Every case starts from settings never saved.
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Telvarin"))
            .removeRecursively();
    }

    void settingsStayInTheTestsFolder()
    {
        // init() removes the Telvarin folder below the configuration location, and the tests save
        // rules there, so that location has to belong to the test.
        const QByteArray home = qgetenv("XDG_CONFIG_HOME");
        QVERIFY2(!home.isEmpty(), "XDG_CONFIG_HOME must point to the test's own folder");
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                    .startsWith(QString::fromLocal8Bit(home)));
    }

    void defaultRulesJudgeTheLastRun()
    {
        const std::string clean = Dir->Write("clean.m2v", Sequences(3).Data());
        const std::string broken = TffThenBff(*Dir);
        TWindowDriver window;
        // The form is shown so that the line has its real width, which decides which form of the
        // verdict it displays.
        window.Form.show();
        QVERIFY(Line(window)->text().isEmpty()); // no run yet

        window.Add(std::vector<std::string>{clean});
        window.Start();
        QCOMPARE(Line(window)->text(), QStringLiteral("Verdict: PASS"));
        // The rules that are on without any saved settings, as this is the first window after
        // init().
        QCOMPARE(
            Line(window)->toolTip(),
            QStringLiteral("Verdict: PASS\nRules: errors, not-read, field-order, cadence, container; profile dvd"));

        // The next run empties the line until it ends.
        window.Click("FileClearBitBtn");
        window.Add(std::vector<std::string>{broken});
        // Starts as false, so the check below also fails if the callback is never called during
        // the run.
        bool emptyDuringTheRun = false;
        window.Start([&] {
            emptyDuringTheRun = Line(window)->text().isEmpty();
            return true;
        });
        QVERIFY(emptyDuringTheRun);
        // From the longest to the shortest: rules with details, rule names only, and just the
        // number of rules.
        const QStringList forms = Line(window)->GetForms();
        QCOMPARE(forms.size(), 3);
        // Byte 408 is where picture 10 starts: 30 bytes of sequence and first GOP headers, 370 for
        // the ten pictures of 37 bytes each, and 8 for the second GOP header.
        QCOMPARE(forms[0], QStringLiteral("Verdict: FAIL (field-order: 1 break at 00:00:00:10, file 0 byte 408)"));
        QCOMPARE(forms[1], QStringLiteral("Verdict: FAIL (field-order)"));
        QCOMPARE(forms[2], QStringLiteral("Verdict: FAIL (1 rule)"));
        // The tool tip starts with the full form, whichever form the line has room for.
        QVERIFY(Line(window)->toolTip().startsWith(forms[0] + QStringLiteral("\n")));

        // A larger window widens the line: "Rules..." keeps beside "Repair...".
        const int smallWidth = Line(window)->width();
        window.Form.resize(window.Form.width() + 400, window.Form.height() + 100);
        // All 400 pixels must go to the line; the buttons beside it keep their widths.
        QCOMPARE(Line(window)->width(), smallWidth + 400);
        // QRect::right() is the last pixel inside the button, so a difference of 5 means four free
        // pixels between the two.
        QCOMPARE(window.Button("ControlRulesBitBtn")->geometry().right() + 5,
                 window.Button("ControlRepairBitBtn")->geometry().left());
        QCOMPARE(Line(window)->text(), forms[0]);
        QCOMPARE(window.Dialogs.Unexpected, 0);
    }

    void lineFitsWithoutCuttingAWord()
    {
        TWindowDriver window;
        window.Form.show();
        TFittingLabel* line = Line(window);
        const QString full = QStringLiteral("Verdict: FAIL (field-order: 1 break at 00:00:19;28, file 0 byte "
                                            "14400236; not-read: 3,242,871 bytes)");
        const QStringList forms = {full, QStringLiteral("Verdict: FAIL (field-order, not-read)"),
                                   QStringLiteral("Verdict: FAIL (2 rules)")};
        line->SetForms(forms, full);
        const QFontMetrics metrics(line->font());
        // Whatever the fonts, the form shown is whole and fits; at the
        // window's smallest size the full line does not.
        QVERIFY(forms.contains(line->text()));
        // The shortest form is allowed to be too wide, since there is nothing shorter to fall back
        // to. Any other form must fit.
        QVERIFY(line->text() == forms.back() ||
                metrics.horizontalAdvance(line->text()) <= line->contentsRect().width());
        // The other direction: if the full line fits, a shorter form must not be shown.
        QVERIFY(metrics.horizontalAdvance(full) > line->contentsRect().width() || line->text() == full);
        // Wide enough, the whole line shows.
        line->resize(metrics.horizontalAdvance(full) + 2 * line->margin() + 8, line->height());
        QCOMPARE(line->text(), full);
        // Room for the second form with a few pixels to spare, but not for the full line. The
        // forms are not set again, so resizing alone has to make the label choose anew.
        line->resize(metrics.horizontalAdvance(forms[1]) + 8, line->height());
        QCOMPARE(line->text(), forms[1]);
        // Too narrow for any form, so the last one stays rather than an empty line.
        line->resize(4, line->height());
        QCOMPARE(line->text(), forms[2]);
    }

    void rulesAreChosenAndRemembered()
    {
        const std::string noEnd = Dir->Write("no-end.m2v", Sequences(2, false).Data());
        {
            // This window lives in a block of its own. It is gone before the second one is made,
            // so the rules can reach that one only through the saved settings.
            TWindowDriver window;
            window.Form.show();
            window.Add(std::vector<std::string>{noEnd});
            window.Start();
            QCOMPARE(Line(window)->text(), QStringLiteral("Verdict: PASS")); // no-end-code is not a default rule

            // Cancel changes nothing and saves nothing.
            window.Dialogs.RulesAnswers.push_back(std::nullopt);
            window.Click("ControlRulesBitBtn");
            // LastRules holds the options the dialog was opened with: the defaults, as nothing was
            // saved yet.
            QVERIFY(SameOptions(window.Dialogs.LastRules, DefaultVerdictOptions()));
            QCOMPARE(Line(window)->text(), QStringLiteral("Verdict: PASS"));

            // Chosen rules judge the ended run at once, and are saved.
            const TVerdictOptions chosen =
                Rules({TVerdictRule::NoEndCode, TVerdictRule::Glitches}, TVerdictProfile::Any);
            window.Dialogs.RulesAnswers.push_back(chosen);
            window.Click("ControlRulesBitBtn");
            // The second form names the rules without details. value() gives an empty string when
            // there is no such form, so a PASS fails the comparison instead of stopping the
            // program. The file was not run again.
            QCOMPARE(Line(window)->GetForms().value(1), QStringLiteral("Verdict: FAIL (no-end-code)"));
            // The rules are listed in their own fixed order, not in the order they were chosen
            // above.
            QVERIFY(Line(window)->toolTip().endsWith(QStringLiteral("Rules: glitches, no-end-code; profile any")));
            QVERIFY(SameOptions(LoadVerdictOptions(), chosen));

            // No rules at all: no verdict.
            window.Dialogs.RulesAnswers.push_back(TVerdictOptions{});
            window.Click("ControlRulesBitBtn");
            QVERIFY(Line(window)->text().isEmpty());
            // An empty choice is saved as such and must not load as the defaults, which are for
            // settings never saved.
            QVERIFY(SameOptions(LoadVerdictOptions(), TVerdictOptions{}));
            // Saved once more so that the next window has to find rules that are neither empty nor
            // the defaults.
            window.Dialogs.RulesAnswers.push_back(chosen);
            window.Click("ControlRulesBitBtn");
            QCOMPARE(window.Dialogs.Unexpected, 0);
        }
        // A new window (a new session) starts from the saved rules.
        TWindowDriver window;
        // Cancelled, because the dialog is opened here just to record the rules it starts with.
        window.Dialogs.RulesAnswers.push_back(std::nullopt);
        window.Click("ControlRulesBitBtn");
        QVERIFY(SameOptions(window.Dialogs.LastRules,
                            Rules({TVerdictRule::NoEndCode, TVerdictRule::Glitches}, TVerdictProfile::Any)));
    }

    void dialogShowsAndReturnsTheRules()
    {
        TVerdictRulesDialog dialog(Rules({TVerdictRule::Errors, TVerdictRule::Cadence}, TVerdictProfile::Broadcast));
        for (std::size_t rule = 0; rule < VerdictRuleCount; ++rule) {
            QCheckBox* box = dialog.RuleBox(static_cast<TVerdictRule>(rule));
            QVERIFY(box->text().startsWith(QString::fromLatin1(VerdictRuleName(static_cast<TVerdictRule>(rule))) +
                                           QStringLiteral(": ")));
            // Rule 0 is Errors, so the two rules given to the dialog are checked and all others
            // are not.
            QCOMPARE(box->isChecked(), rule == 0 || rule == static_cast<std::size_t>(TVerdictRule::Cadence));
        }
        QCOMPARE(dialog.ProfileChoice()->currentText(), QStringLiteral("broadcast"));
        // One rule is switched off and one on while Cadence is left alone, so the result shows
        // both changed and kept boxes.
        dialog.RuleBox(TVerdictRule::Errors)->setChecked(false);
        dialog.RuleBox(TVerdictRule::Content)->setChecked(true);
        dialog.ProfileChoice()->setCurrentIndex(2);
        // Options() reads the controls as they stand; the dialog need not be shown or accepted
        // first.
        QVERIFY(
            SameOptions(dialog.Options(), Rules({TVerdictRule::Cadence, TVerdictRule::Content}, TVerdictProfile::Any)));
    }

    void contentRuleWaitsForThePictures()
    {
        if (FfmpegPath().isEmpty())
            QSKIP("ffmpeg is not installed");
        if (!ContentCheckAvailable())
            QSKIP("the content check is not part of this build");
        // Saved before any window exists, because a window takes its rules from the settings when
        // it is made.
        SaveVerdictOptions(Rules({TVerdictRule::Content}));
        // Both streams hold the same kind of pictures and differ in the flag, so the verdict has
        // to come from comparing the two.
        for (const bool honest : {true, false}) {
            const std::string stream = EncodedStream(*Dir, honest);
            QVERIFY(!stream.empty());
            TWindowDriver window;
            window.Form.show();
            window.Add(std::vector<std::string>{stream});
            window.Start();
            auto* page = window.Control<TPicturesPage>("PicturesTab");
            // The run's end starts the check; the line says so meanwhile.
            QVERIFY(page->IsChecking());
            QCOMPARE(Line(window)->text(), QStringLiteral("Verdict: checking the pictures..."));
            // Handles events while it waits, so the check can report its end to the page.
            QTRY_VERIFY_WITH_TIMEOUT(!page->IsChecking(), CheckTimeoutMs);
            QVERIFY(page->Result() != nullptr);
            if (honest)
                QCOMPARE(Line(window)->text(), QStringLiteral("Verdict: PASS"));
            else
                QCOMPARE(Line(window)->GetForms().value(1), QStringLiteral("Verdict: FAIL (content)"));
        }
    }

    void contentCheckStoppedFails()
    {
        if (FfmpegPath().isEmpty())
            QSKIP("ffmpeg is not installed");
        if (!ContentCheckAvailable())
            QSKIP("the content check is not part of this build");
        SaveVerdictOptions(Rules({TVerdictRule::Content}));
        // Honestly flagged, so the pictures themselves give no reason to fail; the FAIL below can
        // come only from the stopped check.
        const std::string stream = EncodedStream(*Dir, true);
        QVERIFY(!stream.empty());
        TWindowDriver window;
        window.Form.show();
        window.Add(std::vector<std::string>{stream});
        window.Start();
        auto* page = window.Control<TPicturesPage>("PicturesTab");
        // Makes sure there is a check to stop; otherwise the call below would prove nothing.
        QVERIFY(page->IsChecking());
        page->StopCheck();
        // A verdict on pictures nobody checked is no PASS.
        QCOMPARE(Line(window)->GetForms().value(1), QStringLiteral("Verdict: FAIL (content)"));
    }
};

// Supplies main() with an application object for the widgets, and runs the private slots in the
// order they are declared.
QTEST_MAIN(TestVerdictLine)
#include "VerdictLineTest.moc"
