// Telvarin: checks the display flags of MPEG-2 video elementary streams.
// telvarin [FILE|FOLDER]... lists the files and starts the run at once.
#include <QLocale>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "Application.h"
#include "Dialogs.h"
#include "MainForm.h"
#include "Version.h"

namespace {

constexpr const char* UsageText =
    "Usage: telvarin [FILE|FOLDER]...\n"
    "Opens the window that checks the display flags and cadence of MPEG-2 video. Each FILE is\n"
    "listed, each FOLDER adds its .m2v files, and the run starts at once when the list holds\n"
    "files. Program streams (VOB, MPG) and transport streams (TS, M2TS) are demultiplexed.\n"
    "\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "The standard options of Qt applications (such as -platform NAME) are taken too.\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when the program could not start (or this\n"
    "text could not be written).\n";

// --help and --version are answered before the application object exists,
// so that they work without a display. Returns the exit code, or -1 when
// neither was asked for.
int AnswerWithoutWindow(int argc, char** argv)
{
    bool help = false;
    bool version = false;
    for (int i = 1; i < argc; ++i) {
        help = help || std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        version = version || std::strcmp(argv[i], "--version") == 0;
    }
    if (!help && !version)
        return -1;
    if (help)
        std::fputs(UsageText, stdout);
    else
        std::printf("telvarin %s\n", Telvarin::TelvarinVersion);
    // What could not be written is no success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "telvarin: cannot write the %s\n", help ? "usage text" : "version");
        return StartupFailureExitCode;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const int code = AnswerWithoutWindow(argc, argv); code >= 0)
        return code;
    TQtDialogs dialogs;
    TApplication application(argc, argv, dialogs);
    return RunGuarded(dialogs, [&] {
        Telvarin::SetNumberSeparators(SeparatorsFromLocale(QLocale::system()));
        TMainForm form(&dialogs);
        form.show();
        // QApplication has taken its own options out of the arguments.
        const QStringList paths = QCoreApplication::arguments().mid(1);
        if (!paths.isEmpty())
            QTimer::singleShot(0, &form, [&form, paths] { form.OpenPaths(paths); });
        return application.exec();
    });
}
