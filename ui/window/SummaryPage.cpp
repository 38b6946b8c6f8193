/*
 * Lays out two read-only memos, one for the run's details and one for its faults, with a save
 * button in the first group's title row. ShowLines passes each list of lines to SetLines, which
 * joins them, replaces the text only if it differs and returns the memo to its top. It can thus be
 * called repeatedly with the same lines at little cost.
 */
#include "SummaryPage.h"

#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>

#include "FixedWidthFont.h"
#include "PageGeometry.h"
#include "text/ReportText.h"

namespace {

// Geometry of the "Summary" page.
constexpr int DetailsGroupY = 4;
constexpr int DetailsGroupHeight = 209;
// Each memo starts at 22 in its group and leaves 10 pixels below: 22 + 177 = 199 of 209 here, and
// 22 + 161 = 183 of 193 for the faults.
constexpr int DetailsMemoHeight = 177;
constexpr int FaultGroupY = 216;
constexpr int FaultGroupHeight = 193;
constexpr int FaultMemoHeight = 161;
constexpr int MemoX = 8;
constexpr int MemoY = 22;
constexpr int MemoWidth = 593;
constexpr int SaveButtonWidth = 100;
constexpr int SaveButtonHeight = 20;
constexpr int SaveButtonY = 1;

void SetLines(QPlainTextEdit* memo, const std::vector<std::string>& lines)
{
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines.size()));
    for (const std::string& line : lines)
        text.append(QString::fromStdString(line));
    // Joined with the same newline that toPlainText puts between blocks, so the comparison below
    // can find equal text.
    const QString joined = text.join(QLatin1Char('\n'));
    if (memo->toPlainText() != joined)
        memo->setPlainText(joined);
    // The caret goes back to the start (no selection) and the first line
    // into view on every call, whether or not the text changed.
    const QTextCursor caret = memo->textCursor();
    // Moving the caret only when needed avoids pointless cursor signals.
    if (caret.position() != 0 || caret.hasSelection())
        memo->moveCursor(QTextCursor::Start);
    memo->ensureCursorVisible();
}

} // namespace

TSummaryPage::TSummaryPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SummaryTab"));
    const QFont memoFont = FixedWidthFont(PageFontPixels);
    // Both memos differ only in parent, name and height. The group box passed in owns the memo.
    auto makeMemo = [&](QGroupBox* group, const char* name, int height) {
        auto* memo = new QPlainTextEdit(group);
        memo->setObjectName(QString::fromLatin1(name));
        memo->setGeometry(MemoX, MemoY, MemoWidth, height);
        memo->setReadOnly(true);
        memo->setFont(memoFont);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        return memo;
    };
    auto* details = new QGroupBox(QStringLiteral("Details"), this);
    details->setObjectName(QStringLiteral("SummaryDetailsGroupBox"));
    details->setGeometry(PageGroupX, DetailsGroupY, PageGroupWidth, DetailsGroupHeight);
    SummaryMemo = makeMemo(details, "SummaryMemo", DetailsMemoHeight);

    auto* faults = new QGroupBox(QStringLiteral("Cummulative Stream Errors/Glitches"), this);
    faults->setObjectName(QStringLiteral("SummaryErrorGroupBox"));
    faults->setGeometry(PageGroupX, FaultGroupY, PageGroupWidth, FaultGroupHeight);
    SummaryErrorMemo = makeMemo(faults, "SummaryErrorMemo", FaultMemoHeight);

    // The right end of the "Details" title row: the page has no room below
    // its two groups.
    SummarySaveBitBtn = new QPushButton(QString::fromLatin1(Telvarin::SaveReportCaption), details);
    SummarySaveBitBtn->setObjectName(QStringLiteral("SummarySaveBitBtn"));
    // The right edge lines up with the memo's, 8 + 593 - 100 = 501 to 601, and the bottom, 1 + 20
    // = 21, stays just above the memo at 22.
    SummarySaveBitBtn->setGeometry(MemoX + MemoWidth - SaveButtonWidth, SaveButtonY, SaveButtonWidth, SaveButtonHeight);
    // Nothing in this page enables the button; that is left to the user of SaveButton().
    SummarySaveBitBtn->setEnabled(false);
}

void TSummaryPage::ShowLines(const std::vector<std::string>& summaryLines, const std::vector<std::string>& faultLines)
{
    SetLines(SummaryMemo, summaryLines);
    SetLines(SummaryErrorMemo, faultLines);
}
