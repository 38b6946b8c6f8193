// A replacement for the window's dialogs: answers are queued in advance and
// every call is recorded.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "Dialogs.h"
#include "text/Verdict.h"

class TFakeDialogs : public TDialogs {
public:
    struct TCall {
        QString Kind; // "Open", "Save", "Folder", "Question", "Warning", "Error", "Choose", "Rules"
        QString Caption;
        QString Text;
    };

    // Answers, used front first. An open-file call with no queued answer
    // cancels; a question with none answers No. Both count as unexpected.
    std::deque<QStringList> OpenAnswers;
    std::deque<bool> QuestionAnswers;
    // Save-file answers; none queued cancels (and counts as unexpected).
    std::deque<QString> SaveAnswers;
    // Folder answers; none queued cancels (and counts as unexpected).
    std::deque<QString> FolderAnswers;
    // Choices (an index, -1 to cancel); none queued cancels (and counts as
    // unexpected). The items of the latest choice are kept.
    std::deque<int> ChoiceAnswers;
    QStringList LastItems;
    int LastCurrent = -1;
    // Verdict rules chosen (nullopt cancels); none queued cancels (and
    // counts as unexpected). The options the latest call started from are
    // kept.
    std::deque<std::optional<Telvarin::TVerdictOptions>> RulesAnswers;
    Telvarin::TVerdictOptions LastRules;

    std::vector<TCall> Calls;
    QStringList LastFilters;
    QString LastInitialPath;
    int Unexpected = 0;
    // Echo every message box to standard output (for child processes).
    bool Echo = false;

    QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& initialPath,
                                 const QStringList& filters) override;
    QString GetSaveFileName(QWidget* parent, const QString& title, const QString& initialPath,
                            const QStringList& filters) override;
    QString GetExistingFolder(QWidget* parent, const QString& title, const QString& initialPath) override;
    bool Question(QWidget* parent, const QString& caption, const QString& text) override;
    void Warning(QWidget* parent, const QString& caption, const QString& text) override;
    void Error(QWidget* parent, const QString& caption, const QString& text) override;
    int ChooseItem(QWidget* parent, const QString& caption, const QString& text, const QStringList& items,
                   int current) override;
    bool ChooseVerdictRules(QWidget* parent, Telvarin::TVerdictOptions& options) override;

    // Calls of one kind.
    std::vector<TCall> CallsOf(const QString& kind) const;
};
