#pragma once

#include "Global.h"
#include "Save/CScanJournal.h"
#include "Save/StoreRecords.h"
#include "export/COutputGuard.h"
#include "scan/CChunkPipeline.h"
#include "scan/CFrameRecognizer.h"

#include <QElapsedTimer>
#include <QList>
#include <QThread>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

class CFragmentWriter;

// The scanner: reads every source of a scan task from its first to its last byte, gathers the recorder frames it
// finds into fragments and hands every kept fragment, with the position it has reached, to the scan store.
//
// The interface thread owns the object and drives it (start, pause, continue, stop, progress); run() works on the
// scanner thread. Everything they share is atomic, except the pause gate (a mutex with a wait condition) and the
// run lock, held by the scanner thread for a whole run. Both are std:: primitives rather than Qt's: Qt 5's mutex
// hands over through bare futexes that ThreadSanitizer cannot see, and the run lock is also the edge through which
// the interface thread takes over what a run has left (QThread::wait alone is no such edge for the sanitizer).
//
// The walk over a source is a single forward pass: each search starts exactly where the previous one stopped, so
// what is found does not depend on how the reads cut the source. Reads go into page-aligned buffers (CChunkPipeline,
// which overlaps reading with searching); only the few bytes a search has not yet examined are carried over to the
// next chunk.
//
// The store's resume record always says where the scan may go on with nothing lost or duplicated: the start of
// the open fragment if one is open, else the search position. It is kept exact: going on, the scan reads from it
// rounded down to 512 but searches from the offset itself, since a rounded start could find the last frames of the
// fragment before again. A stop therefore leaves open fragments uncommitted; the scan that goes on from the record
// finds them whole. A finished scan's record says every source is done.
class CScanFragment : public QThread
{
    Q_OBJECT

public:
    enum EScanState { kIdle, kPaused, kRunning };
    // Extents a fragment may hold; the frame that would add one more commits it and opens the next fragment.
    // Real layouts measure about one extent per 2 MiB block, so this is some 16 GiB of one recording, which is then
    // only split in two, with nothing lost. Frames packed densely in noise reach it after 72 KiB of 9-byte frames
    // instead: such fragments fall below the growing minimum size after the first few dozen, so neither memory nor
    // the store's extent file grows with the noise.
    static constexpr int kMaxFragmentExtents = 8192;

    explicit CScanFragment(CSchedule* pSchedule = g_pSchedule);
    ~CScanFragment() override;

    // Id of the last kept fragment; the owner sets it to the number of fragments already stored before a scan.
    std::atomic<qint32> iFragmentId { 0 };
    // Set by the owner every few seconds: the scan saves its position at its next step.
    std::atomic<bool> bSaveNow { false };

    // Settings for the next start (time window, export while scanning, a fixed minimum size).
    void mfSetExportInfo(const SExportInfo& info);
    // Replaces the task with sources whose readers the caller opened and keeps alive (CSourceSet); takes the nodes.
    // Their order is the task's: a kept fragment carries its source's number. False, with nothing taken, while a
    // run is active or when the resume record does not fit the sources.
    bool mfSetScanTask(const QList<SSourceInfo*>& sources, const SProgressInfo& resume);
    // Starts a run. After a stop it goes on from the stop position; after a finished run it scans from the start.
    // A run still active is stopped and waited for first.
    bool mfStartScan();
    void mfPauseScan();
    void mfContinueScan();
    // The run ends at its next step; open fragments stay uncommitted and the resume record covers them.
    void mfStopScan();
    EScanState mfGetScanState() const;
    // Where the last run has got to, by the scanner's own clock (time paused not counted); signalProgress brings
    // the same figures while it runs.
    SProgress mfGetProgress() const;
    // Saves pending fragments, then the resume record. During a run it asks the run to save at its next step.
    void mfFlush();
    // Forgets the sources and the resume position. False while a run is active.
    bool mfClearSources();

    // True when the last run went through every source (false after a stop, or before any run).
    bool mfIsFinished() const { return m_bFinished.load(); }
    // The resume record as the store gets it at the next save.
    SProgressInfo mfGetResumeRecord() const;
    // Bytes of the task in front of the resume record, which the next run counts as done without reading them.
    // For a scanner whose run has ended.
    qint64 mfGetResumedBytes() const;
    qint64 mfGetProcessedBytes() const { return m_i64Processed.load(); }
    // Kept fragments of the last run that the export while scanning could not write whole (or was refused).
    qint64 mfGetExportFailedCount() const { return m_i64ExportFailures.load(); }
    // Fragments the last run closed and did not keep, by the filter that dropped them.
    SDroppedCounts mfGetDroppedCounts() const
    {
        return SDroppedCounts { m_i64DroppedSmall.load(), m_i64DroppedWindow.load(), m_i64DroppedInstant.load() };
    }
    // The step of the growing minimum size once iKept fragments have been kept: what g_iMinSizeStep must be when a
    // scan of a store holding iKept fragments starts, so that a resumed scan keeps what the uninterrupted one does.
    static qint32 mfMinSizeStepAfter(qint32 iKept);
    qint64 mfGetTotalBytes() const { return m_i64Total.load(); }

    // The run's recogniser: type bytes as g_iVideoType was when the run started.
    bool mfFindFrame(const uchar* pData, int n, int* pPos, int* pLength, SFrameInfo* pInfo,
        int iGuard = CFrameRecognizer::kDefaultGuard) const;

signals:
    // From the scanner thread, at most every kProgressMs of its clock while a run reads, and once at its end.
    void signalProgress(SProgress progress);
    void signalScanIsOver();

protected:
    void run() override;

private:
    static constexpr int kChannelSlots = 1000;
    static constexpr qint64 kProgressMs = 10;

    bool mfScanSource(int iIndex);
    void mfTakeChunk(const SReadChunk& chunk);
    void mfCarryTail();
    void mfResetWindow(qint64 i64Off);
    void mfAssemble(bool bDataEnds);
    void mfAddFrame(qint64 i64Start, int iLength, quint32 uTime);
    void mfCommit(SChannelSlot& slot);
    bool mfKeep(SFragmentFileInfo& fragment);
    void mfGuardExports();
    void mfExportFragment(const SFragmentFileInfo& fragment);
    void mfEndSource();
    void mfSaveNow();
    void mfReleaseSlots();
    void mfReleaseSources();
    void mfReleasePending();
    qint64 mfEarliestOpenOffset() const;
    void mfPassGate();
    void mfMeasure(bool bFinal);
    void mfOpenGate();

    CSchedule* m_pSchedule;
    CScanJournal m_journal; // run starts and ends, and what failed reads left unread
    CFrameRecognizer m_recognizer;

    QList<SSourceInfo*> m_sources;
    std::atomic<qint32> m_iSourcesDone { 0 };
    std::atomic<qint64> m_i64ResumeOffset { 0 };
    std::atomic<bool> m_bIdle { true };
    std::atomic<bool> m_bRunning { false };
    std::atomic<bool> m_bFinished { false };
    // The run's own figures: milliseconds it read (pauses left out), bytes it found already done at its start.
    std::atomic<qint64> m_i64ActiveMs { 0 };
    std::atomic<qint64> m_i64PausedMs { 0 };
    std::atomic<qint64> m_i64RunBase { 0 };
    std::atomic<qint64> m_i64Total { 0 };
    std::atomic<qint64> m_i64Processed { 0 };
    std::atomic<qint64> m_i64ExportFailures { 0 };
    std::atomic<qint64> m_i64DroppedSmall { 0 };
    std::atomic<qint64> m_i64DroppedWindow { 0 };
    std::atomic<qint64> m_i64DroppedInstant { 0 };

    // Read window: the data of the chunk being walked, with the bytes carried over from the chunk before in front
    // of it; between walks, those carried bytes alone. The walk state below passes between the pipeline's two
    // workers with their turns.
    const uchar* m_pWindow = m_carry;
    uchar m_carry[CChunkPipeline::kLead];
    qint64 m_i64DataStart = 0; // source offsets of the bytes held, end excluded
    qint64 m_i64ValidEnd = 0;
    qint64 m_i64SearchPos = 0; // next source offset to examine (the frame in hand while it is being added)
    int m_iCurrentSource = -1; // index of the source being scanned, -1 between sources
    qint64 m_i64DoneBytes = 0; // sizes of the sources finished in this run
    QElapsedTimer m_runClock; // started by run(), read by whichever worker measures
    qint64 m_i64LastReportMs = 0; // of the walk, like the clock reading that sets it

    std::unique_ptr<SChannelSlot[]> m_slots;
    std::unique_ptr<CChunkPipeline> m_pPipeline;

    std::mutex m_gateMutex;
    std::condition_variable m_gateOpened;
    bool m_bGateClosed = false; // guarded by m_gateMutex
    std::mutex m_runLock;

    std::mutex m_settingsMutex;
    SExportInfo m_settings; // guarded by m_settingsMutex; copied into m_runSettings when a run starts
    SExportInfo m_runSettings;

    SFragmentFileInfo m_commitRecord;
    QVector<SFragmentFileInfo*> m_pending;
    std::unique_ptr<CFragmentWriter> m_pWriter;
    COutputGuard m_exportGuard; // the task's sources and the store's folders, for the export while scanning
};
