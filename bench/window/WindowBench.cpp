// The window's run against telvarin-report's on the same stream: the
// window is shown offscreen, the stream added through its Add button and
// analysed through its Start button; the report's analysis runs in the
// same process. Rounds alternate between the two, and the ratio of the
// medians is printed (target: window <= 1.1x report).
//
//   telvarin_window_bench [--rounds N] [--hidden] [--paint-stats] FILE
//
// --hidden leaves the window unshown, which takes painting out of the
// window's time. --paint-stats counts the paint events of each widget
// during the window's runs and the time spent in them.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "Dialogs.h"
#include "MainForm.h"
#include "Report.h"
#include "analysis/TelvarinReader.h"

namespace {

constexpr int DefaultRounds = 5;

// Answers the open-file dialog with the stream and "Multiple Add" with No.
class TBenchDialogs : public TDialogs {
public:
    explicit TBenchDialogs(QString path) : Path(std::move(path)) {}
    QStringList GetOpenFileNames(QWidget*, const QString&, const QString&, const QStringList&) override
    {
        return {Path};
    }
    QString GetSaveFileName(QWidget*, const QString&, const QString&, const QStringList&) override { return {}; }
    QString GetExistingFolder(QWidget*, const QString&, const QString&) override { return {}; }
    bool Question(QWidget*, const QString&, const QString&) override { return false; }
    void Warning(QWidget*, const QString& caption, const QString& text) override { Fail(caption, text); }
    void Error(QWidget*, const QString& caption, const QString& text) override { Fail(caption, text); }
    // The bench opens a stream file, never a disc.
    int ChooseItem(QWidget*, const QString& caption, const QString& text, const QStringList&, int) override
    {
        Fail(caption, text);
    }
    bool ChooseVerdictRules(QWidget*, Telvarin::TVerdictOptions&) override { return false; }

private:
    [[noreturn]] static void Fail(const QString& caption, const QString& text)
    {
        std::fprintf(stderr, "unexpected message box %s: %s\n", qPrintable(caption), qPrintable(text));
        std::exit(1);
    }
    QString Path;
};

using TClock = std::chrono::steady_clock;

// Paint events per widget (class and object name) and their time, measured
// around the delivery of each event.
class TPaintCounter : public QObject {
public:
    struct TCount {
        int Events = 0;
        double Ms = 0;
    };
    std::map<std::string, TCount> Counts;
    bool Enabled = false;

    bool Notify(QObject* receiver, QEvent* event, const std::function<bool()>& deliver)
    {
        if (!Enabled || event->type() != QEvent::Paint)
            return deliver();
        const auto start = std::chrono::steady_clock::now();
        const bool result = deliver();
        TCount& count =
            Counts[std::string(receiver->metaObject()->className()) + " " + receiver->objectName().toStdString() +
                   " (parent " + (receiver->parent() ? receiver->parent()->objectName().toStdString() : "") + ")"];
        ++count.Events;
        count.Ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return result;
    }
};

class TCountingApplication : public QApplication {
public:
    using QApplication::QApplication;
    TPaintCounter Counter;
    bool notify(QObject* receiver, QEvent* event) override
    {
        return Counter.Notify(receiver, event, [&] { return QApplication::notify(receiver, event); });
    }
};

double Milliseconds(TClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int rounds = DefaultRounds;
    bool hidden = false;
    bool paintStats = false;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--hidden")
            hidden = true;
        else if (argument == "--paint-stats")
            paintStats = true;
        else
            path = argument;
    }
    if (path.empty()) {
        std::fputs("Usage: telvarin_window_bench [--rounds N] [--hidden] [--paint-stats] FILE\n", stderr);
        return 2;
    }

    TCountingApplication application(argc, argv);
    TBenchDialogs dialogs(QString::fromStdString(path));
    TMainForm window(&dialogs);
    if (!hidden)
        window.show();
    QApplication::processEvents();
    window.FileAddBitBtnClick();
    auto* start = window.findChild<QPushButton*>(QStringLiteral("ControlStartBitBtn"));
    auto* status = window.findChild<QLabel*>(QStringLiteral("ControlFileLabel"));
    if (!start || !status || !start->isEnabled()) {
        std::fputs("the window has no enabled Start button after adding the file\n", stderr);
        return 1;
    }

    std::vector<double> windowMs, reportMs;
    for (int round = 1; round <= rounds; ++round) {
        const auto windowStart = TClock::now();
        application.Counter.Enabled = paintStats;
        start->click(); // returns when the run has ended
        application.Counter.Enabled = false;
        windowMs.push_back(Milliseconds(TClock::now() - windowStart));
        if (round == 1) {
            // Before any report run: the process's peak is the window's.
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            std::printf("peak memory after the first window run: %ld MB\n", usage.ru_maxrss / 1024);
        }
        const std::uint32_t windowSequences = window.GetEngine() ? window.GetEngine()->Statistics.Sequences : 0;

        std::ostringstream out, err;
        const auto reportStart = TClock::now();
        const int code = Telvarin::RunReport({path}, out, err, false);
        reportMs.push_back(Milliseconds(TClock::now() - reportStart));

        const std::string windowStatus = status->text().toStdString();
        std::printf("round %d: window %.0f ms (%s), report %.0f ms (exit %d)\n", round, windowMs.back(),
                    windowStatus.c_str(), reportMs.back(), code);
        if (windowStatus.rfind("Complete: ", 0) != 0 || code != Telvarin::ReportExitComplete) {
            std::fputs("a run did not complete\n", stderr);
            return 1;
        }
        if (out.str().find("Total: " + std::to_string(windowSequences) + " Sequences") == std::string::npos) {
            std::fputs("the window and the report counted different sequences\n", stderr);
            return 1;
        }
    }
    const double windowMedian = Median(windowMs), reportMedian = Median(reportMs);
    std::printf("median: window %.0f ms, report %.0f ms, window / report = %.2f (target <= 1.1)\n", windowMedian,
                reportMedian, windowMedian / reportMedian);
    if (paintStats) {
        std::printf("paint events during %d window runs:\n", rounds);
        for (const auto& [name, count] : application.Counter.Counts)
            std::printf("  %6d events %8.1f ms  %s\n", count.Events, count.Ms, name.c_str());
    }
    return 0;
}
