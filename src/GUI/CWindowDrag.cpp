/*
 * Lets a window be dragged by its own area: a left press stores where in the frame it fell, and
 * moves with the button held keep that point under the cursor.
 */
#include "CWindowDrag.h"

#include <QMouseEvent>
#include <QWidget>

CWindowDrag::CWindowDrag(QWidget* pWindow)
    : QObject(pWindow)
    , m_pWindow(pWindow)
{
    pWindow->installEventFilter(this);
}

bool CWindowDrag::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched != m_pWindow)
        return false;
    if (pEvent->type() == QEvent::MouseButtonPress) {
        auto* pMouse = static_cast<QMouseEvent*>(pEvent);
        if (pMouse->button() != Qt::LeftButton)
            return false;
        // A press at (500, 300) on a window at (400, 250) stores (100, 50); moving to (520, 310)
        // then puts the window at (420, 260).
        m_dragOffset = pMouse->globalPos() - m_pWindow->frameGeometry().topLeft();
        return true;
    }
    if (pEvent->type() == QEvent::MouseMove) {
        auto* pMouse = static_cast<QMouseEvent*>(pEvent);
        if (!(pMouse->buttons() & Qt::LeftButton))
            return false;
        m_pWindow->move(pMouse->globalPos() - m_dragOffset);
        return true;
    }
    return false;
}
