/*
 * Lays out and paints a grid in a scroll area and leaves the content of the cells to a handler.
 * The scroll bar counts whole rows, so TopRow, RowTop and CellRect derive positions from its
 * value, and painting and hit testing both walk the rows given by RowsShown. One pixel of grid
 * line follows each cell, and the sums of widths and heights include it. A change of the row
 * count, a row height or the viewport size must be followed by UpdateScrollBar, or the last rows
 * could fall out of reach.
 */
#include "CadenceDrawGrid.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "text/CadenceGeometry.h"

using namespace Telvarin;

namespace {
constexpr int GridLineWidth = 1;
}

TCadenceDrawGrid::TCadenceDrawGrid(QWidget* parent)
    : QAbstractScrollArea(parent), Rows(CadenceGridStartRows), FixedColCount(CadenceGridFixedColumns),
      FixedRowCount(CadenceGridFixedRows), DefaultColWidth(CadenceGridDefaultColumnWidth),
      DefaultRowHeight(CadenceGridDefaultRowHeight), GridLineColor(QRgb(CadenceSilver))
{
    ColWidths.assign(CadenceGridColumns, DefaultColWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    // Scrolling changes which rows stand below the header, so a new value repaints the whole
    // viewport.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    UpdateScrollBar();
}

void TCadenceDrawGrid::SetDrawCell(TDrawCell handler)
{
    DrawCell = std::move(handler);
    viewport()->update();
}

void TCadenceDrawGrid::SetCellToolTip(TCellToolTip handler)
{
    CellToolTip = std::move(handler);
}

void TCadenceDrawGrid::SetColCount(int count)
{
    // At least one column stays beside the fixed ones: with one fixed column, a count of 0 gives
    // 2. Columns that remain keep their widths.
    ColWidths.resize(static_cast<std::size_t>(std::max(count, FixedColCount + 1)), DefaultColWidth);
    viewport()->update();
}

void TCadenceDrawGrid::SetRowCount(int rows)
{
    Rows = std::max(rows, FixedRowCount + 1);
    UpdateScrollBar();
    // The cells read live data, so a new count always repaints.
    viewport()->update();
}

int TCadenceDrawGrid::ColWidth(int col) const
{
    return col >= 0 && col < ColCount() ? ColWidths[static_cast<std::size_t>(col)] : 0;
}

void TCadenceDrawGrid::SetColWidth(int col, int width)
{
    if (col < 0 || col >= ColCount())
        return;
    ColWidths[static_cast<std::size_t>(col)] = width;
    viewport()->update();
}

int TCadenceDrawGrid::RowHeight(int row) const
{
    if (row < 0 || row >= Rows)
        return 0;
    // A stored height of zero or less counts as none and falls through to the default.
    if (static_cast<std::size_t>(row) < RowHeights.size() && RowHeights[static_cast<std::size_t>(row)] > 0)
        return RowHeights[static_cast<std::size_t>(row)];
    return DefaultRowHeight;
}

void TCadenceDrawGrid::SetRowHeight(int row, int height)
{
    if (row < 0)
        return;
    // Rows is not consulted, so a height can be set before its row exists. Rows skipped by the
    // resize get 0, which RowHeight reads as the default.
    if (static_cast<std::size_t>(row) >= RowHeights.size())
        RowHeights.resize(static_cast<std::size_t>(row) + 1, 0);
    RowHeights[static_cast<std::size_t>(row)] = height;
    UpdateScrollBar();
    viewport()->update();
}

int TCadenceDrawGrid::TopRow() const
{
    // With one fixed row, a scroll value of 3 puts row 4 directly below the header.
    return FixedRowCount + verticalScrollBar()->value();
}

int TCadenceDrawGrid::RowTop(int row) const
{
    int y = 0;
    if (row < FixedRowCount) {
        for (int r = 0; r < row; ++r)
            y += RowHeight(r) + GridLineWidth;
        return y;
    }
    for (int r = 0; r < FixedRowCount; ++r)
        y += RowHeight(r) + GridLineWidth;
    for (int r = TopRow(); r < row; ++r)
        y += RowHeight(r) + GridLineWidth;
    return y;
}

QRect TCadenceDrawGrid::CellRect(int col, int row) const
{
    if (col < 0 || col >= ColCount() || row < 0 || row >= Rows)
        return {};
    // RowTop would give such a row the same place as the top row, because its loop adds nothing,
    // so it has to be turned away here.
    if (row >= FixedRowCount && row < TopRow())
        return {};
    int x = 0;
    for (int c = 0; c < col; ++c)
        x += ColWidth(c) + GridLineWidth;
    return QRect(x, RowTop(row), ColWidth(col), RowHeight(row));
}

std::vector<int> TCadenceDrawGrid::RowsShown(int height) const
{
    // The fixed rows, then the scrolling rows from the top one shown.
    std::vector<int> rows;
    for (int r = 0; r < FixedRowCount && r < Rows; ++r)
        rows.push_back(r);
    for (int r = TopRow(); r < Rows && RowTop(r) < height; ++r)
        rows.push_back(r);
    return rows;
}

bool TCadenceDrawGrid::CellAt(const QPoint& point, int& col, int& row) const
{
    // RowsShown takes rows whose top is less than the height, so y + 1 includes a row that starts
    // exactly at y. A point on a grid line lies in no cell, and col and row then stay unchanged.
    for (int r : RowsShown(point.y() + 1)) {
        for (int c = 0; c < ColCount(); ++c) {
            if (CellRect(c, r).contains(point)) {
                col = c;
                row = r;
                return true;
            }
        }
    }
    return false;
}

void TCadenceDrawGrid::UpdateScrollBar()
{
    // Scroll by whole rows: the last row may end at the bottom edge.
    const int height = viewport()->height();
    int fixedHeight = 0;
    for (int r = 0; r < FixedRowCount; ++r)
        fixedHeight += RowHeight(r) + GridLineWidth;
    int used = fixedHeight;
    int firstTop = Rows; // the smallest top row that shows the last row completely
    // Walks up from the last row while the rows still fit. With a viewport of 100, a header of 20
    // and six rows in all, the others 30 high, used goes 21, 52, 83, 114: rows 5 and 4 fit, so
    // firstTop is 4 and the maximum 3. The last row is accepted even when it is taller than the
    // space, so it can always be scrolled to.
    for (int r = Rows - 1; r >= FixedRowCount; --r) {
        used += RowHeight(r) + GridLineWidth;
        if (used > height && r < Rows - 1)
            break;
        firstTop = r;
    }
    const int maximum = std::max(0, firstTop - FixedRowCount);
    verticalScrollBar()->setRange(0, maximum);
    // A page is the number of scrolling rows visible at the very end, 6 - 1 - 3 = 2 in the example
    // above, and at least 1.
    verticalScrollBar()->setPageStep(std::max(1, Rows - FixedRowCount - maximum));
    verticalScrollBar()->setSingleStep(1);
}

void TCadenceDrawGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBar();
}

bool TCadenceDrawGrid::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QAbstractScrollArea::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    int col = 0;
    int row = 0;
    // The handler is tested first because calling an empty std::function throws, and CellAt must
    // succeed before col and row mean anything.
    const QString text = CellToolTip && CellAt(help->pos(), col, row) ? CellToolTip(col, row) : QString();
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    }
    else {
        // Passing the cell's rectangle makes Qt hide the tip once the mouse leaves that cell.
        QToolTip::showText(help->globalPos(), text, viewport(), CellRect(col, row));
    }
    return true;
}

void TCadenceDrawGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int width = viewport()->width();
    const int height = viewport()->height();
    painter.fillRect(QRect(0, 0, width, height), palette().color(QPalette::Base));

    const std::vector<int> rows = RowsShown(height);

    // Grid lines in the pixel after every cell, as far as the cells go.
    int gridRight = 0;
    for (int c = 0; c < ColCount(); ++c)
        gridRight += ColWidth(c) + GridLineWidth;
    // This is the pixel row of the last horizontal line, so the vertical lines end on it and do
    // not run on below the last row.
    const int gridBottom = rows.empty() ? 0 : RowTop(rows.back()) + RowHeight(rows.back());
    painter.setPen(GridLineColor);
    for (int c = 0, x = 0; c < ColCount(); ++c) {
        x += ColWidth(c);
        painter.drawLine(x, 0, x, gridBottom);
        x += GridLineWidth;
    }
    for (int r : rows) {
        const int bottom = RowTop(r) + RowHeight(r);
        painter.drawLine(0, bottom, gridRight - 1, bottom);
    }

    if (!DrawCell)
        return;
    for (int r : rows) {
        for (int c = 0; c < ColCount(); ++c) {
            const QRect rect = CellRect(c, r);
            // A column of zero width has nothing to paint, so the handler is not called for it.
            if (rect.isEmpty())
                continue;
            // Whatever the handler does to pen, brush, font or clipping is undone before the next
            // cell.
            painter.save();
            DrawCell(painter, c, r, rect, c < FixedColCount || r < FixedRowCount);
            painter.restore();
        }
    }
}
