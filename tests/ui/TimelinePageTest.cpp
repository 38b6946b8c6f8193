// The "Timeline" page: shown once there is a segment, the shares, the strip's
// bands and tool tips, the sortable event table and the mark of a selected
// event.
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTest>

#include <fstream>
#include <iterator>
#include <memory>

#include "Mux.h"
#include "TimelinePage.h"
#include "WindowDriver.h"

using namespace Telvarin::Builder;

namespace {

// Ten top-field-first frames in one file, ten bottom-field-first frames in
// the next: two segments, a field-order event at the join.
std::vector<std::string> TffThenBff(const TempDir& dir)
{
    StreamBuilder first, second;
    // Bit 12 is the marker bit of the GOP time code, and the low bits hold its picture number. The
    // 10 added for the second file makes its first picture 00:00:00:10, the time code the event
    // table must show at the join.
    first.Sequence().Gop({1u << 12, 1, 0});
    second.Sequence().Gop({1u << 12 | 10, 1, 0});
    PictureCodingExtensionFields tff, bff;
    bff.top_field_first = 0;
    for (std::uint32_t i = 0; i < 10; ++i) {
        PictureHeaderFields header;
        // Counts display order within a GOP, so it runs from 0 to 9 in both files although the
        // second file's pictures follow on from the first's.
        header.temporal_reference = i;
        first.Picture(header, tff);
        second.Picture(header, bff);
    }
    // The end code goes in the second file alone. The first file simply stops, so that the two,
    // added in this order, read as one stream.
    second.SequenceEnd();
    return {dir.Write("tff.m2v", first.Data()), dir.Write("bff.m2v", second.Data())};
}

// The same pictures in one file, without the end code: the bottom-field-first
// sequence is the last, unclosed one.
std::string TffThenUnclosedBff(const TempDir& dir)
{
    StreamBuilder b;
    b.Sequence().Gop({1u << 12, 1, 0});
    PictureCodingExtensionFields tff, bff;
    bff.top_field_first = 0;
    for (std::uint32_t i = 0; i < 10; ++i) {
        PictureHeaderFields header;
        header.temporal_reference = i;
        b.Picture(header, tff);
    }
    // The second sequence header closes the first sequence, so its ten pictures count as usual.
    // With no end code after it, the ten pictures below stay in an unclosed sequence.
    b.Sequence().Gop({1u << 12 | 10, 1, 0});
    for (std::uint32_t i = 0; i < 10; ++i) {
        PictureHeaderFields header;
        header.temporal_reference = i;
        b.Picture(header, bff);
    }
    return dir.Write("unclosed.m2v", b.Data());
}

} // namespace

// Qt Test calls init() before every test slot and cleanup() after it, also when a check has
// failed, so no test sees the files or results of another.
class TestTimeline : public QObject {
    Q_OBJECT
    std::unique_ptr<TWindowDriver> Window;
    std::unique_ptr<TempDir> Dir;

    // Looks the page up in the current window, so the pointer is valid only until cleanup() resets
    // that window.
    TTimelinePage* Page() const { return Window->Control<TTimelinePage>("TimelineTab"); }

private slots:
    void init()
    {
        Window = std::make_unique<TWindowDriver>();
        Dir = std::make_unique<TempDir>();
    }
    void cleanup()
    {
        // The window goes first, while the files it was given still exist.
        Window.reset();
        Dir.reset();
    }

    void pageFollowsTheRun()
    {
        QTabWidget* pages = Window->Pages();
        const int index = pages->indexOf(Page());
        // indexOf() gives -1 for a widget that is not a tab, so this also proves that the page was
        // found.
        QCOMPARE(index, 4);
        QCOMPARE(pages->tabText(index), QStringLiteral("Timeline"));
        QVERIFY(!pages->isTabVisible(index));

        Window->Add(TffThenBff(*Dir));
        Window->Start();
        QVERIFY(pages->isTabVisible(index));
        // Ten of the twenty pictures are of each kind.
        QCOMPARE(Page()->SharesLabel()->text(), QStringLiteral("interlaced-tff 50.0 %, interlaced-bff 50.0 %"));

        // A run on a file without any sequence header hides it again.
        Window->Click("FileClearBitBtn");
        // Run in the same window as before, so the tab has to be hidden by the result of this run
        // and not by the state a new window starts with.
        Window->Add(std::vector<std::string>{Dir->Write("none.m2v", {0, 0, 1, 0xB5, 1})});
        Window->Start();
        QVERIFY(!pages->isTabVisible(index));
    }

    void tableSortsAndSelectionMarksTheStrip()
    {
        Window->Add(TffThenBff(*Dir));
        Window->Start();
        QTableView* table = Page()->EventTable();
        QAbstractItemModel* model = table->model();
        // One row for the start of the first segment and two for the join at picture 10.
        QCOMPARE(model->rowCount(), 3);
        QCOMPARE(model->columnCount(), 7);
        const QStringList headings = {"Time (s)", "Time code", "Picture", "File", "Offset", "Event", "Details"};
        for (int c = 0; c < headings.size(); ++c)
            QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), headings[c]);

        // Sorted by picture: the two events of the join follow the first mode.
        QCOMPARE(model->index(0, 5).data().toString(), QStringLiteral("mode"));
        QCOMPARE(model->index(2, 5).data().toString(), QStringLiteral("field-order"));
        QCOMPARE(model->index(2, 1).data().toString(), QStringLiteral("00:00:00:10"));
        // The offset is counted within the second file, not over both. A 12-byte sequence header,
        // a 10-byte sequence extension and an 8-byte GOP header make 30, which is where its first
        // picture starts.
        QCOMPARE(model->index(2, 4).data().toString(), QStringLiteral("30"));

        // Sorted by event name, descending: field-order comes last.
        table->sortByColumn(5, Qt::DescendingOrder);
        // The view sorts its own model, so row numbers here are the rows as displayed.
        QCOMPARE(model->index(2, 5).data().toString(), QStringLiteral("field-order"));
        // The ascending order also puts field-order in row 0, which the selection below relies on.
        table->sortByColumn(5, Qt::AscendingOrder);
        QCOMPARE(model->index(0, 5).data().toString(), QStringLiteral("field-order"));

        TTimelineStrip* strip = Page()->Strip();
        // Minus one stands for no mark; sorting alone must not set one.
        QCOMPARE(strip->Mark(), -1.0);
        table->selectRow(0);
        // Picture 10 begins after ten frames, that is 20 fields at 60000/1001 fields a second, or
        // about 0.334 s.
        QCOMPARE(strip->Mark(), 20 * 1001.0 / 60000.0);
    }

    void notesSayWhatWasNotCountedOrRead()
    {
        QTabWidget* pages = Window->Pages();
        Window->Add(std::vector<std::string>{TffThenUnclosedBff(*Dir)});
        Window->Start();
        QVERIFY(pages->isTabVisible(pages->indexOf(Page())));
        QLabel* notes = Page()->EndLabel();
        // isHidden() tells whether the label itself was hidden. isVisible() would also be false
        // whenever its tab is not the current one.
        QVERIFY(!notes->isHidden());
        QCOMPARE(notes->text(), QStringLiteral("The last sequence was not closed by a sequence_end_code: the timeline "
                                               "shows its 10 pictures, which the Summary does not count."));
        // The unclosed pictures are on the strip, with the field-order break.
        QCOMPARE(Page()->SharesLabel()->text(), QStringLiteral("interlaced-tff 50.0 %, interlaced-bff 50.0 %"));
        QAbstractItemModel* model = Page()->EventTable()->model();
        // Searches all rows, so the check does not depend on where the sort order puts the event.
        bool fieldOrder = false;
        for (int row = 0; row < model->rowCount(); ++row)
            fieldOrder = fieldOrder || model->index(row, 5).data().toString() == QStringLiteral("field-order");
        QVERIFY(fieldOrder);

        // A stream with data after its end code: what was not read.
        const std::vector<std::string> joined = TffThenBff(*Dir);
        std::vector<std::uint8_t> bytes;
        for (const std::string& name : joined) {
            std::ifstream in(name, std::ios::binary);
            // The empty braces are the end-of-stream iterator. Both files are appended in order,
            // which gives one stream with a single end code at its very end.
            bytes.insert(bytes.end(), std::istreambuf_iterator<char>(in), {});
        }
        std::vector<std::uint8_t> twice = bytes;
        // The second copy starts where the first one ends and is just as long, so the number of
        // unread bytes and the offset they start at are both bytes.size().
        twice.insert(twice.end(), bytes.begin(), bytes.end());
        Window->Click("FileClearBitBtn");
        Window->Add(std::vector<std::string>{Dir->Write("twice.m2v", twice)});
        Window->Start();
        QVERIFY(!notes->isHidden());
        QCOMPARE(notes->text(), QStringLiteral("Not read: %1 bytes after the sequence_end_code, from file 0 at byte %2 "
                                               "on; a sequence_header_code follows it directly.")
                                    .arg(bytes.size())
                                    .arg(bytes.size()));

        // A stream read to its end code and no further has no notes.
        Window->Click("FileClearBitBtn");
        Window->Add(TffThenBff(*Dir));
        Window->Start();
        // The first file has no end code of its own, yet the stream goes on in the second file and
        // is closed there, so no note is due.
        QVERIFY(notes->isHidden());
    }

    void stripTipsNameBandsAndTicks()
    {
        Window->Add(TffThenBff(*Dir));
        Window->Start();
        // The positions below are in the strip's own pixels, so its page is made the current one
        // before they are asked for.
        Window->Pages()->setCurrentWidget(Page());
        TTimelineStrip* strip = Page()->Strip();
        const double total = strip->TotalSeconds();
        // Twenty frames are 40 fields, about 0.667 s.
        QCOMPARE(total, 40 * 1001.0 / 60000.0);

        const int bandY = 20;
        // A quarter of the way is field 10, in the middle of the first band; three quarters is
        // field 30, in the middle of the second. Both stay well away from the join, where rounding
        // to a pixel could pick the wrong band.
        const QString first = strip->TipAt(QPoint(strip->XOf(total / 4), bandY));
        QVERIFY2(first.startsWith(QStringLiteral("interlaced-tff\nPictures 0 to 9 (10)")), qPrintable(first));
        const QString second = strip->TipAt(QPoint(strip->XOf(total * 3 / 4), bandY));
        QVERIFY2(second.startsWith(QStringLiteral("interlaced-bff\nPictures 10 to 19 (10)")), qPrintable(second));
        // Above the bands, at the join: the events there.
        const QString tick = strip->TipAt(QPoint(strip->XOf(total / 2), 5));
        QVERIFY2(tick.contains(QStringLiteral("picture 10")), qPrintable(tick));
        // Same height, but no event there: the tip must not fall back to the band below.
        QVERIFY(strip->TipAt(QPoint(strip->XOf(total / 4), 5)).isEmpty());
    }

    void containerFaultsAreRowsWithTheirPackets()
    {
        StreamBuilder video;
        video.Sequence().Gop();
        for (std::uint32_t i = 0; i < 10; ++i) {
            PictureHeaderFields header;
            header.temporal_reference = i;
            // The slices make the video long enough to have an entry 40 once it is muxed.
            video.Picture(header).Slice(1, 2000);
        }
        video.SequenceEnd();
        const MuxedStream muxed = MuxTransportStream(video.Data());
        std::vector<std::uint8_t> bytes = muxed.Bytes;
        const std::size_t packet = muxed.Video[40].PacketOffset;
        // The flag is the top bit of the second packet byte. Or-ing it in keeps the other bits,
        // among them the upper part of the PID, so the packet still belongs to the video.
        bytes[packet + 1] |= 0x80; // transport_error_indicator
        Window->Add(std::vector<std::string>{Dir->Write("tei.ts", bytes)});
        Window->Start();
        QAbstractItemModel* model = Page()->EventTable()->model();
        // Stays -1 when no row matches, which is checked before it is used as a row number.
        int found = -1;
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->index(row, 5).data().toString() == QStringLiteral("container"))
                found = row;
        QVERIFY(found >= 0);
        QCOMPARE(model->index(found, 6).data().toString(), QStringLiteral("Transport error indicator set"));
        QCOMPARE(model->index(found, 3).data().toString(), QStringLiteral("0"));
        // The offset must be that of the transport packet in the file, not a position within the
        // video carried in it.
        QCOMPARE(model->index(found, 4).data().toString(), QString::number(packet));
    }
};

// Supplies main() with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestTimeline)
#include "TimelinePageTest.moc"
