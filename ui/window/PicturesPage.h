// The "Pictures" page: the decoded frame at a chosen picture with its two
// fields side by side and their difference, stepped with the keyboard; the
// check of the pictures against their flags (off the window's thread), with
// a strip along the whole stream that plots the field-order evidence per
// frame, the segments coloured by what the pictures show and the findings
// marked; below, the findings, each of which shows its first picture.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/ContentCheck.h"

class QComboBox;
class QLabel;
class QPushButton;
class QThread;
class QTreeWidget;
struct TPicturesCheckJob;
struct TPicturesDecodeJob;

// The decoded frame, its top and bottom field side by side, and the
// difference of the two fields.
class TPictureView : public QWidget {
    Q_OBJECT
public:
    explicit TPictureView(QWidget* parent = nullptr);

    // Shows a decoded frame; nullopt shows none.
    void SetPicture(const std::optional<Telvarin::TLumaPicture>& picture);
    bool HasPicture() const { return !Frame.isNull(); }
    // The picture the frame shows first (display order).
    std::uint64_t Picture() const { return Shown; }
    const QImage& FrameImage() const { return Frame; }
    const QImage& TopFieldImage() const { return TopField; }
    const QImage& BottomFieldImage() const { return BottomField; }
    // |top - bottom| row by row, times DifferenceGain, clipped to 255.
    const QImage& DifferenceImage() const { return Difference; }
    static constexpr int DifferenceGain = 4;
    // Lines shown beside the difference (the frame's evidence), and the
    // note shown in place of a frame when there is none.
    void SetNotes(const QStringList& lines);
    const QStringList& Notes() const { return NoteLines; }
    void SetEmptyNote(const QString& text);

signals:
    // Left/Right, PageUp/PageDown, Home/End: frames to step (Home and End
    // give the most negative and positive steps).
    void StepRequested(std::int64_t frames);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::uint64_t Shown = 0;
    QImage Frame;
    QImage TopField;
    QImage BottomField;
    QImage Difference;
    QStringList NoteLines;
    QString EmptyNote;
};

// The strip: one band per segment coloured by content, ticks for the
// findings, the field-order evidence per frame under the band (top first
// upwards) and the mark of the picture shown.
class TPicturesStrip : public QWidget {
    Q_OBJECT
public:
    explicit TPicturesStrip(QWidget* parent = nullptr);

    // The pictures the strip spans (at least one) and what the check found.
    void SetContent(std::uint64_t pictures, const Telvarin::TContentResult* result);
    void SetMark(std::uint64_t picture);
    std::uint64_t Mark() const { return MarkPicture; }
    std::uint64_t Pictures() const { return PictureCount; }
    // x of a picture's left edge, the picture at an x.
    int XOf(std::uint64_t picture) const;
    std::uint64_t PictureAt(int x) const;
    // The evidence plotted in each pixel column of the band: the mean of
    // the frames' (BottomFirstPair - TopFirstPair) / (BottomFirstPair +
    // TopFirstPair), from -1 (bottom first) to 1 (top first); columns
    // without a measured frame are absent.
    const std::vector<std::optional<float>>& Columns() const;
    // The tool tip at a point ("" where there is nothing).
    QString TipAt(const QPoint& point) const;

signals:
    void PictureClicked(std::uint64_t picture);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect BandRect() const;
    QRect PlotRect() const;
    const Telvarin::TContentFinding* FindingNear(const QPoint& point) const;
    void BuildColumns() const;

    std::uint64_t PictureCount = 1;
    const Telvarin::TContentResult* Result = nullptr;
    std::uint64_t MarkPicture = 0;
    mutable std::vector<std::optional<float>> ColumnValues;
    mutable bool ColumnsValid = false;
};

class TPicturesPage : public QWidget {
    Q_OBJECT
public:
    explicit TPicturesPage(QWidget* parent = nullptr);
    // Stops a check or a decoding that runs and waits for it.
    ~TPicturesPage() override;

    // The files and the stream of an ended run, and its number of pictures
    // in display order: what Check pictures reads and the pictures shown.
    // A check or decoding that runs is stopped first, and the results of
    // the previous run go.
    void SetRun(std::vector<std::string> files, std::uint32_t stream, std::uint64_t pictures);
    // Stops and discards what runs, and forgets the run and its results.
    void Reset();
    // Whether Check pictures may start (a run has ended, none runs).
    void SetCheckAllowed(bool allowed);

    // Starts the check in the chosen mode, as Check pictures does.
    void StartCheck();
    // Stops the check that runs, waits for it and discards what it found.
    void StopCheck();
    bool IsChecking() const { return CheckThread != nullptr; }
    bool IsDecoding() const { return DecodeThread != nullptr; }

    // Shows what a check found: the strip, the findings and the evidence of
    // the picture shown.
    void ShowResult(Telvarin::TContentResult result);
    const Telvarin::TContentResult* Result() const { return HasResult ? &Content : nullptr; }
    // Moves to a picture (clamped to the stream) and decodes its frame.
    void ShowPicture(std::uint64_t picture);
    std::uint64_t CurrentPicture() const { return Current; }
    std::uint64_t PictureCount() const;

    QPushButton* CheckButton() const { return CheckBitBtn; }
    QPushButton* StopButton() const { return StopBitBtn; }
    QComboBox* ModeChoice() const { return ModeComboBox; }
    QLabel* StatusLabel() const { return Status; }
    QLabel* InfoLabel() const { return Info; }
    TPicturesStrip* Strip() const { return PicturesStrip; }
    TPictureView* View() const { return PictureView; }
    QTreeWidget* FindingList() const { return Findings; }

signals:
    // A check ended (to its end, failed or stopped) or was discarded.
    void CheckEnded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Step(std::int64_t frames);
    const Telvarin::TFrameEvidence* FrameAt(std::uint64_t picture) const;
    const Telvarin::TContentSegment* SegmentAt(std::uint64_t picture) const;
    void FillFindings();
    void FindingChosen();
    void UpdateInfo();
    void UpdateControls();
    void ShowCheckProgress(std::uint64_t done, std::uint64_t total);
    void CheckFinished(const std::shared_ptr<TPicturesCheckJob>& job);
    void RequestDecode();
    void StartDecode(std::uint64_t picture);
    void DecodeFinished(const std::shared_ptr<TPicturesDecodeJob>& job);
    void StopDecode();
    bool CanDecode() const;

    std::vector<std::string> Files;
    std::uint32_t Stream = Telvarin::AnyVideoStream;
    std::uint64_t RunPictures = 0;
    bool CheckAllowed = false;
    bool HasResult = false;
    Telvarin::TContentResult Content;
    std::uint64_t Current = 0;
    // The picture whose frame the view should show; decoded when none is
    // being decoded.
    std::optional<std::uint64_t> DecodeWanted;
    // The picture that could not be decoded, if the last decoding failed.
    std::optional<std::uint64_t> NotDecoded;

    std::shared_ptr<TPicturesCheckJob> Check;
    QThread* CheckThread = nullptr;
    std::shared_ptr<TPicturesDecodeJob> Decode;
    QThread* DecodeThread = nullptr;

    QPushButton* CheckBitBtn = nullptr;
    QComboBox* ModeComboBox = nullptr;
    QPushButton* StopBitBtn = nullptr;
    QLabel* Status = nullptr;
    TPicturesStrip* PicturesStrip = nullptr;
    TPictureView* PictureView = nullptr;
    QLabel* Info = nullptr;
    QTreeWidget* Findings = nullptr;
};
