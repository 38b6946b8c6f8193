/*
 * Plays the user's part in the window's dialogs from a script. A call that needs an answer first
 * records itself in Calls, keeps arguments a test may inspect, then takes the front answer of its
 * own queue. With an empty queue it gives the refusing answer and raises Unexpected, which
 * separates an unforeseen dialog from a scripted cancel. Warning and Error take no answer. Queues
 * must be filled before the action that opens the dialog, in the order the calls will come.
 */
#include "FakeDialogs.h"

#include <cstdio>

QStringList TFakeDialogs::GetOpenFileNames(QWidget*, const QString& title, const QString& initialPath,
                                           const QStringList& filters)
{
    Calls.push_back({QStringLiteral("Open"), title, QString()});
    LastFilters = filters;
    LastInitialPath = initialPath;
    // A queued empty list cancels just as well, but leaves Unexpected alone.
    if (OpenAnswers.empty()) {
        ++Unexpected;
        return {};
    }
    // Copied first, because pop_front destroys the element and returns nothing.
    QStringList answer = OpenAnswers.front();
    OpenAnswers.pop_front();
    return answer;
}

QString TFakeDialogs::GetSaveFileName(QWidget*, const QString& title, const QString& initialPath,
                                      const QStringList& filters)
{
    Calls.push_back({QStringLiteral("Save"), title, QString()});
    LastFilters = filters;
    LastInitialPath = initialPath;
    if (SaveAnswers.empty()) {
        ++Unexpected;
        return {};
    }
    QString answer = SaveAnswers.front();
    SaveAnswers.pop_front();
    return answer;
}

QString TFakeDialogs::GetExistingFolder(QWidget*, const QString& title, const QString& initialPath)
{
    Calls.push_back({QStringLiteral("Folder"), title, QString()});
    LastInitialPath = initialPath;
    if (FolderAnswers.empty()) {
        ++Unexpected;
        return {};
    }
    QString answer = FolderAnswers.front();
    FolderAnswers.pop_front();
    return answer;
}

bool TFakeDialogs::Question(QWidget*, const QString& caption, const QString& text)
{
    Calls.push_back({QStringLiteral("Question"), caption, text});
    if (QuestionAnswers.empty()) {
        ++Unexpected;
        return false;
    }
    const bool answer = QuestionAnswers.front();
    QuestionAnswers.pop_front();
    return answer;
}

void TFakeDialogs::Warning(QWidget*, const QString& caption, const QString& text)
{
    Calls.push_back({QStringLiteral("Warning"), caption, text});
    if (Echo)
        std::printf("Warning|%s|%s\n", qPrintable(caption), qPrintable(text));
}

void TFakeDialogs::Error(QWidget*, const QString& caption, const QString& text)
{
    Calls.push_back({QStringLiteral("Error"), caption, text});
    if (Echo)
        std::printf("Error|%s|%s\n", qPrintable(caption), qPrintable(text));
}

std::vector<TFakeDialogs::TCall> TFakeDialogs::CallsOf(const QString& kind) const
{
    // Copies in call order; a kind that was never recorded gives an empty vector.
    std::vector<TCall> result;
    for (const TCall& call : Calls) {
        if (call.Kind == kind)
            result.push_back(call);
    }
    return result;
}

int TFakeDialogs::ChooseItem(QWidget*, const QString& caption, const QString& text, const QStringList& items,
                             int current)
{
    Calls.push_back({QStringLiteral("Choose"), caption, text});
    LastItems = items;
    LastCurrent = current;
    if (ChoiceAnswers.empty()) {
        ++Unexpected;
        // The same value as a scripted cancel, so only Unexpected tells the two apart.
        return -1;
    }
    const int answer = ChoiceAnswers.front();
    ChoiceAnswers.pop_front();
    return answer;
}

bool TFakeDialogs::ChooseVerdictRules(QWidget*, Telvarin::TVerdictOptions& options)
{
    Calls.push_back({QStringLiteral("Rules"), QString(), QString()});
    // Taken before options is overwritten below, so LastRules holds what the caller offered, not
    // what was answered.
    LastRules = options;
    if (RulesAnswers.empty()) {
        ++Unexpected;
        return false;
    }
    const std::optional<Telvarin::TVerdictOptions> answer = RulesAnswers.front();
    RulesAnswers.pop_front();
    // A scripted cancel uses up its queue entry and leaves the caller's options unchanged.
    if (!answer)
        return false;
    options = *answer;
    return true;
}
