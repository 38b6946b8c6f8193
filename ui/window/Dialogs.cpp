/*
 * Asks the user through modal Qt dialogs and hands the answer back as a plain value. A cancelled
 * dialog gives an empty list, an empty string, false or -1, so callers need no Qt result codes.
 * Nothing is kept between calls.
 */
#include "Dialogs.h"

#include "VerdictRules.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

QStringList TQtDialogs::GetOpenFileNames(QWidget* parent, const QString& title, const QString& initialPath,
                                         const QStringList& filters)
{
    QFileDialog dialog(parent, title, initialPath);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty())
        dialog.selectNameFilter(filters.front());
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString TQtDialogs::GetSaveFileName(QWidget* parent, const QString& title, const QString& initialPath,
                                    const QStringList& filters)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    // Preselects the suggested file, so the user can accept its name or edit it.
    dialog.selectFile(initialPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

QString TQtDialogs::GetExistingFolder(QWidget* parent, const QString& title, const QString& initialPath)
{
    QFileDialog dialog(parent, title, initialPath);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

bool TQtDialogs::Question(QWidget* parent, const QString& caption, const QString& text)
{
    // Any result other than Yes counts as a no, including a box that is closed without a choice.
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void TQtDialogs::Warning(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox::warning(parent, caption, text);
}

void TQtDialogs::Error(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox::critical(parent, caption, text);
}

int TQtDialogs::ChooseItem(QWidget* parent, const QString& caption, const QString& text, const QStringList& items,
                           int current)
{
    bool chosen = false;
    const QString item = QInputDialog::getItem(parent, caption, text, items, current, false, &chosen);
    // The flag decides, because getItem returns a text even on cancel. The index is that of the
    // first equal text, so items must differ to be told apart: in A, B, B the third entry would
    // give 1.
    return chosen ? static_cast<int>(items.indexOf(item)) : -1;
}

bool TQtDialogs::ChooseVerdictRules(QWidget* parent, Telvarin::TVerdictOptions& options)
{
    // The dialog starts from the caller's options, and they are overwritten only after it is
    // accepted, so cancelling leaves them as they were.
    TVerdictRulesDialog dialog(options, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    options = dialog.Options();
    return true;
}
