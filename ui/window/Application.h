// The application object, the exception report and the start-up of the
// program.
#pragma once

#include <QApplication>
#include <functional>

#include "format/NumberFormat.h"

class QLocale;
class TDialogs;

inline constexpr const char* ApplicationTitle = "Telvarin";
inline constexpr int StartupFailureExitCode = 1;

// Reports an exception that leaves an event handler (a message box with its
// message, captioned with the application title, error icon); the program
// goes on.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv, TDialogs& dialogs);
    bool notify(QObject* receiver, QEvent* event) override;

private:
    TDialogs& Dialogs;
};

// The exception report.
void ReportException(TDialogs& dialogs, const QString& message);

// Runs body; an exception that escapes it is reported and gives exit code 1.
int RunGuarded(TDialogs& dialogs, const std::function<int()>& body);

// The thousands and decimal separators of a locale.
Telvarin::TNumberSeparators SeparatorsFromLocale(const QLocale& locale);
