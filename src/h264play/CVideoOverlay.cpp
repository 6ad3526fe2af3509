/*
 * Covers the target widget as its child, following its resizes through an event filter and
 * repainting on each new picture.
 */
#include "CVideoOverlay.h"

#include <QEvent>
#include <QPainter>

CVideoOverlay::CVideoOverlay(QWidget* pTarget)
    : QWidget(pTarget)
{
    setObjectName(QStringLiteral("H264PlayVideo"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt no longer clears the background, so paintEvent must fill the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(pTarget->rect());
    pTarget->installEventFilter(this);
    raise();
    show();
}

void CVideoOverlay::setPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

bool CVideoOverlay::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == parentWidget() && pEvent->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(pWatched, pEvent);
}

void CVideoOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_picture.isNull())
        return;
    // A 352x288 picture in an 800x600 widget becomes 733x600, centred between black strips.
    QRect target(QPoint(), m_picture.size().scaled(size(), Qt::KeepAspectRatio));
    target.moveCenter(rect().center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture);
}
