// Whether a font really sets every glyph on one advance width, measured on
// the glyphs themselves: a family's fixed-pitch flag is what the font files
// claim, and fontconfig's "monospace" may be a family that claims nothing.
#pragma once

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QString>

// Empty when 'i', 'W', '0' and the blank advance alike; otherwise the
// resolved family and the widths, for the failure message.
inline QString UnequalAdvances(const QFont& font)
{
    const QFontMetrics metrics(font);
    const QString sample = QStringLiteral("iW0 ");
    QString widths;
    bool equal = true;
    for (const QChar glyph : sample) {
        const int width = metrics.horizontalAdvance(glyph);
        equal = equal && width == metrics.horizontalAdvance(sample.front());
        widths += QStringLiteral(" '%1' %2").arg(glyph).arg(width);
    }
    return equal ? QString() : QFontInfo(font).family() + QStringLiteral(":") + widths;
}
