/*
 * Turns exceptions into error boxes: notify catches a std::exception thrown while an event is
 * delivered, and RunGuarded catches whatever escapes the body it runs. Both report through the
 * TDialogs object they are given; the application keeps only a reference to it, so that object
 * must outlive the application.
 */
#include "Application.h"

#include <QLocale>
#include <exception>

#include "Dialogs.h"

TApplication::TApplication(int& argc, char** argv, TDialogs& dialogs) : QApplication(argc, argv), Dialogs(dialogs)
{
    setApplicationName(QString::fromLatin1(ApplicationTitle));
    setApplicationDisplayName(QString::fromLatin1(ApplicationTitle));
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    }
    catch (const std::exception& e) {
        ReportException(Dialogs, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void ReportException(TDialogs& dialogs, const QString& message)
{
    dialogs.Error(nullptr, QString::fromLatin1(ApplicationTitle), message);
}

int RunGuarded(TDialogs& dialogs, const std::function<int()>& body)
{
    try {
        return body();
    }
    catch (const std::exception& e) {
        ReportException(dialogs, QString::fromLocal8Bit(e.what()));
    }
    catch (...) {
        // An exception of another type offers no what() to read, so a fixed text is shown.
        ReportException(dialogs, QStringLiteral("Unknown exception"));
    }
    return StartupFailureExitCode;
}

Telvarin::TNumberSeparators SeparatorsFromLocale(const QLocale& locale)
{
    Telvarin::TNumberSeparators separators;
    separators.Thousands = locale.groupSeparator().toStdString();
    separators.Decimal = locale.decimalPoint().toStdString();
    return separators;
}
