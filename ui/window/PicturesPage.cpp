// The "Pictures" page. The engine's content calls block: the check and the
// decoding of the frame on show each run on a thread of their own, with a
// stop flag the engine polls; what they return comes back to the window's
// thread through queued calls, and a result whose job was stopped or
// replaced meanwhile is dropped there.
#include "PicturesPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QThread>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>

#include "format/NumberFormat.h"
#include "text/ContentText.h"
#include "text/TimelineText.h"

using namespace Telvarin;

// A check of the pictures: its input, its stop flag, its progress as the
// engine reports it, and its result once the thread has ended.
struct TPicturesCheckJob {
    std::vector<std::string> Files;
    // Options.Stop points at the Stop flag of this same job, so the job must outlive the engine's
    // call; the thread's function holds a shared pointer to it for that reason.
    TContentOptions Options;
    std::atomic<bool> Stop{false};
    std::atomic<std::uint64_t> Done{0};
    std::atomic<std::uint64_t> Total{0};
    // A progress update is queued to the window's thread and not shown yet.
    std::atomic<bool> ProgressQueued{false};
    // Not atomic: the check's thread writes it, and the window's thread reads it only after
    // waiting for that thread to end.
    TContentResult Result;
};

// The decoding of the frame that shows one picture.
struct TPicturesDecodeJob {
    std::vector<std::string> Files;
    TContentOptions Options;
    std::uint64_t Picture = 0;
    std::atomic<bool> Stop{false};
    // Stays empty when the decoding threw; DecodeFinished then notes the picture as not decoded.
    std::optional<TLumaPicture> Result;
};

namespace {

constexpr int PageMargin = 4;
// The strip's rows from the top: ticks in 1 to 8, the content band in 11 to 22, the evidence plot
// in 26 to 59, which leaves two free rows of the 62. A change to one measure has to keep the
// others from overlapping.
constexpr int StripHeight = 62;
constexpr int StripMargin = 6;
constexpr int TickTop = 1;
constexpr int TickHeight = 8;
constexpr int BandTop = 11;
constexpr int BandHeight = 12;
constexpr int PlotTop = 26;
constexpr int PlotHeight = 34;
constexpr int TipReach = 2; // pixels on either side of a tick
constexpr int MarkWidth = 2;
constexpr int SlotGap = 6;
constexpr int FindingListHeight = 92;
constexpr int PageStep = 10; // frames stepped by PageUp and PageDown
// Finding table column widths in pixels; the details take the rest.
constexpr std::array<int, 5> FindingColumnWidths = {136, 84, 60, 62, 88};

// Tick colours by finding kind, in the order of TFindingKind.
const std::array<QColor, FindingKinds> FindingColours = {
    QColor(0xD0, 0x00, 0x00), // field-order
    QColor(0xC0, 0x00, 0xC0), // interlaced-flagged-progressive
    QColor(0x00, 0x40, 0xFF), // progressive-flagged-interlaced
    QColor(0x00, 0x80, 0x00), // hard-pulldown
};
const QColor MarkColour(0xFF, 0x00, 0x00);
const QColor EvidenceColour(0x20, 0x20, 0x20);

QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

QString Count(std::uint64_t value)
{
    return FromStd(FormatNumber(static_cast<long double>(value), 0));
}

// A segment is drawn as the timeline draws the display mode its content
// would be flagged with: interlaced top or bottom field first (the second
// hatched), progressive, film; no evidence as mixed.
TTimelineMode ContentMode(TContent content)
{
    switch (content) {
    case TContent::Tff:
        return tmInterlacedTff;
    case TContent::Bff:
        return tmInterlacedBff;
    case TContent::Progressive:
        return tmProgressive;
    case TContent::HardPulldown:
        return tmFilm;
    // Leaves the switch for the mixed mode below, as a value outside the enumeration does.
    case TContent::NoEvidence:
        break;
    }
    return tmMixed;
}

QColor ContentColour(TContent content)
{
    // The cast picks the QColor constructor that ignores alpha bits, so the colour is opaque.
    return QColor(QRgb(TimelineModeColour(ContentMode(content))));
}

bool ContentHatched(TContent content)
{
    return TimelineModeHatched(ContentMode(content));
}

QString FieldFirstText(TFieldFirst first)
{
    switch (first) {
    case TFieldFirst::Top:
        return QStringLiteral("top field first");
    case TFieldFirst::Bottom:
        return QStringLiteral("bottom field first");
    case TFieldFirst::None:
        break;
    }
    return {};
}

std::uint64_t LastPicture(std::uint64_t first, std::uint64_t pictures)
{
    // The last picture is inclusive: 5 pictures from 10 end at 14. An empty range gives first
    // itself, so 0 pictures from 0 do not wrap around to a huge number.
    return first + pictures - (pictures > 0 ? 1 : 0);
}

QString PictureRange(std::uint64_t first, std::uint64_t pictures)
{
    return QStringLiteral("Pictures %1 to %2 (%3)")
        .arg(Count(first), Count(LastPicture(first, pictures)), Count(pictures));
}

QString SegmentTip(const TContentSegment& segment)
{
    const TContentSegmentRow row = ContentSegmentRow(segment);
    // One arg call with all the values fills the markers in a single pass, so a percent sign
    // inside a value is not taken for a marker.
    return FromStd(row.Content) + QStringLiteral("\nField first ") + FromStd(row.FieldFirst) + QStringLiteral("\n") +
           PictureRange(segment.First.Picture, segment.Pictures) +
           QStringLiteral("\nFlags %1\nUsable %2, confidence %3\n%4 s, time code %5")
               .arg(FromStd(row.Flags), FromStd(row.Usable), FromStd(row.Confidence), FromStd(row.Start),
                    FromStd(row.TimeCode));
}

// files: the run's, for the command that mends the finding; none leaves it out.
QString FindingTip(const TContentFinding& finding, const std::vector<std::string>* files)
{
    const TContentFindingRow row = ContentFindingRow(finding);
    QString tip = FromStd(row.Kind) + QStringLiteral(" at ") + FromStd(row.Start) + QStringLiteral(" s\n") +
                  PictureRange(finding.First.Picture, finding.Pictures);
    if (!row.Details.empty())
        tip += QStringLiteral("\n") + FromStd(row.Details);
    // On the strip, TipAt passes no files, so its tips lack this line; the table's tips are built
    // with the run's files.
    if (const std::string command = files ? ContentMendCommand(finding, *files) : std::string(); !command.empty())
        tip += QStringLiteral("\nTo set the flags as the pictures show them: ") + FromStd(command);
    // arg applies to this literal alone and not to the text before it, so percent signs in the
    // details or the command stay as they are.
    return tip + QStringLiteral("\nTime code %1\nFile %2, offset %3")
                     .arg(FromStd(row.TimeCode), FromStd(row.File), FromStd(row.Offset));
}

// The field-order evidence of a frame, from -1 (bottom field first) to 1
// (top field first); none where either pairing was not measured, at a scene
// cut, or where nothing combs either way.
std::optional<float> Evidence(const TFrameEvidence& frame)
{
    // A negative measure stands for "not measured", as in Measure below, so it must not enter the
    // sum.
    if (frame.SceneCut || frame.TopFirstPair < 0 || frame.BottomFirstPair < 0)
        return std::nullopt;
    const float sum = frame.BottomFirstPair + frame.TopFirstPair;
    // Written as a negation so that a NaN is turned away together with a sum of 0, which would
    // otherwise be divided by.
    if (!(sum > 0))
        return std::nullopt;
    // The pairing that combs less is the likelier order, hence bottom minus top: 1 for top first
    // and 3 for bottom first give (3 - 1) / 4 = 0.5, in favour of top field first.
    return (frame.BottomFirstPair - frame.TopFirstPair) / sum;
}

QString Measure(float value)
{
    return value < 0 ? QStringLiteral("-") : FromStd(FormatNumber(static_cast<long double>(value), 2));
}

// The rows of one field of a luma picture, or their difference.
QImage FieldImage(const TLumaPicture& picture, int parity)
{
    // The top field (parity 0) gets the odd row: a height of 5 gives 3 rows for the top and 2 for
    // the bottom.
    const int rows = (picture.Height + 1 - parity) / 2;
    QImage image(picture.Width, rows, QImage::Format_Grayscale8);
    // Copied row by row because QImage pads its lines to a multiple of four bytes, while the luma
    // rows follow each other without a gap. The caller must have checked that Luma holds Width
    // times Height bytes.
    for (int row = 0; row < rows; ++row)
        std::memcpy(image.scanLine(row),
                    picture.Luma.data() + static_cast<std::size_t>(2 * row + parity) * picture.Width,
                    static_cast<std::size_t>(picture.Width));
    return image;
}

QImage DifferenceOf(const QImage& top, const QImage& bottom, int gain)
{
    // With an odd frame height the top field has one row more; that row has no partner and is left
    // out.
    const int rows = std::min(top.height(), bottom.height());
    QImage image(top.width(), rows, QImage::Format_Grayscale8);
    for (int row = 0; row < rows; ++row) {
        const uchar* a = top.constScanLine(row);
        const uchar* b = bottom.constScanLine(row);
        uchar* d = image.scanLine(row);
        // The gain makes small differences visible, and the limit of 255 keeps the product from
        // wrapping in a byte: at a gain of 4, for instance, a difference of 70 gives 280 and is
        // stored as 255.
        for (int x = 0; x < top.width(); ++x)
            d[x] = static_cast<uchar>(std::min(std::abs(int(a[x]) - int(b[x])) * gain, 255));
    }
    return image;
}

// The image scaled into a slot, keeping its shape, at the slot's top left.
QRect Fit(const QImage& image, const QRect& slot)
{
    if (image.isNull() || slot.isEmpty())
        return {};
    // A 720 by 576 image in a slot of 300 by 300 becomes 300 by 240. An empty rectangle, returned
    // above for a null image or an empty slot, tells paintEvent to skip the image.
    return QRect(slot.topLeft(), image.size().scaled(slot.size(), Qt::KeepAspectRatio));
}

} // namespace

// ---------------------------------------------------------------- view

TPictureView::TPictureView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PictureView"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TPictureView::SetPicture(const std::optional<TLumaPicture>& picture)
{
    // A height of at least 2 gives each field a row, and the size test keeps the copies below from
    // reading past Luma. Width is converted before the multiplication so that the product is not
    // computed in int.
    const bool whole = picture && picture->Width > 0 && picture->Height > 1 &&
                       picture->Luma.size() >= static_cast<std::size_t>(picture->Width) * picture->Height;
    if (!whole) {
        // All four images go together: paintEvent looks at Frame alone to choose between the
        // pictures and the empty note.
        Frame = TopField = BottomField = Difference = QImage();
        Shown = 0;
        update();
        return;
    }
    Shown = picture->Picture;
    Frame = QImage(picture->Width, picture->Height, QImage::Format_Grayscale8);
    // The pixels are copied into images the view owns, so the decode job that brought the picture
    // may be released afterwards.
    for (int row = 0; row < picture->Height; ++row)
        std::memcpy(Frame.scanLine(row), picture->Luma.data() + static_cast<std::size_t>(row) * picture->Width,
                    static_cast<std::size_t>(picture->Width));
    TopField = FieldImage(*picture, 0);
    BottomField = FieldImage(*picture, 1);
    Difference = DifferenceOf(TopField, BottomField, DifferenceGain);
    update();
}

void TPictureView::SetNotes(const QStringList& lines)
{
    // UpdateInfo passes the lines again after every step and decoding; unchanged ones cost no
    // repaint.
    if (lines == NoteLines)
        return;
    NoteLines = lines;
    update();
}

void TPictureView::SetEmptyNote(const QString& text)
{
    if (text == EmptyNote)
        return;
    EmptyNote = text;
    update();
}

void TPictureView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QFontMetrics metrics(font());
    const int caption = metrics.height();
    painter.setPen(palette().color(QPalette::WindowText));

    // The frame on the left, as large as the height allows in at most two
    // fifths of the width; on the right the fields and their difference in
    // a row, the notes under them.
    const int frameWidth =
        Frame.isNull() ? width() * 2 / 5
                       : std::min(width() * 2 / 5, (height() - caption) * Frame.width() / std::max(Frame.height(), 1));
    // In a view of 1000 by 420 with a caption height of 20, a 720 by 576 frame could be 500 wide
    // by height, so the two fifths, 400, decide.
    const QRect frameSlot(0, caption, frameWidth, height() - caption);
    const int right = frameWidth + SlotGap;
    // Three columns share what two gaps leave: in that view (1000 - 406 - 12) / 3 = 194 pixels.
    // The lower limit of 1 keeps a narrow window from giving a negative width.
    const int column = std::max((width() - right - 2 * SlotGap) / 3, 1);
    const int fieldHeight = TopField.isNull() ? 0 : column * TopField.height() / std::max(TopField.width(), 1);
    // At most half the height goes to the fields, so the notes keep room below. The inner max
    // keeps the upper bound at 1 or more, since std::clamp requires the lower bound not to exceed
    // it.
    const int row = std::clamp(fieldHeight, 1, std::max((height() - caption) / 2, 1));
    const QRect topSlot(right, caption, column, row);
    const QRect bottomSlot(right + column + SlotGap, caption, column, row);
    const QRect differenceSlot(right + 2 * (column + SlotGap), caption, column, row);
    const QRect notesSlot(right, caption + row + SlotGap, width() - right, height() - caption - row - SlotGap);

    const auto captionAt = [&](const QRect& slot, const QString& text) {
        painter.drawText(QRect(slot.left(), slot.top() - caption, slot.width(), caption),
                         Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text, Qt::ElideRight, slot.width()));
    };
    // Without a frame the note takes the whole view, and no captions are drawn over empty slots.
    if (Frame.isNull()) {
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, EmptyNote);
        return;
    }
    captionAt(frameSlot, QStringLiteral("Frame of picture %1").arg(Count(Shown)));
    captionAt(topSlot, QStringLiteral("Top field"));
    captionAt(bottomSlot, QStringLiteral("Bottom field"));
    captionAt(differenceSlot, QStringLiteral("Difference \u00D7%1").arg(DifferenceGain));
    for (const auto& [image, slot] : {std::pair{&Frame, frameSlot}, std::pair{&TopField, topSlot},
                                      std::pair{&BottomField, bottomSlot}, std::pair{&Difference, differenceSlot}}) {
        const QRect area = Fit(*image, slot);
        if (area.isEmpty())
            continue;
        painter.drawImage(area, *image);
        painter.setPen(palette().color(QPalette::Mid));
        // drawRect puts its right and bottom lines one pixel past the rectangle, so this shift of
        // the top left corner lays the outline just outside the image on all sides.
        painter.drawRect(area.adjusted(-1, -1, 0, 0));
    }
    // The loop leaves the outline colour in the pen, so the text colour is set again for the
    // notes.
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(notesSlot, Qt::AlignLeft | Qt::AlignTop, NoteLines.join(QLatin1Char('\n')));
}

void TPictureView::keyPressEvent(QKeyEvent* event)
{
    std::int64_t frames = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        frames = -1;
        break;
    case Qt::Key_Right:
        frames = 1;
        break;
    case Qt::Key_PageUp:
        frames = -PageStep;
        break;
    case Qt::Key_PageDown:
        frames = PageStep;
        break;
    case Qt::Key_Home:
        // The two extreme values are commands, not distances: TPicturesPage::Step compares against
        // them before it counts, and it must, because the absolute value of the minimum does not
        // fit the type.
        frames = std::numeric_limits<std::int64_t>::min();
        break;
    case Qt::Key_End:
        frames = std::numeric_limits<std::int64_t>::max();
        break;
    default:
        // QWidget ignores the key, which lets it travel on to the parent widgets.
        QWidget::keyPressEvent(event);
        return;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
        QWidget::keyPressEvent(event); // Ctrl+PageUp/PageDown move between the tabs
        return;
    }
    emit StepRequested(frames);
}

void TPictureView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

// ---------------------------------------------------------------- strip

TPicturesStrip::TPicturesStrip(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PicturesStrip"));
    setFixedHeight(StripHeight);
    setMouseTracking(true);
}

void TPicturesStrip::SetContent(std::uint64_t pictures, const TContentResult* result)
{
    // At least 1, even for an empty run: XOf divides by the count, and the last picture is
    // computed as the count minus 1.
    PictureCount = std::max<std::uint64_t>(pictures, 1);
    // Only the pointer is kept. The result must stay in place until the next SetContent, and a
    // result changed in place needs a new call, or the evidence columns stay stale.
    Result = result;
    MarkPicture = std::min(MarkPicture, PictureCount - 1);
    ColumnsValid = false;
    update();
}

void TPicturesStrip::SetMark(std::uint64_t picture)
{
    // Limited before the comparison, so asking again for a picture past the end does not repaint.
    picture = std::min(picture, PictureCount - 1);
    if (picture == MarkPicture)
        return;
    MarkPicture = picture;
    update();
}

QRect TPicturesStrip::BandRect() const
{
    return QRect(StripMargin, BandTop, std::max(width() - 2 * StripMargin, 1), BandHeight);
}

QRect TPicturesStrip::PlotRect() const
{
    // Left edge and width equal those of BandRect; the columns are computed from the band and
    // drawn in the plot, so the two must not differ.
    return QRect(StripMargin, PlotTop, std::max(width() - 2 * StripMargin, 1), PlotHeight);
}

int TPicturesStrip::XOf(std::uint64_t picture) const
{
    const QRect band = BandRect();
    // The picture may equal PictureCount, which callers use as the end of a range. With 1000
    // pictures on a band 600 wide starting at 6, picture 500 lies at 306 and the end, 1000, at
    // 606, one pixel past the band.
    const long double share = static_cast<long double>(std::min(picture, PictureCount)) / PictureCount;
    return band.left() + static_cast<int>(std::lround(share * band.width()));
}

std::uint64_t TPicturesStrip::PictureAt(int x) const
{
    const QRect band = BandRect();
    // The reverse of XOf: 306 on that same band gives a share of 0.5 and picture 500. Points
    // beside the band count as its ends, and a share of 1 is brought back to the last picture in
    // the return.
    const long double share = std::clamp(static_cast<long double>(x - band.left()) / band.width(), 0.0L, 1.0L);
    return std::min(static_cast<std::uint64_t>(share * PictureCount), PictureCount - 1);
}

void TPicturesStrip::BuildColumns() const
{
    // The columns are a cache filled from const methods on first use. It is marked valid before
    // the early return, so a strip without a result is not rebuilt on every paint.
    ColumnsValid = true;
    const int columns = BandRect().width();
    ColumnValues.assign(static_cast<std::size_t>(columns), std::nullopt);
    if (Result == nullptr)
        return;
    std::vector<double> sums(static_cast<std::size_t>(columns), 0);
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(columns), 0);
    // A frame counts in every column its pictures span, and in one at least.
    const int left = BandRect().left();
    for (const TFrameEvidence& frame : Result->Frames) {
        const std::optional<float> value = Evidence(frame);
        if (!value)
            continue;
        // With 100 pictures on 600 columns, a one-picture frame at 10 fills columns 60 to 65. With
        // 6000 pictures, about ten frames share a column and are averaged. As first is at most
        // columns - 1, the lower bound first + 1 of the second clamp never exceeds its upper one.
        const int first = std::clamp(XOf(frame.Picture) - left, 0, columns - 1);
        const int end =
            std::clamp(XOf(frame.Picture + std::max<std::uint8_t>(frame.PictureCount, 1)) - left, first + 1, columns);
        for (int column = first; column < end; ++column) {
            sums[static_cast<std::size_t>(column)] += *value;
            ++counts[static_cast<std::size_t>(column)];
        }
    }
    // Columns without a measured frame stay empty and are drawn as gaps, which keeps them apart
    // from an evidence of 0.
    for (std::size_t column = 0; column < sums.size(); ++column)
        if (counts[column] != 0)
            ColumnValues[column] = static_cast<float>(sums[column] / counts[column]);
}

const std::vector<std::optional<float>>& TPicturesStrip::Columns() const
{
    // The size is compared too, so a band of another width is never read with the old columns.
    if (!ColumnsValid || ColumnValues.size() != static_cast<std::size_t>(BandRect().width()))
        BuildColumns();
    return ColumnValues;
}

void TPicturesStrip::resizeEvent(QResizeEvent* event)
{
    ColumnsValid = false;
    QWidget::resizeEvent(event);
}

void TPicturesStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QRect band = BandRect();
    const QRect plot = PlotRect();
    if (Result != nullptr) {
        for (const TContentSegment& segment : Result->Segments) {
            const int left = XOf(segment.First.Picture);
            // At least one pixel wide, so a segment shorter than a pixel's share of the run still
            // shows.
            const int right = std::max(XOf(segment.First.Picture + segment.Pictures), left + 1);
            const QRect area(left, band.top(), right - left, band.height());
            painter.fillRect(area, ContentColour(segment.Content));
            if (ContentHatched(segment.Content))
                painter.fillRect(area, QBrush(QColor(0, 0, 0, 0x60), Qt::BDiagPattern));
        }
        // A tick at a finding's first picture, a line along its pictures.
        for (const TContentFinding& finding : Result->Findings) {
            const int left = XOf(finding.First.Picture);
            const int right = std::max(XOf(finding.First.Picture + finding.Pictures), left + 1);
            // The remainder keeps the index inside the colour table whatever value the kind has.
            const QColor colour = FindingColours[static_cast<std::size_t>(finding.Kind) % FindingKinds];
            painter.fillRect(QRect(left, TickTop, 1, TickHeight), colour);
            painter.fillRect(QRect(left, TickTop + TickHeight - 2, right - left, 2), colour);
        }
    }
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(Qt::NoBrush);
    // Drawn one pixel smaller because drawRect's right and bottom lines fall outside its
    // rectangle.
    painter.drawRect(band.adjusted(0, 0, -1, -1));
    painter.drawRect(plot.adjusted(0, 0, -1, -1));

    // Top field first upwards from the middle, bottom field first downwards.
    const int middle = plot.top() + plot.height() / 2;
    // With a plot height of 34 the middle is row 43 and the reach 16: evidence of 0.5 draws a line
    // up to row 35, evidence of -1 one down to row 59.
    const int reach = plot.height() / 2 - 1;
    painter.drawLine(plot.left(), middle, plot.right(), middle);
    painter.setPen(EvidenceColour);
    const std::vector<std::optional<float>>& columns = Columns();
    for (std::size_t column = 0; column < columns.size(); ++column) {
        if (!columns[column])
            continue;
        const int x = plot.left() + static_cast<int>(column);
        const int y = middle - static_cast<int>(std::lround(*columns[column] * reach));
        painter.drawLine(x, middle, x, y);
    }

    const int x = XOf(MarkPicture);
    // Painted last, through ticks, band and plot, so that nothing covers the current picture's
    // mark.
    painter.fillRect(QRect(x - MarkWidth / 2, TickTop, MarkWidth, plot.bottom() - TickTop + 1), MarkColour);
}

const TContentFinding* TPicturesStrip::FindingNear(const QPoint& point) const
{
    // Findings answer only in the rows above the band; below, the point belongs to a segment or to
    // the plot.
    if (Result == nullptr || point.y() >= BandTop)
        return nullptr;
    const TContentFinding* nearest = nullptr;
    // One more than the reach, so that the strict comparison accepts ticks up to 2 pixels away. Of
    // equally near ticks the first in the list wins.
    int distance = TipReach + 1;
    for (const TContentFinding& finding : Result->Findings) {
        const int d = std::abs(XOf(finding.First.Picture) - point.x());
        if (d < distance) {
            distance = d;
            nearest = &finding;
        }
    }
    return nearest;
}

QString TPicturesStrip::TipAt(const QPoint& point) const
{
    if (const TContentFinding* finding = FindingNear(point))
        return FindingTip(*finding, nullptr);
    const std::uint64_t picture = PictureAt(point.x());
    if (Result != nullptr && BandRect().contains(point)) {
        // Testing the start first and then the distance from it avoids an unsigned subtraction
        // below zero and an end that could overflow.
        for (const TContentSegment& segment : Result->Segments)
            if (picture >= segment.First.Picture && picture - segment.First.Picture < segment.Pictures)
                return SegmentTip(segment);
    }
    if (PlotRect().contains(point)) {
        const std::vector<std::optional<float>>& columns = Columns();
        const int column = point.x() - PlotRect().left();
        if (column >= 0 && static_cast<std::size_t>(column) < columns.size() && columns[column])
            return QStringLiteral("Field-order evidence %1 at picture %2 (1: top field first, -1: bottom field first)")
                .arg(FromStd(FormatNumber(static_cast<long double>(*columns[column]), 2)), Count(picture));
    }
    return {};
}

void TPicturesStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    const TContentFinding* finding = FindingNear(point);
    // A pixel can stand for many pictures, 100 of them when 60000 share a width of 600, so a click
    // near a tick goes to the finding's exact first picture and not to the one computed from the
    // pixel.
    emit PictureClicked(finding ? finding->First.Picture : PictureAt(point.x()));
}

bool TPicturesStrip::event(QEvent* e)
{
    // The text depends on the point under the mouse, so the strip answers the request itself. An
    // empty tip hides one still showing from another point.
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = TipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(e);
}

// ---------------------------------------------------------------- page

TPicturesPage::TPicturesPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PicturesPage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PageMargin, PageMargin, PageMargin, PageMargin);
    layout->setSpacing(PageMargin);

    auto* controls = new QHBoxLayout;
    CheckBitBtn = new QPushButton(QStringLiteral("Check pictures"), this);
    CheckBitBtn->setObjectName(QStringLiteral("PicturesCheckBitBtn"));
    controls->addWidget(CheckBitBtn);
    ModeComboBox = new QComboBox(this);
    ModeComboBox->setObjectName(QStringLiteral("PicturesModeComboBox"));
    ModeComboBox->addItem(QStringLiteral("Full"), static_cast<int>(TContentMode::Full));
    ModeComboBox->setItemData(0, QStringLiteral("Every picture decoded"), Qt::ToolTipRole);
    ModeComboBox->addItem(QStringLiteral("Quick"), static_cast<int>(TContentMode::Quick));
    ModeComboBox->setItemData(
        1, QStringLiteral("One group of pictures in four decoded, and the groups around every change"),
        Qt::ToolTipRole);
    controls->addWidget(ModeComboBox);
    StopBitBtn = new QPushButton(QStringLiteral("Stop"), this);
    StopBitBtn->setObjectName(QStringLiteral("PicturesStopBitBtn"));
    controls->addWidget(StopBitBtn);
    Status = new QLabel(this);
    Status->setObjectName(QStringLiteral("PicturesStatusLabel"));
    Status->setTextFormat(Qt::PlainText);
    Status->setMinimumWidth(0);
    // With its width ignored, a long status text cannot force the window wider; CheckFinished puts
    // the full text in the tool tip.
    Status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    controls->addWidget(Status, 1);
    layout->addLayout(controls);

    PicturesStrip = new TPicturesStrip(this);
    layout->addWidget(PicturesStrip);

    // The key: one swatch per content, hatched where the strip hatches.
    auto* key = new QLabel(this);
    key->setObjectName(QStringLiteral("PicturesKeyLabel"));
    QString keyText;
    // The swatches use the same colour and hatch functions as the strip, so both change together.
    for (std::size_t kind = 0; kind < ContentKinds; ++kind) {
        const auto content = static_cast<TContent>(kind);
        keyText += QStringLiteral("<span style=\"background-color:%1\">&nbsp;&nbsp;&nbsp;&nbsp;</span>&nbsp;%2%3 ")
                       .arg(ContentColour(content).name(), QString::fromLatin1(ContentName(content)),
                            ContentHatched(content) ? QStringLiteral(" (hatched)") : QString());
    }
    key->setText(keyText);
    layout->addWidget(key);

    PictureView = new TPictureView(this);
    layout->addWidget(PictureView, 1);
    // Focus given to the page goes to the view, which handles the stepping keys.
    setFocusProxy(PictureView);

    Info = new QLabel(this);
    Info->setObjectName(QStringLiteral("PicturesInfoLabel"));
    Info->setTextFormat(Qt::PlainText);
    layout->addWidget(Info);

    Findings = new QTreeWidget(this);
    Findings->setObjectName(QStringLiteral("PicturesFindingList"));
    Findings->setRootIsDecorated(false);
    Findings->setUniformRowHeights(true);
    Findings->setFixedHeight(FindingListHeight);
    // The columns of the report's table of findings, without file and offset (in the tool tips).
    Findings->setHeaderLabels({QStringLiteral("Kind"), QStringLiteral("First picture"), QStringLiteral("Pictures"),
                               QStringLiteral("Start (s)"), QStringLiteral("Time code"), QStringLiteral("Details")});
    for (std::size_t column = 0; column < FindingColumnWidths.size(); ++column)
        Findings->setColumnWidth(static_cast<int>(column), FindingColumnWidths[column]);
    layout->addWidget(Findings);

    connect(CheckBitBtn, &QPushButton::clicked, this, &TPicturesPage::StartCheck);
    connect(StopBitBtn, &QPushButton::clicked, this, &TPicturesPage::StopCheck);
    connect(PictureView, &TPictureView::StepRequested, this, &TPicturesPage::Step);
    connect(PicturesStrip, &TPicturesStrip::PictureClicked, this, [this](std::uint64_t picture) {
        ShowPicture(picture);
        PictureView->setFocus(Qt::MouseFocusReason);
    });
    connect(Findings, &QTreeWidget::currentItemChanged, this, [this] { FindingChosen(); });
    // currentItemChanged covers keyboard moves and a new choice; a click on the row that is
    // already current raises only this signal, and it brings the user back to that finding after
    // stepping away.
    connect(Findings, &QTreeWidget::itemClicked, this, [this] { FindingChosen(); });
    // Comes last because it writes to all the widgets made above.
    Reset();
}

TPicturesPage::~TPicturesPage()
{
    // The threads hold their own copies of what they read; they only have
    // to end before the page goes.
    if (CheckThread != nullptr) {
        // The progress callback uses this page from the check's thread, so that thread has to end
        // while the page still exists. Calls still queued for the page are dropped by Qt when it
        // is destroyed.
        Check->Stop.store(true);
        CheckThread->wait();
        delete CheckThread;
    }
    StopDecode();
}

bool TPicturesPage::CanDecode() const
{
    return !Files.empty() && ContentCheckAvailable();
}

std::uint64_t TPicturesPage::PictureCount() const
{
    // The check may count more pictures than the run did, or the run may have given none; the
    // larger number keeps all of them within reach.
    return std::max(RunPictures, HasResult ? Content.PicturesShown : 0);
}

void TPicturesPage::Reset()
{
    if (CheckThread != nullptr) {
        // Waits for the thread before its object is deleted, since destroying a running QThread
        // ends the program. Dropping Check as well makes a finished signal that is still queued
        // find another job and return.
        Check->Stop.store(true);
        CheckThread->wait();
        delete CheckThread;
        CheckThread = nullptr;
        Check.reset();
    }
    StopDecode();
    Files.clear();
    Stream = AnyVideoStream;
    RunPictures = 0;
    HasResult = false;
    Content = {};
    Current = 0;
    DecodeWanted.reset();
    NotDecoded.reset();
    PictureView->SetPicture(std::nullopt);
    // Takes the strip's pointer to Content away, along with the columns computed from the old
    // frames.
    PicturesStrip->SetContent(0, nullptr);
    PicturesStrip->SetMark(0);
    Findings->clear();
    Status->setText(ContentCheckAvailable() ? QString()
                                            : QStringLiteral("The content check is not part of this build."));
    UpdateControls();
    UpdateInfo();
}

void TPicturesPage::SetRun(std::vector<std::string> files, std::uint32_t stream, std::uint64_t pictures)
{
    // Must come first: it ends the jobs of the previous run and clears the fields that are set
    // next.
    Reset();
    Files = std::move(files);
    Stream = stream;
    RunPictures = pictures;
    PicturesStrip->SetContent(PictureCount(), nullptr);
    UpdateControls();
    // Needs the files and the count set above. On a hidden page it only records the wanted
    // picture, which showEvent then has decoded.
    ShowPicture(0);
}

void TPicturesPage::SetCheckAllowed(bool allowed)
{
    CheckAllowed = allowed;
    UpdateControls();
}

void TPicturesPage::UpdateControls()
{
    const bool canStart = CheckAllowed && !Files.empty() && CheckThread == nullptr && ContentCheckAvailable();
    CheckBitBtn->setEnabled(canStart);
    ModeComboBox->setEnabled(canStart);
    // Check is set whenever CheckThread is, so the thread test guards the access to the job.
    StopBitBtn->setEnabled(CheckThread != nullptr && !Check->Stop.load());
}

// ---- The check ----

void TPicturesPage::StartCheck()
{
    if (!CheckAllowed || Files.empty() || CheckThread != nullptr || !ContentCheckAvailable())
        return;
    auto job = std::make_shared<TPicturesCheckJob>();
    job->Files = Files;
    job->Options.Mode = static_cast<TContentMode>(ModeComboBox->currentData().toInt());
    job->Options.Stream = Stream;
    job->Options.Stop = &job->Stop;
    // Called on the check's thread: the latest count is kept, and at most
    // one update waits in the window's queue.
    const std::weak_ptr<TPicturesCheckJob> weak = job;
    // The callback is stored in the job's own options, so a shared pointer captured here would
    // make the job own itself and never be freed; hence the weak one.
    job->Options.Progress = [this, weak](std::uint64_t done, std::uint64_t total) {
        const std::shared_ptr<TPicturesCheckJob> running = weak.lock();
        if (!running)
            return;
        running->Done.store(done);
        running->Total.store(total);
        // exchange returns the earlier value: when an update is already waiting, it will read the
        // counts just stored, and no second one is needed.
        if (running->ProgressQueued.exchange(true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this, weak] {
                const std::shared_ptr<TPicturesCheckJob> shown = weak.lock();
                // An update of a stopped or replaced check can arrive late and must not overwrite
                // the current status.
                if (!shown || shown != Check)
                    return;
                // Cleared before the counts are read: a count stored after the reading then queues
                // a new update. In the reverse order the last count could be lost.
                shown->ProgressQueued.store(false);
                ShowCheckProgress(shown->Done.load(), shown->Total.load());
            },
            Qt::QueuedConnection);
    };
    Check = job;
    CheckThread = QThread::create([job] {
        // An exception that left the thread's function would end the program, so it is turned into
        // the result's failure text.
        try {
            job->Result = CheckContent(job->Files, job->Options);
        }
        catch (const std::exception& e) {
            job->Result = {};
            job->Result.Failure = e.what();
        }
    });
    CheckThread->setObjectName(QStringLiteral("PicturesCheck"));
    // Connected before the start so that a very short check cannot finish unnoticed. The queued
    // connection brings the call to the window's thread, and the captured job tells CheckFinished
    // which check has ended.
    connect(
        CheckThread, &QThread::finished, this, [this, job] { CheckFinished(job); }, Qt::QueuedConnection);
    Status->setText(
        QStringLiteral("Checking the pictures (%1)...").arg(QString::fromLatin1(ContentModeName(job->Options.Mode))));
    CheckThread->start();
    UpdateControls();
}

void TPicturesPage::ShowCheckProgress(std::uint64_t done, std::uint64_t total)
{
    // Without a total there is no share to report, so the text names the step instead.
    if (total == 0) {
        Status->setText(QStringLiteral("Reading the flags of the pictures..."));
        return;
    }
    Status->setText(FromStd(ContentProgressText(done, total)));
}

void TPicturesPage::StopCheck()
{
    if (CheckThread == nullptr)
        return;
    // The engine looks at the flag between pictures: waiting here is short.
    Check->Stop.store(true);
    CheckThread->wait();
    delete CheckThread;
    CheckThread = nullptr;
    // The thread's finished signal may still be queued; with Check empty, CheckFinished sees a
    // different job and returns.
    Check.reset();
    Status->setText(QStringLiteral("Check stopped: nothing was kept."));
    UpdateControls();
    // Emitted here because CheckFinished returns early for a discarded job and would not send it.
    // Reset ends a check without this signal.
    emit CheckEnded();
}

void TPicturesPage::CheckFinished(const std::shared_ptr<TPicturesCheckJob>& job)
{
    if (job != Check)
        return; // stopped and discarded meanwhile
    // finished is emitted shortly before the thread has really ended, so the wait is needed before
    // the delete; after it the result can be read without a lock.
    CheckThread->wait();
    delete CheckThread;
    CheckThread = nullptr;
    Check.reset();
    TContentResult result = std::move(job->Result);
    if (result.Stopped) {
        Status->setText(QStringLiteral("Check stopped: nothing was kept."));
    }
    else {
        const QString failure = FromStd(result.Failure);
        // A check that failed part of the way may still have measured something; that part is
        // shown together with the failure text.
        const bool found = !result.Segments.empty() || !result.Frames.empty();
        // Built before the result is moved into ShowResult, after which its findings can no longer
        // be counted here.
        const QString summary =
            FromStd(ContentDecodedText(result)) +
            (result.Findings.size() == 1 ? QStringLiteral("; 1 finding")
                                         : QStringLiteral("; %1 findings").arg(Count(result.Findings.size())));
        if (failure.isEmpty() || found)
            ShowResult(std::move(result));
        Status->setText(failure.isEmpty() ? summary : QStringLiteral("The check did not end: ") + failure);
        Status->setToolTip(Status->text());
    }
    UpdateControls();
    emit CheckEnded();
}

void TPicturesPage::ShowResult(TContentResult result)
{
    // The strip points at this member, so it is filled before SetContent, which also discards the
    // columns of the previous result.
    Content = std::move(result);
    HasResult = true;
    PicturesStrip->SetContent(PictureCount(), &Content);
    FillFindings();
    // The inner max keeps the subtraction from wrapping when there are no pictures; Current is
    // then 0.
    Current = std::min(Current, std::max<std::uint64_t>(PictureCount(), 1) - 1);
    PicturesStrip->SetMark(Current);
    UpdateInfo();
}

void TPicturesPage::FillFindings()
{
    // Clearing the list would otherwise raise currentItemChanged, and FindingChosen would jump to
    // another picture while the list is being filled.
    const QSignalBlocker filling(Findings);
    Findings->clear();
    QList<QTreeWidgetItem*> items;
    for (std::size_t i = 0; i < Content.Findings.size(); ++i) {
        const TContentFinding& finding = Content.Findings[i];
        const TContentFindingRow row = ContentFindingRow(finding);
        auto* item =
            new QTreeWidgetItem(QStringList{FromStd(row.Kind), FromStd(row.FirstPicture), FromStd(row.Pictures),
                                            FromStd(row.Start), FromStd(row.TimeCode), FromStd(row.Details)});
        // The row carries its index into Content.Findings, so the list has to be refilled whenever
        // Content is replaced.
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
        const QString tip = FindingTip(finding, &Files);
        for (int column = 0; column < Findings->columnCount(); ++column) {
            item->setToolTip(column, tip);
            if (column >= 1 && column <= 3)
                item->setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        }
        item->setForeground(0, FindingColours[static_cast<std::size_t>(finding.Kind) % FindingKinds]);
        items.append(item);
    }
    Findings->addTopLevelItems(items);
}

void TPicturesPage::FindingChosen()
{
    const QTreeWidgetItem* item = Findings->currentItem();
    if (item == nullptr)
        return;
    const std::size_t index = item->data(0, Qt::UserRole).toULongLong();
    // Guards against a row whose index no longer fits the findings held now.
    if (index < Content.Findings.size())
        ShowPicture(Content.Findings[index].First.Picture);
}

// ---- Pictures ----

const TFrameEvidence* TPicturesPage::FrameAt(std::uint64_t picture) const
{
    if (!HasResult)
        return nullptr;
    const std::vector<TFrameEvidence>& frames = Content.Frames;
    // Relies on the frames being sorted by first picture. The search finds the first frame that
    // starts after the picture, so the one before it is the only candidate.
    auto after = std::upper_bound(frames.begin(), frames.end(), picture,
                                  [](std::uint64_t p, const TFrameEvidence& frame) { return p < frame.Picture; });
    if (after == frames.begin())
        return nullptr;
    const TFrameEvidence& frame = *(after - 1);
    // The candidate must also reach the picture: a frame at 10 with two pictures covers 11, but
    // picture 15 in a gap before a frame at 20 gives null.
    return picture - frame.Picture < std::max<std::uint64_t>(frame.PictureCount, 1) ? &frame : nullptr;
}

const TContentSegment* TPicturesPage::SegmentAt(std::uint64_t picture) const
{
    if (!HasResult)
        return nullptr;
    for (const TContentSegment& segment : Content.Segments)
        if (picture >= segment.First.Picture && picture - segment.First.Picture < segment.Pictures)
            return &segment;
    return nullptr;
}

void TPicturesPage::Step(std::int64_t frames)
{
    const std::uint64_t count = PictureCount();
    if (count == 0)
        return;
    const std::uint64_t last = count - 1;
    // A frame of two field pictures is one step: its first picture stands
    // for it.
    const auto frameStart = [this](std::uint64_t picture) {
        // A picture without a measured frame stands for itself, so before a check each step moves
        // by one picture.
        const TFrameEvidence* frame = FrameAt(picture);
        return frame ? frame->Picture : picture;
    };
    std::uint64_t picture = Current;
    // The extreme values are handled before the loop, which takes the absolute value of the
    // distance.
    if (frames == std::numeric_limits<std::int64_t>::min())
        picture = 0;
    else if (frames == std::numeric_limits<std::int64_t>::max())
        picture = frameStart(last);
    else {
        for (std::int64_t step = 0; step < std::abs(frames); ++step) {
            if (frames > 0) {
                const TFrameEvidence* frame = FrameAt(picture);
                // From a frame at 10 with two pictures the next step goes to 12; back from 12, the
                // start of the frame holding 11 is 10 again.
                const std::uint64_t next =
                    frame ? frame->Picture + std::max<std::uint8_t>(frame->PictureCount, 1) : picture + 1;
                // Stops at the last step that fits, so PageDown near the end moves as far as it
                // can.
                if (next > last)
                    break;
                picture = next;
            }
            else {
                if (picture == 0)
                    break;
                picture = frameStart(picture - 1);
            }
        }
    }
    ShowPicture(picture);
}

void TPicturesPage::ShowPicture(std::uint64_t picture)
{
    const std::uint64_t count = PictureCount();
    Current = count == 0 ? 0 : std::min(picture, count - 1);
    PicturesStrip->SetMark(Current);
    if (count != 0) {
        // Overwrites an earlier wish: when 6 and then 7 are asked for while 5 is being decoded, 7
        // follows 5 and 6 is skipped.
        DecodeWanted = Current;
        RequestDecode();
    }
    UpdateInfo();
}

void TPicturesPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // RequestDecode does nothing while the page is hidden, so a picture wanted in that time is
    // fetched now.
    RequestDecode();
}

void TPicturesPage::RequestDecode()
{
    // One decoding at a time; the latest picture asked for follows it.
    if (!CanDecode() || !DecodeWanted || DecodeThread != nullptr || !isVisible())
        return;
    StartDecode(*DecodeWanted);
}

void TPicturesPage::StartDecode(std::uint64_t picture)
{
    // Taken off the wish list before the thread starts; otherwise DecodeFinished would decode the
    // same picture again.
    DecodeWanted.reset();
    auto job = std::make_shared<TPicturesDecodeJob>();
    // The job gets its own copy of the names, so the thread never reads the page's list.
    job->Files = Files;
    job->Options.Stream = Stream;
    job->Options.Stop = &job->Stop;
    job->Picture = picture;
    Decode = job;
    DecodeThread = QThread::create([job] {
        try {
            job->Result = DecodePictureAt(job->Files, job->Options, job->Picture);
        }
        catch (const std::exception&) {
            // A failed decoding gives no picture; the reason is not kept.
            job->Result.reset();
        }
    });
    DecodeThread->setObjectName(QStringLiteral("PicturesDecode"));
    connect(
        DecodeThread, &QThread::finished, this, [this, job] { DecodeFinished(job); }, Qt::QueuedConnection);
    DecodeThread->start();
    UpdateInfo();
}

void TPicturesPage::DecodeFinished(const std::shared_ptr<TPicturesDecodeJob>& job)
{
    // StopDecode cleared Decode, or another job took its place, while this call was queued; the
    // thread belonging to this job is already gone.
    if (job != Decode)
        return;
    DecodeThread->wait();
    delete DecodeThread;
    DecodeThread = nullptr;
    Decode.reset();
    // What was decoded is shown even when another picture is wanted by
    // now: stepping shows frames as they come.
    if (job->Result) {
        PictureView->SetPicture(job->Result);
        NotDecoded.reset();
    }
    else {
        // The picture's number is kept, not a mere flag, so UpdateInfo reports the failure only
        // while that picture is the current one. The view goes on showing the last frame that was
        // decoded.
        NotDecoded = job->Picture;
    }
    // Before UpdateInfo, so that the text already says whether another decoding is under way.
    RequestDecode();
    UpdateInfo();
}

void TPicturesPage::StopDecode()
{
    if (DecodeThread == nullptr)
        return;
    // Decode is set whenever DecodeThread is. The wait lasts until the engine notices the flag,
    // and a result that came in the meantime is dropped with the job.
    Decode->Stop.store(true);
    DecodeThread->wait();
    delete DecodeThread;
    DecodeThread = nullptr;
    Decode.reset();
}

void TPicturesPage::UpdateInfo()
{
    const std::uint64_t count = PictureCount();
    QString info;
    if (count != 0) {
        info = QStringLiteral("Picture %1 of %2").arg(Count(Current), Count(count));
        // Work in progress comes first, so an older failure of the same picture is not reported
        // while it is being tried again.
        if (DecodeThread != nullptr || (DecodeWanted && CanDecode()))
            info += QStringLiteral(": decoding...");
        else if (NotDecoded && *NotDecoded == Current)
            info += QStringLiteral(": its frame could not be decoded.");
        else if (!CanDecode() && !Files.empty())
            info += QStringLiteral(": the pictures cannot be decoded in this build.");
    }
    Info->setText(info);
    // The view shows this text in place of a frame, so before the first frame arrives it says what
    // is happening.
    PictureView->SetEmptyNote(count == 0 ? QString() : info);

    QStringList notes;
    if (const TContentSegment* segment = SegmentAt(Current)) {
        QString content = QString::fromLatin1(ContentName(segment->Content));
        if (segment->FieldFirst != TFieldFirst::None)
            content += QStringLiteral(" (") + FieldFirstText(segment->FieldFirst) + QStringLiteral(")");
        notes << QStringLiteral("Pictures: ") + content;
        notes << QStringLiteral("Segment flagged: ") + QString::fromLatin1(FlaggedName(segment->Flags));
    }
    if (const TFrameEvidence* frame = FrameAt(Current)) {
        QString flags = frame->FlagFirst == TFieldFirst::None ? QStringLiteral("progressive frame")
                                                              : FieldFirstText(frame->FlagFirst);
        // A frame without a first field is already called progressive by the line above; the word
        // is added only when a field order is named.
        if (frame->FlagProgressive && frame->FlagFirst != TFieldFirst::None)
            flags += QStringLiteral(", progressive");
        if (frame->FlagRepeat)
            flags += QStringLiteral(", repeat_first_field");
        notes << QStringLiteral("Frame flagged: ") + flags;
        notes << QStringLiteral("Pairs top/bottom first: %1 / %2")
                     .arg(Measure(frame->TopFirstPair), Measure(frame->BottomFirstPair));
        notes << QStringLiteral("Fields: %1, changes %2 / %3")
                     .arg(Measure(frame->Intra), Measure(frame->TopChange), Measure(frame->BottomChange));
        if (frame->SceneCut)
            notes << QStringLiteral("Scene cut");
    }
    else if (HasResult) {
        // Only with a result: before a check, the lack of measurements says nothing about the
        // frame.
        notes << QStringLiteral("Frame not measured");
    }
    PictureView->SetNotes(notes);
}
