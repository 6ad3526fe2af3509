/*
 * Links pages into a ring through one list that all of them share. A page that has joined hides
 * itself on request, shows its successor and passes it an opaque pointer, which the successor also
 * announces by signal.
 */
#include "shell/CUiWizard.h"

namespace {

// Counts constructions and is never decreased, so a page's number can differ from its list
// position.
int s_iPageCounter = 0;

QList<CUiWizard*>& pageList()
{
    static QList<CUiWizard*> pages;
    return pages;
}

} // namespace

CUiWizard::CUiWizard(QWidget* parent)
    : QWidget(parent)
    , pageIndex(s_iPageCounter++)
{
}

CUiWizard::~CUiWizard()
{
    pageList().removeAll(this);
}

int CUiWizard::mfPageIndex() const
{
    return pageIndex;
}

void* CUiWizard::mfMessage() const
{
    return message;
}

void CUiWizard::mfJoinPageList()
{
    if (!pageList().contains(this))
        pageList().append(this);
}

void CUiWizard::slotWantGotoNext(void* pMessage)
{
    const QList<CUiWizard*>& pages = pageList();
    const int position = pages.indexOf(this);
    // A page that never joined stays visible and passes nothing on.
    if (position < 0)
        return;
    hide();
    // With three pages, position 2 gives (2 + 1) % 3 = 0, the first page.
    CUiWizard* next = pages.at((position + 1) % pages.size());
    next->show();
    next->message = pMessage;
    message = nullptr;
    emit next->signalShowTheUi(pMessage);
}
