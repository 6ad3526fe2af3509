#pragma once

#include "Global.h"
#include "session/IScanCompanion.h"
#include "worker/CWorkerThread.h"

#include <QImage>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

class CKeyFrameThumbnail;
class CSchedule;
class CSourceSet;

// Makes the thumbnails of stored fragments on a thread of its own: for each id the fragment comes from the store,
// its first decodable key frame is drawn small (CKeyFrameThumbnail) and saved as "<id>.jpg" in the thumbnail folder,
// written to a temporary file and renamed, so a reader never sees half a picture. An existing file is never made
// again.
//
// New ids arrive on the scanner's thread, as the scan session hands on what the store has saved (mfFragmentSaved):
// taking one costs a short lock and nothing else, and the scanner never waits for a thumbnail. The queue of new ids
// is bounded; an id that finds it full is not lost but widens the range of stored ids that the worker walks when
// nothing newer waits, as it walks the ids of a reloaded scan, making only what is missing. While a scan runs, the
// worker is in the idle scheduling class, so it takes only what the scan leaves of the machine's cores; once the
// scan is over it runs as any other thread.
//
// The worker reads through the task's readers (CSourceSet): it must be stopped before they are released or the
// store closed. The scan session does both in this order (IScanCompanion).
class CThumbnailMaker : public CWorkerThread, public IScanCompanion
{
    Q_OBJECT

public:
    static constexpr int kQueueLimit = 1024;
    static constexpr int kJpegQuality = 80;

    CThumbnailMaker(CSchedule* pStore, const QString& strFolder, QObject* parent = nullptr);
    // Stops the worker.
    ~CThumbnailMaker() override;

    // A fragment the store has just saved. Any thread; never blocks beyond a short lock.
    void mfAddFragment(qint32 iId);
    // The store holds fragments 1 to iCount: those without a thumbnail are made once no new id waits. Files of
    // higher ids are left from an earlier scan (a new scan numbers its fragments from 1 again) and are removed
    // before anything is made. Call before mfStart.
    void mfAddStored(qint32 iCount);
    void mfStart();
    // The task's readers, which the worker reads fragments through; set before mfStart.
    void mfSetSources(const CSourceSet* pSources) { m_pSources = pSources; }
    // Ends the thumbnail in hand at its next read and waits for the worker. Queued ids are forgotten: the next
    // visit gives them again with mfAddStored.
    void mfStop();
    // No scan runs beside the worker any more: it makes everything queued and then ends by itself, and says so
    // with signalFinished; mfStop still ends it early. False when no worker runs (no signal follows).
    bool mfFinish();
    // Whether a scan runs beside the worker (true at first): then the worker yields to it. Switching back waits for
    // the thumbnail in hand.
    void mfSetScanRunning(bool bRunning) override;

    // The scan session's side: sources set, stored ids added, the worker started; saved ids queued; stopped.
    void mfBeginTask(const CSourceSet* pSources, qint32 iStored) override;
    void mfFragmentSaved(qint32 iId) override { mfAddFragment(iId); }
    void mfEndTask() override { mfStop(); }

    // Counters of the worker, for reports and tests.
    qint32 mfMadeCount() const { return m_iMade.load(); }
    qint32 mfFailedCount() const { return m_iFailed.load(); }
    qint32 mfDroppedCount() const { return m_iDropped.load(); }

signals:
    // A thumbnail was written; emitted on the worker thread.
    void signalThumbnailReady(qint32 iId);
    // After mfFinish, everything queued is done; emitted on the worker thread.
    void signalFinished();

protected:
    void mfRun() override;
    void mfWakeForStop() override;

private:
    qint32 mfNextId();
    void mfMake(qint32 iId, CKeyFrameThumbnail* pRenderer);
    bool mfSave(const QImage& picture, const QString& strPath, QString* pError) const;
    void mfRemoveStale(qint32 iAbove);
    void mfWiden(qint32 iFrom, qint32 iTo);

    CSchedule* m_pStore;
    const CSourceSet* m_pSources = nullptr;
    const QString m_strFolder;

    std::mutex m_lock;
    std::condition_variable m_wake;
    // Guarded by m_lock.
    std::deque<qint32> m_queue;
    qint32 m_iRangeFrom = 1; // stored ids still to be looked at; empty when from > to
    qint32 m_iRangeTo = 0;
    qint32 m_iStaleAbove = -1; // remove files of ids above this before anything else; -1: nothing to remove
    bool m_bFinish = false;
    bool m_bScanRunning = true;
    bool m_bRestart = false; // the worker ends so that a new one takes over

    std::atomic<qint32> m_iMade { 0 };
    std::atomic<qint32> m_iFailed { 0 };
    std::atomic<qint32> m_iDropped { 0 };
    // Ids without a decodable key frame since the last start, not tried again. The worker's alone while it runs.
    QSet<qint32> m_failedIds;
};
