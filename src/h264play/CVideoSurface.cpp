/*
 * Passes the latest picture from other threads to the overlay: present and blank store it under
 * m_mutex and queue deliver, which hands it over in the surface's own thread.
 */
#include "CVideoSurface.h"

#include "CVideoOverlay.h"

#include <QWidget>

CVideoSurface::CVideoSurface(quint64 uEpoch)
    : m_uEpoch(uEpoch)
{
}

CVideoSurface::~CVideoSurface()
{
    // The target widget owns the overlay too and may have deleted it already; the QPointer is then
    // null.
    delete m_pOverlay.data();
}

bool CVideoSurface::setWindow(quintptr wid)
{
    QWidget* pTarget = QWidget::find(WId(wid));
    if (pTarget == nullptr)
        return false;
    if (m_pOverlay != nullptr && m_pOverlay->parentWidget() == pTarget)
        return true;
    delete m_pOverlay.data();
    m_pOverlay = new CVideoOverlay(pTarget);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Shows the current picture at once in the new window.
    m_pOverlay->setPicture(m_latest);
    return true;
}

void CVideoSurface::present(const QImage& picture, quint64 uEpoch)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (uEpoch != m_uEpoch)
            return;
        m_latest = picture;
    }
    scheduleDelivery();
}

void CVideoSurface::blank(quint64 uEpoch)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_uEpoch = uEpoch;
        m_latest = QImage();
    }
    scheduleDelivery();
}

void CVideoSurface::scheduleDelivery()
{
    // By name rather than with a functor: the call then carries nothing of ours across threads, and what the
    // delivery reads it takes under the mutex.
    if (!m_bDeliveryQueued.exchange(true))
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void CVideoSurface::deliver()
{
    // Reset before m_latest is read: a picture stored after the read then queues another delivery
    // and is not left unshown.
    m_bDeliveryQueued = false;
    QImage picture;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        picture = m_latest;
    }
    if (m_pOverlay != nullptr)
        m_pOverlay->setPicture(picture);
}
