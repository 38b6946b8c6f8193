#include "CadenceViewerPage.h"

struct TCadenceViewerPage::TImpl {
    const Telvarin::TTelvarinReader* Engine = nullptr;
    int Rows = 2;
};

TCadenceViewerPage::TCadenceViewerPage(QWidget* parent) : QWidget(parent), Impl(new TImpl)
{
    setObjectName(QStringLiteral("CadenceViewerPage"));
}

TCadenceViewerPage::~TCadenceViewerPage()
{
    delete Impl;
}

void TCadenceViewerPage::SetEngine(const Telvarin::TTelvarinReader* engine)
{
    Impl->Engine = engine;
}

void TCadenceViewerPage::SetRowCount(int rows)
{
    Impl->Rows = rows;
}

int TCadenceViewerPage::RowCount() const
{
    return Impl->Rows;
}
