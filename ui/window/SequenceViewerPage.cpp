#include "SequenceViewerPage.h"

#include "syntax/SequenceHeader.h"

struct TSequenceViewerPage::TImpl {
    bool Kept = false;
};

TSequenceViewerPage::TSequenceViewerPage(QWidget* parent) : QWidget(parent), Impl(new TImpl)
{
    setObjectName(QStringLiteral("SequenceViewerPage"));
}

TSequenceViewerPage::~TSequenceViewerPage()
{
    delete Impl;
}

void TSequenceViewerPage::ResetResults()
{
    Impl->Kept = false;
}

void TSequenceViewerPage::CollectSequences(const std::vector<Telvarin::TSequenceHeader>& sequences, bool final)
{
    (void) final;
    if (!sequences.empty())
        Impl->Kept = true;
}

bool TSequenceViewerPage::HasKeptSequences() const
{
    return Impl->Kept;
}
