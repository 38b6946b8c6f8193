// Files and folders dropped on a widget: the local paths of the dropped
// URLs go to a handler, while the owner accepts drops at all.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

class TFileDrop : public QObject {
public:
    // Watches target (for an item view, its viewport) from now on; the
    // filter belongs to target and goes with it.
    TFileDrop(QWidget* target, std::function<bool()> accepting, std::function<void(const QStringList&)> dropped);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> Accepting;
    std::function<void(const QStringList&)> Dropped;
};

// The local file paths among the URLs of dropped data, in their order;
// other URLs (http:, ...) are left out.
QStringList DroppedPaths(const QMimeData* data);
