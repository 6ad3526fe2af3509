#pragma once

#include "Global.h"
#include "Save/CScanJournal.h"
#include "export/CFragmentOutput.h"
#include "worker/CWorkerThread.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>

// The number of CExportFiles objects that exist; the results page waits for it to be 0 before it may be left.
extern std::atomic<qint32> g_iExporterCount;

// One export or merge on a worker thread: the fragments of an id list, fetched from the store in batches of at most
// 1,000,000 (fewer when their extent lists would not fit the store's batch budget), go into one file each in a
// folder (mode 1) or one after another into a single file (mode 0).
//
// Files appear under their names only when complete (COutputFile), and never over a source of the store's task, a
// file of the store or a device node (COutputGuard): a refused name fails its fragment, a refused folder every one.
// The single file takes its name only when every fragment the store had went in whole; otherwise it stays
// "<name>.partial".
//
// Every fragment ends in exactly one of the counts: written, failed (its bytes could not all be written: file not
// created, name too long, a read or write failed) or missing (the store had no record for its id); fragments not
// reached after a stop are in none. When the store refuses a whole batch the run ends there: the ids left count as
// missing, signalShowLoseOrSuccess(false) is emitted, and signalExportOver() still follows so the owner can close.
// Every file completed under its name is recorded in the store's scan journal with its size, SHA-256 and the ids of
// the fragments in it (one for an exported fragment, those written for the single file).
// Problems go to the diagnostic log, with a summary line at the end of a run that had any.
// What the files hold is the output's choice: the raw recorder stream unless another output is set.
// Created, started, stopped and deleted on the interface thread; the counts are safe to read at any time.
class CExportFiles : public CWorkerThread
{
    Q_OBJECT

public:
    // All fragments into one file, or one file each into a folder.
    enum EMode { kSingleFile, kPerFragment };
    static constexpr int kBatchSize = 1000000;
    static constexpr int kBlockSize = 102400;
    static constexpr int kShownErrors = 3;
    // How often a run pushes its progress.
    static constexpr qint64 kProgressEveryMs = 50;

    explicit CExportFiles(QObject* parent = nullptr);
    // Stops and waits for a run still in progress.
    ~CExportFiles() override;

    // The store the fragments come from; g_pSchedule unless set. Only before the start.
    void mfSetStore(CSchedule* pStore);
    // The task's readers the fragments are read through (their owner keeps them open until the run has ended).
    // Only before the start; without them every fragment fails as unreadable.
    void mfSetSources(const CSourceSet* pSources);
    // The output that writes the files instead of the raw output. Only before the start: false (and the output
    // dropped) afterwards or for null.
    bool mfSetOutput(std::unique_ptr<CFragmentOutput> pOutput);
    // Starts the run over the ids, in their order. False (and nothing started) for a worker that was already
    // started.
    bool mfStartExport(QVector<long> ids, QString target, EMode mode);
    void mfStopExport();

    qint64 mfGetWrittenCount() const;
    qint64 mfGetFailedCount() const;
    qint64 mfGetMissingCount() const;
    // Files completed that the scan journal could not record (a store on a read-only medium).
    qint64 mfGetUnrecordedCount() const;
    // True when the run ended with the single file incomplete, left as "<target>.partial".
    bool mfLeftPartial() const;
    // Why the first failed fragment failed, or why the store refused; empty when nothing failed.
    QString mfGetFirstError() const;
    // The first kShownErrors of those reasons, in order.
    QStringList mfGetFirstErrors() const;

signals:
    void signalShowLoseOrSuccess(bool bSuccess);
    // Progress of the current batch (handled / total) from the worker thread: at each batch's start and end and
    // every kProgressEveryMs between; 1.0 once the run is complete.
    void signalShowProgress(SProgress progress);
    void signalExportOver();

protected:
    void mfRun() override;

private:
    // Exports the batch starting at *pStart and moves it past the ids the store took. False when the store refused.
    bool mfExportBatch(const QVector<long>& ids, qint64* pStart, const QByteArray& target, bool bFileOpen);
    void mfExportOne(const SFragmentFileInfo& fragment, const QByteArray& target, bool bFileOpen);
    void mfNoteFailure(qint32 iId, const QString& reason);
    // Records the file the output has just completed, holding the fragments ids.
    void mfRecordOutput(const QVector<qint32>& ids);
    void mfFailOutputClose();
    // Logs the problem (the first thousand of a run) and keeps the first one for mfGetFirstError.
    void mfReport(const QString& problem);
    void mfLogSummary();
    void mfPushProgress();

    QVector<long> m_ids; // the worker's from the start until the run ends
    QString m_strTarget;
    EMode m_mode = kPerFragment;
    bool m_bStarted = false;
    CSchedule* m_pStore;
    const CSourceSet* m_pSources = nullptr;
    std::unique_ptr<CFragmentOutput> m_pOutput; // used by the worker thread only, once started
    // Why the single output file could not be created, or the folder is refused; worker thread only.
    QString m_strOutputError;
    std::atomic<bool> m_bLeftPartial { false };
    int m_iLoggedProblems = 0; // worker thread only
    CScanJournal m_journal { QString() }; // the store's, from the start; worker thread only
    QVector<qint32> m_singleFileIds; // written into the single file; worker thread only

    std::atomic<qint64> m_i64Total { 0 };
    std::atomic<qint64> m_i64Handled { 0 };
    std::atomic<qint64> m_i64Written { 0 };
    std::atomic<qint64> m_i64Failed { 0 };
    std::atomic<qint64> m_i64Missing { 0 };
    std::atomic<qint64> m_i64Unrecorded { 0 };
    mutable QMutex m_errorLock;
    QStringList m_firstErrors; // at most kShownErrors
};
