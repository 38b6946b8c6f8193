// The "Cadence Viewer" page: the grid's settings, every kind of cell drawn
// into an image, the key pictures and a grid over a real run.
#include <QApplication>
#include <QGroupBox>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include <string>
#include <vector>

#include "CadenceDrawGrid.h"
#include "CadenceStream.h"
#include "CadenceViewerPage.h"
#include "StreamBuilder.h"
#include "analysis/TelvarinReader.h"
#include "text/CadenceGeometry.h"

using namespace Telvarin;
namespace Build = Telvarin::Builder;

namespace {

// A colour that none of the expected cells use. Where it is still found after drawing, nothing was
// painted.
const QColor Sentinel(0x12, 0x34, 0x56);
// The colours tell the kinds of picture apart: aqua for a progressive sequence, lime for a
// progressive frame, yellow for interlaced pictures. Fuchsia fills the key that shows only the
// fields, and silver draws the lines.
const QColor Aqua(0x00, 0xFF, 0xFF);
const QColor Lime(0x00, 0xFF, 0x00);
const QColor Yellow(0xFF, 0xFF, 0x00);
const QColor Fuchsia(0xFF, 0x00, 0xFF);
const QColor Silver(0xC0, 0xC0, 0xC0);

// One display position of a hand-made cadence.
struct TPosition {
    // Values as in the MPEG-2 headers: 1 is I, 2 is P, 3 is B for the coding type; 1 is a top
    // field, 2 a bottom field, 3 a frame for the structure.
    unsigned CodingType;
    unsigned Structure;
    bool ProgressiveFrame;
    bool RepeatFirstField;
    bool TopFieldFirst;
};

TCadence MakeCadence(const std::vector<TPosition>& positions, bool progressiveSequence)
{
    TCadence cadence;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const TPosition& p = positions[i];
        // A cadence keeps one 32-bit mask per property, with bit i for display position i, so
        // positions must not hold more than 32 entries. Two-bit values are split over two masks:
        // the coding types 1, 2, 3, 3 give 1101 binary in CodingTypeBit0 and 1110 in
        // CodingTypeBit1. Positions after the last keep coding type 0, which marks the end of the
        // cadence.
        const std::uint32_t bit = 1u << i;
        cadence.CodingTypeBit0 |= (p.CodingType & 1u) ? bit : 0;
        cadence.CodingTypeBit1 |= (p.CodingType & 2u) ? bit : 0;
        cadence.StructureBit0 |= (p.Structure & 1u) ? bit : 0;
        cadence.StructureBit1 |= (p.Structure & 2u) ? bit : 0;
        cadence.ProgressiveFrame |= p.ProgressiveFrame ? bit : 0;
        cadence.RepeatFirstField |= p.RepeatFirstField ? bit : 0;
        cadence.TopFieldFirst |= p.TopFieldFirst ? bit : 0;
    }
    // This flag holds for the cadence as a whole, not for one position, and decides how the repeat
    // flags are drawn.
    cadence.ProgressiveSequence = progressiveSequence;
    return cadence;
}

// Row 1: a progressive sequence; row 2: a sequence without
// progressive_sequence, every other case once.
const std::vector<TPosition> ProgressiveRow = {
    {1, 3, true, false, false}, // frame once
    {2, 3, true, true, true},   // three times
    {3, 3, true, true, false},  // twice
    {3, 3, true, false, true},  // tff without rff: once
};
// The order matters: position i is checked as column i + 1 in MixedCells.
const std::vector<TPosition> MixedRow = {
    {1, 3, true, false, true},   // progressive frame, top first
    {3, 3, true, false, false},  // progressive frame, bottom first
    {3, 3, true, true, true},    // progressive frame, three fields top first
    {2, 3, true, true, false},   // progressive frame, three fields bottom first
    {1, 1, false, false, false}, // top field
    {1, 2, false, false, false}, // bottom field
    {3, 3, false, false, true},  // interlaced frame, top first
    {3, 3, false, false, false}, // interlaced frame, bottom first
};

// What one cell must show. Column counts from 1, as column 0 holds the sequence count. Triangles
// lists the filled ones; the rest must have the background colour.
struct TExpectedCell {
    int Column;
    QColor Colour;
    std::vector<TCadenceTriangle> Triangles;
};

// In a progressive sequence whole frames repeat, so both triangles of a band are filled together:
// band B for one showing, A and B for two, A to C for three. repeat_first_field chooses between
// one and more, and top_field_first then between two and three.
const std::vector<TExpectedCell> ProgressiveCells = {
    {1, Aqua, {trBTop, trBBottom}},
    {2, Aqua, {trATop, trABottom, trBTop, trBBottom, trCTop, trCBottom}},
    {3, Aqua, {trATop, trABottom, trBTop, trBBottom}},
    {4, Aqua, {trBTop, trBBottom}},
};
// Here single fields count, in time order from band A down to C. A frame with the bottom field
// first starts with A's bottom field and goes on to B's top field. A repeated first field adds a
// third triangle: C's top field after a top-first frame, B's bottom field after a bottom-first
// one.
const std::vector<TExpectedCell> MixedCells = {
    {1, Lime, {trBTop, trBBottom}},
    {2, Lime, {trABottom, trBTop}},
    {3, Lime, {trBTop, trBBottom, trCTop}},
    {4, Lime, {trABottom, trBTop, trBBottom}},
    {5, Yellow, {trBTop}},
    {6, Yellow, {trBBottom}},
    {7, Yellow, {trBTop, trBBottom}},
    {8, Yellow, {trABottom, trBTop}},
};

// The mean of the corners lies inside the triangle, away from its edges, so a single pixel there
// tells whether it is filled.
QPoint Centroid(const TTriangle& t)
{
    return QPoint((t[0].X + t[1].X + t[2].X) / 3, (t[0].Y + t[1].Y + t[2].Y) / 3);
}

TCellRect ToCellRect(const QRect& rect)
{
    // QRect::right() and bottom() name the last pixel inside, while a TCellRect ends one past it,
    // so the width and height are added instead. QRect(92, 31, 15, 45) becomes {92, 31, 107, 76}.
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

// Dark pixels (text) inside a rectangle of an image.
int DarkPixels(const QImage& image, const QRect& rect)
{
    // The limit of 100 lies below the grey values of the cell colours (lime, the darkest, has 127)
    // and of silver (192). The sentinel has about 45 and so counts as dark: a count above zero
    // proves text only where the cell is known to be filled, and a count of zero also proves that
    // the area was painted.
    int dark = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                ++dark;
    return dark;
}

bool AllPixels(const QImage& image, const QRect& rect, const QColor& colour)
{
    // Stops at the first pixel that differs. An empty rectangle has none and gives true.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (image.pixelColor(x, y) != colour)
                return false;
    return true;
}

} // namespace

class TestCadence : public QObject {
    Q_OBJECT

    TCadenceViewerPage* Page = nullptr;
    // The page works on this object through a pointer, so tests may change it after SetStatistics
    // and see the effect at the next drawing.
    TStatistics* Statistics = nullptr;

    // Found by its object name on every call, so it follows the page that init() makes for each
    // test.
    TCadenceDrawGrid* Grid() const { return Page->findChild<TCadenceDrawGrid*>(QStringLiteral("CadenceDrawGrid")); }
    // Taken from the palette and not fixed to white, so the checks hold under other colour schemes
    // too.
    QColor Window() const { return Grid()->palette().color(QPalette::Base); }

    // Draws cells straight through the handler into an image that starts
    // in the sentinel colour. A one-pixel font keeps the coding-type
    // letters off the triangle centroids.
    QImage DrawCells(const std::vector<std::pair<int, int>>& cells, bool tinyFont) const
    {
        // At least 640 by 420, so cells near the right edge fit even if the viewport is smaller.
        // RGB32 keeps each colour exactly, which the comparisons need.
        QImage image(Grid()->viewport()->size().expandedTo(QSize(640, 420)), QImage::Format_RGB32);
        image.fill(Sentinel);
        QPainter canvas(&image);
        if (tinyFont) {
            QFont font = canvas.font();
            font.setPixelSize(1);
            canvas.setFont(font);
        }
        // The last argument tells the handler that a cell is fixed, which is so for column 0 and
        // the header row.
        for (const auto& [col, row] : cells)
            Page->CadenceDrawGridDrawCell(canvas, col, row, Grid()->CellRect(col, row), col == 0 || row == 0);
        return image;
    }

    void FillStatistics()
    {
        // The second value is the number of sequences with this cadence: 6 and 3, of the 12
        // without errors. Entries are added and not replaced, so call this once per test.
        Statistics->Cadences.Entries.push_back({MakeCadence(ProgressiveRow, true), 6});
        Statistics->Cadences.Entries.push_back({MakeCadence(MixedRow, false), 3});
        Statistics->SequencesWithoutErrors = 12;
        Page->SetStatistics(Statistics);
        // One header row and two cadence rows.
        Page->SetRowCount(3);
    }

    void CheckCells(const QImage& image, int row, const std::vector<TExpectedCell>& cells) const
    {
        for (const TExpectedCell& cell : cells) {
            // The triangles are worked out from the same cell rectangle that the drawing gets, so
            // the checks follow the grid's layout without fixed coordinates.
            const auto triangles = CellTriangles(ToCellRect(Grid()->CellRect(cell.Column, row)), beGrid);
            for (unsigned t = 0; t < CadenceTriangleCount; ++t) {
                // Every triangle of the cell is tested, so one that is filled by mistake fails as
                // well as one that is missing.
                const bool filled = std::find(cell.Triangles.begin(), cell.Triangles.end(), TCadenceTriangle(t)) !=
                                    cell.Triangles.end();
                const QColor expected = filled ? cell.Colour : Window();
                const QColor actual = image.pixelColor(Centroid(triangles[t]));
                // QFAIL returns from this helper only. The calling test is marked as failed but
                // runs on.
                if (actual != expected)
                    QFAIL(qPrintable(QStringLiteral("row %1 column %2 triangle %3: %4, expected %5")
                                         .arg(row)
                                         .arg(cell.Column)
                                         .arg(t)
                                         .arg(actual.name(), expected.name())));
            }
        }
    }

private slots:
    // Qt Test calls init() before and cleanup() after each test function, so no test sees the
    // rows, scroll position or statistics of another.
    void init()
    {
        Page = new TCadenceViewerPage;
        Statistics = new TStatistics;
        Page->resize(632, 430);
    }
    void cleanup()
    {
        // The page goes first, as it may still point to the statistics.
        delete Page;
        delete Statistics;
        Page = nullptr;
        Statistics = nullptr;
    }

    void GridSettings()
    {
        TCadenceDrawGrid* grid = Grid();
        QVERIFY(grid != nullptr);
        // One column for the count and 32 for the display positions, one for each bit of the masks
        // in TCadence.
        QCOMPARE(grid->ColCount(), 33);
        QCOMPARE(grid->FixedCols(), 1);
        QCOMPARE(grid->FixedRows(), 1);
        QCOMPARE(grid->ColWidth(0), 91);
        for (int c = 1; c < 33; ++c)
            QCOMPARE(grid->ColWidth(c), 15);
        QCOMPARE(grid->RowHeight(0), 30);
        QCOMPARE(grid->RowHeight(1), 45);
        QCOMPARE(grid->RowCount(), 2);
        QCOMPARE(Page->RowCount(), 2);
        QCOMPARE(grid->size(), QSize(624, 313));
        QCOMPARE(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Cells with one line between them.
        QCOMPARE(grid->CellRect(0, 0), QRect(0, 0, 91, 30));
        // The one-pixel lines move the origin: 91 + 1 across and 30 + 1 down. From there each
        // column takes 15 + 1 pixels, so column 32 starts at 92 + 31 * 16 = 588.
        QCOMPARE(grid->CellRect(1, 1), QRect(92, 31, 15, 45));
        QCOMPARE(grid->CellRect(32, 1), QRect(92 + 31 * 16, 31, 15, 45));

        // Nineteen rows of 45 + 1 pixels under the header need far more than the 313 pixels of the
        // grid, so the scroll bar gets a range.
        Page->SetRowCount(20);
        QCOMPARE(Page->RowCount(), 20);
        QVERIFY(grid->verticalScrollBar()->maximum() > 0);
        // The bar counts rows, not pixels: a value of 2 hides rows 1 and 2 and makes row 3 the
        // first under the header.
        grid->verticalScrollBar()->setValue(2);
        QCOMPARE(grid->TopRow(), 3);
        QCOMPARE(grid->CellRect(1, 3), QRect(92, 31, 15, 45)); // first scrolling row under the header
        // A row that is scrolled out has no rectangle, which is how it differs from a visible one.
        QVERIFY(grid->CellRect(1, 1).isEmpty());
        QCOMPARE(grid->CellRect(1, 0), QRect(92, 0, 15, 30)); // the header stays
        Page->SetRowCount(2);
        QCOMPARE(grid->verticalScrollBar()->maximum(), 0);
    }

    void KeyControls()
    {
        QCOMPARE(Page->findChild<QGroupBox*>(QStringLiteral("CadenceGroupBox"))->title(), QStringLiteral("Key"));
        // The object names are part of what is tested, since the labels are found by them.
        const std::pair<const char*, const char*> labels[] = {
            {"CadenceTop1Label", "Top Field {"},
            {"CadenceTop2Label", "Top Field {"},
            {"CadenceTop3Label", "Top Field {"},
            {"CadenceBottom1Label", "} Bottom Field"},
            {"Label1", "} Bottom Field"},
            {"Label2", "} Bottom Field"},
            {"CadenceColor1Label", "= Progressive Sequence"},
            {"CadenceColor2Label", "= Progressive Frame"},
            {"CadenceColor3Label", "= Interlaced"},
        };
        for (const auto& [name, text] : labels) {
            QLabel* label = Page->findChild<QLabel*>(QString::fromLatin1(name));
            QVERIFY2(label != nullptr, name);
            QCOMPARE(label->text(), QString::fromLatin1(text));
        }
    }

    void KeyPictures()
    {
        // Three bands of 25 pixels each. The key uses beShared where the grid cells use beGrid, so
        // its triangles have to be asked for in the same way.
        const auto triangles = CellTriangles({0, 0, 25, 75}, beShared);
        // One entry per triangle number. Neighbours share a colour, so each band of the key stands
        // for one kind of picture.
        const QColor colours[] = {Aqua, Aqua, Lime, Lime, Yellow, Yellow};
        for (const char* name : {"CadenceImage", "CadenceColorImage"}) {
            QLabel* image = Page->findChild<QLabel*>(QString::fromLatin1(name));
            QVERIFY2(image != nullptr, name);
            QCOMPARE(image->size(), QSize(25, 75));
            const QImage key = image->pixmap().toImage();
            QCOMPARE(key.size(), QSize(25, 75));
            // The other picture explains only the fields, and all its triangles are fuchsia.
            const bool colourKey = QByteArray(name) == "CadenceColorImage";
            for (unsigned t = 0; t < CadenceTriangleCount; ++t)
                QCOMPARE(key.pixelColor(Centroid(triangles[t])), colourKey ? colours[t] : Fuchsia);
            // Silver outlines: the top edge, a band edge and a diagonal.
            QCOMPARE(key.pixelColor(12, 0), Silver);
            // 75 / 3 = 25 is the edge between the first two bands.
            QCOMPARE(key.pixelColor(12, 25), Silver);
            QCOMPARE(key.pixelColor(0, 12), Silver);
        }
        // The painter itself, at another place and size.
        QImage image(40, 90, QImage::Format_RGB32);
        // The key is drawn ten pixels in from the corner, so a painter that ignored the position
        // of its rectangle would miss the points checked below.
        image.fill(Sentinel);
        QPainter canvas(&image);
        TCadenceViewerPage::PaintCadenceKey(canvas, QRect(10, 10, 25, 75), true);
        // The painter has to finish before the pixels of its image are read.
        canvas.end();
        const auto moved = CellTriangles({10, 10, 35, 85}, beShared);
        for (unsigned t = 0; t < CadenceTriangleCount; ++t)
            QCOMPARE(image.pixelColor(Centroid(moved[t])), colours[t]);
        // Outside its rectangle the key must leave the image alone.
        QCOMPARE(image.pixelColor(5, 5), Sentinel);
    }

    void EveryCaseOfTheTable()
    {
        FillStatistics();
        // All 32 positions of both rows go through the handler, including those after the last
        // picture, as the check at the end needs cells that were asked for and left alone.
        std::vector<std::pair<int, int>> cells;
        for (int row = 1; row <= 2; ++row)
            for (int col = 1; col <= 32; ++col)
                cells.push_back({col, row});
        // The tiny font matters here: a letter over a centroid would change the one pixel that
        // CheckCells reads.
        const QImage image = DrawCells(cells, true);
        CheckCells(image, 1, ProgressiveCells);
        CheckCells(image, 2, MixedCells);

        // After the last picture of a cadence the cells are left as they
        // were: not even filled.
        for (const auto& [row, last] : {std::pair{1, 4}, std::pair{2, 8}})
            for (int col = last + 1; col <= 32; ++col)
                QVERIFY2(AllPixels(image, Grid()->CellRect(col, row), Sentinel),
                         qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(col)));
    }

    void CodingTypeLetters()
    {
        FillStatistics();
        const QImage image = DrawCells({{1, 1}, {2, 1}, {5, 2}}, false);
        for (const auto& [col, row] : {std::pair{1, 1}, std::pair{2, 1}, std::pair{5, 2}}) {
            const QRect rect = Grid()->CellRect(col, row);
            // The letter stands in band B, around the middle of the cell.
            const TCellBands bands = CellBands(ToCellRect(rect));
            QVERIFY(DarkPixels(image, QRect(rect.left(), bands.y1, rect.width(), bands.y2 - bands.y1)) > 0);
            // The top four pixel rows stay free of text. The zero also shows that they were
            // painted, as the sentinel would count as dark.
            QCOMPARE(DarkPixels(image, QRect(rect.left(), rect.top(), rect.width(), 4)), 0);
        }
    }

    void CountCellsAndOthersRow()
    {
        FillStatistics();
        // Cadences without an entry of their own get a row after the last entry, here row 3. Row 4
        // then lies past the histogram.
        Statistics->Cadences.OtherCount = 2;
        Page->SetRowCount(4);
        const QImage image = DrawCells({{0, 1}, {0, 2}, {0, 3}, {1, 3}, {16, 3}, {32, 3}, {0, 4}, {1, 4}}, false);
        for (int row = 1; row <= 3; ++row) {
            const QRect rect = Grid()->CellRect(0, row);
            const TCellBands bands = CellBands(ToCellRect(rect));
            // Filled, with the count above and the share below.
            QCOMPARE(image.pixelColor(rect.left() + 2, rect.top() + 2), Window());
            // Four pixels more than band A, since the text may reach a little over the edge. The
            // share below gets the same allowance upwards.
            QVERIFY(DarkPixels(image, QRect(rect.left(), rect.top(), rect.width(), bands.y1 - rect.top() + 4)) > 0);
            QVERIFY(DarkPixels(image, QRect(rect.left(), bands.y2 - 4, rect.width(), rect.bottom() - bands.y2 + 4)) >
                    0);
        }
        // The others row has nothing in the cadence columns; a row past the
        // histogram has nothing at all.
        for (const auto& [col, row] :
             {std::pair{1, 3}, std::pair{16, 3}, std::pair{32, 3}, std::pair{0, 4}, std::pair{1, 4}})
            QVERIFY(AllPixels(image, Grid()->CellRect(col, row), Sentinel));

        // Without sequences free of errors no share is written.
        Statistics->SequencesWithoutErrors = 0;
        // The page already points to the changed statistics, so the new value counts without
        // another SetStatistics.
        const QImage noShare = DrawCells({{0, 1}}, false);
        const QRect rect = Grid()->CellRect(0, 1);
        const TCellBands bands = CellBands(ToCellRect(rect));
        // The count does not depend on the number of sequences without errors and must still be
        // there.
        QVERIFY(DarkPixels(noShare, QRect(rect.left(), rect.top(), rect.width(), bands.y1 - rect.top() + 4)) > 0);
        QCOMPARE(DarkPixels(noShare, QRect(rect.left(), bands.y2, rect.width(), rect.bottom() - bands.y2 + 1)), 0);
    }

    void HeaderCells()
    {
        std::vector<std::pair<int, int>> cells;
        for (int col = 0; col <= 32; ++col)
            cells.push_back({col, 0});
        const QImage image = DrawCells(cells, false);
        for (int col = 0; col <= 32; ++col) {
            const QRect rect = Grid()->CellRect(col, 0);
            QVERIFY2(DarkPixels(image, rect) > 0, qPrintable(QString::number(col)));
            // The count of dark pixels alone would also be above zero for a header cell that was
            // never painted, because the sentinel is dark. This pixel shows that the cell was
            // filled.
            QCOMPARE(image.pixelColor(rect.topLeft()), Window());
        }
        // "Picture:" is right-aligned at the top, "Sequences" centred at the bottom.
        const QRect corner = Grid()->CellRect(0, 0);
        QVERIFY(DarkPixels(image, QRect(corner.right() - 10, corner.top(), 10, 12)) > 0);
        // No text at the left edge of the same strip, so "Picture:" does not merely fill the
        // width.
        QCOMPARE(DarkPixels(image, QRect(corner.left(), corner.top(), 10, 12)), 0);
    }

    void NothingWithoutEngineOrCadences()
    {
        Page->SetRowCount(3);
        // No statistics have been set yet, so the handler has to return without painting.
        const QImage none = DrawCells({{0, 1}, {1, 1}, {0, 2}}, false);
        // Rows 1 and 2 with the line between them: 45 + 1 + 45 = 91 pixels from y = 31.
        QVERIFY(AllPixels(none, QRect(0, 31, 600, 91), Sentinel));
        Page->SetStatistics(Statistics); // empty histogram
        const QImage empty = DrawCells({{0, 1}, {1, 1}, {0, 2}}, false);
        QVERIFY(AllPixels(empty, QRect(0, 31, 600, 91), Sentinel));
        Page->SetEngine(nullptr);
        FillStatistics();
        // This must drop the statistics that FillStatistics has just set, not only an engine.
        Page->SetEngine(nullptr);
        const QImage dropped = DrawCells({{0, 1}, {1, 1}}, false);
        QVERIFY(AllPixels(dropped, QRect(0, 31, 600, 45), Sentinel));
    }

    // The first cell of each cadence row names the cadence as its tooltip;
    // the others row, the header and the cadence cells have none.
    void RowToolTips()
    {
        Build::StreamBuilder b;
        // Two equal sequences share one entry of the histogram, so with the field pictures below
        // there are two entries, in rows 1 and 2.
        Build::DisplaySequence(b, Build::PulldownFrames(12, 1));
        Build::DisplaySequence(b, Build::PulldownFrames(12, 1));
        std::vector<Build::DisplayPicture> fields(4);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Bottom field, then top field, for two frames: the first pair is coded as I, the
            // second as P.
            fields[i].picture_structure = i % 2 == 0 ? 2 : 1;
            fields[i].picture_coding_type = i < 2 ? 1 : 2;
        }
        Build::DisplaySequence(b, fields);
        b.SequenceEnd();
        Build::TempDir dir;
        TTelvarinReader engine(Build::WriteSplit(dir, b.Data()), DefaultStepSize);
        // Step() gives true once the run is over, so the loop needs no body.
        while (!engine.Step()) {
        }
        QCOMPARE(engine.Statistics.Cadences.Entries.size(), std::size_t{2});
        // Set by hand, as the stream itself leaves no cadence over. It gives row 3, the others
        // row, something to stand for.
        engine.Statistics.Cadences.OtherCount = 1;
        Page->SetEngine(&engine);
        Page->SetRowCount(4);
        // Tooltips need a window on the screen, so the page is shown before the events are sent.
        Page->show();
        QVERIFY(QTest::qWaitForWindowExposed(Page));

        QWidget* viewport = Grid()->viewport();
        // Sends the tooltip event straight to the viewport, without moving the mouse or waiting
        // for the hover delay.
        const auto hover = [&](int col, int row) {
            const QPoint at = Grid()->CellRect(col, row).center();
            QHelpEvent event(QEvent::ToolTip, at, viewport->mapToGlobal(at));
            QApplication::sendEvent(viewport, &event);
        };
        const std::pair<int, const char*> named[] = {{1, "3:2 pulldown phase 3"}, {2, "field pictures BFF"}};
        for (const auto& [row, name] : named) {
            hover(0, row);
            // A tooltip may appear or vanish with a delay, so its state is polled until it fits or
            // the time runs out.
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), QString::fromLatin1(name));
        }
        for (const auto& [col, row] : {std::pair{1, 1}, std::pair{0, 0}, std::pair{0, 3}}) {
            hover(col, row);
            QTRY_VERIFY2(!QToolTip::isVisible(), qPrintable(QStringLiteral("column %1 row %2").arg(col).arg(row)));
            // Once the tooltip is hidden, later cells would pass the check above anyway. Asking
            // the handler itself tests each of them.
            QCOMPARE(Page->CadenceDrawGridToolTip(col, row), QString());
        }
        // Scrolled by one row, the first row under the header is row 2.
        Page->SetRowCount(20);
        // The row under the mouse must come from the scrolled position. Taken from the height
        // alone, this point would give row 1 and the wrong name.
        Grid()->verticalScrollBar()->setValue(1);
        QCOMPARE(Grid()->CellRect(0, 2).top(), Grid()->RowHeight(0) + 1);
        hover(0, 2);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("field pictures BFF"));

        // The engine is a local of this test, while the page lives on until cleanup(), so the page
        // has to let go of it here.
        Page->SetEngine(nullptr);
        QCOMPARE(Page->CadenceDrawGridToolTip(0, 1), QString());
    }

    // A real run: 3:2 pulldown on progressive frames, field pictures and
    // sequences with faults, drawn by the grid itself.
    void GridOverARun()
    {
        Build::StreamBuilder b;
        // Display order I B B P B B P ... with the pulldown flags by display
        // position: top first with repeat, bottom first, bottom first with
        // repeat, top first.
        const unsigned streamOrder[] = {2, 0, 1, 5, 3, 4, 8, 6, 7, 11, 9, 10};
        // Four frames give 3 + 2 + 3 + 2 = 10 fields, and top and bottom keep alternating: TBT BT
        // BTB TB. Position 4 then starts again with a top field.
        const bool pulldownTff[] = {true, false, false, true};
        const bool pulldownRff[] = {true, false, true, false};
        // Three equal sequences must fall into one entry with the count 3.
        for (int sequence = 0; sequence < 3; ++sequence) {
            b.Sequence().Gop();
            for (unsigned tr : streamOrder) {
                Build::PictureHeaderFields p;
                p.temporal_reference = tr;
                p.picture_coding_type = tr % 3 == 2 ? (tr == 2 ? 1 : 2) : 3;
                Build::PictureCodingExtensionFields x;
                // MPEG-2 allows repeat_first_field here only with progressive_frame set, and that
                // flag in turn asks for frame prediction and, in 4:2:0, the same value in
                // chroma_420_type.
                x.progressive_frame = 1;
                x.chroma_420_type = 1;
                x.frame_pred_frame_dct = 1;
                x.top_field_first = pulldownTff[tr % 4] ? 1 : 0;
                x.repeat_first_field = pulldownRff[tr % 4] ? 1 : 0;
                b.Picture(p, x);
            }
        }
        // Field pictures: a top and a bottom field for every frame.
        b.Sequence().Gop();
        for (unsigned tr = 0; tr < 4; ++tr)
            for (unsigned structure : {1u, 2u}) {
                Build::PictureHeaderFields p;
                p.temporal_reference = tr;
                p.picture_coding_type = tr == 0 ? 1 : 2;
                Build::PictureCodingExtensionFields x;
                x.picture_structure = structure;
                // The standard wants 0 for field pictures, where the order follows from the
                // pictures themselves.
                x.top_field_first = 0;
                b.Picture(p, x);
            }
        // A sequence with an error (not counted) and one with a glitch.
        Build::SequenceHeaderFields broken;
        // A marker bit must be 1, so this sequence has an error and is kept out of the statistics.
        broken.marker_bit = 0;
        b.Sequence(broken).Gop().Picture();
        Build::SequenceHeaderFields glitch;
        glitch.constrained_parameters_flag = 1;
        b.Sequence(glitch).Gop().Picture();
        b.SequenceEnd();

        Build::TempDir dir;
        // Cut in the middle into two files, so the counts below also need the reader to carry on
        // across a file boundary.
        TTelvarinReader engine(Build::WriteSplit(dir, b.Data(), {b.Size() / 2}), DefaultStepSize);
        while (!engine.Step()) {
        }
        const auto& cadences = engine.Statistics.Cadences;
        QCOMPARE(cadences.Entries.size(), std::size_t{3});
        QCOMPARE(cadences.Entries.front().second, 3u);
        // Three pulldown sequences, the field pictures and the one with the glitch. A glitch does
        // not keep a sequence from being counted.
        QCOMPARE(engine.Statistics.SequencesWithoutErrors, 5u);

        Page->SetEngine(&engine);
        Page->SetRowCount(4);
        Page->show();
        QVERIFY(QTest::qWaitForWindowExposed(Page));
        // Painted by the grid itself, so there is no sentinel here: cells that the handler leaves
        // alone show the background.
        const QImage image = Grid()->viewport()->grab().toImage();
        // Row 1: the pulldown. Display position 0 (I, top first, repeat)
        // fills band C's top field; position 2 (B, bottom first, repeat)
        // band A's bottom field; position 3 (P, top first) leaves band A.
        const auto cell = [&](int col) { return CellTriangles(ToCellRect(Grid()->CellRect(col, 1)), beGrid); };
        QCOMPARE(image.pixelColor(Centroid(cell(1)[trCTop])), Lime);
        QCOMPARE(image.pixelColor(Centroid(cell(1)[trABottom])), Window());
        QCOMPARE(image.pixelColor(Centroid(cell(3)[trABottom])), Lime);
        QCOMPARE(image.pixelColor(Centroid(cell(4)[trABottom])), Window());
        // Column 5 is position 4, where the pattern of four starts again, so it looks like column
        // 1.
        QCOMPARE(image.pixelColor(Centroid(cell(5)[trCTop])), Lime);
        QCOMPARE(image.pixelColor(Centroid(cell(12)[trABottom])), Window());
        QCOMPARE(image.pixelColor(Centroid(cell(13)[trABottom])), Window()); // blank after 12 pictures
        // The grid lines.
        const QRect first = Grid()->CellRect(1, 1);
        // right() is the last pixel inside the cell, so the next one belongs to the line between
        // the columns.
        QCOMPARE(image.pixelColor(first.right() + 1, first.center().y()), Silver);
        QCOMPARE(image.pixelColor(first.center().x(), first.bottom() + 1), Silver);
        // The count column of every cadence row carries text.
        for (int row = 1; row <= 3; ++row)
            QVERIFY(DarkPixels(image, Grid()->CellRect(0, row)) > 0);
        QCOMPARE(DarkPixels(image, Grid()->CellRect(0, 4)), 0);

        // Taking the engine away and going back to two rows must clear the page: no count in row 1
        // and no filled triangle.
        Page->SetEngine(nullptr);
        Page->SetRowCount(2);
        QCOMPARE(Page->RowCount(), 2);
        const QImage reset = Grid()->viewport()->grab().toImage();
        QCOMPARE(DarkPixels(reset, Grid()->CellRect(0, 1)), 0);
        QCOMPARE(reset.pixelColor(Centroid(cell(1)[trBTop])), Window());
    }
};

// Makes the QApplication and runs the private slots as tests. The .moc file is included because
// the Q_OBJECT class stands in this source file and not in a header.
QTEST_MAIN(TestCadence)
#include "CadenceViewerTest.moc"
