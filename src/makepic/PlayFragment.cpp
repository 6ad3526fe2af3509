#include "PlayFragment.h"

#include "CPlayThread.h"
#include "Save/CSchedule.h"
#include "Save/CSourceSet.h"

#include <QDebug>

#include <limits>

PlayFragment::PlayFragment(QObject* parent)
    : QObject(parent)
{
}

PlayFragment::~PlayFragment()
{
    if (m_pPlayer) {
        m_pPlayer->mfStop();
        m_pPlayer->mfWaitForRunEnd();
        delete m_pPlayer;
    }
}

void PlayFragment::mfSetStore(CSchedule* pStore)
{
    m_pStore = pStore;
}

void PlayFragment::mfInitPlayer(unsigned long hWnd)
{
    if (m_pPlayer)
        return;
    m_hWnd = hWnd;
    m_pPlayer = new CPlayThread(m_hWnd);
    connect(m_pPlayer, &CPlayThread::signalPlayOver, this, &PlayFragment::slotPlayOver, Qt::AutoConnection);
}

void PlayFragment::mfPausePlay()
{
    if (!m_bStopped && m_pPlayer)
        m_pPlayer->mfPause();
}

void PlayFragment::mfContinuePlay()
{
    if (!m_bStopped && m_pPlayer)
        m_pPlayer->mfContinue();
}

void PlayFragment::mfStopPlay()
{
    if (m_bStopped || !m_pPlayer)
        return;
    m_bStopped = true;
    m_pPlayer->mfStop();
}

void PlayFragment::slotPlayVideo(long i32_id)
{
    if (!m_pPlayer) {
        qDebug() << "PlayFragment: no player for fragment" << i32_id;
        return;
    }
    ERefusal reason = kNotInStore;
    FragmentPtr pFragment = mfFetchFragment(i32_id, &reason);
    if (!pFragment) {
        emit signalPlayRefused(i32_id, reason);
        return;
    }
    {
        std::lock_guard<std::mutex> locker(m_pendingLock);
        ++m_iPending;
    }
    m_bStopped = false;
    emit signalStartPlay();
    m_pPlayer->mfStartPlayer(pFragment.get());
    // The run that used the previous record has ended inside mfStartPlayer.
    m_pFragment = std::move(pFragment);
}

void PlayFragment::slotPlayOver()
{
    bool bLast = false;
    {
        std::lock_guard<std::mutex> locker(m_pendingLock);
        bLast = --m_iPending == 0;
        if (bLast)
            emit signalPlayIsOver();
    }
    // A play that could not read a byte of its fragment had nothing to show: said after the lock, since the page
    // answers with a box of its own.
    if (bLast && m_pFragment && m_pPlayer->mfFedBytes() == 0 && m_pPlayer->mfUnreadBytes() > 0)
        emit signalPlayRefused(m_pFragment->iId, kUnreadable);
}

FragmentPtr PlayFragment::mfFetchFragment(long i32_id, ERefusal* pReason)
{
    *pReason = kNotInStore;
    CSchedule* pStore = m_pStore ? m_pStore : g_pSchedule;
    // An id beyond 32 bits must not wrap onto another fragment.
    if (!pStore || i32_id < 1 || i32_id > std::numeric_limits<qint32>::max())
        return nullptr;
    FragmentPtr pFragment = pStore->mfGetFragmentById(qint32(i32_id));
    if (pFragment && m_pSources)
        m_pSources->mfAttach(pFragment.get());
    // A record whose source is not open (its task was not loaded) cannot be played.
    if (pFragment && !pFragment->pIO) {
        *pReason = kSourceNotOpen;
        return nullptr;
    }
    return pFragment;
}
