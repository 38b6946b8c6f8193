// A small owner-drawn grid: fixed header row and column, grid lines,
// vertical scrolling by whole rows, and every cell painted by a handler.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QRect>
#include <QString>
#include <functional>
#include <vector>

class QPainter;

class TCadenceDrawGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Paints one cell: column, row, its rectangle in viewport coordinates and
    // whether it is a fixed cell.
    using TDrawCell = std::function<void(QPainter& canvas, int col, int row, const QRect& rect, bool fixed)>;

    explicit TCadenceDrawGrid(QWidget* parent = nullptr);

    void SetDrawCell(TDrawCell handler);
    // The tooltip of a cell (column, row); an empty text shows none.
    using TCellToolTip = std::function<QString(int col, int row)>;
    void SetCellToolTip(TCellToolTip handler);

    int ColCount() const { return int(ColWidths.size()); }
    void SetColCount(int count);
    int RowCount() const { return Rows; }
    void SetRowCount(int rows);
    int ColWidth(int col) const;
    void SetColWidth(int col, int width);
    int RowHeight(int row) const;
    void SetRowHeight(int row, int height);
    int FixedCols() const { return FixedColCount; }
    int FixedRows() const { return FixedRowCount; }
    // First scrolling row shown at the top of the scrolling part.
    int TopRow() const;
    QColor LineColor() const { return GridLineColor; }

    // The rectangle of a visible cell (right and bottom edges exclusive),
    // or an empty one when the cell is scrolled away or outside the grid.
    QRect CellRect(int col, int row) const;
    // The visible cell under a point of the viewport; false outside the cells.
    bool CellAt(const QPoint& point, int& col, int& row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void UpdateScrollBar();
    int RowTop(int row) const;
    // The rows drawn in a viewport of the given height, top to bottom.
    std::vector<int> RowsShown(int height) const;

    TDrawCell DrawCell;
    TCellToolTip CellToolTip;
    std::vector<int> ColWidths;
    std::vector<int> RowHeights; // rows without an entry use DefaultRowHeight
    int Rows = 0;
    int FixedColCount = 1;
    int FixedRowCount = 1;
    int DefaultColWidth;
    int DefaultRowHeight;
    QColor GridLineColor;
};
