// The "Cadence Viewer" page: one grid row per distinct cadence of the run,
// and the key pictures.
#pragma once

#include <QWidget>
#include <memory>

class QPainter;
class QRect;

namespace Telvarin {
class TTelvarinReader;
class TStatistics;
} // namespace Telvarin

class TCadenceViewerPage : public QWidget {
    Q_OBJECT
public:
    explicit TCadenceViewerPage(QWidget* parent = nullptr);
    ~TCadenceViewerPage() override;

    // The engine whose statistics the grid draws; nullptr when there is none.
    void SetEngine(const Telvarin::TTelvarinReader* engine);
    // Row count of CadenceDrawGrid (header row included); 2 after a reset.
    void SetRowCount(int rows);
    int RowCount() const;

    // The statistics the grid draws (the engine's, or any other); nullptr
    // for none.
    void SetStatistics(const Telvarin::TStatistics* statistics);

    // Draws one cell of CadenceDrawGrid; changes nothing else.
    void CadenceDrawGridDrawCell(QPainter& canvas, int col, int row, const QRect& rect, bool fixed) const;
    // The tooltip of a cell: the name of the row's cadence on its first
    // cell, nothing elsewhere.
    QString CadenceDrawGridToolTip(int col, int row) const;
    // Paints one key picture: six fuchsia triangles, or one band per colour.
    static void PaintCadenceKey(QPainter& canvas, const QRect& rect, bool colourKey);

private:
    struct TImpl;
    std::unique_ptr<TImpl> Impl;
};
