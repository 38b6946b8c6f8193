/*
 * Shows the cadences of a run in a grid, with a key below it that explains the triangles and
 * colours. The grid holds no cadence data: for each cell it paints it calls
 * CadenceDrawGridDrawCell, which looks the row up in the statistics at that moment and draws texts
 * or triangles from it. SetStatistics chooses what is drawn and SetRowCount how many rows there
 * are; neither does the other's work, so a caller has to keep the two in step. The key pictures
 * are painted once, while the page is built.
 */
#include "CadenceViewerPage.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>

#include <array>

#include "CadenceDrawGrid.h"
#include "analysis/TelvarinReader.h"
#include "text/CadenceGeometry.h"
#include "text/CadenceNames.h"

using namespace Telvarin;

namespace {

// Layout of the page, in pixels.
constexpr int GridWidth = 624;
constexpr int GridHeight = 313;
constexpr int KeyGroupLeft = 4;
// The key begins 4 pixels below the grid, at 313 + 4 = 317, and with its height of 104 ends at
// 421.
constexpr int KeyGroupTop = GridHeight + 4;
constexpr int KeyGroupWidth = 616;
constexpr int KeyGroupHeight = 104;
// From here on, positions are relative to the group box, which is the parent of the key's pictures
// and labels.
constexpr int KeyImageTop = 20;
constexpr int PlainKeyLeft = 110;
constexpr int ColourKeyLeft = 300;
constexpr int KeyLabelGap = 4;
constexpr int KeyLabelHeight = 14;
constexpr int KeyTextWidth = 180;
constexpr int TopLabelWidth = 100;
constexpr int GridFontPixels = 11;  // two-digit position numbers fit a 15-pixel column
constexpr int BottomLabelDrop = 10; // "} Bottom Field" stands a little lower
constexpr int KeyBands = 3;

QColor Colour(std::uint32_t rgb)
{
    return QColor(QRgb(rgb));
}

TCellRect ToCellRect(const QRect& rect)
{
    // QRect::right() is left + width - 1, while the edges wanted here are exclusive, so they are
    // computed from the size: a cell 15 wide at 30 gets the right edge 45, not 44.
    return {rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

QPolygon ToPolygon(const TTriangle& triangle)
{
    QPolygon polygon;
    for (const TGridPoint& point : triangle)
        polygon << QPoint(point.X, point.Y);
    return polygon;
}

// Writes text with its top-left corner at the point, using the painter's
// current font.
void TextOut(QPainter& canvas, const TGridPoint& at, const QString& text)
{
    // drawText takes the baseline at this point, so the ascent is added to bring the top of the
    // text to at.Y.
    canvas.drawText(QPoint(at.X, at.Y + canvas.fontMetrics().ascent()), text);
}

QLabel* MakeKeyLabel(QWidget* parent, const char* objectName, const char* text, int left, int top,
                     Qt::Alignment alignment)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(QLatin1String(objectName));
    label->setGeometry(left, top, KeyTextWidth, KeyLabelHeight);
    label->setAlignment(alignment | Qt::AlignTop);
    return label;
}

QLabel* MakeKeyImage(QWidget* parent, const char* objectName, int left, bool colourKey)
{
    auto* image = new QLabel(parent);
    image->setObjectName(QLatin1String(objectName));
    image->setGeometry(left, KeyImageTop, CadenceKeyWidth, CadenceKeyHeight);
    QPixmap pixmap(CadenceKeyWidth, CadenceKeyHeight);
    // A new pixmap has undefined content, so it is filled first; what the triangles leave
    // uncovered then matches the parent's background.
    pixmap.fill(parent->palette().color(QPalette::Window));
    QPainter canvas(&pixmap);
    TCadenceViewerPage::PaintCadenceKey(canvas, QRect(0, 0, CadenceKeyWidth, CadenceKeyHeight), colourKey);
    // The painter is still in scope here, and painting has to be finished before the pixmap is
    // handed to the label.
    canvas.end();
    image->setPixmap(pixmap);
    return image;
}

} // namespace

struct TCadenceViewerPage::TImpl {
    // Borrowed, not owned: each repaint and tooltip reads through this pointer, so the statistics
    // must stay alive until another pointer or nullptr is set.
    const TStatistics* Statistics = nullptr;
    TCadenceDrawGrid* Grid = nullptr;
    QColor WindowColour;
};

TCadenceViewerPage::TCadenceViewerPage(QWidget* parent) : QWidget(parent), Impl(std::make_unique<TImpl>())
{
    setObjectName(QStringLiteral("CadenceViewerPage"));
    // Read once, from the Base role, which is also the role the grid fills its viewport with. The
    // text colour, by contrast, is read from the palette at each draw.
    Impl->WindowColour = palette().color(QPalette::Base);

    auto* grid = new TCadenceDrawGrid(this);
    grid->setObjectName(QStringLiteral("CadenceDrawGrid"));
    grid->setGeometry(0, 0, GridWidth, GridHeight);
    QFont gridFont = grid->font();
    gridFont.setPixelSize(GridFontPixels);
    grid->setFont(gridFont);
    grid->SetColWidth(0, CadenceGridCountColumnWidth);
    grid->SetRowHeight(0, CadenceGridHeaderRowHeight);
    grid->SetRowCount(CadenceGridStartRows);
    // Capturing this is sound because the grid is a child of the page and is destroyed with it.
    grid->SetDrawCell([this](QPainter& canvas, int col, int row, const QRect& rect, bool fixed) {
        CadenceDrawGridDrawCell(canvas, col, row, rect, fixed);
    });
    grid->SetCellToolTip([this](int col, int row) { return CadenceDrawGridToolTip(col, row); });
    Impl->Grid = grid;

    auto* key = new QGroupBox(QStringLiteral("Key"), this);
    key->setObjectName(QStringLiteral("CadenceGroupBox"));
    key->setGeometry(KeyGroupLeft, KeyGroupTop, KeyGroupWidth, KeyGroupHeight);

    MakeKeyImage(key, "CadenceImage", PlainKeyLeft, false);
    MakeKeyImage(key, "CadenceColorImage", ColourKeyLeft, true);

    // Labels beside the bands of the key pictures.
    const std::array<TBand, KeyBands> bands = CellBandEdges({0, 0, CadenceKeyWidth, CadenceKeyHeight}, beShared);
    // The edges come from the same size and the same beShared mode that PaintCadenceKey uses, so
    // the labels line up with the painted bands.
    const std::array<const char*, KeyBands> topNames = {"CadenceTop1Label", "CadenceTop2Label", "CadenceTop3Label"};
    const std::array<const char*, KeyBands> bottomNames = {"CadenceBottom1Label", "Label1", "Label2"};
    const std::array<const char*, KeyBands> colourNames = {"CadenceColor1Label", "CadenceColor2Label",
                                                           "CadenceColor3Label"};
    const std::array<const char*, KeyBands> colourTexts = {"= Progressive Sequence", "= Progressive Frame",
                                                           "= Interlaced"};
    for (int b = 0; b < KeyBands; ++b) {
        const TBand& band = bands[static_cast<std::size_t>(b)];
        const int top = KeyImageTop + band.Top;
        // Centres the label on its band: for a band from 0 to 24 this is 20 + (0 + 24 - 14) / 2 =
        // 25.
        const int middle = KeyImageTop + (band.Top + band.Bottom - KeyLabelHeight) / 2;
        QLabel* topLabel = MakeKeyLabel(key, topNames[static_cast<std::size_t>(b)], "Top Field {",
                                        PlainKeyLeft - KeyLabelGap - TopLabelWidth, top, Qt::AlignRight);
        // The label starts at 110 - 4 - 100 = 6 and must end at 106, just before the picture. With
        // the usual width of 180, its right-aligned text would land on top of the picture.
        topLabel->resize(TopLabelWidth, KeyLabelHeight);
        MakeKeyLabel(key, bottomNames[static_cast<std::size_t>(b)], "} Bottom Field",
                     PlainKeyLeft + CadenceKeyWidth + KeyLabelGap, top + BottomLabelDrop, Qt::AlignLeft);
        MakeKeyLabel(key, colourNames[static_cast<std::size_t>(b)], colourTexts[static_cast<std::size_t>(b)],
                     ColourKeyLeft + CadenceKeyWidth + KeyLabelGap, middle, Qt::AlignLeft);
    }
}

// Defined here, where TImpl is complete, because unique_ptr needs the full type to delete it.
TCadenceViewerPage::~TCadenceViewerPage() = default;

void TCadenceViewerPage::SetEngine(const TTelvarinReader* engine)
{
    // Only the address inside the engine is kept, so the engine has to outlive its use by the
    // page.
    SetStatistics(engine != nullptr ? &engine->Statistics : nullptr);
}

void TCadenceViewerPage::SetStatistics(const TStatistics* statistics)
{
    Impl->Statistics = statistics;
    // Repaints even when the pointer is the same, since the figures behind it may have changed.
    Impl->Grid->viewport()->update();
}

void TCadenceViewerPage::SetRowCount(int rows)
{
    Impl->Grid->SetRowCount(rows);
}

int TCadenceViewerPage::RowCount() const
{
    return Impl->Grid->RowCount();
}

void TCadenceViewerPage::CadenceDrawGridDrawCell(QPainter& canvas, int col, int row, const QRect& qrect,
                                                 bool fixed) const
{
    (void)fixed; // fixed cells are the header row and the count column
    const TCellRect rect = ToCellRect(qrect);
    const QColor window = Impl->WindowColour;
    const QFontMetrics metrics = canvas.fontMetrics();

    // Each return below needs its own restore, or the canvas would be left with an unmatched save.
    canvas.save();
    if (row == 0) {
        // Clipping keeps a text that is wider than the cell from running into its neighbours.
        canvas.setClipRect(qrect);
        canvas.fillRect(qrect, window);
        canvas.setPen(palette().color(QPalette::Text));
        if (col == 0) {
            const QString picture = QString::fromLatin1(CadencePictureHeader);
            const QString sequences = QString::fromLatin1(CadenceSequencesHeader);
            TextOut(canvas, PictureHeaderPosition(rect, metrics.horizontalAdvance(picture)), picture);
            TextOut(canvas, SequencesHeaderPosition(rect, metrics.horizontalAdvance(sequences), metrics.height()),
                    sequences);
        }
        else {
            // Column 0 holds the counts, so column 1 is position 0; the cadence cells further down
            // use the same shift.
            const QString number = QString::number(col - 1);
            TextOut(canvas, CentredTextPosition(rect, metrics.horizontalAdvance(number), metrics.height()), number);
        }
        canvas.restore();
        return;
    }

    // The grid's own row number is passed, header included, with no shift as there is for columns.
    const TCadenceRow cadenceRow = CadenceRowAt(Impl->Statistics, row);
    if (col == 0) {
        if (cadenceRow.HasCount) {
            canvas.setClipRect(qrect);
            canvas.fillRect(qrect, window);
            canvas.setPen(palette().color(QPalette::Text));
            const QString count = QString::fromStdString(CadenceCountText(cadenceRow.Count));
            TextOut(canvas, CountPosition(rect, metrics.horizontalAdvance(count), metrics.height()), count);
            // The share is taken of the sequences without errors. Statistics is dereferenced here,
            // which relies on HasCount being set only when there are statistics.
            const QString share =
                QString::fromStdString(CadenceShareText(cadenceRow.Count, Impl->Statistics->SequencesWithoutErrors));
            if (!share.isEmpty())
                TextOut(canvas, SharePosition(rect, metrics.horizontalAdvance(share), metrics.height()), share);
        }
        canvas.restore();
        return;
    }

    if (cadenceRow.Cadence == nullptr) {
        canvas.restore();
        return;
    }
    const TCadenceCellDrawing drawing =
        CadenceCellDrawing(CadenceCellAt(*cadenceRow.Cadence, static_cast<unsigned>(col - 1)));
    // Returning before the fill leaves the background the grid has already painted.
    if (drawing.Empty) {
        canvas.restore();
        return;
    }
    canvas.fillRect(qrect, window);
    canvas.setRenderHint(QPainter::Antialiasing, false);
    // A pen of width 0 is cosmetic in Qt: one pixel wide whatever the painter's scale.
    canvas.setPen(QPen(Colour(CadenceSilver), 0));
    canvas.setBrush(Colour(drawing.Colour));
    const auto triangles = CellTriangles(rect, beGrid);
    // Only the first Count entries of Triangles are used; each is an index into the cell's
    // triangles, and all of them share one colour.
    for (std::size_t i = 0; i < drawing.Count; ++i)
        canvas.drawPolygon(ToPolygon(triangles[drawing.Triangles[i]]));
    canvas.setPen(palette().color(QPalette::Text));
    const QString letter = QString::fromStdString(drawing.Letter);
    // The letter comes after the triangles so that they do not cover it.
    TextOut(canvas, LetterPosition(rect, metrics.horizontalAdvance(letter), metrics.height()), letter);
    canvas.restore();
    // The canvas is left with a solid brush in the window colour.
    canvas.setBrush(window);
}

QString TCadenceViewerPage::CadenceDrawGridToolTip(int col, int row) const
{
    // Only the count column below the header has a tip. The row is then looked up just as for
    // drawing, so the name belongs to the cadence shown there.
    if (col != 0 || row < CadenceGridFixedRows)
        return {};
    const TCadenceRow cadenceRow = CadenceRowAt(Impl->Statistics, row);
    if (cadenceRow.Cadence == nullptr)
        return {};
    return QString::fromStdString(CadenceName(*cadenceRow.Cadence));
}

// Static, so that the key can be painted without a page. Pen, brush and render hint stay changed
// on the caller's canvas, as nothing is saved here.
void TCadenceViewerPage::PaintCadenceKey(QPainter& canvas, const QRect& rect, bool colourKey)
{
    const auto triangles = CellTriangles(ToCellRect(rect), beShared);
    const std::array<std::uint32_t, KeyBands> bandColours = {CadenceAqua, CadenceLime, CadenceYellow};
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setPen(QPen(Colour(CadenceSilver), 0));
    canvas.setBrush(Colour(CadenceFuchsia));
    for (std::size_t band = 0; band < KeyBands; ++band) {
        if (colourKey)
            canvas.setBrush(Colour(bandColours[band]));
        // Each band owns two consecutive triangles: band 0 has 0 and 1, band 1 has 2 and 3, band 2
        // has 4 and 5. In the plain key the brush set before the loop serves for all six.
        canvas.drawPolygon(ToPolygon(triangles[2 * band]));
        canvas.drawPolygon(ToPolygon(triangles[2 * band + 1]));
    }
}
