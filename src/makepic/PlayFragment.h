#pragma once

#include "Global.h"

#include <QObject>

#include <mutex>

class CPlayThread;

// The play controller of the results page: fetches a fragment by id from the store and has the player thread
// feed it to the play SDK.
//
// Everything here happens on the interface thread. signalStartPlay() announces every play that starts;
// signalPlayIsOver() comes once when the last started play has ended, so a play cut short by a newer one produces none
// and the video area stays shown across a switch. A slot connected to signalPlayIsOver() runs while the pending count
// is locked and must not start a play. A fragment that cannot be played is refused with signalPlayRefused and the
// reason; the page says it.
class PlayFragment : public QObject
{
    Q_OBJECT

public:
    // Why a fragment cannot be played.
    enum ERefusal { kNotInStore, kSourceNotOpen, kUnreadable };

    explicit PlayFragment(QObject* parent = nullptr);
    // Ends the run in progress, waits for it, then tears the SDK stream down.
    ~PlayFragment() override;

    // The store fragments come from; g_pSchedule unless set.
    void mfSetStore(CSchedule* pStore);
    // The readers of the loaded task, which fragments are played from; their owner keeps them open while a
    // fragment plays.
    void mfSetSources(const CSourceSet* pSources) { m_pSources = pSources; }
    // Creates the player thread, which opens the SDK stream for the video area's native window.
    void mfInitPlayer(unsigned long hWnd);
    void mfPausePlay();
    void mfContinuePlay();
    void mfStopPlay();

signals:
    void signalStartPlay();
    void signalPlayIsOver();
    void signalPlayRefused(long i32_id, int iReason);

public slots:
    void slotPlayVideo(long i32_id);
    void slotPlayOver();

private:
    // The record of fragment i32_id with a reader to play it from, or null with *pReason.
    FragmentPtr mfFetchFragment(long i32_id, ERefusal* pReason);

    CSchedule* m_pStore = nullptr; // null: g_pSchedule
    const CSourceSet* m_pSources = nullptr;
    CPlayThread* m_pPlayer = nullptr;
    unsigned long m_hWnd = 0;
    bool m_bStopped = true;
    std::mutex m_pendingLock;
    qint32 m_iPending = 0; // guarded by m_pendingLock
    FragmentPtr m_pFragment; // of the current or last run
};
