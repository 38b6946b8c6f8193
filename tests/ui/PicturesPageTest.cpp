// The "Pictures" page: the fields and their difference of a decoded frame,
// the strip and the findings of a check's result, keyboard stepping, a
// finding or a timeline event that shows its picture, and the check itself
// run off the window's thread on a stream from ffmpeg's encoder, stopped by
// the page's Stop and by a fresh run.
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "PicturesPage.h"
#include "TimelinePage.h"
#include "WindowDriver.h"

using namespace Telvarin;
using namespace Telvarin::Builder;

namespace {

constexpr int CheckTimeoutMs = 120000;

TTimelinePlace PlaceOf(std::uint64_t picture)
{
    TTimelinePlace place;
    place.Picture = picture;
    place.Seconds = static_cast<double>(picture) / 25;
    place.TimeCode = {
        true, false, 0, 0, static_cast<std::uint8_t>(picture / 25), static_cast<std::uint8_t>(picture % 25)};
    place.Location = {0, static_cast<std::int64_t>(picture) * 1000};
    return place;
}

TContentSegment Segment(std::uint64_t first, std::uint64_t pictures, TContent content, TFlagged flags)
{
    TContentSegment segment;
    segment.First = PlaceOf(first);
    segment.Pictures = pictures;
    segment.Content = content;
    segment.FieldFirst = content == TContent::Tff   ? TFieldFirst::Top
                         : content == TContent::Bff ? TFieldFirst::Bottom
                                                    : TFieldFirst::None;
    segment.Flags = flags;
    segment.Usable = 0.9;
    segment.Confidence = 0.975;
    return segment;
}

TFrameEvidence Frame(std::uint64_t picture, float topFirst, float bottomFirst, std::uint8_t pictures = 1)
{
    TFrameEvidence frame;
    frame.Picture = picture;
    frame.PictureCount = pictures;
    frame.Intra = 6;
    frame.TopFirstPair = topFirst;
    frame.BottomFirstPair = bottomFirst;
    frame.FlagFirst = TFieldFirst::Top;
    return frame;
}

// 300 pictures flagged top field first: 100 top field first in the
// pictures, 100 bottom field first, 100 progressive; the bottom-first
// stretch is a field-order finding. Pictures 240 to 259 were not measured
// (as a quick check leaves groups out); 280 and 281 are the two field
// pictures of one frame.
TContentResult ThreeSegments()
{
    TContentResult result;
    result.Mode = TContentMode::Full;
    result.PicturesShown = 300;
    result.PicturesDecoded = 280;
    result.Segments = {Segment(0, 100, TContent::Tff, TFlagged::Tff), Segment(100, 100, TContent::Bff, TFlagged::Tff),
                       Segment(200, 100, TContent::Progressive, TFlagged::Tff)};
    TContentFinding finding;
    finding.Kind = TFindingKind::FieldOrder;
    finding.First = PlaceOf(100);
    finding.Pictures = 100;
    finding.Details = "bottom field first in the pictures, top field first in the flags";
    finding.Mend = "--field-order auto";
    result.Findings.push_back(finding);
    TContentFinding information;
    information.Kind = TFindingKind::ProgressiveFlaggedInterlaced;
    information.First = PlaceOf(200);
    information.Pictures = 100;
    information.Details = "progressive pictures flagged interlaced";
    result.Findings.push_back(information);
    for (std::uint64_t picture = 0; picture < 300; ++picture) {
        if (picture >= 240 && picture < 260)
            continue;
        if (picture == 281)
            continue; // the second field picture of the frame at 280
        if (picture < 100)
            result.Frames.push_back(Frame(picture, 2, 10));
        else if (picture < 200)
            result.Frames.push_back(Frame(picture, 10, 2));
        else
            result.Frames.push_back(Frame(picture, 1, 1, picture == 280 ? 2 : 1));
    }
    return result;
}

// A picture whose even rows are bright and odd rows dark, by how much.
TLumaPicture Striped(int width, int height, int bright, int dark)
{
    TLumaPicture picture;
    picture.Picture = 7;
    picture.Width = width;
    picture.Height = height;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x)
            picture.Luma.push_back(static_cast<std::uint8_t>(row % 2 == 0 ? bright + x : dark));
    return picture;
}

QString FfmpegPath()
{
#ifdef TELVARIN_FFMPEG
    return QStringLiteral(TELVARIN_FFMPEG);
#else
    return {};
#endif
}

// An interlaced MPEG-2 stream from ffmpeg's encoder, 720x576 at 25 frames a
// second: moving test pictures woven into frames top field first
// (tinterlace from 50 frames a second), flagged top field first or not.
std::string EncodedStream(const TempDir& dir, int seconds, bool flaggedTopFirst = true)
{
    const std::string path = (dir.Path() / (flaggedTopFirst ? "tff.m2v" : "tff-flagged-bff.m2v")).string();
    QStringList arguments = QStringLiteral("-v error -f lavfi -i testsrc2=size=720x576:rate=50:duration=%1 "
                                           "-vf tinterlace=mode=interleave_top -c:v mpeg2video -flags +ilme+ildct "
                                           "-top %2 -b:v 6M -y")
                                .arg(seconds)
                                .arg(flaggedTopFirst ? 1 : 0)
                                .split(QLatin1Char(' '));
    arguments << QString::fromStdString(path);
    return QProcess::execute(FfmpegPath(), arguments) == 0 ? path : std::string();
}

// Ten top-field-first frames, then ten bottom-field-first frames: a
// field-order event at picture 10 on the timeline.
std::string TffThenBff(const TempDir& dir)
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
    b.Gop({1u << 12 | 10, 1, 0});
    for (std::uint32_t i = 0; i < 10; ++i) {
        PictureHeaderFields header;
        header.temporal_reference = i;
        b.Picture(header, bff);
    }
    b.SequenceEnd();
    return dir.Write("tff-bff.m2v", b.Data());
}

} // namespace

class TestPicturesPage : public QObject {
    Q_OBJECT
    std::unique_ptr<TPicturesPage> Page;
    std::unique_ptr<TWindowDriver> Window;
    std::unique_ptr<TempDir> Dir;

    TPicturesPage* WindowPage() const { return Window->Control<TPicturesPage>("PicturesTab"); }

private slots:
    void init()
    {
        Page = std::make_unique<TPicturesPage>();
        Page->resize(624, 420);
        Dir = std::make_unique<TempDir>();
    }
    void cleanup()
    {
        Page.reset();
        Window.reset();
        Dir.reset();
    }

    void viewShowsTheFieldsAndTheirDifference()
    {
        TPictureView* view = Page->View();
        QVERIFY(!view->HasPicture());
        view->SetPicture(Striped(8, 6, 200, 50));
        QVERIFY(view->HasPicture());
        QCOMPARE(view->Picture(), std::uint64_t(7));
        QCOMPARE(view->FrameImage().size(), QSize(8, 6));
        QCOMPARE(view->TopFieldImage().size(), QSize(8, 3));
        QCOMPARE(view->BottomFieldImage().size(), QSize(8, 3));
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(qGray(view->TopFieldImage().pixel(5, row)), 205);
            QCOMPARE(qGray(view->BottomFieldImage().pixel(5, row)), 50);
            QCOMPARE(qGray(view->DifferenceImage().pixel(5, row)), 255); // 155 times the gain, clipped
        }
        QCOMPARE(qGray(view->FrameImage().pixel(2, 1)), 50);

        // An odd number of rows: the top field has one more; a small
        // difference is amplified.
        view->SetPicture(Striped(4, 5, 100, 96));
        QCOMPARE(view->TopFieldImage().height(), 3);
        QCOMPARE(view->BottomFieldImage().height(), 2);
        QCOMPARE(view->DifferenceImage().height(), 2);
        QCOMPARE(qGray(view->DifferenceImage().pixel(0, 0)), 4 * TPictureView::DifferenceGain);

        // A picture whose luma is short of its size is none.
        TLumaPicture cut = Striped(8, 6, 200, 50);
        cut.Luma.resize(40);
        view->SetPicture(cut);
        QVERIFY(!view->HasPicture());
    }

    void resultShowsSegmentsEvidenceAndFindings()
    {
        Page->show();
        QVERIFY(QTest::qWaitForWindowExposed(Page.get()));
        Page->ShowResult(ThreeSegments());
        QCOMPARE(Page->PictureCount(), std::uint64_t(300));

        QTreeWidget* list = Page->FindingList();
        QCOMPARE(list->topLevelItemCount(), 2);
        const QTreeWidgetItem* first = list->topLevelItem(0);
        const QStringList cells = {"field-order", "100",
                                   "100",         "4.000",
                                   "00:00:04:00", "bottom field first in the pictures, top field first in the flags"};
        for (int column = 0; column < cells.size(); ++column)
            QCOMPARE(first->text(column), cells[column]);
        QVERIFY2(first->toolTip(0).contains(QStringLiteral("telvarin-fix --field-order auto -o OUT")),
                 qPrintable(first->toolTip(0)));
        QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("progressive-flagged-interlaced"));
        QVERIFY(!list->topLevelItem(1)->toolTip(0).contains(QStringLiteral("telvarin-fix")));

        // The bands name the segments; the evidence is top first over the
        // first third, bottom first over the second, level over the last,
        // and absent where nothing was measured.
        TPicturesStrip* strip = Page->Strip();
        const int bandY = 16;
        const QString tff = strip->TipAt(QPoint(strip->XOf(50), bandY));
        QVERIFY2(tff.startsWith(QStringLiteral("tff\nField first top\nPictures 0 to 99 (100)\nFlags tff")),
                 qPrintable(tff));
        const QString bff = strip->TipAt(QPoint(strip->XOf(150), bandY));
        QVERIFY2(bff.startsWith(QStringLiteral("bff\nField first bottom\nPictures 100 to 199 (100)\nFlags tff")),
                 qPrintable(bff));
        QVERIFY2(bff.contains(QStringLiteral("Usable 90.0 %, confidence 97.5 %")), qPrintable(bff));
        QVERIFY(strip->TipAt(QPoint(strip->XOf(250), bandY)).startsWith(QStringLiteral("progressive\n")));
        const QString tick = strip->TipAt(QPoint(strip->XOf(100), 4));
        QVERIFY2(tick.startsWith(QStringLiteral("field-order at 4.000 s\nPictures 100 to 199 (100)")),
                 qPrintable(tick));

        const std::vector<std::optional<float>>& columns = strip->Columns();
        const int left = strip->XOf(0);
        const auto column = [&](std::uint64_t picture) {
            return columns[static_cast<std::size_t>(strip->XOf(picture) - left)];
        };
        QVERIFY(column(50) && *column(50) > 0.6f);
        QVERIFY(column(150) && *column(150) < -0.6f);
        QVERIFY(column(220) && *column(220) == 0.0f);
        QVERIFY(!column(250));
    }

    void findingsAndTheStripShowTheirPicture()
    {
        Page->show();
        QVERIFY(QTest::qWaitForWindowExposed(Page.get()));
        Page->ShowResult(ThreeSegments());
        QTreeWidget* list = Page->FindingList();

        const QRect second = list->visualItemRect(list->topLevelItem(1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(Page->CurrentPicture(), std::uint64_t(200));
        QCOMPARE(Page->Strip()->Mark(), std::uint64_t(200));
        QVERIFY(Page->View()->Notes().contains(QStringLiteral("Pictures: progressive")));
        QVERIFY(Page->View()->Notes().contains(QStringLiteral("Segment flagged: tff")));

        // Moved elsewhere, a click on the same finding shows it again.
        Page->ShowPicture(3);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(Page->CurrentPicture(), std::uint64_t(200));
        const QRect first = list->visualItemRect(list->topLevelItem(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(Page->CurrentPicture(), std::uint64_t(100));
        QVERIFY(Page->View()->Notes().contains(QStringLiteral("Pictures: bff (bottom field first)")));
        QVERIFY(Page->View()->Notes().contains(QStringLiteral("Pairs top/bottom first: 10.00 / 2.00")));
        QVERIFY(Page->View()->Notes().contains(QStringLiteral("Frame flagged: top field first")));

        // A click on the strip: the picture under it, or a finding's first
        // picture on its tick.
        TPicturesStrip* strip = Page->Strip();
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(strip->XOf(30) + 1, 40));
        QCOMPARE(Page->CurrentPicture(), strip->PictureAt(strip->XOf(30) + 1));
        QVERIFY(Page->CurrentPicture() >= 30 && Page->CurrentPicture() <= 31);
        QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(strip->XOf(200) + 1, 4));
        QCOMPARE(Page->CurrentPicture(), std::uint64_t(200));
        QVERIFY(Page->View()->hasFocus());
    }

    void keysStepFramesAndStopAtTheEnds()
    {
        Page->show();
        QVERIFY(QTest::qWaitForWindowExposed(Page.get()));
        Page->ShowResult(ThreeSegments());
        TPictureView* view = Page->View();
        view->setFocus();
        struct TKeyStep {
            Qt::Key Key;
            std::uint64_t Picture;
        };
        // 280 and 281 are one frame: a step over it moves two pictures, a
        // step back lands on its first.
        const TKeyStep steps[] = {
            {Qt::Key_Right, 1},    {Qt::Key_PageDown, 11}, {Qt::Key_Left, 10},   {Qt::Key_PageUp, 0},
            {Qt::Key_PageUp, 0},   {Qt::Key_Left, 0},      {Qt::Key_End, 299},   {Qt::Key_Right, 299},
            {Qt::Key_PageUp, 289}, {Qt::Key_PageUp, 278},  {Qt::Key_Right, 279}, {Qt::Key_Right, 280},
            {Qt::Key_Right, 282},  {Qt::Key_Left, 280},    {Qt::Key_Left, 279},  {Qt::Key_Home, 0},
        };
        for (const TKeyStep& step : steps) {
            QTest::keyClick(view, step.Key);
            QCOMPARE(Page->CurrentPicture(), step.Picture);
            QCOMPARE(Page->Strip()->Mark(), step.Picture);
        }
        // Before any result, the run's pictures are stepped one by one.
        Page->Reset();
        Page->SetRun({}, AnyVideoStream, 0);
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(Page->CurrentPicture(), std::uint64_t(0));
    }

    void pageFollowsTheRunAndTheTimelineShowsItsPictures()
    {
        Window = std::make_unique<TWindowDriver>();
        QTabWidget* pages = Window->Pages();
        TPicturesPage* page = WindowPage();
        QVERIFY(page);
        const int index = pages->indexOf(page);
        QCOMPARE(index, pages->count() - 1);
        QCOMPARE(pages->tabText(index), QStringLiteral("Pictures"));
        QVERIFY(!pages->isTabVisible(index));

        Window->Add(std::vector<std::string>{TffThenBff(*Dir)});
        Window->Start();
        QVERIFY(pages->isTabVisible(index));
        QCOMPARE(page->PictureCount(), std::uint64_t(20));
        // A build without the content check says so on the page.
        QCOMPARE(page->CheckButton()->isEnabled(), ContentCheckAvailable());
        if (!ContentCheckAvailable())
            QCOMPARE(page->StatusLabel()->text(), QStringLiteral("The content check is not part of this build."));
        QVERIFY(!page->StopButton()->isEnabled());

        // A double-clicked event of the timeline: its picture on this page.
        auto* timeline = Window->Control<TTimelinePage>("TimelineTab");
        pages->setCurrentWidget(timeline);
        QTableView* events = timeline->EventTable();
        int row = -1;
        for (int r = 0; r < events->model()->rowCount(); ++r)
            if (events->model()->index(r, 5).data().toString() == QStringLiteral("field-order"))
                row = r;
        QVERIFY(row >= 0);
        QVERIFY(QTest::qWaitForWindowExposed(&Window->Form));
        const QRect cell = events->visualRect(events->model()->index(row, 0));
        // The first click of a double click, then the second.
        QTest::mouseClick(events->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(events->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(pages->currentWidget(), static_cast<QWidget*>(page));
        QCOMPARE(page->CurrentPicture(), std::uint64_t(10));
        QCOMPARE(timeline->EventTable()->model()->index(row, 5).data().toString(), QStringLiteral("field-order"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->IsDecoding(), CheckTimeoutMs);
        QVERIFY2(page->InfoLabel()->text().startsWith(QStringLiteral("Picture 10 of 20")),
                 qPrintable(page->InfoLabel()->text()));

        // A fresh run takes it away with the other results; the run's end
        // brings it back. Without a run to read, nothing can be checked.
        pages->setCurrentIndex(0);
        bool hiddenDuringTheRun = false;
        Window->Start([&] {
            hiddenDuringTheRun = !pages->isTabVisible(index) && page->PictureCount() == 0;
            return true;
        });
        QVERIFY(hiddenDuringTheRun);
        QVERIFY(pages->isTabVisible(index));
        QCOMPARE(page->PictureCount(), std::uint64_t(20));
        Window->Click("FileClearBitBtn");
        QVERIFY(!page->CheckButton()->isEnabled());
    }

    void checkRunsOffTheWindowsThreadAndStops()
    {
        if (FfmpegPath().isEmpty())
            QSKIP("ffmpeg is not installed");
        if (!ContentCheckAvailable())
            QSKIP("the content check is not part of this build");
        const std::string stream = EncodedStream(*Dir, 8);
        QVERIFY(!stream.empty());
        Window = std::make_unique<TWindowDriver>();
        Window->Add(std::vector<std::string>{stream});
        Window->Start();
        TPicturesPage* page = WindowPage();
        QTabWidget* pages = Window->Pages();
        QVERIFY(pages->isTabVisible(pages->indexOf(page)));
        QCOMPARE(page->PictureCount(), std::uint64_t(200));
        pages->setCurrentWidget(page);
        // The frame on show is decoded off the window's thread.
        QTRY_VERIFY_WITH_TIMEOUT(page->View()->HasPicture(), CheckTimeoutMs);
        QCOMPARE(page->View()->FrameImage().size(), QSize(720, 576));
        QCOMPARE(page->View()->Picture(), std::uint64_t(0));

        // Stopped by the page's Stop while it runs: nothing kept.
        QTest::mouseClick(page->CheckButton(), Qt::LeftButton);
        QVERIFY(page->IsChecking());
        QVERIFY(!page->CheckButton()->isEnabled());
        QVERIFY(page->StopButton()->isEnabled());
        // The window goes on answering while the check runs.
        QTest::keyClick(page->View(), Qt::Key_End);
        QCOMPARE(page->CurrentPicture(), std::uint64_t(199));
        QTest::mouseClick(page->StopButton(), Qt::LeftButton);
        QVERIFY(!page->IsChecking());
        QCOMPARE(page->StatusLabel()->text(), QStringLiteral("Check stopped: nothing was kept."));
        QVERIFY(page->Result() == nullptr);
        QVERIFY(page->CheckButton()->isEnabled());

        // Run to its end in quick mode, with the progress on the way.
        page->ModeChoice()->setCurrentIndex(page->ModeChoice()->findData(static_cast<int>(TContentMode::Quick)));
        QTest::mouseClick(page->CheckButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!page->IsChecking(), CheckTimeoutMs);
        QVERIFY2(page->StatusLabel()->text().startsWith(QStringLiteral("quick: ")),
                 qPrintable(page->StatusLabel()->text()));
        QVERIFY(page->Result() != nullptr);
        QCOMPARE(page->Result()->Mode, TContentMode::Quick);

        // A fresh run stops a check that runs, and drops the page's results.
        QTest::mouseClick(page->CheckButton(), Qt::LeftButton);
        QVERIFY(page->IsChecking());
        pages->setCurrentIndex(0);
        bool stoppedByTheRun = false;
        Window->Start([&] {
            stoppedByTheRun = !page->IsChecking() && page->Result() == nullptr;
            return true;
        });
        QVERIFY(stoppedByTheRun);

        // Closing the window while a check runs ends it too.
        QTest::mouseClick(page->CheckButton(), Qt::LeftButton);
        QVERIFY(page->IsChecking());
        Window.reset();
    }

    void aFullCheckShowsWhatThePicturesShow()
    {
        if (FfmpegPath().isEmpty())
            QSKIP("ffmpeg is not installed");
        if (!ContentCheckAvailable())
            QSKIP("the content check is not part of this build");
        const std::string stream = EncodedStream(*Dir, 4, false);
        QVERIFY(!stream.empty());
        Window = std::make_unique<TWindowDriver>();
        Window->Add(std::vector<std::string>{stream});
        Window->Start();
        TPicturesPage* page = WindowPage();
        Window->Pages()->setCurrentWidget(page);
        QCOMPARE(page->ModeChoice()->currentData().toInt(), static_cast<int>(TContentMode::Full));
        QTest::mouseClick(page->CheckButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!page->IsChecking(), CheckTimeoutMs);
        QVERIFY2(page->StatusLabel()->text().startsWith(QStringLiteral("full: 100 of 100 pictures decoded")),
                 qPrintable(page->StatusLabel()->text()));

        // Woven top field first, flagged bottom field first: the pictures'
        // order is against the flags. The list holds the check's findings,
        // and the strip leans to the top field first.
        const TContentResult* result = page->Result();
        QVERIFY(result != nullptr);
        QTreeWidget* list = page->FindingList();
        QCOMPARE(list->topLevelItemCount(), static_cast<int>(result->Findings.size()));
        int fieldOrder = -1;
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            if (list->topLevelItem(row)->text(0) == QStringLiteral("field-order"))
                fieldOrder = row;
        QVERIFY(fieldOrder >= 0);
        std::size_t up = 0, down = 0;
        for (const std::optional<float>& column : page->Strip()->Columns()) {
            up += column && *column > 0 ? 1 : 0;
            down += column && *column < 0 ? 1 : 0;
        }
        QVERIFY2(up > 4 * down, qPrintable(QStringLiteral("%1 up, %2 down").arg(up).arg(down)));

        // The finding's first picture, decoded with its fields.
        page->ShowPicture(50);
        const QRect row = list->visualItemRect(list->topLevelItem(fieldOrder));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
        const std::uint64_t first = result->Findings[static_cast<std::size_t>(fieldOrder)].First.Picture;
        QCOMPARE(page->CurrentPicture(), first);
        QVERIFY(page->View()->Notes().contains(QStringLiteral("Pictures: tff (top field first)")));
        QVERIFY(page->View()->Notes().contains(QStringLiteral("Frame flagged: bottom field first")));
        QTRY_VERIFY_WITH_TIMEOUT(page->View()->HasPicture() && page->View()->Picture() == first && !page->IsDecoding(),
                                 CheckTimeoutMs);
        QCOMPARE(page->View()->TopFieldImage().size(), QSize(720, 288));
    }
};

QTEST_MAIN(TestPicturesPage)
#include "PicturesPageTest.moc"
