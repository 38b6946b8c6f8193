#include "FixedWidthFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

namespace {

// Glyphs of clearly different widths in a proportional font: narrow and wide
// letters, a digit, punctuation and the blank.
constexpr char AdvanceSample[] = "iWm0. _";

QFont WithPixelSize(QFont font, int pixelSize)
{
    font.setPixelSize(pixelSize);
    return font;
}

// True when the blank, a digit, punctuation, narrow and wide letters of font
// all advance by the same width.
bool HasOneAdvanceWidth(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char(AdvanceSample[0]));
    if (width <= 0)
        return false;
    for (const char* glyph = AdvanceSample + 1; *glyph != '\0'; ++glyph) {
        if (metrics.horizontalAdvance(QLatin1Char(*glyph)) != width)
            return false;
    }
    return true;
}

} // namespace

QFont FixedWidthFont(int pixelSize)
{
    // fontconfig's "monospace" may be a family the font database does not
    // flag as fixed pitch (or one that is not), so the glyphs decide.
    const QFont system = WithPixelSize(QFontDatabase::systemFont(QFontDatabase::FixedFont), pixelSize);
    if (HasOneAdvanceWidth(system))
        return system;
    for (const QString& family : QFontDatabase::families()) {
        if (!QFontDatabase::isFixedPitch(family))
            continue;
        const QFont candidate = WithPixelSize(QFont(family), pixelSize);
        if (HasOneAdvanceWidth(candidate))
            return candidate;
    }
    QFont hinted = WithPixelSize(QFont(QStringLiteral("Monospace")), pixelSize);
    hinted.setStyleHint(QFont::Monospace);
    return hinted;
}
