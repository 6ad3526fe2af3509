/*
 * Turns a fraction into the bar's length and the label's text, and recomputes the length from the
 * stored fraction whenever the frame is resized.
 */
#include "CScanProgressBar.h"

#include <QEvent>
#include <QLabel>
#include <QWidget>

CScanProgressBar::CScanProgressBar(QWidget* pFrame, QWidget* pBar, QLabel* pText, QObject* parent)
    : QObject(parent)
    , m_pFrame(pFrame)
    , m_pBar(pBar)
    , m_pText(pText)
{
    m_pFrame->installEventFilter(this);
}

void CScanProgressBar::mfShow(double dFraction)
{
    // Negative or not a number: nothing is done yet.
    m_dFraction = dFraction > 1.0 ? 1.0 : (dFraction > 0.0 ? dFraction : 0.0);
    mfPlaceBar();
    m_pText->setText(QString::asprintf("%3.1lf%%", m_dFraction * 100));
    m_pFrame->update();
}

bool CScanProgressBar::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (pWatched == m_pFrame && pEvent->type() == QEvent::Resize)
        mfPlaceBar();
    return QObject::eventFilter(pWatched, pEvent);
}

void CScanProgressBar::mfPlaceBar()
{
    // In a frame 440 wide, 0.5 gives 0.5 * 400 + 20 = 220; 1 gives 420, which with the inset ends
    // 10 short of the edge.
    const int iWidth = int(m_dFraction * (m_pFrame->width() - kSpare) + kStub);
    m_pBar->setGeometry(kInset, kInset, iWidth, kBarHeight);
}
