// The "Timeline" page: a strip with one band per segment of the run,
// coloured by display mode, with ticks for the events and a time axis; the
// shares beside it; below, a sortable table of the events.
#include "TimelinePage.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

#include "text/TimelineText.h"

using namespace Telvarin;

namespace {

// From top to bottom the strip holds ticks at 2 to 11, bands at 14 to 41, the axis line at 43 with
// its ticks down to 46, and the axis labels in what remains of the 64 pixels.
constexpr int StripHeight = 64;
constexpr int StripMargin = 6;
constexpr int TickTop = 2;
constexpr int TickHeight = 10;
constexpr int BandTop = 14;
constexpr int BandHeight = 28;
constexpr int AxisTickLength = 3;
constexpr int MinAxisLabelGap = 70;
constexpr int TipReach = 2; // pixels on either side of a tick
constexpr int PageMargin = 4;
constexpr int MarkWidth = 2;
// Event table column widths in pixels; the details take the rest.
constexpr std::array<int, 6> ColumnWidths = {56, 90, 66, 34, 58, 82};

// Seconds between axis labels, in ascending order: paintEvent takes the first step that leaves
// enough room and falls back on the last one.
constexpr std::array<double, 17> AxisSteps = {0.1, 0.2, 0.5, 1,   2,   5,    10,   15,  30,
                                              60,  120, 300, 600, 900, 1800, 3600, 7200};

// Tick colours by event kind, in the order of TTimelineEventKind.
const std::array<QColor, TimelineEventKindCount> TickColours = {
    QColor(0xD0, 0x00, 0x00), // field-order
    QColor(0x00, 0x40, 0xFF), // cadence
    QColor(0x60, 0x60, 0x60), // mode
    QColor(0x00, 0x00, 0x00), // format
    QColor(0xC0, 0x00, 0xC0), // broken-link
    QColor(0x80, 0x40, 0x00), // fault
    QColor(0x00, 0x80, 0x80), // end-code
    QColor(0xE0, 0x60, 0x00), // container
};
const QColor MarkColour(0xFF, 0x00, 0x00);

QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// Event table columns, in the order of TTimelineEventRow.
enum TEventColumn { ecTime, ecTimeCode, ecPicture, ecFile, ecOffset, ecEvent, ecDetails, ecCount };

} // namespace

// The kept events of the timeline as table rows; Qt::UserRole gives the
// sort key (numbers for the numeric columns).
class TTimelineEventModel : public QAbstractTableModel {
public:
    explicit TTimelineEventModel(QObject* parent) : QAbstractTableModel(parent) {}

    // The timeline is borrowed and has to outlive its use here. The row count is taken once, so
    // events added later stay invisible to the views until the next call, which announces them
    // through a model reset.
    void Reload(const TTimeline* timeline)
    {
        beginResetModel();
        Timeline = timeline;
        Rows = timeline ? static_cast<int>(timeline->Events().size()) : 0;
        endResetModel();
    }
    int Loaded() const { return Rows; }
    // Returns null for a row outside the loaded range, including the -1 of an invalid index, so
    // callers can pass a mapped row without checking it.
    const TTimelineEvent* EventAt(int row) const
    {
        return Timeline && row >= 0 && row < Rows ? &Timeline->Events()[static_cast<std::size_t>(row)] : nullptr;
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Rows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : ecCount; }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ecCount)
            return {};
        // The headings are indexed by TEventColumn and so must keep its order.
        return FromStd(TimelineEventHeadings()[static_cast<std::size_t>(section)]);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const TTimelineEvent* event = EventAt(index.row());
        if (event == nullptr)
            return {};
        // Numbers are returned as numbers, because as text 10 would sort before 9. Time code,
        // event and details leave the switch and use their displayed text as the key.
        if (role == Qt::UserRole) {
            switch (index.column()) {
            case ecTime:
                return event->Place.Seconds;
            case ecPicture:
                return static_cast<qulonglong>(event->Place.Picture);
            case ecFile:
                return event->Place.Location.FileIndex;
            case ecOffset:
                return static_cast<qlonglong>(event->Place.Location.FileOffset);
            default:
                break;
            }
        }
        // The columns up to the offset are right-aligned as numbers, except the time code, which
        // is aligned left like the event and its details.
        if (role == Qt::TextAlignmentRole)
            return index.column() <= ecOffset && index.column() != ecTimeCode ? int(Qt::AlignRight | Qt::AlignVCenter)
                                                                              : int(Qt::AlignLeft | Qt::AlignVCenter);
        if (role != Qt::DisplayRole && role != Qt::UserRole && role != Qt::ToolTipRole)
            return {};
        if (role == Qt::ToolTipRole)
            return FromStd(TimelineEventTip(*event));
        const TTimelineEventRow row = TimelineEventRow(*event);
        // Must list the cells in the order of TEventColumn, since the column number is the index.
        const std::array<const std::string*, ecCount> cells = {&row.Time,   &row.TimeCode, &row.Picture, &row.File,
                                                               &row.Offset, &row.Event,    &row.Details};
        return FromStd(*cells[static_cast<std::size_t>(index.column())]);
    }

private:
    const TTimeline* Timeline = nullptr;
    // The number of events at the last Reload, not the timeline's present count.
    int Rows = 0;
};

// ---------------------------------------------------------------- strip

TTimelineStrip::TTimelineStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TimelineStrip"));
    setFixedHeight(StripHeight);
    setMouseTracking(true);
}

// Takes over the segments but only borrows the timeline, which paintEvent and TipAt read again
// later.
void TTimelineStrip::SetContent(const TTimeline* timeline, std::vector<TTimelineSegment> segments)
{
    // A refresh that changes nothing repaints nothing: segments only grow at
    // the end, and events are only added.
    const auto sameEnd = [&] {
        // Two empty lists count as equal and one empty list as different; this also keeps back()
        // from being called on an empty vector.
        if (segments.empty() || Segments.empty())
            return segments.empty() && Segments.empty();
        const TTimelineSegment& a = segments.back();
        const TTimelineSegment& b = Segments.back();
        // Comparing the last segment catches growth that leaves the count alone: if it goes from
        // 100 to 101 pictures, the strip is repainted.
        return a.Mode == b.Mode && a.Pictures == b.Pictures && a.EndSeconds == b.EndSeconds;
    };
    const std::size_t events = timeline ? timeline->Events().size() : 0;
    // Worked out before the members are overwritten below, since it compares them with the new
    // content.
    const bool unchanged =
        timeline == Timeline && segments.size() == Segments.size() && sameEnd() && events == EventCount;
    Timeline = timeline;
    Segments = std::move(segments);
    EventCount = events;
    if (!unchanged)
        update();
}

// Places the mark at a time in seconds; a negative value means no mark.
void TTimelineStrip::SetMark(double seconds)
{
    if (seconds == MarkSeconds)
        return;
    MarkSeconds = seconds;
    update();
}

// The end of the last segment is taken as the length of the whole strip, so the segments must be
// in time order.
double TTimelineStrip::TotalSeconds() const
{
    return Segments.empty() ? 0 : Segments.back().EndSeconds;
}

QRect TTimelineStrip::BandRect() const
{
    // At least one pixel wide, so a very narrow widget does not produce an empty or negative band.
    return QRect(StripMargin, BandTop, std::max(width() - 2 * StripMargin, 1), BandHeight);
}

// Maps a time to a pixel column in proportion to the total. With a band 600 wide starting at 6 and
// 120 seconds in all, 30 seconds gives 6 + 0.25 * 600 = 156. The total itself gives 606, one past
// the last band pixel, which suits the exclusive right ends of the segments.
int TTimelineStrip::XOf(double seconds) const
{
    const QRect band = BandRect();
    const double total = TotalSeconds();
    // Without a positive length there is nothing to divide by, so every time falls on the left
    // edge.
    if (total <= 0)
        return band.left();
    const double share = std::clamp(seconds / total, 0.0, 1.0);
    return band.left() + static_cast<int>(std::lround(share * band.width()));
}

void TTimelineStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QRect band = BandRect();
    painter.setPen(Qt::NoPen);
    for (const TTimelineSegment& segment : Segments) {
        const int left = XOf(segment.First.Seconds);
        // A segment shorter than a pixel still gets one column, so it does not vanish from a long
        // run.
        const int right = std::max(XOf(segment.EndSeconds), left + 1);
        const QRect area(left, band.top(), right - left, band.height());
        painter.fillRect(area, QColor(QRgb(TimelineModeColour(segment.Mode))));
        if (TimelineModeHatched(segment.Mode))
            painter.fillRect(area, QBrush(QColor(0, 0, 0, 0x60), Qt::BDiagPattern));
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    // An outline drawn with a one-pixel pen reaches one pixel beyond its rectangle on the right
    // and bottom, hence the reduction.
    painter.drawRect(band.adjusted(0, 0, -1, -1));

    // One tick per pixel column and kind, however many events fall there.
    if (Timeline != nullptr) {
        // One byte per pixel column with one bit per event kind. A byte has room for eight kinds;
        // a ninth would lose its bit in the cast below and its ticks would no longer be merged.
        std::vector<std::uint8_t> drawn(static_cast<std::size_t>(width()) + 1, 0);
        for (const TTimelineEvent& event : Timeline->Events()) {
            const int x = XOf(event.Place.Seconds);
            const auto bit = static_cast<std::uint8_t>(1u << event.Kind);
            if (x < 0 || x >= static_cast<int>(drawn.size()) || (drawn[static_cast<std::size_t>(x)] & bit) != 0)
                continue;
            drawn[static_cast<std::size_t>(x)] |= bit;
            painter.setPen(TickColours[event.Kind]);
            painter.drawLine(x, TickTop, x, TickTop + TickHeight - 1);
        }
    }

    // Time axis under the bands.
    const double total = TotalSeconds();
    painter.setPen(palette().color(QPalette::WindowText));
    const int axisY = band.bottom() + 2;
    painter.drawLine(band.left(), axisY, band.right(), axisY);
    if (total > 0) {
        // For a band of 600 pixels and a total of 60 seconds, a step of 5 gives 50 pixels, under
        // the gap of 70, and 10 gives 100, so labels come every 10 seconds.
        double step = AxisSteps.back();
        for (const double candidate : AxisSteps)
            if (candidate / total * band.width() >= MinAxisLabelGap) {
                step = candidate;
                break;
            }
        const QFontMetrics metrics(font());
        for (double t = 0; t <= total + step / 2; t += step) {
            const int x = XOf(std::min(t, total));
            painter.drawLine(x, axisY, x, axisY + AxisTickLength);
            const QString label = FromStd(TimelineAxisText(t, step));
            const int textWidth = metrics.horizontalAdvance(label);
            // Centres the label on its tick but keeps it inside the widget: a label 40 wide at x =
            // 6 would start at -14 and is moved to 0. The inner max keeps the clamp's bounds in
            // order when the label is wider than the widget.
            const int textX = std::clamp(x - textWidth / 2, 0, std::max(width() - textWidth, 0));
            painter.drawText(textX, axisY + AxisTickLength + metrics.ascent(), label);
            if (t >= total)
                break;
        }
    }

    if (MarkSeconds >= 0) {
        const int x = XOf(MarkSeconds);
        // Painted last so that it lies over ticks and bands, from the top of the ticks to the
        // bottom of the band.
        painter.fillRect(QRect(x - MarkWidth / 2, TickTop, MarkWidth, band.bottom() - TickTop + 1), MarkColour);
    }
}

// Above the bands the nearest event within reach gives the tip; on the bands it is the segment
// under the pointer. Elsewhere the result is empty, which makes event() hide the tip.
QString TTimelineStrip::TipAt(const QPoint& point) const
{
    if (Timeline != nullptr && point.y() < BandTop + BandHeight) {
        const TTimelineEvent* nearest = nullptr;
        // One more than the reach, so the strict comparison accepts distances 0 to 2. Of two
        // equally near events the earlier in the list wins.
        int distance = TipReach + 1;
        for (const TTimelineEvent& event : Timeline->Events()) {
            const int d = std::abs(XOf(event.Place.Seconds) - point.x());
            if (d < distance) {
                distance = d;
                nearest = &event;
            }
        }
        if (nearest != nullptr && point.y() < BandTop)
            return FromStd(TimelineEventTip(*nearest));
    }
    const QRect band = BandRect();
    if (point.y() < band.top() || point.y() > band.bottom())
        return {};
    for (const TTimelineSegment& segment : Segments) {
        // The same rounding and one-pixel minimum as in paintEvent, so the areas that answer match
        // the painted ones. Change both together.
        const int left = XOf(segment.First.Seconds);
        const int right = std::max(XOf(segment.EndSeconds), left + 1);
        if (point.x() >= left && point.x() < right)
            return FromStd(TimelineSegmentTip(segment));
    }
    return {};
}

bool TTimelineStrip::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = TipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        // Marks the event as handled, so QWidget does not go on to show a tip of its own.
        return true;
    }
    return QWidget::event(e);
}

// ---------------------------------------------------------------- page

TTimelinePage::TTimelinePage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TimelinePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PageMargin, PageMargin, PageMargin, PageMargin);

    TimelineSharesLabel = new QLabel(this);
    TimelineSharesLabel->setObjectName(QStringLiteral("TimelineSharesLabel"));
    TimelineSharesLabel->setWordWrap(true);
    layout->addWidget(TimelineSharesLabel);

    TimelineEndLabel = new QLabel(this);
    TimelineEndLabel->setObjectName(QStringLiteral("TimelineEndLabel"));
    TimelineEndLabel->setWordWrap(true);
    // Keeps notes that happen to contain markup characters from being read as rich text.
    TimelineEndLabel->setTextFormat(Qt::PlainText);
    TimelineEndLabel->hide();
    layout->addWidget(TimelineEndLabel);

    TimelineStrip = new TTimelineStrip(this);
    layout->addWidget(TimelineStrip);

    // The key: one swatch per mode, hatched where the strip hatches.
    auto* key = new QLabel(this);
    key->setObjectName(QStringLiteral("TimelineKeyLabel"));
    key->setWordWrap(true);
    QString keyText;
    for (std::size_t mode = 0; mode < TimelineModeCount; ++mode) {
        const auto m = static_cast<TTimelineMode>(mode);
        // Colour and hatching come from the same functions paintEvent uses, so the key follows the
        // strip when a mode's look changes.
        keyText += QStringLiteral("<span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;&nbsp;</span>&nbsp;%2%3 ")
                       .arg(QColor(QRgb(TimelineModeColour(m))).name(), QString::fromLatin1(TimelineModeName(m)),
                            TimelineModeHatched(m) ? QStringLiteral(" (hatched)") : QString());
    }
    key->setText(keyText);
    layout->addWidget(key);

    EventModel = new TTimelineEventModel(this);
    SortModel = new QSortFilterProxyModel(this);
    // The view works on the sorted proxy, so its indexes have to go through mapToSource before
    // EventAt can use their row.
    SortModel->setSourceModel(EventModel);
    SortModel->setSortRole(Qt::UserRole);
    TimelineEventView = new QTableView(this);
    TimelineEventView->setObjectName(QStringLiteral("TimelineEventView"));
    TimelineEventView->setModel(SortModel);
    TimelineEventView->setSortingEnabled(true);
    // Enabling sorting already sorts by the header's current indicator; this sets the initial
    // order, by picture number.
    TimelineEventView->sortByColumn(ecPicture, Qt::AscendingOrder);
    TimelineEventView->setSelectionBehavior(QAbstractItemView::SelectRows);
    TimelineEventView->setSelectionMode(QAbstractItemView::SingleSelection);
    TimelineEventView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TimelineEventView->verticalHeader()->hide();
    TimelineEventView->horizontalHeader()->setStretchLastSection(true);
    // Six widths for seven columns: the last one is stretched over the remaining space.
    for (std::size_t column = 0; column < ColumnWidths.size(); ++column)
        TimelineEventView->setColumnWidth(static_cast<int>(column), ColumnWidths[column]);
    layout->addWidget(TimelineEventView, 1);
    // Has to follow setModel, which gives the view a new selection model; a connection made
    // earlier would be to the old one.
    connect(TimelineEventView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { EventSelected(); });
    connect(TimelineEventView, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const TTimelineEvent* event = EventModel->EventAt(SortModel->mapToSource(index).row()))
            emit EventActivated(event->Place.Picture);
    });
}

TTimelinePage::~TTimelinePage() = default;

// Accepts null for no timeline. The mark is removed first because its time belonged to an event of
// the previous one.
void TTimelinePage::SetTimeline(const TTimeline* timeline)
{
    Timeline = timeline;
    TimelineStrip->SetMark(-1);
    Refresh();
}

// Rebuilds the segments and shares from the timeline's present state, so it has to be called again
// after the timeline has grown. With a null timeline both come out empty.
void TTimelinePage::Refresh()
{
    std::vector<TTimelineSegment> segments;
    QString shares;
    if (Timeline != nullptr) {
        segments = TimelineSegments(*Timeline);
        shares = FromStd(TimelineSharesText(*Timeline));
        if (const std::string notKept = TimelineNotKeptText(*Timeline); !notKept.empty())
            shares += QStringLiteral("\n") + FromStd(notKept);
    }
    // Noted before the segments are moved into the strip, after which the local vector can no
    // longer be asked.
    Segmented = !segments.empty();
    if (TimelineSharesLabel->text() != shares)
        TimelineSharesLabel->setText(shares);
    TimelineStrip->SetContent(Timeline, std::move(segments));
    const int events = Timeline ? static_cast<int>(Timeline->Events().size()) : 0;
    if (events != EventModel->Loaded() || Timeline == nullptr)
        EventModel->Reload(Timeline);
}

// An empty list hides the label, and the layout then gives its space to the other widgets.
void TTimelinePage::SetEndNotes(const std::vector<std::string>& lines)
{
    QStringList text;
    for (const std::string& line : lines)
        text << FromStd(line);
    TimelineEndLabel->setText(text.join(QLatin1Char('\n')));
    TimelineEndLabel->setVisible(!lines.empty());
}

bool TTimelinePage::HasSegments() const
{
    // Reflects the last Refresh, not segments that have arisen in the timeline since.
    return Segmented;
}

// Moves the strip's mark to the event of the current table row. With no current row the mapped
// index is invalid, EventAt gives null for its row of -1, and the mark is removed.
void TTimelinePage::EventSelected()
{
    const QModelIndex current = SortModel->mapToSource(TimelineEventView->currentIndex());
    const TTimelineEvent* event = EventModel->EventAt(current.row());
    TimelineStrip->SetMark(event ? event->Place.Seconds : -1);
}
