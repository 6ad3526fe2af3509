#pragma once

#include "Global.h"
#include "session/IScanCompanion.h"
#include "worker/CWorkerThread.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CKeyFrameThumbnail;
class CSchedule;
class CSourceSet;
class CThumbnailWorker;

// Makes the thumbnails of stored fragments on a few threads of its own (mfThreadCount: its own run and helpers it
// starts and waits for within it): for each id the fragment's first decodable key frame is drawn small
// (CKeyFrameThumbnail) and saved as "<id>.jpg" in the thumbnail folder, written to a temporary file and renamed, so a
// reader never sees half a picture. An existing file is never made again, and no id is made by two threads at once.
//
// During a scan the picture comes from the bytes the scanner kept of the fragment's start as they passed
// (mfFragmentStart), so the source is not read again; a fragment without them (opened before a resume, a cap
// reached), or whose kept start gives no picture, is read from the source through the store, as a reloaded scan's
// are. Kept bytes wait here up to kHeldLimit in all; beyond it they are not taken and the source is read.
//
// New ids arrive on the scanner's thread, as the scan session hands on what the store has saved (mfFragmentSaved):
// taking one costs a short lock and nothing else, and the scanner never waits for a thumbnail. The queue of new ids
// is bounded; an id that finds it full is not lost but widens the range of stored ids that the workers walk when
// nothing newer waits, as they walk the ids of a reloaded scan, making only what is missing. While a scan runs, the
// workers are in the idle scheduling class, so they take only what the scan leaves of the machine's cores; once the
// scan is over they run as any other thread.
//
// The workers read through the task's readers (CSourceSet): they must be stopped before they are released or the
// store closed. The scan session does both in this order (IScanCompanion).
class CThumbnailMaker : public CWorkerThread, public IScanCompanion
{
    Q_OBJECT

public:
    static constexpr int kQueueLimit = 1024;
    static constexpr int kJpegQuality = 80;
    static constexpr qint64 kHeldLimit = 4 * 1024 * 1024;

    // Threads making thumbnails: the cores a scan leaves, at least 1, at most 5, each decoder about 2.7 MiB: with
    // the thumbnail module alone mapped (no libavformat), 5 keep a dense 1 GiB scan below 60 MiB at its peak.
    static int mfThreadCount();

    CThumbnailMaker(CSchedule* pStore, const QString& strFolder, QObject* parent = nullptr);
    // Stops the workers.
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
    // Ends the thumbnail in hand at its next read and waits for the workers. Queued ids are forgotten: the next
    // visit gives them again with mfAddStored.
    void mfStop();
    // No scan runs beside the workers any more: they make everything queued and then end by themselves, and says so
    // with signalFinished; mfStop still ends it early. False when no worker runs (no signal follows).
    bool mfFinish();
    // Whether a scan runs beside the workers (true at first): then they yield to it. Switching back waits for
    // the thumbnails in hand.
    void mfSetScanRunning(bool bRunning) override;

    // The scan session's side: sources set, stored ids added, the workers started; kept starts and saved ids
    // taken.
    void mfBeginTask(const CSourceSet* pSources, qint32 iStored) override;
    void mfFragmentStart(qint32 iId, const QByteArray& bytes, bool bWhole) override;
    void mfFragmentSaved(qint32 iId) override { mfAddFragment(iId); }
    // Waits for the thumbnails of queued ids whose start the scan handed over (they need no read), then stops, with a
    // log line of what was made from the scan's bytes and what read the source.
    void mfEndTask() override;

    // Counters of the workers, for reports and tests.
    qint32 mfMadeCount() const { return m_iMade.load(); }
    qint32 mfFailedCount() const { return m_iFailed.load(); }
    qint32 mfDroppedCount() const { return m_iDropped.load(); }
    // Thumbnails made from the bytes the scanner kept; fragments whose start was read from the source instead, and
    // the bytes taken from it.
    qint32 mfFromScanCount() const { return m_iFromScan.load(); }
    qint32 mfSourceReadCount() const { return m_iSourceReads.load(); }
    qint64 mfSourceBytes() const { return m_i64SourceBytes.load(); }

signals:
    // A thumbnail was written; emitted on a worker thread.
    void signalThumbnailReady(qint32 iId);
    // After mfFinish, everything queued is done; emitted on the maker's own thread.
    void signalFinished();

protected:
    void mfRun() override;
    void mfWakeForStop() override;

private:
    struct SHeldStart
    {
        QByteArray bytes;
        bool bWhole = false;
    };

    void mfWork();
    void mfFinishKept();
    qint32 mfNextId();
    void mfMake(qint32 iId, CKeyFrameThumbnail* pRenderer);
    bool mfMakeFile(qint32 iId, const SHeldStart& held, CKeyFrameThumbnail* pRenderer, QString* pReason);
    QImage mfReadPicture(qint32 iId, CKeyFrameThumbnail* pRenderer, QString* pReason);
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
    bool m_bRestart = false; // the workers end so that new ones take over
    QHash<qint32, SHeldStart> m_held; // kept bytes by id, m_i64Held in all
    qint64 m_i64Held = 0;
    QSet<qint32> m_busyIds; // being made
    // Ids without a decodable key frame since the last start, not tried again.
    QSet<qint32> m_failedIds;

    std::atomic<qint32> m_iMade { 0 };
    std::atomic<qint32> m_iFailed { 0 };
    std::atomic<qint32> m_iDropped { 0 };
    std::atomic<qint32> m_iFromScan { 0 };
    std::atomic<qint32> m_iSourceReads { 0 };
    std::atomic<qint64> m_i64SourceBytes { 0 };
    std::atomic<qint32> m_iHeldRefused { 0 };

    // Started and waited for by the maker's own run; made once.
    std::vector<std::unique_ptr<CThumbnailWorker>> m_helpers;
};
