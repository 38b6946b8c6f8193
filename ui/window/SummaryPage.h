// The "Summary" page: the run's details and its cumulative faults, one
// read-only memo each, and the Save Report button in the title row of the
// details.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;

class TSummaryPage : public QWidget {
    Q_OBJECT
public:
    explicit TSummaryPage(QWidget* parent = nullptr);

    // Fills SummaryMemo and SummaryErrorMemo; a memo whose text is unchanged
    // is not set again. Both show their first line afterwards.
    void ShowLines(const std::vector<std::string>& summaryLines, const std::vector<std::string>& faultLines);

    QPushButton* SaveButton() const { return SummarySaveBitBtn; }

private:
    QPlainTextEdit* SummaryMemo = nullptr;
    QPlainTextEdit* SummaryErrorMemo = nullptr;
    QPushButton* SummarySaveBitBtn = nullptr;
};
