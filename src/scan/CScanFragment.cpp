#include "scan/CScanFragment.h"

#include "Save/CSchedule.h"
#include "Save/WriteLogLine.h"
#include "device/CIO.h"
#include "export/BuildFragmentFileName.h"
#include "export/CFragmentWriter.h"
#include "stream/RecorderFormat.h"
#include "thumbnail/ThumbnailFile.h"

#include <QFile>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// The recogniser is given at most this much per call.
constexpr int kMaxSearch = int(4 * kMiB);
constexpr qint64 kReadAlignment = 512;
constexpr qint64 kMaxMinimumSize = 102400;
constexpr quint32 kTimeContinuation = 10; // seconds a time stamp may move on within one fragment
constexpr int kExportBlock = int(kMiB);
constexpr int kExportAlignment = 512;

qint64 alignDown(qint64 i64Offset)
{
    return i64Offset - i64Offset % kReadAlignment;
}

void emptySlot(SChannelSlot& slot)
{
    delete slot.pExtents;
    slot = SChannelSlot();
}

} // namespace

CScanFragment::CScanFragment(CSchedule* pSchedule)
    : m_pSchedule(pSchedule)
    , m_journal(pSchedule ? pSchedule->mfGetFolder() : QString())
    , m_slots(new SChannelSlot[kChannelSlots])
    , m_pPipeline(new CChunkPipeline)
{
    setObjectName(QStringLiteral("scanner"));
    // Its progress crosses to the owner's thread queued.
    qRegisterMetaType<SProgress>("SProgress");
    m_pending.reserve(1);
}

CScanFragment::~CScanFragment()
{
    mfStopScan();
    wait();
    std::lock_guard<std::mutex> runLock(m_runLock);
    mfReleaseSlots();
    mfReleasePending();
    mfReleaseSources();
}

void CScanFragment::mfReleaseSources()
{
    qDeleteAll(m_sources);
    m_sources.clear();
}

void CScanFragment::mfSetExportInfo(const SExportInfo& info)
{
    std::lock_guard<std::mutex> locker(m_settingsMutex);
    m_settings = info;
}

bool CScanFragment::mfSetScanTask(const QList<SSourceInfo*>& sources, const SProgressInfo& resume)
{
    if (resume.iSourcesDone < 0 || resume.iSourcesDone > sources.size() || resume.i64ResumeOffset < 0)
        return false;
    std::unique_lock<std::mutex> runLock(m_runLock, std::try_to_lock);
    if (!runLock.owns_lock())
        return false;
    mfReleaseSources();
    m_sources = sources;
    m_iSourcesDone = resume.iSourcesDone;
    m_i64ResumeOffset = resume.i64ResumeOffset;
    m_bFinished = false;
    return true;
}

bool CScanFragment::mfStartScan()
{
    if (isRunning()) {
        mfStopScan();
        wait();
    }
    std::lock_guard<std::mutex> runLock(m_runLock);
    if (m_bFinished.exchange(false)) {
        m_iSourcesDone = 0;
        m_i64ResumeOffset = 0;
    }
    m_bRunning = false;
    m_i64Processed = 0;
    m_i64ActiveMs = 0;
    m_i64PausedMs = 0;
    mfReleasePending();
    qint64 i64Total = 0;
    for (const SSourceInfo* pSource : qAsConst(m_sources))
        i64Total += qMax<qint64>(pSource->i64Size, 0);
    m_i64Total = i64Total;
    mfOpenGate();
    m_bIdle = false;
    m_bRunning = true;
    start(QThread::InheritPriority);
    return true;
}

void CScanFragment::mfPauseScan()
{
    if (m_bIdle || !m_bRunning)
        return;
    std::lock_guard<std::mutex> locker(m_gateMutex);
    m_bGateClosed = true;
    m_bRunning = false;
}

void CScanFragment::mfContinueScan()
{
    if (m_bIdle || m_bRunning)
        return;
    m_bRunning = true;
    mfOpenGate();
}

void CScanFragment::mfStopScan()
{
    // Idle before the gate opens: whoever passes the gate then sees the stop.
    if (!m_bIdle.exchange(true))
        mfOpenGate();
    m_bRunning = false;
}

CScanFragment::EScanState CScanFragment::mfGetScanState() const
{
    if (m_bIdle)
        return kIdle;
    return m_bRunning ? kRunning : kPaused;
}

SProgress CScanFragment::mfGetProgress() const
{
    SProgress progress;
    const qint64 i64Total = m_i64Total;
    const qint64 i64Processed = m_i64Processed;
    const qint64 i64ActiveMs = m_i64ActiveMs;
    progress.i64Bytes = qMax<qint64>(0, i64Processed - m_i64RunBase);
    progress.i64ElapsedMs = i64ActiveMs;
    progress.iElapsed = qint32(qMin<qint64>(i64ActiveMs / 1000, std::numeric_limits<qint32>::max()));
    if (i64Total <= 0)
        return progress;
    progress.dFraction = qBound(0.0, double(i64Processed) / double(i64Total), 1.0);
    // What is left at the rate this run reads; a run that has read nothing yet has no estimate.
    if (progress.i64Bytes > 0 && i64ActiveMs > 0) {
        const double dLeftMs = double(i64Total - i64Processed) * double(i64ActiveMs) / double(progress.i64Bytes);
        const double dTotal = (double(i64ActiveMs) + qMax(0.0, dLeftMs)) / 1000.0;
        if (dTotal <= double(std::numeric_limits<qint32>::max()))
            progress.iTotal = qint32(dTotal);
    }
    return progress;
}

void CScanFragment::mfFlush()
{
    std::unique_lock<std::mutex> runLock(m_runLock, std::try_to_lock);
    if (!runLock.owns_lock()) {
        bSaveNow = true;
        return;
    }
    mfSaveNow();
}

bool CScanFragment::mfClearSources()
{
    std::unique_lock<std::mutex> runLock(m_runLock, std::try_to_lock);
    if (!runLock.owns_lock())
        return false;
    mfReleaseSources();
    m_iSourcesDone = 0;
    m_i64ResumeOffset = 0;
    m_bFinished = false;
    return true;
}

SProgressInfo CScanFragment::mfGetResumeRecord() const
{
    SProgressInfo info;
    info.iSourcesDone = m_iSourcesDone;
    info.i64ResumeOffset = m_i64ResumeOffset;
    info.iSourceCount = m_sources.size();
    return info;
}

qint64 CScanFragment::mfGetResumedBytes() const
{
    const int iDone = qMin<int>(m_iSourcesDone, m_sources.size());
    qint64 i64Bytes = 0;
    for (int i = 0; i < iDone; ++i)
        i64Bytes += qMax<qint64>(m_sources.at(i)->i64Size, 0);
    if (iDone < m_sources.size())
        i64Bytes += qMin(alignDown(m_i64ResumeOffset), qMax<qint64>(m_sources.at(iDone)->i64Size, 0));
    return i64Bytes;
}

bool CScanFragment::mfFindFrame(const uchar* pData, int n, int* pPos, int* pLength, SFrameInfo* pInfo, int iGuard) const
{
    return m_recognizer.findFrame(pData, n, pPos, pLength, pInfo, iGuard);
}

void CScanFragment::run()
{
    std::unique_lock<std::mutex> runLock(m_runLock);
    const qint32 iVideoType = g_iVideoType;
    m_recognizer.setVideoType(iVideoType);
    {
        std::lock_guard<std::mutex> settings(m_settingsMutex);
        m_runSettings = m_settings;
    }
    m_i64ExportFailures = 0;
    m_i64DroppedSmall = 0;
    m_i64DroppedWindow = 0;
    m_i64DroppedInstant = 0;
    if (m_runSettings.bExport)
        mfGuardExports();
    m_journal.mfRecordStart(iVideoType, m_runSettings, mfGetResumeRecord());
    m_i64DoneBytes = 0;
    m_i64Processed = 0;
    m_i64RunBase = mfGetResumedBytes();
    m_i64LastReportMs = 0;
    m_runClock.start();
    bool bComplete = m_pPipeline->isValid();
    if (!bComplete)
        WriteLogLine("scan: no memory for the read window");
    for (int i = 0; bComplete && i < m_sources.size(); ++i) {
        mfPassGate();
        if (m_bIdle) {
            bComplete = false;
            break;
        }
        if (i >= m_iSourcesDone) {
            if (!mfScanSource(i)) {
                bComplete = false;
                break;
            }
            m_iSourcesDone = i + 1;
            m_i64ResumeOffset = 0;
        }
        m_i64DoneBytes += qMax<qint64>(m_sources.at(i)->i64Size, 0);
        m_i64Processed = m_i64DoneBytes;
    }
    if (bComplete) {
        m_iSourcesDone = m_sources.size();
        m_i64ResumeOffset = 0;
        m_i64Processed = m_i64Total.load();
    }
    mfSaveNow();
    mfMeasure(true);
    m_journal.mfRecordEnd(
        bComplete, SDroppedCounts { m_i64DroppedSmall.load(), m_i64DroppedWindow.load(), m_i64DroppedInstant.load() });
    m_bFinished = bComplete;
    m_bIdle = true;
    m_bRunning = false;
    // Emitted while the run lock is held, so that an owner who takes the lock to wait for the run (the destructor
    // does) is ordered after the last use of this object. Receivers are queued; a direct one must not start a scan.
    emit signalScanIsOver();
}

// Scans one source from the resume offset (or 0) to its end. False when a stop ended it early: its open fragments
// are then dropped, and the resume record saved points at the first of them.
bool CScanFragment::mfScanSource(int iIndex)
{
    const SSourceInfo* pSource = m_sources.at(iIndex);
    const qint64 i64Size = pSource->i64Size;
    if (!pSource->pIO || i64Size <= 0)
        return true;
    mfReleaseSlots();
    // Reads stay aligned; the bytes in front of the resume offset were processed already and are not searched.
    m_i64SearchPos = m_i64ResumeOffset;
    const qint64 i64Start = qMin(alignDown(m_i64SearchPos), i64Size);
    m_iCurrentSource = iIndex;
    mfResetWindow(i64Start);
    m_i64Processed = m_i64DoneBytes + i64Start;
    const std::function<bool()> mayRead = [this] {
        mfPassGate();
        return !m_bIdle;
    };
    const std::function<bool()> mayWalk = [this] { return !m_bIdle; };
    const std::function<void(const SReadChunk&)> walk = [this](const SReadChunk& chunk) {
        mfTakeChunk(chunk);
        if (bSaveNow.exchange(false))
            mfSaveNow();
        m_i64Processed = m_i64DoneBytes + chunk.i64Next;
        mfMeasure(false);
    };
    const bool bStopped = !m_pPipeline->run(pSource->pIO, i64Size, i64Start, mayRead, mayWalk, walk) || m_bIdle;
    if (bStopped) {
        mfSaveNow();
        mfReleaseSlots();
        m_iCurrentSource = -1;
        return false;
    }
    mfEndSource();
    return true;
}

// Walks one chunk: the bytes the last walk left unexamined go in front of its data, and what this walk leaves is
// kept aside for the next chunk, since the chunk's buffer is read into again while the next chunk is walked.
// A failed read ends the readable run before it: that run is searched to its last byte, and the scan goes on
// behind the damaged area.
void CScanFragment::mfTakeChunk(const SReadChunk& chunk)
{
    const int iCarried = int(m_i64ValidEnd - m_i64DataStart);
    std::memcpy(chunk.pData - iCarried, m_carry, size_t(iCarried));
    m_pWindow = chunk.pData - iCarried;
    m_i64DataStart = m_i64ValidEnd - iCarried;

    const qint64 i64Size = m_sources.at(m_iCurrentSource)->i64Size;
    if (chunk.iResult == chunk.iLength) {
        m_i64ValidEnd = chunk.i64Offset + chunk.iLength;
        mfAssemble(m_i64ValidEnd >= i64Size);
        mfCarryTail();
        return;
    }
    WriteLogLine("scan: source %d: read of %d bytes at %lld gave %d", m_iCurrentSource, chunk.iLength, chunk.i64Offset,
        chunk.iResult);
    m_journal.mfRecordUnreadable(m_iCurrentSource, chunk.i64Offset, chunk.iLength, chunk.iResult, chunk.i64Next);
    if (chunk.iResult > 0)
        m_i64ValidEnd = chunk.i64Offset + chunk.iResult;
    mfAssemble(true);
    mfResetWindow(chunk.i64Next);
    m_i64SearchPos = qMax(m_i64SearchPos, chunk.i64Next);
}

// Keeps the bytes from the search position to the end of the data (fewer than the search guard) for the next walk.
void CScanFragment::mfCarryTail()
{
    qint64 i64KeepFrom = qBound(m_i64DataStart, m_i64SearchPos, m_i64ValidEnd);
    Q_ASSERT(m_i64ValidEnd - i64KeepFrom <= CFrameRecognizer::kDefaultGuard);
    i64KeepFrom = qMax(i64KeepFrom, m_i64ValidEnd - qint64(sizeof m_carry));
    const int iKeep = int(m_i64ValidEnd - i64KeepFrom);
    std::memcpy(m_carry, m_pWindow + (i64KeepFrom - m_i64DataStart), size_t(iKeep));
    m_pWindow = m_carry;
    m_i64DataStart = i64KeepFrom;
}

void CScanFragment::mfResetWindow(qint64 i64Off)
{
    m_pWindow = m_carry;
    m_i64DataStart = i64Off;
    m_i64ValidEnd = i64Off;
}

// Walks the frames from the search position through the bytes held. Unless no byte follows them (source end or a
// damaged area), the last guard bytes are left for the next walk, which starts exactly where this one stopped.
// A frame that would end past the source is no frame of it: the search goes on at the next byte.
void CScanFragment::mfAssemble(bool bDataEnds)
{
    const qint64 i64Size = m_sources.at(m_iCurrentSource)->i64Size;
    for (;;) {
        const qint64 i64From = qMax(m_i64SearchPos, m_i64DataStart);
        if (i64From >= m_i64ValidEnd)
            return;
        const qint64 i64Available = m_i64ValidEnd - i64From;
        const bool bLastCall = i64Available <= kMaxSearch;
        const int n = int(qMin<qint64>(i64Available, kMaxSearch));
        const int iGuard = bLastCall && bDataEnds ? CFrameRecognizer::kTailGuard : CFrameRecognizer::kDefaultGuard;
        if (n <= iGuard) {
            m_i64SearchPos = i64From;
            return;
        }
        int iPos = 0;
        int iLength = 0;
        SFrameInfo info;
        const uchar* pData = m_pWindow + (i64From - m_i64DataStart);
        if (!mfFindFrame(pData, n, &iPos, &iLength, &info, iGuard)) {
            m_i64SearchPos = i64From + iPos;
            if (bLastCall)
                return;
            continue;
        }
        const qint64 i64Start = i64From + iPos;
        if (i64Start + iLength > i64Size) {
            m_i64SearchPos = i64Start + 1;
            continue;
        }
        m_i64SearchPos = i64Start;
        mfAddFrame(i64Start, iLength, info.uTime);
        m_i64SearchPos = i64Start + iLength;
    }
}

// A frame continues its channel's open fragment unless its time stamp jumps or it needs an extent past
// kMaxFragmentExtents; the frame that closes a fragment opens the next one (after a jump it is that recording's
// first frame, usually its key frame). A cut at the bound depends only on the frames since the open fragment's
// start, where the resume record points, so a resumed scan cuts where an uninterrupted one does.
void CScanFragment::mfAddFrame(qint64 i64Start, int iLength, quint32 uTime)
{
    SChannelSlot& slot = m_slots[0];
    const qint64 i64End = i64Start + iLength;
    if (slot.uFrameCount > 0) {
        const quint32 uEnd = slot.uEndTime;
        const bool bContinues
            = uTime == 0 || uEnd == 0 || (uTime >= uEnd && quint64(uTime) <= quint64(uEnd) + kTimeContinuation);
        const bool bJoins = slot.pExtents->last().end == i64Start;
        if (bContinues && (bJoins || slot.pExtents->size() < kMaxFragmentExtents)) {
            if (bJoins)
                slot.pExtents->last().end = i64End;
            else
                slot.pExtents->append(SExtent { i64Start, i64End });
            if (slot.uStartTime == 0 && uTime != 0)
                slot.uStartTime = uTime;
            if (uTime != 0)
                slot.uEndTime = uTime;
            slot.i64Size += iLength;
            slot.uFrameCount += 1;
            return;
        }
        slot.pIO = m_sources.at(m_iCurrentSource)->pIO;
        mfCommit(slot);
    }
    slot.pExtents = new QVector<SExtent> { SExtent { i64Start, i64End } };
    slot.iChannel = 0;
    slot.uStartTime = uTime;
    slot.uEndTime = uTime;
    slot.uFrameCount = 1;
    slot.i64Size = iLength;
}

// Moves the slot's fragment into the commit record (the slot is free afterwards, so the resume record no longer
// waits for it) and keeps or drops it.
void CScanFragment::mfCommit(SChannelSlot& slot)
{
    SFragmentFileInfo& fragment = m_commitRecord;
    fragment.pIO = slot.pIO;
    fragment.iSourceIndex = m_iCurrentSource;
    fragment.uStartTime = slot.uStartTime;
    fragment.uEndTime = slot.uEndTime;
    fragment.uFrameCount = slot.uFrameCount;
    fragment.i64Size = slot.i64Size;
    fragment.iChannel = slot.iChannel;
    fragment.pExtents = slot.pExtents;
    fragment.iId = 0;
    slot = SChannelSlot();
    if (!mfKeep(fragment)) {
        delete fragment.pExtents;
        fragment.pExtents = nullptr;
        return;
    }
    if (m_runSettings.bExport)
        mfExportFragment(fragment);
    m_pending.append(&fragment);
    mfSaveNow();
}

// The filters of a closed fragment; a kept one raises the minimum size and gets the next id.
bool CScanFragment::mfKeep(SFragmentFileInfo& fragment)
{
    if (fragment.uEndTime != 0 && fragment.uEndTime == fragment.uStartTime) {
        ++m_i64DroppedInstant;
        return false;
    }
    if (g_iVideoType == RecorderFormat::kWfs02 && fragment.uEndTime == 0)
        fragment.uEndTime = m_runSettings.uStartTime;
    if (fragment.uEndTime < m_runSettings.uStartTime || fragment.uStartTime > m_runSettings.uEndTime) {
        ++m_i64DroppedWindow;
        return false;
    }
    const bool bFixed = m_runSettings.i64FixedMinimum > 0;
    const qint64 i64Minimum = bFixed ? m_runSettings.i64FixedMinimum : qint64(g_iMinSizeStep) * 1024;
    if (fragment.i64Size < i64Minimum) {
        ++m_i64DroppedSmall;
        return false;
    }
    if (!bFixed && i64Minimum < kMaxMinimumSize)
        ++g_iMinSizeStep;
    fragment.iId = ++iFragmentId;
    return true;
}

qint32 CScanFragment::mfMinSizeStepAfter(qint32 iKept)
{
    return qint32(qBound<qint64>(1, qint64(iKept) + 1, kMaxMinimumSize / 1024));
}

// The files exported while scanning may lie beside a source (a folder of earlier exports scanned again), never over
// one, nor in the store's folders.
void CScanFragment::mfGuardExports()
{
    m_exportGuard = COutputGuard();
    for (const SSourceInfo* pSource : qAsConst(m_sources)) {
        if (pSource->pIO)
            m_exportGuard.mfAddSource(pSource->pIO->DevPath());
    }
    if (m_pSchedule)
        m_exportGuard.mfAddProtectedFolder(m_pSchedule->mfGetFolder());
    m_exportGuard.mfAddProtectedFolder(ThumbnailFolder(), false);
    if (!m_pWriter)
        m_pWriter.reset(new CFragmentWriter(kExportBlock, kExportAlignment));
    m_pWriter->mfSetGuard(&m_exportGuard);
}

void CScanFragment::mfExportFragment(const SFragmentFileInfo& fragment)
{
    if (m_pWriter->mfExportToFolder(fragment, m_runSettings.strFolder.toLocal8Bit())) {
        const SWrittenFile& written = m_pWriter->mfLastWritten();
        if (!m_journal.mfRecordOutput(CScanJournal::mfOutput(
                written.strPath, written.i64Size, written.sha256, QLatin1String(kRawFileExtension), { fragment.iId })))
            WriteLogLine("export while scanning: %s is not recorded in the scan journal",
                QFile::encodeName(written.strPath).constData());
        return;
    }
    ++m_i64ExportFailures;
    WriteLogLine(
        "export while scanning: fragment %d: %s", fragment.iId, m_pWriter->mfLastError().toLocal8Bit().constData());
}

void CScanFragment::mfEndSource()
{
    const SSourceInfo* pSource = m_sources.at(m_iCurrentSource);
    m_i64SearchPos = pSource->i64Size;
    for (int i = 0; i < kChannelSlots; ++i) {
        SChannelSlot& slot = m_slots[i];
        if (slot.uFrameCount == 0)
            continue;
        slot.pIO = pSource->pIO;
        mfCommit(slot);
    }
    mfSaveNow();
    m_iCurrentSource = -1;
}

// Saves the pending fragments first and then the resume record that covers them, so that a crash between the two
// can at worst find a fragment again, never lose one.
void CScanFragment::mfSaveNow()
{
    if (m_iCurrentSource >= 0) {
        const qint64 i64Earliest = qMin(mfEarliestOpenOffset(), m_i64SearchPos);
        if (i64Earliest >= m_sources.at(m_iCurrentSource)->i64Size) {
            m_iSourcesDone = m_iCurrentSource + 1;
            m_i64ResumeOffset = 0;
        } else {
            m_iSourcesDone = m_iCurrentSource;
            m_i64ResumeOffset = i64Earliest;
        }
    }
    if (m_pSchedule) {
        if (!m_pending.isEmpty())
            m_pSchedule->mfSaveFragments(m_pending.data(), unsigned(m_pending.size()));
        m_pSchedule->mfSaveProgress(mfGetResumeRecord());
    }
    mfReleasePending();
}

void CScanFragment::mfReleaseSlots()
{
    for (int i = 0; i < kChannelSlots; ++i) {
        if (m_slots[i].pExtents || m_slots[i].uFrameCount)
            emptySlot(m_slots[i]);
    }
}

// The store takes the extent lists it saves; whatever it left (or everything, without a store) is released here.
void CScanFragment::mfReleasePending()
{
    for (SFragmentFileInfo* pFragment : qAsConst(m_pending)) {
        delete pFragment->pExtents;
        pFragment->pExtents = nullptr;
    }
    m_pending.clear();
}

qint64 CScanFragment::mfEarliestOpenOffset() const
{
    qint64 i64Earliest = std::numeric_limits<qint64>::max();
    for (int i = 0; i < kChannelSlots; ++i) {
        const SChannelSlot& slot = m_slots[i];
        if (slot.uFrameCount > 0 && slot.pExtents && !slot.pExtents->isEmpty())
            i64Earliest = qMin(i64Earliest, slot.pExtents->first().start);
    }
    return i64Earliest;
}

void CScanFragment::mfPassGate()
{
    std::unique_lock<std::mutex> locker(m_gateMutex);
    if (!m_bGateClosed)
        return;
    QElapsedTimer waited;
    waited.start();
    m_gateOpened.wait(locker, [this] { return !m_bGateClosed; });
    m_i64PausedMs += waited.elapsed();
}

// On the walking side: the clock's reading less the time the gate held the run, pushed every kProgressMs.
void CScanFragment::mfMeasure(bool bFinal)
{
    const qint64 i64Now = m_runClock.elapsed();
    m_i64ActiveMs = qMax<qint64>(0, i64Now - m_i64PausedMs);
    if (!bFinal && i64Now - m_i64LastReportMs < kProgressMs)
        return;
    m_i64LastReportMs = i64Now;
    emit signalProgress(mfGetProgress());
}

void CScanFragment::mfOpenGate()
{
    std::lock_guard<std::mutex> locker(m_gateMutex);
    m_bGateClosed = false;
    m_gateOpened.notify_all();
}
