/*
 * Runs one export on a worker thread: ids go to the store batch by batch, each fragment returned
 * goes to the output object, and its outcome goes into a counter. The owner sets store, sources
 * and output first and then starts the run, because the worker reads those fields without a lock.
 * While it runs, the two threads share only atomics and the mutex-guarded list of first errors.
 * Closing the single file, recording it in the journal and the final signals follow the last
 * batch, in that order.
 */
#include "export/CExportFiles.h"

#include "Save/CSchedule.h"
#include "Save/CSourceSet.h"
#include "Save/WriteLogLine.h"
#include "export/COutputFile.h"
#include "export/COutputGuard.h"
#include "export/CRawFragmentOutput.h"

#include <QFile>
#include <QMutexLocker>

#include <algorithm>

std::atomic<qint32> g_iExporterCount { 0 };

namespace {

// A whole selection failing (a full disk, a missing folder) must not flood the log: the rest go into the summary.
constexpr int kMaxLoggedProblems = 1000;

} // namespace

CExportFiles::CExportFiles(QObject* parent)
    : CWorkerThread(parent)
    , m_pStore(g_pSchedule)
    , m_pOutput(new CRawFragmentOutput(kBlockSize))
{
    setObjectName(QStringLiteral("CExportFiles"));
    // Progress crosses to the interface thread queued; a headless owner may not have registered the type.
    qRegisterMetaType<SProgress>("SProgress");
    ++g_iExporterCount;
}

CExportFiles::~CExportFiles()
{
    // The run must end before the members it uses are destroyed. The count drops only afterwards,
    // so a count of 0 also means that no export is still running.
    mfStopRun();
    --g_iExporterCount;
}

void CExportFiles::mfSetStore(CSchedule* pStore)
{
    m_pStore = pStore;
}

void CExportFiles::mfSetSources(const CSourceSet* pSources)
{
    m_pSources = pSources;
}

bool CExportFiles::mfSetOutput(std::unique_ptr<CFragmentOutput> pOutput)
{
    // Once started, the worker uses m_pOutput without a lock; replacing it then would delete the
    // object in use.
    if (!pOutput || m_bStarted)
        return false;
    m_pOutput = std::move(pOutput);
    return true;
}

bool CExportFiles::mfStartExport(QVector<long> ids, QString target, EMode mode)
{
    // The flag is never cleared, so one object serves one run.
    if (m_bStarted)
        return false;
    m_bStarted = true;
    m_ids = std::move(ids);
    m_strTarget = target;
    m_mode = mode;
    m_i64Total.store(0);
    m_i64Handled.store(0);
    // Everything the run reads is in place before this call.
    mfStartRun();
    return true;
}

void CExportFiles::mfStopExport()
{
    mfRequestStop();
}

qint64 CExportFiles::mfGetWrittenCount() const
{
    return m_i64Written.load();
}

qint64 CExportFiles::mfGetFailedCount() const
{
    return m_i64Failed.load();
}

qint64 CExportFiles::mfGetMissingCount() const
{
    return m_i64Missing.load();
}

qint64 CExportFiles::mfGetUnrecordedCount() const
{
    return m_i64Unrecorded.load();
}

bool CExportFiles::mfLeftPartial() const
{
    return m_bLeftPartial.load();
}

QString CExportFiles::mfGetFirstError() const
{
    QMutexLocker lock(&m_errorLock);
    // value() gives an empty string when the list is empty, where at() would fail.
    return m_firstErrors.value(0);
}

QStringList CExportFiles::mfGetFirstErrors() const
{
    QMutexLocker lock(&m_errorLock);
    return m_firstErrors;
}

void CExportFiles::mfPushProgress()
{
    SProgress progress;
    // Only mfExportBatch calls this, and it runs only for a list with ids in it, so the divisor is
    // never 0.
    progress.dFraction = double(m_i64Handled.load()) / double(m_i64Total.load());
    emit signalShowProgress(progress);
}

void CExportFiles::mfRun()
{
    const QVector<long>& ids = m_ids;
    const qint64 i64Total = ids.size();
    m_i64Total.store(i64Total);
    // Taken now, on this thread: the outputs check every file against the task's sources and the store's folders.
    const COutputGuard guard = COutputGuard::mfForStore(m_pStore);
    // The guard lives on this function's stack while the output outlives it, hence the reset to
    // null after the file is closed.
    m_pOutput->mfSetGuard(&guard);
    m_journal = CScanJournal(m_pStore ? m_pStore->mfGetFolder() : QString());
    const QByteArray target = m_strTarget.toLocal8Bit();
    bool bFileOpen = false;
    if (m_mode == kSingleFile) {
        // A failed open does not end the run: the fragments are still fetched and each is counted
        // as failed with this reason, so the counts stay meaningful. A refused folder below is
        // handled the same way.
        bFileOpen = m_pOutput->mfOpenFile(target);
        if (!bFileOpen)
            m_strOutputError = m_pOutput->mfLastError();
    } else {
        QString reason;
        if (!guard.mfCheckFolder(m_strTarget, &reason))
            m_strOutputError = reason;
    }
    bool bStoreRefused = false;
    qint64 i64Start = 0;
    while (i64Start < i64Total && !mfStopRequested() && !bStoreRefused)
        bStoreRefused = !mfExportBatch(ids, &i64Start, target, bFileOpen);
    // A stop that arrives after the last fragment but before this line still leaves the single
    // file incomplete.
    const bool bStopped = mfStopRequested();
    // Frees what may be a very long list. ids refers to the same vector, so it is empty from here
    // on.
    m_ids.clear();
    // Ids the store does not have are left out, as in every export; a fragment cut short is not.
    const bool bComplete = !bStopped && !bStoreRefused && m_i64Failed.load() == 0;
    // The file is closed after a stop or failure too, with bComplete telling the output whether it
    // may take its final name. Only a complete file that closed without error is recorded.
    if (bFileOpen && !m_pOutput->mfCloseFile(bComplete))
        mfFailOutputClose();
    else if (bFileOpen && bComplete)
        mfRecordOutput(m_singleFileIds);
    m_pOutput->mfSetGuard(nullptr);
    // Looks on the disk, as an incomplete run need not have left a partial file.
    m_bLeftPartial
        = bFileOpen && !bComplete && QFile::exists(QString::fromLocal8Bit(target + COutputFile::kPartialSuffix));
    mfLogSummary();
    // A stopped run also reports 1.0; only a refusal by the store replaces it. signalExportOver
    // comes last in either case.
    if (bStoreRefused) {
        emit signalShowLoseOrSuccess(false);
    } else {
        SProgress progress;
        progress.dFraction = 1.0;
        emit signalShowProgress(progress);
    }
    emit signalExportOver();
}

bool CExportFiles::mfExportBatch(const QVector<long>& ids, qint64* pStart, const QByteArray& target, bool bFileOpen)
{
    const qint64 i64Start = *pStart;
    // The store reads at most a batch of ids; copying more of the list would only cost time and memory.
    const int iCount = int(std::min<qint64>(kBatchSize, ids.size() - i64Start));
    const QVector<long> batchIds(ids.constBegin() + i64Start, ids.constBegin() + i64Start + iCount);
    int iTaken = 0;
    const std::vector<FragmentPtr> batch
        = m_pStore ? m_pStore->mfGetFragmentsByIds(batchIds, &iTaken) : std::vector<FragmentPtr>();
    // An empty batch is how a refusal shows, and a null store ends here too. Every id not yet
    // taken counts as missing: with 2,500,000 ids and a refusal at index 1,000,000, that is
    // 1,500,000, reported as 1000001 to 2500000.
    if (batch.empty()) {
        m_i64Missing += ids.size() - i64Start;
        mfReport(QStringLiteral("the store has none of the fragments %1 to %2 of the list")
                     .arg(i64Start + 1)
                     .arg(ids.size()));
        return false;
    }
    *pStart += iTaken;
    // Measured against the ids the store took, not those offered: 1000 taken with 990 records
    // returned adds 10. Ids it did not take are offered again in the next batch.
    m_i64Missing += std::max(0, iTaken - int(batch.size()));
    m_i64Handled.store(0);
    mfPushProgress();
    for (const FragmentPtr& pFragment : batch) {
        // Must come before mfExportOne, which fails any fragment whose pIO is null.
        if (m_pSources)
            m_pSources->mfAttach(pFragment.get());
        // Checked before each fragment, so those not reached after a stop enter no count.
        if (mfStopRequested() || m_i64Handled.load() >= m_i64Total.load())
            break;
        mfExportOne(*pFragment, target, bFileOpen);
        ++m_i64Handled;
        if (mfProgressDue(kProgressEveryMs))
            mfPushProgress();
    }
    mfPushProgress();
    return true;
}

void CExportFiles::mfExportOne(const SFragmentFileInfo& fragment, const QByteArray& target, bool bFileOpen)
{
    // The reason was found once, before the first batch; here it is repeated for each fragment.
    if ((m_mode == kSingleFile && !bFileOpen) || (m_mode == kPerFragment && !m_strOutputError.isEmpty())) {
        mfNoteFailure(fragment.iId, m_strOutputError);
        return;
    }
    if (!fragment.pIO) {
        // Sources are numbered from 1 for the reader, so index 0 is shown as 1.
        mfNoteFailure(
            fragment.iId, QStringLiteral("its source (number %1) is not open").arg(fragment.iSourceIndex + 1));
        return;
    }
    const bool bOk = m_mode == kSingleFile ? m_pOutput->mfAppendFragment(fragment, mfStopFlag())
                                           : m_pOutput->mfExportToFolder(fragment, target, mfStopFlag());
    if (bOk) {
        ++m_i64Written;
        // The single file can be recorded only after it closes, so its ids are collected until
        // then; a file in a folder is already complete and is recorded at once.
        if (m_mode == kSingleFile)
            m_singleFileIds.append(fragment.iId);
        else
            mfRecordOutput({ fragment.iId });
    } else if (!m_pOutput->mfStopped()) {
        // A fragment interrupted by a stop is neither written nor failed.
        mfNoteFailure(fragment.iId, m_pOutput->mfLastError());
    }
}

// A close that fails loses data the file system accepted earlier, somewhere in the file: no fragment in it can be
// called written any more.
void CExportFiles::mfFailOutputClose()
{
    // Moves the whole written count over: 500 written and 2 failed become 0 and 502.
    m_i64Failed += m_i64Written.exchange(0);
    mfReport(m_pOutput->mfLastError());
}

void CExportFiles::mfRecordOutput(const QVector<qint32>& ids)
{
    // Has to follow the export or close directly, since the output describes only its last call.
    const SWrittenFile written = m_pOutput->mfLastWritten();
    if (written.strPath.isEmpty())
        return;
    if (m_journal.mfRecordOutput(CScanJournal::mfOutput(
            written.strPath, written.i64Size, written.sha256, QLatin1String(m_pOutput->mfExtension()), ids)))
        return;
    // One line says it: every file of the run fails alike.
    if (m_i64Unrecorded++ == 0)
        WriteLogLine("export: %s is not recorded in the scan journal %s",
            QFile::encodeName(written.strPath).constData(), QFile::encodeName(m_journal.mfPath()).constData());
}

void CExportFiles::mfNoteFailure(qint32 iId, const QString& reason)
{
    ++m_i64Failed;
    mfReport(QStringLiteral("fragment %1: %2").arg(iId).arg(reason));
}

void CExportFiles::mfReport(const QString& problem)
{
    if (m_iLoggedProblems < kMaxLoggedProblems) {
        ++m_iLoggedProblems;
        WriteLogLine("export: %s", problem.toLocal8Bit().constData());
    }
    // The interface thread may be copying the list at this moment. The log counter above needs no
    // lock because only the worker touches it.
    QMutexLocker lock(&m_errorLock);
    if (m_firstErrors.size() < kShownErrors)
        m_firstErrors.append(problem);
}

void CExportFiles::mfLogSummary()
{
    // A run that was merely stopped, with nothing failed or missing, writes no summary.
    if (m_i64Failed.load() == 0 && m_i64Missing.load() == 0)
        return;
    WriteLogLine("export to %s: %lld written, %lld failed, %lld not in the store",
        m_strTarget.toLocal8Bit().constData(), m_i64Written.load(), m_i64Failed.load(), m_i64Missing.load());
}
