// The window at its designed size and larger: it opens at 632 x 453, its
// smallest size, with every control where it was built; larger, the pages
// grow and the texts that were cut off are whole.
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QTest>
#include <memory>

#include "Application.h"
#include "Mux.h"
#include "WindowDriver.h"

namespace {

constexpr QSize DesignedSize(632, 453);
constexpr QSize LargeSize(1280, 800);

// Every control of the window and its geometry.
std::vector<std::pair<QWidget*, QRect>> Geometries(const QWidget& form)
{
    std::vector<std::pair<QWidget*, QRect>> places;
    for (QWidget* widget : form.findChildren<QWidget*>())
        places.emplace_back(widget, widget->geometry());
    return places;
}

// The labels of the page whose text is wider than they are.
QStringList CutLabels(const QWidget& page)
{
    QStringList cut;
    for (const QLabel* label : page.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText)
            continue;
        if (QFontMetrics(label->font()).horizontalAdvance(label->text()) > label->contentsRect().width())
            cut.append(label->objectName() + QStringLiteral(": ") + label->text());
    }
    return cut;
}

// A stream whose aspect ratio code is 1 (square samples) in a transport
// stream with a second program, so that the labels and the stream choice
// hold long texts.
std::string LongTexts(const Telvarin::Builder::TempDir& dir)
{
    using namespace Telvarin::Builder;
    StreamBuilder b;
    SequenceHeaderFields header;
    header.aspect_ratio_information = 1;
    for (int s = 0; s < 2; ++s) {
        b.Sequence(header).Gop({1u << 12, 1});
        PictureHeaderFields picture;
        b.Picture(picture);
        picture.temporal_reference = 1;
        picture.picture_coding_type = Telvarin::PredictiveCoded;
        b.Picture(picture);
    }
    b.SequenceEnd();
    TransportStreamOptions options;
    options.OtherVideo = b.Data();
    return dir.Write("two programs.ts", MuxTransportStream(b.Data(), options).Bytes);
}

} // namespace

class TestWindowGrowth : public QObject {
    Q_OBJECT

private slots:
    void OpensAtItsSmallestSizeAndComesBackToIt()
    {
        TWindowDriver window;
        QCOMPARE(window.Form.size(), DesignedSize);
        QCOMPARE(window.Form.minimumSize(), DesignedSize);
        QVERIFY(window.Form.maximumSize().width() > DesignedSize.width());
        const auto built = Geometries(window.Form);
        window.Form.resize(LargeSize);
        QCOMPARE(window.Form.size(), LargeSize);
        QCOMPARE(window.Pages()->size(), LargeSize);
        // The list and the memos grow with it.
        QVERIFY(window.List()->width() > 400 + LargeSize.width() - DesignedSize.width());
        QVERIFY(window.List()->height() > LargeSize.height() - DesignedSize.height());
        window.Form.resize(DesignedSize);
        for (const auto& [widget, place] : built) {
            if (widget->parentWidget() != nullptr && widget->parentWidget()->layout() == nullptr)
                QCOMPARE(widget->geometry(), place);
        }
        // Never smaller than designed.
        window.Form.resize(400, 300);
        QCOMPARE(window.Form.size(), DesignedSize);
    }

    void TextsCutOffAtTheDesignedSizeAreWholeWhenLarger()
    {
        TWindowDriver window;
        Telvarin::Builder::TempDir dir;
        window.Add(std::vector<std::string>{LongTexts(dir)});
        window.Start();
        QVERIFY(window.Status().endsWith(QStringLiteral(" seconds")));
        window.Form.resize(LargeSize);
        QWidget* main = window.Form.findChild<QWidget*>(QStringLiteral("MainTab"));
        if (main == nullptr)
            main = window.Pages()->widget(0);
        QCOMPARE(CutLabels(*main), QStringList());
        // The stream choice shows its longest entry whole.
        const auto* streams = window.Control<QComboBox>("ControlStreamComboBox");
        QVERIFY(streams != nullptr);
        QVERIFY(streams->count() > 1);
        int widest = 0;
        for (int i = 0; i < streams->count(); ++i)
            widest = std::max(widest, QFontMetrics(streams->font()).horizontalAdvance(streams->itemText(i)));
        QVERIFY2(widest + 40 <= streams->width(), qPrintable(QString::number(widest)));

        // The screenshot for the notes, when asked for.
        const QByteArray shot = qgetenv("TELVARIN_WINDOW_SCREENSHOT");
        if (!shot.isEmpty()) {
            window.Form.resize(LargeSize);
            QVERIFY(window.Form.grab().save(QString::fromLocal8Bit(shot)));
        }
    }
};

int main(int argc, char** argv)
{
    TFakeDialogs reports;
    TApplication application(argc, argv, reports);
    TestWindowGrowth test;
    return QTest::qExec(&test, argc, argv);
}

#include "WindowGrowthTest.moc"
