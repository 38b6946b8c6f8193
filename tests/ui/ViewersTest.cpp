// The "Sequence Viewer" page: sampling into the lists, the two change
// handlers and what the labels and memos show.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <string>
#include <vector>

#include "FontCheck.h"
#include "SequenceViewerPage.h"
#include "StreamBuilder.h"
#include "analysis/TelvarinReader.h"
#include "syntax/Faults.h"
#include "text/ViewerText.h"

using namespace Telvarin;
namespace Build = Telvarin::Builder;

namespace {

// Builds a header record directly, without the reader, so a test can set fault bits that would be
// awkward to produce from a stream. The faults argument goes to the sequence alone; a test that
// wants faulty pictures sets their Faults afterwards. With pictures = 0 the loop is skipped and
// Pictures stays empty.
TSequenceHeader MakeSequence(std::uint32_t number, std::size_t pictures, std::uint16_t faults = 0)
{
    TSequenceHeader s;
    s.SequenceNumber = number;
    s.horizontal_size = 720;
    s.vertical_size = 576;
    s.aspect_ratio_information = 2;
    s.frame_rate_code = 3;
    s.bit_rate = 24500;
    s.chroma_format = 1;
    s.profile_and_level_indication = 0x48;
    s.Faults = faults;
    // KeptCopiesOutliveTheEngine expects these seven bytes as the last line of the sequence memo,
    // so a change here must be repeated there.
    s.HeaderBytes = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40};
    for (std::size_t i = 0; i < pictures; ++i) {
        TPictureHeader q;
        q.temporal_reference = static_cast<std::uint32_t>(i);
        // Type 1 is shown as "I" and type 2 as "P", so only picture 0 of a sequence reads "I".
        // Tests use this to tell the first picture from a later one.
        q.picture_coding_type = i == 0 ? 1 : 2;
        q.picture_structure = FramePicture;
        // The last byte is the picture's index, which makes each hex dump recognisable: picture 2
        // ends in 02. The cast keeps eight bits, so index 256 would repeat the bytes of picture 0.
        q.HeaderBytes = {0x00, 0x00, 0x01, 0x00, static_cast<std::uint8_t>(i)};
        s.Pictures.push_back(q);
    }
    return s;
}

QStringList Items(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Puts a newline between lines but none after the last, which is the form toPlainText() returns
// for a memo holding the same lines.
QString Joined(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const std::string& line : lines)
        list << QString::fromStdString(line);
    return list.join(QLatin1Char('\n'));
}

} // namespace

// The tests feed the page in two ways: RunEngine passes a generated stream through the real
// reader, while KeepSequence and CollectSequences take records from MakeSequence. They then act on
// the combo boxes and read the result from the widgets, found by object name.
class TestViewers : public QObject {
    Q_OBJECT

    TSequenceViewerPage* Page = nullptr;
    // Lives as long as the test object, so the test functions share this folder, while Page is
    // made anew for each of them.
    Build::TempDir Dir;

    // The lookup needs both the object name and the widget type to match. A miss ends the whole
    // test program through qFatal, so callers can use the pointer without a null check.
    template <typename T> T* Control(const char* name) const
    {
        T* control = Page->findChild<T*>(QString::fromLatin1(name));
        if (control == nullptr)
            qFatal("missing control %s", name);
        return control;
    }
    QComboBox* Sequences() const { return Control<QComboBox>("SequenceComboBox"); }
    QComboBox* Pictures() const { return Control<QComboBox>("PictureComboBox"); }
    QString Text(const char* name) const { return Control<QLabel>(name)->text(); }
    QPlainTextEdit* Memo(const char* name) const { return Control<QPlainTextEdit>(name); }

    // The user picks an item of a list.
    static void Choose(QComboBox* combo, int index)
    {
        // QComboBox emits activated only for user interaction, not for setCurrentIndex, so the
        // signal is emitted by hand. The index is set first because a handler may read it from the
        // combo box. Choosing the index that is already current still emits activated.
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    // Runs the engine over a stream and hands every step to the page.
    void RunEngine(const std::vector<std::uint8_t>& stream, unsigned stepSize)
    {
        // The reader is local and is gone when this function returns, so whatever the tests read
        // from the page afterwards has to be held by the page itself.
        TTelvarinReader engine(Build::WriteSplit(Dir, stream), stepSize);
        bool end = false;
        while (!end) {
            // The result of the last step is passed on as well, with end set to true. Stopping
            // before that call would lose the records of the final step and the "Z" mark.
            end = engine.Step();
            Page->CollectSequences(engine.Sequences, end);
        }
    }

    // Appends no end code, so calls can be chained to form a stream of several sequences; the
    // caller finishes with SequenceEnd(). Frame rate code 4 is shown as 29.97 fps and code 2 as 24
    // fps.
    static void AddSequence(Build::StreamBuilder& b, std::size_t pictures, bool markerBit = true,
                            std::uint32_t frameRateCode = 4)
    {
        Build::SequenceHeaderFields header;
        header.marker_bit = markerBit ? 1 : 0;
        header.frame_rate_code = frameRateCode;
        b.Sequence(header).Gop();
        for (std::size_t i = 0; i < pictures; ++i) {
            Build::PictureHeaderFields p;
            p.temporal_reference = static_cast<std::uint32_t>(i);
            p.picture_coding_type = i == 0 ? 1 : 2;
            b.Picture(p);
        }
    }

private slots:
    void init() { Page = new TSequenceViewerPage; }
    // Qt Test runs this after each test function, including one that a failed QCOMPARE left early,
    // so the page is freed on that path too.
    void cleanup()
    {
        delete Page;
        Page = nullptr;
    }

    void ControlsAtStart()
    {
        QCOMPARE(Control<QGroupBox>("SequenceGroupBox")->title(), QStringLiteral("Select Sequence:"));
        QCOMPARE(Control<QGroupBox>("PictureGroupBox")->title(), QStringLiteral("Select Picture in Sequence:"));
        QCOMPARE(Sequences()->count(), 0);
        QCOMPARE(Pictures()->count(), 0);
        QVERIFY(!Sequences()->isEditable());
        QVERIFY(!Pictures()->isEditable());
        for (const char* name :
             {"SequenceSizeLabel", "SequenceAspectRatioLabel", "SequenceFrameRateLabel", "SequenceBitRateLabel",
              "SequenceProgressiveLabel", "SequenceLowDelayLabel", "PictureStructureLabel", "PictureCodingLabel",
              "PictureProgressiveLabel", "PictureRFFLabel", "PictureTFFLabel"})
            QVERIFY2(Text(name).isEmpty(), name);
        for (const char* name : {"SequenceErrorLabel", "PictureErrorLabel"}) {
            QLabel* label = Control<QLabel>(name);
            // The test never shows the page, so isVisible() would be false for its children
            // whatever their state. isHidden() reports whether the label itself was hidden.
            QVERIFY2(label->isHidden(), name);
            QCOMPARE(label->text(), QStringLiteral("STREAM ERRORS"));
            QVERIFY(label->font().bold());
            QCOMPARE(label->palette().color(QPalette::WindowText), QColor(Qt::red));
        }
        for (const char* name : {"SequenceMemo", "PictureMemo"}) {
            QVERIFY(Memo(name)->isReadOnly());
            QVERIFY(Memo(name)->toPlainText().isEmpty());
            QCOMPARE(UnequalAdvances(Memo(name)->font()), QString());
            QCOMPARE(Memo(name)->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        }
        QCOMPARE(UnequalAdvances(Sequences()->font()), QString());
        QCOMPARE(UnequalAdvances(Pictures()->font()), QString());
        QVERIFY(!Page->HasKeptSequences());
    }

    // The first sequence of a run is kept as "A", selected at once and its
    // first picture shown; the last of the finished run as "Z".
    void EngineRunFillsTheLists()
    {
        Build::StreamBuilder b;
        AddSequence(b, 3);
        AddSequence(b, 2, false); // marker_bit error
        AddSequence(b, 4, true, 2);
        AddSequence(b, 1);
        b.SequenceEnd();
        RunEngine(b.Data(), 2);

        // The four letters cover four cases: first, one with a fault, one without, and last.
        // Sequence 1 gets "E" for its missing marker bit, while sequence 2 has no fault and gets
        // "I".
        QCOMPARE(Items(Sequences()), (QStringList{"A Sequence 0", "E Sequence 1", "I Sequence 2", "Z Sequence 3"}));
        QVERIFY(Page->HasKeptSequences());
        QCOMPARE(Page->KeptSequences().size(), std::size_t{4});
        QCOMPARE(Sequences()->currentIndex(), 0);
        QCOMPARE(Items(Pictures()), (QStringList{"  Picture 0", "  Picture 1", "  Picture 2"}));
        QCOMPARE(Pictures()->currentIndex(), 0);
        QCOMPARE(Text("SequenceSizeLabel"), QStringLiteral("720x480"));
        QCOMPARE(Text("SequenceAspectRatioLabel"), QStringLiteral("4:3"));
        QCOMPARE(Text("SequenceFrameRateLabel"), QStringLiteral("29.97 fps"));
        QCOMPARE(Text("SequenceBitRateLabel"), QStringLiteral("9,800 kbps"));
        QCOMPARE(Text("SequenceProgressiveLabel"), QStringLiteral("false"));
        QCOMPARE(Text("SequenceLowDelayLabel"), QStringLiteral("false"));
        QVERIFY(Control<QLabel>("SequenceErrorLabel")->isHidden());
        QCOMPARE(Text("PictureStructureLabel"), QStringLiteral("Frame"));
        QCOMPARE(Text("PictureCodingLabel"), QStringLiteral("I"));
        QCOMPARE(Text("PictureTFFLabel"), QStringLiteral("true"));
        // The expected text comes from BuildSequenceView itself, so this checks that the page
        // shows those lines unchanged, not how they are worded.
        QCOMPARE(Memo("SequenceMemo")->toPlainText(), Joined(BuildSequenceView(Page->KeptSequences()[0]).MemoLines));
        QCOMPARE(Memo("PictureMemo")->toPlainText(),
                 Joined(BuildPictureView(Page->KeptSequences()[0].Pictures[0]).MemoLines));
        // A cursor left at the end of the text could scroll a long memo down to its last lines;
        // position 0 keeps the top in view.
        QCOMPARE(Memo("SequenceMemo")->textCursor().position(), 0);
        QCOMPARE(Memo("PictureMemo")->textCursor().position(), 0);

        // The user picks the sequence with the error, then the 24 fps one.
        Choose(Sequences(), 1);
        QVERIFY(!Control<QLabel>("SequenceErrorLabel")->isHidden());
        QCOMPARE(Text("SequenceErrorLabel"), QStringLiteral("STREAM ERRORS"));
        // Fault messages come before the header fields, so startsWith is enough to find one.
        QVERIFY(Memo("SequenceMemo")->toPlainText().startsWith(QStringLiteral("sequence_header: marker_bit not set")));
        QCOMPARE(Pictures()->count(), 2);
        Choose(Pictures(), 1);
        QCOMPARE(Text("PictureCodingLabel"), QStringLiteral("P"));
        Choose(Sequences(), 2);
        QVERIFY(Control<QLabel>("SequenceErrorLabel")->isHidden());
        QCOMPARE(Text("SequenceFrameRateLabel"), QStringLiteral("24 fps"));
        QCOMPARE(Pictures()->currentIndex(), 1); // kept: four pictures
        QCOMPARE(Text("PictureCodingLabel"), QStringLiteral("P"));
    }

    // The only sequence of a run is both first and last, and "Z" wins over "A". It is still
    // selected at once, with its first picture shown.
    void SingleSequenceRunKeepsZ()
    {
        Build::StreamBuilder b;
        AddSequence(b, 2);
        b.SequenceEnd();
        RunEngine(b.Data(), DefaultStepSize);
        QCOMPARE(Items(Sequences()), QStringList{"Z Sequence 0"});
        QCOMPARE(Sequences()->currentIndex(), 0);
        QCOMPARE(Pictures()->count(), 2);
        QCOMPARE(Text("PictureCodingLabel"), QStringLiteral("I"));
    }

    // Changing the sequence keeps the picture index if the new sequence has such a picture, and
    // otherwise goes back to 0. Index 11 survives the move to another 12 pictures, but 8 pictures
    // end at index 7, so it becomes 0. Index 7 then survives the return to 12.
    void PictureIndexKeptOrReset()
    {
        Page->KeepSequence(MakeSequence(0, 12), 'A');
        Page->KeepSequence(MakeSequence(5, 12), 'I');
        Page->KeepSequence(MakeSequence(9, 8), 'I');
        QCOMPARE(Items(Sequences()), (QStringList{"A Sequence 0", "I Sequence 5", "I Sequence 9"}));
        // Still the count of the first sequence: keeping the later ones, the last with 8 pictures,
        // only adds items and does not move the selection.
        QCOMPARE(Pictures()->count(), 12);
        Choose(Pictures(), 11);
        // MakeSequence sets temporal_reference to the picture's index, so the first memo line
        // tells which picture is really displayed, independently of the combo box.
        QCOMPARE(Memo("PictureMemo")->toPlainText().section('\n', 0, 0),
                 QStringLiteral("temporal_reference               = 11"));
        Choose(Sequences(), 1);
        QCOMPARE(Pictures()->currentIndex(), 11);
        QCOMPARE(Memo("PictureMemo")->toPlainText().section('\n', 0, 0),
                 QStringLiteral("temporal_reference               = 11"));
        Choose(Sequences(), 2);
        QCOMPARE(Pictures()->count(), 8);
        QCOMPARE(Pictures()->currentIndex(), 0);
        QCOMPARE(Memo("PictureMemo")->toPlainText().section('\n', 0, 0),
                 QStringLiteral("temporal_reference               = 0"));
        Choose(Pictures(), 7);
        Choose(Sequences(), 0);
        QCOMPARE(Pictures()->currentIndex(), 7);

        // The keyboard runs the same handlers.
        QTest::keyClick(Sequences(), Qt::Key_Down);
        QCOMPARE(Sequences()->currentIndex(), 1);
        QCOMPARE(Pictures()->count(), 12);
        QCOMPARE(Pictures()->currentIndex(), 7);
        // Moves from picture 7 to 8. No signal is emitted by hand here, so the memo changes only
        // if the page reacts to what the combo box emits on a key press.
        QTest::keyClick(Pictures(), Qt::Key_Down);
        QCOMPARE(Memo("PictureMemo")->toPlainText().section('\n', 0, 0),
                 QStringLiteral("temporal_reference               = 8"));
    }

    void FaultMarksAndLabels()
    {
        // With both bits set the label must read STREAM ERRORS, so errors take precedence. The
        // single bit of the sequence kept further down gives STREAM GLITCHES.
        TSequenceHeader s = MakeSequence(0, 3, sqPictureGlitches | sqPictureErrors);
        s.Pictures[1].Faults = pcFullPelForward;
        s.Pictures[2].Faults = pcFirstNotI | pcChroma420Type;
        Page->KeepSequence(s, 'A');
        QCOMPARE(Items(Pictures()), (QStringList{"  Picture 0", "G Picture 1", "E Picture 2"}));
        QCOMPARE(Text("SequenceErrorLabel"), QStringLiteral("STREAM ERRORS"));
        QVERIFY(!Control<QLabel>("SequenceErrorLabel")->isHidden());
        // The picture label follows the selected picture alone: picture 0 has no faults, so it
        // stays hidden although the sequence label is showing.
        QVERIFY(Control<QLabel>("PictureErrorLabel")->isHidden());
        Choose(Pictures(), 1);
        QVERIFY(!Control<QLabel>("PictureErrorLabel")->isHidden());
        QCOMPARE(Text("PictureErrorLabel"), QStringLiteral("STREAM GLITCHES"));
        Choose(Pictures(), 2);
        QCOMPARE(Text("PictureErrorLabel"), QStringLiteral("STREAM ERRORS"));
        Choose(Pictures(), 0);
        QVERIFY(Control<QLabel>("PictureErrorLabel")->isHidden());

        Page->KeepSequence(MakeSequence(1, 1, sqConstrainedParameters), 'G');
        Choose(Sequences(), 1);
        QCOMPARE(Text("SequenceErrorLabel"), QStringLiteral("STREAM GLITCHES"));
        QVERIFY(!Control<QLabel>("SequenceErrorLabel")->isHidden());
    }

    // A sequence without pictures leaves the picture list empty and the
    // picture view cleared, its fault warning included.
    void SequenceWithoutPictures()
    {
        TSequenceHeader s = MakeSequence(0, 2);
        s.Pictures[0].Faults = pcFirstNotI;
        Page->KeepSequence(s, 'A');
        // Makes sure the warning is showing first; without this the later check that it is hidden
        // could pass with nothing having been cleared.
        QVERIFY(!Control<QLabel>("PictureErrorLabel")->isHidden());
        Page->KeepSequence(MakeSequence(1, 0, sqNoPictures), 'E');
        Choose(Sequences(), 1);
        QCOMPARE(Pictures()->count(), 0);
        // Qt uses -1 for no current item, so code that indexes Pictures with the current index
        // must handle it.
        QCOMPARE(Pictures()->currentIndex(), -1);
        QVERIFY(Memo("PictureMemo")->toPlainText().isEmpty());
        QVERIFY(Text("PictureStructureLabel").isEmpty());
        QVERIFY(Text("PictureTFFLabel").isEmpty());
        QVERIFY(Control<QLabel>("PictureErrorLabel")->isHidden());
        QCOMPARE(Text("SequenceSizeLabel"), QStringLiteral("720x576"));
    }

    // A reset empties the kept sequences and their list but leaves the
    // picture view; the next kept sequence rewrites it and is "A" again.
    void ResetStartsAFreshSample()
    {
        Page->KeepSequence(MakeSequence(0, 5), 'A');
        Choose(Pictures(), 3);
        const QString pictureMemo = Memo("PictureMemo")->toPlainText();
        Page->ResetResults();
        QVERIFY(!Page->HasKeptSequences());
        QCOMPARE(Sequences()->count(), 0);
        QCOMPARE(Sequences()->currentText(), QString());
        // These five items no longer have a kept sequence behind them, so the picture handler must
        // check for that before it indexes the kept records.
        QCOMPARE(Pictures()->count(), 5);
        QCOMPARE(Memo("PictureMemo")->toPlainText(), pictureMemo);
        // Picking a stale picture shows nothing and does not fail.
        Choose(Pictures(), 1);
        QVERIFY(Memo("PictureMemo")->toPlainText().isEmpty());

        std::vector<TSequenceHeader> step = {MakeSequence(0, 2), MakeSequence(1, 2)};
        Page->CollectSequences(step, false);
        // The end flag was false, so the last record gets "I" and not "Z": more sequences may
        // still follow.
        QCOMPARE(Items(Sequences()), (QStringList{"A Sequence 0", "I Sequence 1"}));
        QCOMPARE(Pictures()->count(), 2);
        // Index 1 is left from the stale pick above and fits a sequence of two pictures, so it is
        // kept. Index 3, chosen before the reset, would have gone back to 0.
        QCOMPARE(Pictures()->currentIndex(), 1);
    }

    // The kept copies are the page's own: the engine's records may go.
    void KeptCopiesOutliveTheEngine()
    {
        {
            std::vector<TSequenceHeader> step = {MakeSequence(0, 3)};
            Page->CollectSequences(step, false);
        }
        // Picking another picture after the source vector is gone forces a new read of the record;
        // text already on display would prove nothing.
        Choose(Pictures(), 2);
        QCOMPARE(Text("PictureCodingLabel"), QStringLiteral("P"));
        QVERIFY(Memo("PictureMemo")->toPlainText().endsWith(QStringLiteral("Offset 0x0000: 00 00 01 00 02")));
        QVERIFY(Memo("SequenceMemo")->toPlainText().endsWith(QStringLiteral("Offset 0x0000: 00 00 01 B3 2D 02 40")));
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the private slots as tests.
// The moc include after it is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestViewers)
#include "ViewersTest.moc"
