// Telvarin: checks the display flags of MPEG-2 video elementary streams.
// telvarin [FILE|FOLDER]... lists the files and starts the run at once.
#include <QLocale>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Application.h"
#include "Dialogs.h"
#include "MainForm.h"
#include "Version.h"

namespace {

constexpr const char* UsageText =
    "Usage: telvarin [FILE|FOLDER]...\n"
    "Opens the window that checks the display flags and cadence of MPEG-2 video. Each FILE is\n"
    "listed, each FOLDER adds its stream files (.m2v .mpv .vob .mpg .mpeg .ts .m2ts .mts), and\n"
    "the run starts at once when the list holds files. Program streams (VOB, MPG) and transport\n"
    "streams (TS, M2TS) are demultiplexed.\n"
    "\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "  --           ends the options (a FILE named with a leading -)\n"
    "\n"
    "The standard options of Qt applications (such as -platform NAME) are taken too.\n"
    "\n"
    "Exit status: 0 when the window was closed, 1 when the program could not start (no display,\n"
    "or this text could not be written), 2 for an unknown option.\n";
constexpr int UsageExitCode = 2;

// Whether a window can be shown: a platform chosen (-platform, or
// QT_QPA_PLATFORM), or an X11 or Wayland display to connect to. Without one
// the application object would abort the program.
bool DisplayAvailable(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    for (const char* variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return true;
    }
    return false;
}

// The first argument left after Qt took its own that is an option this
// program does not know; empty when there is none. After "--" every
// argument is a path.
QString UnknownOption(const QStringList& arguments)
{
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            break;
        if (argument.startsWith(QLatin1Char('-')) && argument != QLatin1String("-"))
            return argument;
    }
    return {};
}

// The paths of the arguments, "--" taken out.
QStringList PathArguments(QStringList arguments)
{
    const qsizetype end = arguments.indexOf(QLatin1String("--"));
    if (end >= 0)
        arguments.removeAt(end);
    return arguments;
}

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
    if (!DisplayAvailable(argc, argv)) {
        std::fputs("telvarin: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                   "telvarin-report checks streams without one\n",
                   stderr);
        return StartupFailureExitCode;
    }
    TQtDialogs dialogs;
    TApplication application(argc, argv, dialogs);
    // QApplication has taken its own options out of the arguments.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (const QString unknown = UnknownOption(arguments); !unknown.isEmpty()) {
        std::fprintf(stderr, "telvarin: unknown option %s\n%s", unknown.toLocal8Bit().constData(), UsageText);
        return UsageExitCode;
    }
    return RunGuarded(dialogs, [&] {
        Telvarin::SetNumberSeparators(SeparatorsFromLocale(QLocale::system()));
        TMainForm form(&dialogs);
        form.show();
        const QStringList paths = PathArguments(arguments);
        if (!paths.isEmpty())
            QTimer::singleShot(0, &form, [&form, paths] { form.OpenPaths(paths); });
        return application.exec();
    });
}
