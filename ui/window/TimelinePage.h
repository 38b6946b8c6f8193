// The "Timeline" page: a strip with one band per segment of the run,
// coloured by display mode, with ticks for the events and a time axis; the
// shares beside it; below, a sortable table of the events.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/Timeline.h"

class QLabel;
class QTableView;
class QSortFilterProxyModel;
class TTimelineEventModel;

// The strip: bands, event ticks, the axis and the mark of the selected event.
class TTimelineStrip : public QWidget {
    Q_OBJECT
public:
    explicit TTimelineStrip(QWidget* parent = nullptr);

    void SetContent(const Telvarin::TTimeline* timeline, std::vector<Telvarin::TTimelineSegment> segments);
    // Marks the place of an event; a negative time removes the mark.
    void SetMark(double seconds);
    double Mark() const { return MarkSeconds; }
    // The run's displayed seconds that the strip spans.
    double TotalSeconds() const;
    // x of a time, and the tool tip at a point ("" where there is nothing).
    int XOf(double seconds) const;
    QString TipAt(const QPoint& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect BandRect() const;
    const Telvarin::TTimeline* Timeline = nullptr;
    std::vector<Telvarin::TTimelineSegment> Segments;
    std::size_t EventCount = 0;
    double MarkSeconds = -1;
};

class TTimelinePage : public QWidget {
    Q_OBJECT
public:
    explicit TTimelinePage(QWidget* parent = nullptr);
    ~TTimelinePage() override;

    // The timeline the page shows; nullptr when there is no engine.
    void SetTimeline(const Telvarin::TTimeline* timeline);
    // Rereads the timeline: the window calls it after every step.
    void Refresh();
    // Whether there is a segment to show (the page is shown only then).
    bool HasSegments() const;
    // What the run did not count or read, one line each; none hides them.
    void SetEndNotes(const std::vector<std::string>& lines);

    TTimelineStrip* Strip() const { return TimelineStrip; }
    QTableView* EventTable() const { return TimelineEventView; }
    QLabel* SharesLabel() const { return TimelineSharesLabel; }
    QLabel* EndLabel() const { return TimelineEndLabel; }

signals:
    // An event of the table was double-clicked: its picture (display order).
    void EventActivated(std::uint64_t picture);

private:
    void EventSelected();

    const Telvarin::TTimeline* Timeline = nullptr;
    QLabel* TimelineSharesLabel = nullptr;
    QLabel* TimelineEndLabel = nullptr;
    TTimelineStrip* TimelineStrip = nullptr;
    QTableView* TimelineEventView = nullptr;
    TTimelineEventModel* EventModel = nullptr;
    QSortFilterProxyModel* SortModel = nullptr;
    bool Segmented = false;
};
