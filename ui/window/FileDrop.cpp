/*
 * Watches a widget's drag events through an event filter and hands the local paths of a drop to a
 * callback. Drag moves and the drop put the same two questions, whether the owner accepts now and
 * whether a local path is among the URLs, so the cursor shown while dragging matches what the drop
 * does.
 */
#include "FileDrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

TFileDrop::TFileDrop(QWidget* target, std::function<bool()> accepting, std::function<void(const QStringList&)> dropped)
    : QObject(target), Accepting(std::move(accepting)), Dropped(std::move(dropped))
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool TFileDrop::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent is a QDragMoveEvent.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (Accepting() && !DroppedPaths(drag->mimeData()).isEmpty())
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = DroppedPaths(drop->mimeData());
        // Asked again at the drop, since the owner's answer may have changed after the last drag
        // move.
        if (!Accepting() || paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        Dropped(paths);
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

QStringList DroppedPaths(const QMimeData* data)
{
    QStringList paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}
