// The font of the window's fixed-width texts on the machine's fonts and on
// two font set-ups that CTest gives through FONTCONFIG_FILE (tests/ui/fonts):
// one whose "monospace" is a proportional family, one without any
// fixed-pitch family at all.
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QTest>

#include "FixedWidthFont.h"
#include "FontCheck.h"

namespace {

// The font set-up of this run: the name of the FONTCONFIG_FILE given, or
// empty for the machine's own.
QString FontSetup()
{
    const QString file = qEnvironmentVariable("FONTCONFIG_FILE");
    return file.isEmpty() ? QString() : QFileInfo(file).completeBaseName();
}

QFont SystemFixedFont(int pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

class TestFixedWidthFont : public QObject {
    Q_OBJECT
private slots:
    void everyGlyphAdvancesAlike_data()
    {
        QTest::addColumn<int>("pixelSize");
        for (const int size : {9, 11, 13, 16, 20})
            QTest::addRow("%d px", size) << size;
    }

    // Whatever the machine calls monospace, the window's font sets 'i', 'W',
    // '0' and the blank on one width, at the size asked for.
    void everyGlyphAdvancesAlike()
    {
        QFETCH(int, pixelSize);
        const QFont font = FixedWidthFont(pixelSize);
        QCOMPARE(font.pixelSize(), pixelSize);
        if (FontSetup() == QLatin1String("no-fixed-family")) {
            // Nothing installed is fixed pitch: the style hint is all there is.
            QCOMPARE(font.styleHint(), QFont::Monospace);
            return;
        }
        QCOMPARE(UnequalAdvances(font), QString());
    }

    // The system's fixed font is kept when its glyphs share one width
    // (whether or not its family is flagged fixed pitch); otherwise a family
    // flagged fixed pitch takes its place.
    void systemFixedFontFirst()
    {
        const QFont system = SystemFixedFont(13);
        const QFont chosen = FixedWidthFont(13);
        const QString setup = FontSetup();
        if (!setup.isEmpty()) // the set-up took: "monospace" is proportional
            QVERIFY2(!UnequalAdvances(system).isEmpty(), qPrintable(QFontInfo(system).family()));
        if (setup == QLatin1String("no-fixed-family")) {
            // Qt lists the generic "Monospace" as fixed pitch whatever it
            // resolves to; no listed family sets its glyphs on one width.
            for (const QString& family : QFontDatabase::families()) {
                QFont font(family);
                font.setPixelSize(13);
                QVERIFY2(!UnequalAdvances(font).isEmpty(), qPrintable(family));
            }
            return;
        }
        if (UnequalAdvances(system).isEmpty()) {
            QCOMPARE(chosen.family(), system.family());
        }
        else {
            const QString family = QFontInfo(chosen).family();
            QVERIFY2(QFontDatabase::isFixedPitch(family), qPrintable(family));
            QVERIFY(family != QFontInfo(system).family());
        }
    }
};

QTEST_MAIN(TestFixedWidthFont)
#include "FixedWidthFontTest.moc"
