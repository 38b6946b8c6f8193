// The progress refresh that the run loop makes before every step: a refresh
// that changes nothing on screen leaves every control alone (no repaint, no
// re-layout of the pages), while changed values still reach the screen and
// the memo caret still returns to the start.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QTextCursor>
#include <functional>
#include <memory>

#include "WindowDriver.h"

using namespace Telvarin::Builder;

namespace {

// Records the objectName of every widget of the window that receives a
// paint event while it is active.
class TPaintRecorder : public QObject {
public:
    explicit TPaintRecorder(QWidget* window) : Window(window) {}
    QStringList Painted;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == Window || Window->isAncestorOf(widget))
                Painted.append(widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                              : widget->objectName());
        }
        return false;
    }

private:
    QWidget* Window;
};

// Delivers pending updates, so that every repaint an action caused happens.
void Flush()
{
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

constexpr int RunSequences = 30; // two steps of the engine

} // namespace

class TestRefresh : public QObject {
    Q_OBJECT
    std::unique_ptr<TWindowDriver> Window;
    std::unique_ptr<TempDir> Dir;

    // The paints of the window's widgets caused by action.
    QStringList PaintsDuring(const std::function<void()>& action)
    {
        Flush();
        TPaintRecorder recorder(&Window->Form);
        qApp->installEventFilter(&recorder);
        action();
        Flush();
        qApp->removeEventFilter(&recorder);
        return recorder.Painted;
    }

private slots:
    void init()
    {
        Window = std::make_unique<TWindowDriver>();
        Dir = std::make_unique<TempDir>();
        QVERIFY(QTest::qWaitForWindowExposed(&Window->Form));
        Window->Add({Dir->Write("run.m2v", Sequences(RunSequences).Data())});
        Window->Start();
        QVERIFY(Window->Status().startsWith(QStringLiteral("Complete: ")));
        QVERIFY(Window->TabVisible("SummaryTab"));
        QVERIFY(Window->TabVisible("CadenceTab"));
    }
    void cleanup()
    {
        Window.reset();
        Dir.reset();
    }

    void unchangedRefreshPaintsNothing_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("Main") << QStringLiteral("MainTab");
        QTest::newRow("Summary") << QStringLiteral("SummaryTab");
        QTest::newRow("Sequence Viewer") << QStringLiteral("SequenceTab");
    }
    void unchangedRefreshPaintsNothing()
    {
        QFETCH(QString, page);
        Window->Pages()->setCurrentWidget(Window->Form.findChild<QWidget*>(page));
        // The first refresh changes the bar and the status line; the
        // second shows exactly the same and must repaint nothing.
        Window->Form.UpdateProgress(0, 0, true);
        const QString status = Window->Status();
        const QStringList summary = Window->MemoLines("SummaryMemo");
        const QStringList painted = PaintsDuring([&] { Window->Form.UpdateProgress(0, 0, true); });
        QVERIFY2(painted.isEmpty(), qPrintable(painted.join(QLatin1Char(' '))));
        QCOMPARE(Window->Status(), status);
        QCOMPARE(Window->MemoLines("SummaryMemo"), summary);
        QVERIFY(Window->TabVisible("SummaryTab"));
        QVERIFY(Window->TabVisible("SequenceTab"));
        QVERIFY(Window->TabVisible("CadenceTab"));
    }

    void changedValuesAreRepainted()
    {
        Window->Pages()->setCurrentWidget(Window->Form.findChild<QWidget*>(QStringLiteral("MainTab")));
        auto* bar = Window->Control<QProgressBar>("ControlProgressBar");
        Window->Form.UpdateProgress(0, 0, true);
        QCOMPARE(bar->value(), 0);
        const QStringList painted = PaintsDuring([&] { Window->Form.UpdateProgress(1, 0, true); });
        QCOMPARE(bar->value(), 100);
        QVERIFY(bar->updatesEnabled());
        QVERIFY2(painted.contains(QStringLiteral("ControlProgressBar")), qPrintable(painted.join(QLatin1Char(' '))));
        QVERIFY2(painted.contains(QStringLiteral("ControlFileLabel")), qPrintable(painted.join(QLatin1Char(' '))));
        QVERIFY(Window->Status().endsWith(QStringLiteral(" seconds")));

        // And back: the bar follows every change, not only the first.
        const QStringList again = PaintsDuring([&] { Window->Form.UpdateProgress(0, 0, true); });
        QCOMPARE(bar->value(), 0);
        QVERIFY2(again.contains(QStringLiteral("ControlProgressBar")), qPrintable(again.join(QLatin1Char(' '))));
    }

    void caretReturnsToStartWhenTextIsUnchanged_data()
    {
        QTest::addColumn<QString>("memo");
        QTest::newRow("details") << QStringLiteral("SummaryMemo");
        QTest::newRow("faults") << QStringLiteral("SummaryErrorMemo");
    }
    void caretReturnsToStartWhenTextIsUnchanged()
    {
        QFETCH(QString, memo);
        auto* edit = Window->Form.findChild<QPlainTextEdit*>(memo);
        QVERIFY(edit != nullptr);
        Window->Pages()->setCurrentWidget(Window->Form.findChild<QWidget*>(QStringLiteral("SummaryTab")));
        Window->Form.UpdateProgress(1, 0, true);
        const QString text = edit->toPlainText();
        QVERIFY(!text.isEmpty());

        // The user selects everything, the caret ends at the last line.
        edit->selectAll();
        QVERIFY(edit->textCursor().hasSelection());
        QCOMPARE(edit->textCursor().position(), text.size());
        Window->Form.UpdateProgress(1, 0, true);
        QCOMPARE(edit->toPlainText(), text);
        QCOMPARE(edit->textCursor().position(), 0);
        QVERIFY(!edit->textCursor().hasSelection());

        // A caret moved without a selection comes back too.
        edit->moveCursor(QTextCursor::End);
        Window->Form.UpdateProgress(1, 0, true);
        QCOMPARE(edit->textCursor().position(), 0);
    }
};

QTEST_MAIN(TestRefresh)
#include "RefreshTest.moc"
