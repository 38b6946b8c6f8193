// Telvarin: checks the display flags of MPEG-2 video elementary streams.
// telvarin [FILE|FOLDER]... lists the files and starts the run at once.
#include <QLocale>
#include <QTimer>

#include "Application.h"
#include "Dialogs.h"
#include "MainForm.h"

int main(int argc, char** argv)
{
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
