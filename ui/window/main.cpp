// Telvarin: checks the display flags of MPEG-2 video elementary streams.
#include <QLocale>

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
        return application.exec();
    });
}
