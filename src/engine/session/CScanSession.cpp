/*
 * Runs one scan task from end to end: it records the task in the store, loads what the store
 * holds, opens the sources, drives the scanner and tears everything down again. Preparing closes
 * every reader it opened, so a scan begins by loading the stored rows, then opening the sources,
 * then starting. The sources keep the readers, while the scanner and the companion work on them
 * until the task ends. A timer asks the running scanner to save its position, and the scanner's
 * signals come back queued to the session's thread.
 */
#include "session/CScanSession.h"

#include "Save/CSchedule.h"
#include "Save/WriteLogLine.h"
#include "device/CIO.h"
#include "device/OpenFileLimit.h"
#include "scan/CScanFragment.h"
#include "session/IScanCompanion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The list owns both the nodes and their readers here, and is left empty, so the caller holds no
// dangling pointers.
void discard(QList<SSourceInfo*>& sources)
{
    for (SSourceInfo* source : qAsConst(sources)) {
        source->pIO->Close();
        delete source->pIO;
        delete source;
    }
    sources.clear();
}

// Returns false in every case, so a caller can fill in the fault and leave in one statement;
// iSource is -1 when no single source is at fault.
bool fail(CScanSession::SPrepareFault* pFault, CScanSession::EPrepareStep step, int iSource, const QString& reason)
{
    *pFault = CScanSession::SPrepareFault { step, iSource, reason };
    return false;
}

} // namespace

CScanSession::CScanSession(CSchedule* pStore, QObject* parent)
    : QObject(parent)
    , m_pStore(pStore)
    , m_pScanner(new CScanFragment(pStore))
{
    m_saveTimer.setInterval(kSaveEveryMs);
    // Only raises an atomic flag; the saving itself is done by the scanner at its next step, so
    // the timer never waits for the disk.
    connect(&m_saveTimer, &QTimer::timeout, this, [this] { m_pScanner->bSaveNow = true; });
    connect(
        m_pScanner.get(), &CScanFragment::signalProgress, this, &CScanSession::signalProgress, Qt::QueuedConnection);
    connect(
        m_pScanner.get(), &CScanFragment::signalScanIsOver, this, &CScanSession::mfScanIsOver, Qt::QueuedConnection);
    // Direct, so mfFragmentSaved runs on whichever thread the store emits from, not necessarily
    // the session's.
    if (m_pStore)
        connect(m_pStore, &CSchedule::signalFindFragment, this, &CScanSession::mfFragmentSaved, Qt::DirectConnection);
}

CScanSession::~CScanSession()
{
    mfEnd();
}

void CScanSession::mfSetCompanion(IScanCompanion* pCompanion)
{
    // The session owns the companion while the sink holds only a bare pointer to it, so both are
    // replaced together, and only while no run is active. Without a companion the sink stays empty
    // and the scanner keeps no key frame bytes.
    m_pCompanion.reset(pCompanion);
    CScanFragment::KeyFrameSink sink;
    if (pCompanion)
        sink = [pCompanion](qint32 iId, const QByteArray& bytes, bool bWhole) {
            pCompanion->mfFragmentStart(iId, bytes, bWhole);
        };
    m_pScanner->mfSetKeyFrameSink(std::move(sink));
}

bool CScanSession::mfPrepareNewScan(
    CSchedule* pStore, const QList<SSourceRequest>& sourceList, const SScanSettings& settings, SPrepareFault* pFault)
{
    QString reason;
    if (!CheckSourceCount(sourceList.size(), &reason))
        return fail(pFault, kTooManySources, -1, reason);
    QList<SSourceInfo*> sources;
    for (int i = 0; i < sourceList.size(); ++i) {
        CIO* reader = MOXfIOFactoryInterface(sourceList.at(i).path.constData(), &reason);
        if (!reader) {
            discard(sources);
            return fail(pFault, kCannotOpen, i, reason);
        }
        // The size the reader was opened with is the one every later load compares the source with.
        SSourceInfo* source = new SSourceInfo { reader, reader->size(), {} };
        // Appended before the size is checked, so that discard also frees this source when it is
        // refused.
        sources.append(source);
        const qint64 i64Size = source->i64Size;
        if (i64Size <= 0) {
            discard(sources);
            return fail(pFault, kEmptySource, i, QStringLiteral("its size, %1 bytes, is not positive").arg(i64Size));
        }
        // The extent doubles as the stored mark of a whole-range source: a source of 1000 bytes
        // gets { 0, 1000 }, and mfPrepareRescan turns any non-empty extents back into bWholeRange.
        if (sourceList.at(i).bWholeRange)
            source->extents.append(SExtent { 0, i64Size });
    }
    // Reached only once every source has opened with a positive size, so a refused source leaves
    // no new folders behind. The paths are relative to the current directory.
    if (!QDir().mkpath(QStringLiteral("Save")) || !QDir().mkpath(QStringLiteral("thumb"))) {
        discard(sources);
        return fail(pFault, kNoFolders, -1,
            QStringLiteral("the store folders Save/ and thumb/ cannot be made in %1").arg(QDir::currentPath()));
    }
    const bool bRecorded = pStore && pStore->mfCreateTask(QByteArray(), sources, settings);
    discard(sources);
    if (!bRecorded) {
        reason = pStore ? pStore->mfLastError() : QStringLiteral("there is no store");
        if (pStore)
            pStore->mfClose();
        return fail(pFault, kTaskRefused, -1, reason);
    }
    *pFault = SPrepareFault();
    return true;
}

bool CScanSession::mfPrepareRescan(const SScanSettings& settings, SPrepareFault* pFault)
{
    SProgressInfo resume;
    QVector<SStoredSource> stored;
    if (!m_pStore || !m_pStore->mfGetTaskRecords(&resume, &stored))
        return fail(pFault, kTaskRefused, -1, m_pStore ? m_pStore->mfLastError() : QString());
    // A source recorded with extents is a disk or partition, scanned over its whole size.
    QList<SSourceRequest> sources;
    for (const SStoredSource& source : qAsConst(stored))
        sources.append({ source.path, !source.extents.isEmpty() });
    // The records are read before this because it closes the store. It must also come before the
    // new task is made, since it flushes the old scan's fragments and resume record.
    mfEnd();
    return mfPrepareNewScan(m_pStore, sources, settings, pFault);
}

// Belongs before mfOpenSources: with 40 stored rows it sets iFragmentId to 40, which mfSetScanTask
// may then set back to the count at the saved open state.
void CScanSession::mfLoadStored()
{
    m_pStoredRows.reset(m_pStore ? m_pStore->mfLoadFragmentList() : nullptr);
    m_iStoredCount = m_pStoredRows ? m_pStoredRows->size() : 0;
    m_settings = SScanSettings();
    m_strSettingsNote.clear();
    if (m_pStore && !m_pStore->mfLoadSettings(&m_settings, &m_strSettingsNote))
        WriteLogLine("scan settings: %s", m_strSettingsNote.toLocal8Bit().constData());
    m_pScanner->iFragmentId = m_iStoredCount;
}

CScanSession::ELoadResult CScanSession::mfOpenSources(bool bAcceptChanged, QString* pError)
{
    SProgressInfo resume;
    if (!m_pStore || !m_sources.mfLoad(*m_pStore, &resume, bAcceptChanged, pError))
        return m_sources.mfChanged() ? kSourceChanged : kNotLoaded;
    if (!m_pScanner->mfSetScanTask(m_sources.mfNewScanNodes(), resume)) {
        *pError = QStringLiteral("The stored resume record does not fit the task's sources.");
        m_sources.mfClear();
        return kNotLoaded;
    }
    if (m_pCompanion) {
        m_pCompanion->mfBeginTask(&m_sources, m_iStoredCount);
        // Remembers that the companion holds a task, so mfEnd ends it just once, even when the
        // destructor calls mfEnd again.
        m_bCompanionBegun = true;
    }
    return kLoaded;
}

// A scan that has kept nothing still counts as begun once its resume record has moved past the
// first byte or a source is done.
bool CScanSession::mfHasBegun() const
{
    const SProgressInfo resume = m_pScanner->mfGetResumeRecord();
    return m_iStoredCount > 0 || resume.iSourcesDone > 0 || resume.i64ResumeOffset > 0;
}

bool CScanSession::mfStart(const SScanSettings& settings, bool* pCamerasKept)
{
    if (!mfSourcesOpen())
        return false;
    // What the scan holds open was gathered in the mode it began with: a resume in the other would be neither the
    // scan kept apart nor the one of one slot.
    const bool bKeep = mfHasBegun() && settings.info.bCamerasApart != m_settings.info.bCamerasApart;
    // For example, a scan begun with cameras apart and now asked to run without stays apart, and
    // the caller is told true; the other new settings still apply.
    if (pCamerasKept)
        *pCamerasKept = bKeep;
    const bool bCamerasApart = bKeep ? m_settings.info.bCamerasApart : settings.info.bCamerasApart;
    m_settings = settings;
    m_settings.info.bCamerasApart = bCamerasApart;
    if (!m_pStore->mfSaveSettings(m_settings))
        WriteLogLine("scan settings: %s", m_pStore->mfLastError().toLocal8Bit().constData());
    g_iVideoType = m_settings.iVideoType;
    // What this process did before never changes a result: the minimum follows from what the store holds.
    g_iMinSizeStep = CScanFragment::mfMinSizeStepAfter(m_pScanner->iFragmentId);
    // The run copies these settings when it starts, so they have to be in place before
    // mfStartScan.
    m_pScanner->mfSetExportInfo(m_settings.info);
    if (m_pCompanion)
        m_pCompanion->mfSetScanRunning(true);
    if (!m_pScanner->mfStartScan())
        return false;
    m_saveTimer.start();
    return true;
}

void CScanSession::mfPause()
{
    m_pScanner->mfPauseScan();
}

void CScanSession::mfContinue()
{
    m_pScanner->mfContinueScan();
}

// Only asks for the stop; the run may still be active on return, and mfWaitForScan is the call
// that waits.
void CScanSession::mfStop()
{
    m_pScanner->mfStopScan();
}

// The stop request comes first, as waiting alone would last until the whole scan was done. The
// timer is stopped here too, because the queued end signal may not have been delivered yet.
void CScanSession::mfWaitForScan()
{
    m_pScanner->mfStopScan();
    m_pScanner->mfWaitForRunEnd();
    m_saveTimer.stop();
}

CScanFragment::EScanState CScanSession::mfState() const
{
    return m_pScanner->mfGetScanState();
}

// The order matters: the run must have ended before the flush, the companion and the scanner let
// go of the sources before these are cleared, and the store closes last because the flush writes
// to it.
void CScanSession::mfEnd()
{
    mfWaitForScan();
    m_pScanner->mfFlush();
    if (m_pCompanion && m_bCompanionBegun)
        m_pCompanion->mfEndTask();
    m_bCompanionBegun = false;
    m_pScanner->mfClearSources();
    m_sources.mfClear();
    m_pStoredRows.reset();
    if (m_pStore)
        m_pStore->mfClose();
}

// The end of a run stopped before the one now going changes nothing; receivers of the signal tell the two apart
// in the same way.
void CScanSession::mfScanIsOver()
{
    // The signal is queued, so a new run may have started before it arrives; stopping the timer
    // then would leave that run without its regular saves.
    if (mfState() == CScanFragment::kIdle) {
        m_saveTimer.stop();
        if (m_pCompanion && m_bCompanionBegun)
            m_pCompanion->mfSetScanRunning(false);
    }
    emit signalScanIsOver();
}

void CScanSession::mfFragmentSaved(const SShowInfo& row)
{
    if (m_pCompanion)
        m_pCompanion->mfFragmentSaved(row.iId);
}
