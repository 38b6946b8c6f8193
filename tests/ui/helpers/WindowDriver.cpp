/*
 * Turns test steps into mouse clicks and selections on the real form, and reads the outcome back
 * from its controls, which are found by object name. Dialog answers are queued in the fake dialogs
 * before the click that needs them. The free functions build sample streams and check texts.
 */
#include "WindowDriver.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

TWindowDriver::TWindowDriver()
{
    Form.show();
}

QStringList TWindowDriver::MemoLines(const char* memoName) const
{
    // An empty memo gives one empty line, not an empty list.
    return Control<QPlainTextEdit>(memoName)->toPlainText().split(QLatin1Char('\n'));
}

bool TWindowDriver::TabVisible(const char* pageName) const
{
    QWidget* page = Form.findChild<QWidget*>(QString::fromLatin1(pageName));
    // An unknown page name gives index -1, which reads as not visible.
    return Pages()->isTabVisible(Pages()->indexOf(page));
}

void TWindowDriver::Add(const QStringList& chosen, bool addFolder)
{
    // Queued before the click, since the dialog is answered while the click is being handled.
    Dialogs.OpenAnswers.push_back(chosen);
    // An answer queued without its question would stay in front and answer a later one.
    if (chosen.size() == 1)
        Dialogs.QuestionAnswers.push_back(addFolder);
    Click("FileAddBitBtn");
}

void TWindowDriver::Add(const std::vector<std::string>& chosen)
{
    Add(ToQStrings(chosen), false);
}

void TWindowDriver::Click(const char* buttonName)
{
    QTest::mouseClick(Button(buttonName), Qt::LeftButton);
}

void TWindowDriver::SelectRow(int row)
{
    List()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
}

int TWindowDriver::SelectedRow() const
{
    const QModelIndexList rows = List()->selectionModel()->selectedIndexes();
    return rows.isEmpty() ? -1 : rows.front().row();
}

void TWindowDriver::Start(std::function<bool()> whileRunning)
{
    QTimer watcher;
    if (whileRunning) {
        // A zero interval fires whenever the event loop has handled its pending events.
        watcher.setInterval(0);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            // Ticks outside the running state are skipped, so whileRunning sees only an active
            // run.
            if (Form.GetRunState() == stRunning && whileRunning())
                watcher.stop();
        });
        watcher.start();
    }
    Click("ControlStartBitBtn");
}

Telvarin::Builder::StreamBuilder Sequences(int count, bool withEnd)
{
    Telvarin::Builder::StreamBuilder stream;
    Telvarin::Builder::PictureHeaderFields intra;
    Telvarin::Builder::PictureHeaderFields predicted;
    predicted.temporal_reference = 1;
    predicted.picture_coding_type = Telvarin::PredictiveCoded;
    for (int i = 0; i < count; ++i)
        stream.Sequence().Gop().Picture(intra).Picture(predicted);
    if (withEnd)
        stream.SequenceEnd();
    return stream;
}

QStringList ToQStrings(const std::vector<std::string>& paths)
{
    QStringList list;
    for (const std::string& path : paths)
        list.append(QString::fromStdString(path));
    return list;
}

bool HasShape(const QString& text, const QString& prefix, const QString& suffix)
{
    static const QRegularExpression elapsed(QStringLiteral("^\\d+\\.\\d{3} seconds$"));
    if (!text.startsWith(prefix) || !text.endsWith(suffix))
        return false;
    // With prefix "A: " and no suffix, "A: 12.034 seconds" leaves "12.034 seconds" and matches;
    // "12.03 seconds" would not, as three decimals are required.
    return elapsed.match(text.mid(prefix.size(), text.size() - prefix.size() - suffix.size())).hasMatch();
}
