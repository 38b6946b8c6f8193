// The "Cadence Viewer" page: one grid row per distinct cadence of the run,
// and the key pictures.
#pragma once

#include <QWidget>

namespace Telvarin {
class TTelvarinReader;
}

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

private:
    struct TImpl;
    TImpl* Impl;
};
