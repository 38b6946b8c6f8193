// The window's modal dialogs: the open-file, save-file and folder dialogs
// and the message boxes.
// Every dialog of the program goes through this interface, so that tests can
// replace it with answers given in advance.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace Telvarin {
struct TVerdictOptions;
}

class TDialogs {
public:
    virtual ~TDialogs() = default;

    // Several existing files; an empty list when the user cancels.
    virtual QStringList GetOpenFileNames(QWidget* parent, const QString& title, const QString& initialPath,
                                         const QStringList& filters) = 0;
    // One file name to write, the dialog asking before it replaces a file;
    // empty when the user cancels.
    virtual QString GetSaveFileName(QWidget* parent, const QString& title, const QString& initialPath,
                                    const QStringList& filters) = 0;
    // An existing folder; empty when the user cancels.
    virtual QString GetExistingFolder(QWidget* parent, const QString& title, const QString& initialPath) = 0;
    // Yes / No with a question icon; true for Yes.
    virtual bool Question(QWidget* parent, const QString& caption, const QString& text) = 0;
    // OK with a warning icon.
    virtual void Warning(QWidget* parent, const QString& caption, const QString& text) = 0;
    // OK with an error icon.
    virtual void Error(QWidget* parent, const QString& caption, const QString& text) = 0;
    // One of items, current first chosen; its index, or -1 when the user
    // cancels.
    virtual int ChooseItem(QWidget* parent, const QString& caption, const QString& text, const QStringList& items,
                           int current) = 0;
    // The verdict's rules, starting from options; false when the user
    // cancels (options unchanged).
    virtual bool ChooseVerdictRules(QWidget* parent, Telvarin::TVerdictOptions& options) = 0;
};

// QFileDialog and QMessageBox.
class TQtDialogs : public TDialogs {
public:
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
};
