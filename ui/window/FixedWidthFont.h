// The font of the window's fixed-width texts (viewer lists and memos, the
// Summary's memos): hex dumps and "name = value" columns line up only when
// every glyph has the same advance width.
#pragma once

#include <QFont>

// A font of the given pixel size whose glyphs really share one advance
// width: the system's fixed font when it does, otherwise the first installed
// family that the font database lists as fixed pitch and whose advances are
// equal, otherwise whatever the Monospace style hint finds.
QFont FixedWidthFont(int pixelSize);
