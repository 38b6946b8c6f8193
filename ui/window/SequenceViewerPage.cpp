/*
 * Keeps copies of the sequences a run's sampler picks out and shows one of them, with one of its
 * pictures, in two groups of widgets at fixed positions. CollectSequences asks the sampler which
 * sequences of a batch to keep, and KeepSequence stores each with a matching list item. The first
 * one kept is shown at once through SequenceComboBoxChange, which refills the picture list and
 * ends in PictureComboBoxChange. The kept copies and the items of the sequence list share one
 * index, so they must grow and be cleared together.
 */
#include "SequenceViewerPage.h"

#include <QAbstractListModel>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>

#include <cstdint>
#include <string>
#include <utility>

#include "FixedWidthFont.h"
#include "syntax/SequenceHeader.h"
#include "text/Sampler.h"
#include "text/ViewerText.h"

using namespace Telvarin;

namespace {

// Layout of the page, in pixels.
constexpr int GroupLeft = 8;
constexpr int GroupTop = 8;
constexpr int GroupSpacing = 6;
constexpr int GroupWidth = 609;
constexpr int GroupHeight = 201;
constexpr int ListLeft = 8;
constexpr int ListTop = 20;
constexpr int ListWidth = 153;
constexpr int ErrorLabelTop = 52;
constexpr int ErrorLabelWidth = 153;
constexpr int FixedFontPixels = 13;
constexpr int SequenceListItemsShown = 25;
constexpr int PictureListItemsShown = 12;
constexpr int RowTop = 20;
constexpr int RowHeight = 20;
constexpr int LabelHeight = 16;
// Columns lie side by side in the group: the list ends at 8 + 153 = 161, the left captions run
// from 164 to 250, their values from 254 to 344, the right captions from 346 to 470 and their
// values from 474 to 604. Widening one means moving all those to its right, within GroupWidth.
constexpr int LeftCaptionLeft = 164;
constexpr int LeftCaptionWidth = 86;
constexpr int LeftValueLeft = 254;
constexpr int LeftValueWidth = 90;
constexpr int RightCaptionLeft = 346;
constexpr int RightCaptionWidth = 124;
constexpr int RightValueLeft = 474;
constexpr int RightValueWidth = 130;
constexpr int MemoLeft = 8;
// Must clear the third row of labels, which ends at 20 + 2 * 20 + 16 = 76. The memo's bottom, 88 +
// 105 = 193, leaves 8 pixels in the group.
constexpr int MemoTop = 88;
constexpr int MemoWidth = 593;
constexpr int MemoHeight = 105;

QString ToQString(const std::string& text)
{
    return QString::fromStdString(text);
}

// Puts a newline between lines but none after the last, so the memo gets no empty line at its end.
// An empty vector gives an empty string.
QString JoinLines(const std::vector<std::string>& lines)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        list.push_back(ToQString(line));
    return list.join(QLatin1Char('\n'));
}

// The caller gives the horizontal alignment only; vertical centring is added here. The parent
// widget owns the label.
QLabel* MakeLabel(QWidget* parent, const char* objectName, const QString& text, const QRect& geometry,
                  Qt::Alignment alignment)
{
    auto* label = new QLabel(text, parent);
    // Captions pass null and stay unnamed; value and error labels get a name.
    if (objectName != nullptr)
        label->setObjectName(QLatin1String(objectName));
    label->setGeometry(geometry);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

// A caption and its value label in one of the three rows of a column.
QLabel* MakeField(QWidget* group, const char* caption, const char* valueName, int column, int row)
{
    // Rows count from 0, so row 2 starts at 20 + 2 * 20 = 60. Column 0 is the left one and any
    // other value means the right one.
    const int top = RowTop + row * RowHeight;
    const bool left = column == 0;
    MakeLabel(
        group, nullptr, QString::fromLatin1(caption),
        QRect(left ? LeftCaptionLeft : RightCaptionLeft, top, left ? LeftCaptionWidth : RightCaptionWidth, LabelHeight),
        Qt::AlignRight);
    return MakeLabel(
        group, valueName, QString(),
        QRect(left ? LeftValueLeft : RightValueLeft, top, left ? LeftValueWidth : RightValueWidth, LabelHeight),
        Qt::AlignLeft);
}

// Sits below the list, beside the field columns, and starts hidden. ShowErrorLabel later sets its
// text and decides whether it is seen.
QLabel* MakeErrorLabel(QWidget* group, const char* objectName)
{
    QLabel* label = MakeLabel(group, objectName, QString::fromLatin1(StreamErrorsText),
                              QRect(ListLeft, ErrorLabelTop, ErrorLabelWidth, LabelHeight), Qt::AlignLeft);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    label->hide();
    return label;
}

QComboBox* MakeList(QWidget* group, const char* objectName, int itemsShown)
{
    auto* list = new QComboBox(group);
    list->setObjectName(QLatin1String(objectName));
    list->setEditable(false);
    list->setFont(FixedWidthFont(FixedFontPixels));
    list->setMaxVisibleItems(itemsShown);
    // The height comes from the size hint, which depends on the font, so the font has to be set
    // before this line.
    list->setGeometry(ListLeft, ListTop, ListWidth, list->sizeHint().height());
    return list;
}

QPlainTextEdit* MakeMemo(QWidget* group, const char* objectName)
{
    auto* memo = new QPlainTextEdit(group);
    memo->setObjectName(QLatin1String(objectName));
    memo->setReadOnly(true);
    memo->setFont(FixedWidthFont(FixedFontPixels));
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memo->setGeometry(MemoLeft, MemoTop, MemoWidth, MemoHeight);
    return memo;
}

// Moves the caret to the start and scrolls to it, so that a newly chosen sequence or picture is
// read from its first line.
void ShowMemo(QPlainTextEdit* memo, const std::vector<std::string>& lines)
{
    memo->setPlainText(JoinLines(lines));
    QTextCursor cursor = memo->textCursor();
    cursor.movePosition(QTextCursor::Start);
    memo->setTextCursor(cursor);
    memo->ensureCursorVisible();
}

void ShowErrorLabel(QLabel* label, bool visible, const std::string& text)
{
    label->setText(ToQString(text));
    label->setVisible(visible);
}

// The items of PictureComboBox, each made when it is shown: a sequence may
// have a great many pictures, and a stored item for each would cost more
// than the kept picture itself. Holds each picture's Faults, for its mark.
class TPictureListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // The reset invalidates the combo box's current index. SequenceComboBoxChange therefore reads
    // the index before calling this and selects a picture again afterwards.
    void SetPictures(std::vector<std::uint32_t> faults)
    {
        beginResetModel();
        Faults = std::move(faults);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A flat list: only the invisible root has rows, and an item reports no children.
        return parent.isValid() ? 0 : static_cast<int>(Faults.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Both text roles get the same string. The other roles get an invalid QVariant, which
        // leaves font, colour and the like to the view's defaults.
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
            return {};
        const auto row = static_cast<std::size_t>(index.row());
        return ToQString(PictureItemText(Faults[row], row));
    }

private:
    // One entry per picture of the selected sequence, in the order of its Pictures, so a row
    // number is also the picture's index there.
    std::vector<std::uint32_t> Faults;
};

} // namespace

// The page's data and widget pointers, kept out of the header so that it can forward-declare the
// sequence and sampler types. The widgets belong to their Qt parents; the pointers here only refer
// to them.
struct TSequenceViewerPage::TImpl {
    // Adding a sequence may move the elements, so a pointer from SelectedSequence must not be held
    // across KeepSequence.
    std::vector<TSequenceHeader> KeptSequences;
    TSampler Sampler;

    QComboBox* SequenceComboBox = nullptr;
    QLabel* SequenceSizeLabel = nullptr;
    QLabel* SequenceAspectRatioLabel = nullptr;
    QLabel* SequenceFrameRateLabel = nullptr;
    QLabel* SequenceBitRateLabel = nullptr;
    QLabel* SequenceProgressiveLabel = nullptr;
    QLabel* SequenceLowDelayLabel = nullptr;
    QLabel* SequenceErrorLabel = nullptr;
    QPlainTextEdit* SequenceMemo = nullptr;

    QComboBox* PictureComboBox = nullptr;
    TPictureListModel* PictureList = nullptr;
    QLabel* PictureStructureLabel = nullptr;
    QLabel* PictureCodingLabel = nullptr;
    QLabel* PictureProgressiveLabel = nullptr;
    QLabel* PictureRFFLabel = nullptr;
    QLabel* PictureTFFLabel = nullptr;
    QLabel* PictureErrorLabel = nullptr;
    QPlainTextEdit* PictureMemo = nullptr;

    // The selected kept sequence, or null.
    const TSequenceHeader* SelectedSequence() const
    {
        // Is -1 while the list is empty, which has to be rejected before the cast to an unsigned
        // type would turn it into a huge index.
        const int index = SequenceComboBox->currentIndex();
        if (index < 0 || static_cast<std::size_t>(index) >= KeptSequences.size())
            return nullptr;
        return &KeptSequences[static_cast<std::size_t>(index)];
    }
};

TSequenceViewerPage::TSequenceViewerPage(QWidget* parent) : QWidget(parent), Impl(std::make_unique<TImpl>())
{
    setObjectName(QStringLiteral("SequenceViewerPage"));
    TImpl& d = *Impl;

    auto* sequenceGroup = new QGroupBox(QStringLiteral("Select Sequence:"), this);
    sequenceGroup->setObjectName(QStringLiteral("SequenceGroupBox"));
    sequenceGroup->setGeometry(GroupLeft, GroupTop, GroupWidth, GroupHeight);
    d.SequenceComboBox = MakeList(sequenceGroup, "SequenceComboBox", SequenceListItemsShown);
    // The last two arguments are column and row, so the left column reads Size, Frame Rate,
    // Progressive from top to bottom.
    d.SequenceSizeLabel = MakeField(sequenceGroup, "Size:", "SequenceSizeLabel", 0, 0);
    d.SequenceFrameRateLabel = MakeField(sequenceGroup, "Frame Rate:", "SequenceFrameRateLabel", 0, 1);
    d.SequenceProgressiveLabel = MakeField(sequenceGroup, "Progressive:", "SequenceProgressiveLabel", 0, 2);
    d.SequenceAspectRatioLabel = MakeField(sequenceGroup, "Aspect Ratio:", "SequenceAspectRatioLabel", 1, 0);
    d.SequenceBitRateLabel = MakeField(sequenceGroup, "Bit Rate:", "SequenceBitRateLabel", 1, 1);
    d.SequenceLowDelayLabel = MakeField(sequenceGroup, "Low Delay:", "SequenceLowDelayLabel", 1, 2);
    d.SequenceErrorLabel = MakeErrorLabel(sequenceGroup, "SequenceErrorLabel");
    d.SequenceMemo = MakeMemo(sequenceGroup, "SequenceMemo");

    auto* pictureGroup = new QGroupBox(QStringLiteral("Select Picture in Sequence:"), this);
    pictureGroup->setObjectName(QStringLiteral("PictureGroupBox"));
    // Directly under the first group: 8 + 201 + 6 = 215.
    pictureGroup->setGeometry(GroupLeft, GroupTop + GroupHeight + GroupSpacing, GroupWidth, GroupHeight);
    d.PictureComboBox = MakeList(pictureGroup, "PictureComboBox", PictureListItemsShown);
    d.PictureList = new TPictureListModel(d.PictureComboBox);
    // From here on the items come from PictureList alone; they are changed through SetPictures and
    // not by adding items to the combo box.
    d.PictureComboBox->setModel(d.PictureList);
    d.PictureStructureLabel = MakeField(pictureGroup, "Structure:", "PictureStructureLabel", 0, 0);
    d.PictureCodingLabel = MakeField(pictureGroup, "Coding Type:", "PictureCodingLabel", 0, 1);
    d.PictureProgressiveLabel = MakeField(pictureGroup, "Progressive Frame:", "PictureProgressiveLabel", 1, 0);
    d.PictureRFFLabel = MakeField(pictureGroup, "Repeat First Field:", "PictureRFFLabel", 1, 1);
    d.PictureTFFLabel = MakeField(pictureGroup, "Top Field First:", "PictureTFFLabel", 1, 2);
    d.PictureErrorLabel = MakeErrorLabel(pictureGroup, "PictureErrorLabel");
    d.PictureMemo = MakeMemo(pictureGroup, "PictureMemo");

    // Only the user's choices run the handlers; programmatic selection
    // calls them explicitly.
    connect(d.SequenceComboBox, &QComboBox::activated, this, [this](int) { SequenceComboBoxChange(); });
    connect(d.PictureComboBox, &QComboBox::activated, this, [this](int) { PictureComboBoxChange(); });
}

// Defined here because unique_ptr needs the complete TImpl to delete it, and the header only
// declares that type.
TSequenceViewerPage::~TSequenceViewerPage() = default;

// Clearing both lists together leaves no selected sequence. A picture then chosen from the list
// that still stands makes PictureComboBoxChange clear its view and return.
void TSequenceViewerPage::ResetResults()
{
    Impl->KeptSequences.clear();
    Impl->Sampler.Reset();
    Impl->SequenceComboBox->clear();
}

void TSequenceViewerPage::CollectSequences(const std::vector<TSequenceHeader>& sequences, bool final)
{
    // Each sample names a sequence by its index in this same batch, together with the letter for
    // its item text.
    for (const TKeptSample& sample : Impl->Sampler.CollectSequences(sequences, final))
        KeepSequence(sequences[sample.Index], sample.Letter);
}

bool TSequenceViewerPage::HasKeptSequences() const
{
    return !Impl->KeptSequences.empty();
}

void TSequenceViewerPage::KeepSequence(const TSequenceHeader& sequence, char letter)
{
    // The copy goes in before the item, because the handler run below looks the sequence up by the
    // item's index.
    Impl->KeptSequences.push_back(sequence);
    Impl->SequenceComboBox->addItem(ToQString(SequenceItemText(letter, sequence.SequenceNumber)));
    // Only the first sequence kept is shown by itself; later ones are added without disturbing
    // what the user has selected. The handler is called directly because selecting in code does
    // not emit activated.
    if (Impl->SequenceComboBox->count() == 1) {
        Impl->SequenceComboBox->setCurrentIndex(0);
        SequenceComboBoxChange();
    }
}

const std::vector<TSequenceHeader>& TSequenceViewerPage::KeptSequences() const
{
    return Impl->KeptSequences;
}

const TSampler& TSequenceViewerPage::Sampler() const
{
    return Impl->Sampler;
}

void TSequenceViewerPage::SequenceComboBoxChange()
{
    TImpl& d = *Impl;
    // Read before the model is reset, which would lose it. With no picture selected, -1 becomes 0,
    // the first picture.
    const int remembered = d.PictureComboBox->currentIndex() < 0 ? 0 : d.PictureComboBox->currentIndex();
    // Done before the check below, so that without a selected sequence the picture list ends up
    // empty.
    d.PictureList->SetPictures({});

    const TSequenceHeader* s = d.SelectedSequence();
    if (s == nullptr)
        return;
    std::vector<std::uint32_t> faults;
    faults.reserve(s->Pictures.size());
    for (const TPictureHeader& picture : s->Pictures)
        faults.push_back(picture.Faults);
    d.PictureList->SetPictures(std::move(faults));

    ClearSequenceView();
    const TSequenceViewTexts texts = BuildSequenceView(*s);
    d.SequenceSizeLabel->setText(ToQString(texts.Size));
    d.SequenceAspectRatioLabel->setText(ToQString(texts.AspectRatio));
    d.SequenceFrameRateLabel->setText(ToQString(texts.FrameRate));
    d.SequenceBitRateLabel->setText(ToQString(texts.BitRate));
    d.SequenceProgressiveLabel->setText(ToQString(texts.Progressive));
    d.SequenceLowDelayLabel->setText(ToQString(texts.LowDelay));
    ShowErrorLabel(d.SequenceErrorLabel, texts.ErrorVisible, texts.Error);
    ShowMemo(d.SequenceMemo, texts.MemoLines);

    // The remembered position is carried over to the new sequence, with its picture count given so
    // that the result can fit a shorter list. The picture view is then filled by an explicit call.
    d.PictureComboBox->setCurrentIndex(KeptPictureIndex(remembered, s->Pictures.size()));
    PictureComboBoxChange();
}

void TSequenceViewerPage::PictureComboBoxChange()
{
    TImpl& d = *Impl;
    // Cleared before the checks, so each early return leaves an empty view instead of the previous
    // picture's fields.
    ClearPictureView();
    const TSequenceHeader* s = d.SelectedSequence();
    const int index = d.PictureComboBox->currentIndex();
    // The index is -1 for a sequence without pictures.
    if (s == nullptr || index < 0 || static_cast<std::size_t>(index) >= s->Pictures.size())
        return;
    const TPictureViewTexts texts = BuildPictureView(s->Pictures[static_cast<std::size_t>(index)]);
    d.PictureStructureLabel->setText(ToQString(texts.Structure));
    d.PictureCodingLabel->setText(ToQString(texts.CodingType));
    d.PictureProgressiveLabel->setText(ToQString(texts.Progressive));
    d.PictureRFFLabel->setText(ToQString(texts.RepeatFirstField));
    d.PictureTFFLabel->setText(ToQString(texts.TopFieldFirst));
    ShowErrorLabel(d.PictureErrorLabel, texts.ErrorVisible, texts.Error);
    ShowMemo(d.PictureMemo, texts.MemoLines);
}

// Empties the labels and memo of the sequence group only; both lists and the picture group stay as
// they are.
void TSequenceViewerPage::ClearSequenceView()
{
    TImpl& d = *Impl;
    d.SequenceMemo->clear();
    for (QLabel* label : {d.SequenceSizeLabel, d.SequenceAspectRatioLabel, d.SequenceFrameRateLabel,
                          d.SequenceBitRateLabel, d.SequenceProgressiveLabel, d.SequenceLowDelayLabel})
        label->clear();
    // No stale fault warning beside an empty view.
    d.SequenceErrorLabel->hide();
}

void TSequenceViewerPage::ClearPictureView()
{
    TImpl& d = *Impl;
    d.PictureMemo->clear();
    for (QLabel* label : {d.PictureStructureLabel, d.PictureCodingLabel, d.PictureProgressiveLabel, d.PictureRFFLabel,
                          d.PictureTFFLabel})
        label->clear();
    // No stale fault warning beside an empty view.
    d.PictureErrorLabel->hide();
}
