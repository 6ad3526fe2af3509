#include "scan/CScanFragment.h"

#include "Save/CScanCheckpoint.h"
#include "Save/CSchedule.h"
#include "Save/WriteLogLine.h"
#include "device/CIO.h"
#include "export/BuildFragmentFileName.h"
#include "export/CFragmentWriter.h"
#include "h264/CH264Nal.h"
#include "stream/RecorderFormat.h"
#include "thumbnail/ThumbnailFile.h"

#include <QDataStream>
#include <QFile>

#include <algorithm>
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
// Where a recorder block may begin when the source has no index that says: recorders write whole sectors.
constexpr qint64 kSector = 512;
// The recorder block whose place a scan learns where no index says.
constexpr qint64 kRecorderBlock = 2 * kMiB;
constexpr int kLearnVotes = 4;
// A slice header's start, as far as frame_num, lies in its first bytes.
constexpr int kSliceHeaderBytes = 32;
// How far a stream may be gone on from by time alone before any run has gone on from one by its pictures.
constexpr qint64 kFirstGoOnBytes = 32 * kMiB;
// Dropped fragments' extent lists up to this capacity are kept for the next stream, so that noise which opens a
// stream every few bytes does not allocate one every few bytes.
constexpr int kPooledExtents = 16;
constexpr std::size_t kMaxPooled = 1024;
constexpr quint32 kStateMagic = 0x314F5356u; // "VSO1"

qint64 alignDown(qint64 i64Offset)
{
    return i64Offset - i64Offset % kReadAlignment;
}

void emptySlot(SChannelSlot& slot)
{
    delete slot.pExtents;
    slot = SChannelSlot();
}

// The assembly rule for time stamps: untimed frames go on, timed ones may move on by up to 10 s.
// Counters only the scanner thread writes and others read: a plain load and store, with none of the bus lock an
// increment takes, which noise of a frame every 16 bytes would pay millions of times.
void countOne(std::atomic<qint64>& counter)
{
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool timeContinues(quint32 uEnd, quint32 uTime)
{
    return uTime == 0 || uEnd == 0 || (uTime >= uEnd && quint64(uTime) <= quint64(uEnd) + kTimeContinuation);
}

} // namespace

CScanFragment::CScanFragment(CSchedule* pSchedule)
    : m_pSchedule(pSchedule)
    , m_journal(pSchedule ? pSchedule->mfGetFolder() : QString())
    , m_slots(new SChannelSlot[kChannelSlots])
    , m_pPipeline(new CChunkPipeline)
    , m_streams(new SStream[kChannelSlots])
{
    setObjectName(QStringLiteral("scanner"));
    // Its progress crosses to the owner's thread queued.
    qRegisterMetaType<SProgress>("SProgress");
    m_pending.reserve(1);
}

CScanFragment::~CScanFragment()
{
    mfStopScan();
    mfWaitForRunEnd();
    mfReleaseSlots();
    mfReleasePending();
    mfReleaseSources();
    for (QVector<SExtent>* pExtents : m_extentPool)
        delete pExtents;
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
    if (mfRunActive())
        return false;
    mfReleaseSources();
    mfReleaseSlots();
    m_sources = sources;
    m_iSourcesDone = resume.iSourcesDone;
    m_i64ResumeOffset = resume.i64ResumeOffset;
    m_bFinished = false;
    m_iOpenStateSource = -1;
    m_iStoredUpTo = iFragmentId;
    if (!m_pSchedule)
        return true;
    QString note;
    const QByteArray state = CScanCheckpoint::mfLoad(m_pSchedule->mfGetFolder(), &note);
    if (!note.isEmpty())
        WriteLogLine("scan: %s; going on from the resume record", note.toLocal8Bit().constData());
    if (!state.isEmpty() && !mfRestoreOpenState(state)) {
        WriteLogLine("scan: the saved open fragments do not fit this task; going on from the resume record");
        mfReleaseSlots();
        m_iSourcesDone = resume.iSourcesDone;
        m_i64ResumeOffset = resume.i64ResumeOffset;
        iFragmentId = m_iStoredUpTo;
        m_iOpenStateSource = -1;
    }
    return true;
}

bool CScanFragment::mfStartScan()
{
    if (mfRunActive())
        mfStopScan();
    mfWaitForRunEnd();
    if (m_bFinished.exchange(false)) {
        m_iSourcesDone = 0;
        m_i64ResumeOffset = 0;
        m_iOpenStateSource = -1;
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
    // The thread's run (the scanner's own mfStartRun begins a run of frames).
    CWorkerThread::mfStartRun();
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
    if (mfRunActive()) {
        bSaveNow = true;
        return;
    }
    mfSaveNow();
}

bool CScanFragment::mfClearSources()
{
    if (mfRunActive())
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
    const qint64 i64From = m_iOpenStateSource == iDone ? m_i64OpenStatePosition : m_i64ResumeOffset.load();
    if (iDone < m_sources.size())
        i64Bytes += qMin(alignDown(i64From), qMax<qint64>(m_sources.at(iDone)->i64Size, 0));
    return i64Bytes;
}

bool CScanFragment::mfFindFrame(const uchar* pData, int n, int* pPos, int* pLength, SFrameInfo* pInfo, int iGuard) const
{
    return m_recognizer.findFrame(pData, n, pPos, pLength, pInfo, iGuard);
}

void CScanFragment::mfRun()
{
    const qint32 iVideoType = g_iVideoType;
    m_recognizer.setVideoType(iVideoType);
    {
        std::lock_guard<std::mutex> settings(m_settingsMutex);
        m_runSettings = m_settings;
    }
    m_keyFrames.mfSetEnabled(bool(m_keyFrameSink));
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
    // Before the run's end, so that an owner who waits for the end (the destructor does) is ordered after the last
    // use of this object. Receivers are queued; a direct one must not start a scan.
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
    // Reads stay aligned; the bytes in front of the resume offset were processed already and are not searched.
    // With the open state saved for this source the scan goes on where it was saved, its fragments open.
    const bool bGoesOn = m_iOpenStateSource == iIndex;
    if (!bGoesOn)
        mfReleaseSlots();
    m_iOpenStateSource = -1;
    m_i64SearchPos = bGoesOn ? m_i64OpenStatePosition : m_i64ResumeOffset.load();
    if (m_runSettings.bCamerasApart) {
        m_index.mfRead(pSource->pIO, i64Size);
        WriteLogLine("scan: source %d: %s", iIndex, m_index.mfSummaryLine().toLocal8Bit().constData());
        if (!bGoesOn && m_index.mfHasLayout())
            m_i64NextEndCheck = 0;
    } else {
        m_index = CRecorderIndex();
    }
    const qint64 i64Start = qMin(alignDown(m_i64SearchPos), i64Size);
    m_iCurrentSource = iIndex;
    if (!bGoesOn)
        mfSaveNow(true);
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
            mfSaveNow(true);
        m_pPipeline->mfPass(chunk.i64Next, mfEarliestOpenOffset());
        m_i64Processed = m_i64DoneBytes + chunk.i64Next;
        mfMeasure(false);
    };
    const bool bStopped = !m_pPipeline->run(pSource->pIO, i64Size, i64Start, mayRead, mayWalk, walk) || m_bIdle;
    if (bStopped) {
        // The open fragments stay as they are: a start on this scanner goes on with them, as a resume does from
        // what is saved now.
        mfSaveNow(true);
        m_iOpenStateSource = iIndex;
        m_i64OpenStatePosition = m_i64SearchPos;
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
        m_keyFrames.mfFeed(mfWindowView());
        mfAssemble(m_i64ValidEnd >= i64Size);
        mfCarryTail();
        return;
    }
    WriteLogLine("scan: source %d: read of %d bytes at %lld gave %d", m_iCurrentSource, chunk.iLength, chunk.i64Offset,
        chunk.iResult);
    m_journal.mfRecordUnreadable(m_iCurrentSource, chunk.i64Offset, chunk.iLength, chunk.iResult, chunk.i64Next);
    if (chunk.iResult > 0)
        m_i64ValidEnd = chunk.i64Offset + chunk.iResult;
    m_keyFrames.mfFeed(mfWindowView());
    mfAssemble(true);
    mfResetWindow(chunk.i64Next);
    m_i64SearchPos = qMax(m_i64SearchPos, chunk.i64Next);
}

// Keeps the bytes from the search position to the end of the data (fewer than the search guard, or a frame whose
// first payload bytes are still to come) for the next walk.
void CScanFragment::mfCarryTail()
{
    static_assert(16 + kPeekBytes <= CChunkPipeline::kLead, "a frame waiting for its payload is carried whole");
    qint64 i64KeepFrom = qBound(m_i64DataStart, m_i64SearchPos, m_i64ValidEnd);
    Q_ASSERT(m_i64ValidEnd - i64KeepFrom <= qMax<qint64>(CFrameRecognizer::kDefaultGuard, 16 + kPeekBytes));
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
        if (!m_runSettings.bCamerasApart) {
            mfAddFrame(i64Start, iLength, info.uTime);
        } else {
            // A frame is read for the same bytes however the reads cut the source: one whose first payload bytes
            // are not all here yet waits for the next walk, unless nothing follows.
            const qint64 i64Wanted = qMin<qint64>(iLength - info.iHeader, kPeekBytes);
            const qint64 i64Held = m_i64ValidEnd - (i64Start + info.iHeader);
            if (i64Held < i64Wanted && !bDataEnds)
                return;
            const int iPeek = int(qMin(i64Held, i64Wanted));
            const bool bQuick = info.bMarker
                ? mfAppendMarker(i64Start, iLength)
                : mfAppendPicture(i64Start, iLength, info, pData + iPos + info.iHeader, iPeek);
            if (!bQuick) {
                SScanFrame frame;
                mfNoteFrame(pData + iPos, iPeek, i64Start, iLength, info, &frame);
                mfPlaceFrame(frame);
                mfNoteQuickState();
            }
        }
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
            m_keyFrames.mfAppend(0, i64Start, i64End, mfWindowView());
            return;
        }
        slot.pIO = m_sources.at(m_iCurrentSource)->pIO;
        mfCommit(slot);
    }
    m_keyFrames.mfOpen(0, i64Start, i64End, mfWindowView());
    slot.pExtents = new QVector<SExtent> { SExtent { i64Start, i64End } };
    slot.iChannel = 0;
    slot.uStartTime = uTime;
    slot.uEndTime = uTime;
    slot.uFrameCount = 1;
    slot.i64Size = iLength;
}

// What the scanner keeps of a frame. A video frame's payload is read as far as its first slice header; an SPS in
// front of it gives the width of frame_num. Only as many bytes as are held are read, at most kPeekBytes.
void CScanFragment::mfNoteFrame(
    const uchar* pBytes, int iHeld, qint64 i64Start, int iLength, const SFrameInfo& info, SScanFrame* pNote) const
{
    SScanFrame& frame = *pNote;
    frame.i64Start = i64Start;
    frame.iLength = iLength;
    frame.uTime = info.uTime;
    frame.uCamera = m_index.mfIsUsed() ? quint8(m_index.mfCameraAt(i64Start, i64Start + iLength)) : 0;
    if (info.bMarker) {
        frame.kind = kMarkerFrame;
        return;
    }
    const uchar* p = pBytes + info.iHeader;
    const int n = iHeld;
    for (int i = CH264Nal::nextStartCode(p, 0, n); i + 3 < n;) {
        const int iUnit = i + 3;
        const int iType = p[iUnit] & 0x1F;
        if (iType == CH264Nal::kSliceNonIdr || iType == 2 || iType == CH264Nal::kSliceIdr) {
            if (CH264Syntax::mfReadSliceStart(p + iUnit, qMin(n - iUnit, kSliceHeaderBytes), &frame.slice)) {
                frame.kind = kPictureFrame;
                frame.bIdr = iType == CH264Nal::kSliceIdr;
                frame.bReference = (p[iUnit] & 0x60) != 0;
            }
            return;
        }
        const int iNext = CH264Nal::nextStartCode(p, iUnit, n);
        if (iType == CH264Nal::kSps) {
            int iId = 0;
            SH264Sps sps;
            // A stream that may leave frame numbers out cannot be followed by them.
            if (CH264Syntax::mfReadSps(p + iUnit, iNext - iUnit, &iId, &sps) && sps.bKnown && !sps.bGapsAllowed) {
                frame.uSpsBits = quint8(sps.iFrameNumBits);
                frame.bSeparatePlane = sps.bSeparateColourPlane;
            }
        }
        i = iNext;
    }
}

bool CScanFragment::mfIsBlockStart(qint64 i64Offset) const
{
    // Every place a block may begin is a multiple of 512, whatever says where blocks begin.
    if (i64Offset % kSector != 0)
        return false;
    if (m_index.mfHasLayout())
        return m_index.mfIsBlockBoundary(i64Offset);
    if (m_i64BlockBytes > 0)
        return i64Offset >= m_i64BlocksFrom && (i64Offset - m_i64BlocksFrom) % m_i64BlockBytes == 0;
    return i64Offset % kSector == 0;
}

// A frame after a gap at a multiple of 512: most such frames begin a recorder block. One place in 2 MiB that has
// gathered kLearnVotes of them, four times as many as any other, is where blocks begin.
void CScanFragment::mfLearnBlocks(qint64 i64Offset)
{
    if (m_i64BlockBytes > 0 || i64Offset % kSector != 0)
        return;
    if (m_blockVotes.isEmpty())
        m_blockVotes = QVector<quint16>(int(kRecorderBlock / kSector), 0);
    const int iPlace = int(i64Offset % kRecorderBlock / kSector);
    quint16& votes = m_blockVotes[iPlace];
    votes = quint16(qMin(votes + 1, 0xFFFF));
    // The place with the most votes and the most any other has, kept as the votes come.
    if (iPlace != m_iBlockLead && votes > m_blockVotes[m_iBlockLead]) {
        m_iBlockRunnerUp = m_blockVotes[m_iBlockLead];
        m_iBlockLead = iPlace;
    } else if (iPlace != m_iBlockLead) {
        m_iBlockRunnerUp = qMax<int>(m_iBlockRunnerUp, votes);
    }
    if (m_blockVotes[m_iBlockLead] >= kLearnVotes && m_blockVotes[m_iBlockLead] >= 4 * m_iBlockRunnerUp) {
        m_i64BlocksFrom = qint64(m_iBlockLead) * kSector;
        m_i64BlockBytes = kRecorderBlock;
        m_blockVotes.clear();
        m_i64NextEndCheck = 0;
    }
}

// Bytes left in the block of the stream's last frame; -1 while blocks are not known. A recorder moves to a camera's
// next block only when its next frame does not fit: a stream with far more room left than its frames take ended
// there (mfHasEnded).
qint64 CScanFragment::mfRoomAfter(int iSlot) const
{
    const qint64 i64From = m_index.mfHasLayout() ? m_index.mfDataStart() : m_i64BlocksFrom;
    const qint64 i64Bytes = m_index.mfHasLayout() ? m_index.mfFragmentBytes() : m_i64BlockBytes;
    const qint64 i64End = m_streams[iSlot].i64LastEnd;
    if (i64Bytes <= 0 || i64End < i64From)
        return -1;
    const qint64 i64Within = (i64End - i64From) % i64Bytes;
    return i64Within == 0 ? 0 : i64Bytes - i64Within;
}

int CScanFragment::mfFrameNum(const SScanFrame& frame, int iFrameNumBits, bool bSeparatePlane)
{
    if (frame.kind != kPictureFrame || iFrameNumBits == 0)
        return -1;
    if (frame.iNumBits == iFrameNumBits && frame.bNumSeparate == bSeparatePlane)
        return frame.iNum;
    SH264Sps sps;
    sps.bKnown = true;
    sps.iFrameNumBits = iFrameNumBits;
    sps.bSeparateColourPlane = bSeparatePlane;
    frame.iNumBits = qint8(iFrameNumBits);
    frame.bNumSeparate = bSeparatePlane;
    frame.iNum = CH264Syntax::mfFrameNum(frame.slice, sps);
    return frame.iNum;
}

// Whether, and until where, the next frames may take mfAppendMarker's and mfAppendPicture's short way: the frame
// before went to the newest stream, no run waits, and until the next block whose streams may have ended, or the
// oldest stream going idle, nothing is to be committed. The index is asked once for the stretch of source in which
// it gives the frames one camera; a frame that ends past it takes the full way.
void CScanFragment::mfNoteQuickState()
{
    const bool bQuick = m_run.isEmpty() && m_iPreviousSlot >= 0 && m_iPreviousSlot == m_iNewest && m_iOldest >= 0;
    m_iQuickSlot = bQuick ? m_iPreviousSlot : -1;
    m_i64QuickUntil = bQuick ? qMin(m_i64NextEndCheck, m_streams[m_iOldest].i64LastEnd + kIdleBytes + 1) : 0;
    m_pQuickExtent = bQuick ? &m_slots[m_iQuickSlot].pExtents->last() : nullptr;
    if (bQuick) {
        qint64 i64From = 0;
        m_uQuickCamera = quint8(m_index.mfCameraSpan(m_i64PreviousEnd, &i64From, &m_i64QuickCameraEnd));
    }
}

// The common case of mfPlaceFrame in short: an audio marker frame that touches the newest stream's last frame inside
// a block, with nothing to commit before it. False, with nothing done, for any other.
Q_ALWAYS_INLINE bool CScanFragment::mfAppendMarker(qint64 i64Start, int iLength)
{
    const int iSlot = m_iQuickSlot;
    const qint64 i64End = i64Start + iLength;
    if (iSlot < 0 || i64Start != m_i64PreviousEnd || i64Start % kSector == 0 || i64Start >= m_i64QuickUntil
        || i64End > m_i64QuickCameraEnd)
        return false;
    SChannelSlot& slot = m_slots[iSlot];
    SStream& stream = m_streams[iSlot];
    if (m_uQuickCamera != 0 && stream.iCamera > 0 && m_uQuickCamera != stream.iCamera)
        return false;
    m_pQuickExtent->end = i64End;
    slot.i64Size += iLength;
    slot.uFrameCount += 1;
    m_keyFrames.mfAppend(iSlot, i64Start, i64End, mfWindowView());
    stream.iLargest = qMax(stream.iLargest, iLength);
    mfFollowCamera(stream, m_uQuickCamera);
    stream.i64LastEnd = i64End;
    m_i64PreviousEnd = i64End;
    return true;
}

// The common case of mfPlaceFrame for a picture: one of the newest stream's, after an access unit delimiter, that
// touches its last frame inside a block and carries the frame_num the stream expects, untimed. False, with nothing
// done, for any other.
Q_ALWAYS_INLINE bool CScanFragment::mfAppendPicture(
    qint64 i64Start, int iLength, const SFrameInfo& info, const uchar* pPayload, int iHeld)
{
    const int iSlot = m_iQuickSlot;
    const qint64 i64End = i64Start + iLength;
    if (info.uTime != 0 || iSlot < 0 || i64Start != m_i64PreviousEnd || i64Start % kSector == 0
        || i64Start >= m_i64QuickUntil || i64End > m_i64QuickCameraEnd)
        return false;
    SStream& stream = m_streams[iSlot];
    if (m_uQuickCamera != 0 && stream.iCamera > 0 && m_uQuickCamera != stream.iCamera)
        return false;
    // 00 00 00 01 09 xx, then 00 00 01 or 00 00 00 01 and a slice of a picture that is not an IDR one.
    const uchar* p = pPayload;
    if (stream.iExpected < 0 || stream.iFrameNumBits == 0 || iHeld < 12 || p[0] != 0 || p[1] != 0 || p[2] != 0
        || p[3] != 1 || (p[4] & 0x1F) != 9 || p[6] != 0 || p[7] != 0)
        return false;
    const int iUnit = p[8] == 1 ? 9 : p[8] == 0 && p[9] == 1 ? 10 : 0;
    if (iUnit == 0 || (p[iUnit] & 0x1F) != CH264Nal::kSliceNonIdr)
        return false;
    SH264SliceStart slice;
    const int iSkip = stream.bSeparatePlane ? 2 : 0;
    if (!CH264Syntax::mfReadSliceStartShort(p + iUnit, qMin(iHeld - iUnit, kSliceHeaderBytes), &slice)
        || iSkip + stream.iFrameNumBits > slice.iBitsAfterPps)
        return false;
    const int iFrameNum = int((slice.uAfterPps << iSkip) >> (32 - stream.iFrameNumBits));
    if (iFrameNum != stream.iExpected)
        return false;
    SChannelSlot& slot = m_slots[iSlot];
    m_pQuickExtent->end = i64End;
    slot.i64Size += iLength;
    slot.uFrameCount += 1;
    m_keyFrames.mfAppend(iSlot, i64Start, i64End, mfWindowView());
    stream.iLargest = qMax(stream.iLargest, iLength);
    mfFollowCamera(stream, m_uQuickCamera);
    stream.i64LastEnd = i64End;
    if (stream.iSinceIdr > 0)
        ++stream.iSinceIdr;
    if ((p[iUnit] & 0x60) != 0)
        stream.iExpected = (iFrameNum + 1) & ((1 << stream.iFrameNumBits) - 1);
    m_i64PreviousEnd = i64End;
    return true;
}

// Gives the frame to a stream (see the class comment).
void CScanFragment::mfPlaceFrame(const SScanFrame& frame)
{
    if (m_iOldest >= 0 || frame.i64Start >= m_i64NextEndCheck)
        mfCommitIdle(frame.i64Start);
    const bool bTouches = frame.i64Start == m_i64PreviousEnd;
    // Where blocks are known to begin, frames that touch there are as far apart as after a gap; where they are not,
    // any multiple of 512 may be such a place (bWeak).
    const bool bKnown = m_index.mfHasLayout() || m_i64BlockBytes > 0;
    const bool bGap = !bTouches || (bKnown && mfIsBlockStart(frame.i64Start));
    const bool bWeak = bTouches && !bKnown && mfIsBlockStart(frame.i64Start);
    if (!bTouches && !bKnown && frame.i64Start % kSector == 0)
        mfLearnBlocks(frame.i64Start);
    if (!m_run.isEmpty()) {
        // A run without a picture yet ends where a block may begin: it stays with the stream before. So does the run
        // in front of an IDR picture there, which may be the first of another camera's block.
        if (bGap && m_run.size() == 1 && m_iRunPictures == 0 && m_runStart == kAfterGap
            && !(m_index.mfIsUsed() && m_run.first().uCamera != 0)) {
            // A lone frame without a picture between gaps: a fragment by itself, which nothing can go on from.
            mfCommitLone(m_run.first());
            m_run.clear();
            mfStartRun(frame, kAfterGap, -1);
            return;
        }
        if (bGap || (bWeak && (m_iRunPictures == 0 || frame.mfIsIdr()))) {
            const int iSlot = mfResolveRun(false);
            mfStartRun(frame, bGap ? kAfterGap : kAtBlockStart, bGap ? -1 : iSlot);
            return;
        }
        if (bWeak)
            m_runBlockStarts.append(m_run.size());
        m_run.append(frame);
        m_i64PreviousEnd = frame.mfEnd();
        m_iRunPictures += frame.kind == kPictureFrame ? 1 : 0;
        if (frame.mfIsIdr())
            mfResolveRun(true);
        else if (m_run.size() >= kMaxRunFrames)
            mfResolveRun(false);
        return;
    }
    if (!bGap && !bWeak && m_iPreviousSlot >= 0) {
        // Inside a block: the same camera, in its stream or, when the frame does not follow, in a stream of its own.
        const int iLeft = m_iPreviousSlot;
        m_iPreviousSlot = mfContinues(iLeft, frame) ? mfAppend(iLeft, frame) : mfOpenStream(frame);
        m_i64PreviousEnd = frame.mfEnd();
        if (m_iPreviousSlot != iLeft)
            mfCommitIfDone(iLeft);
        return;
    }
    mfStartRun(frame, bWeak ? kAtBlockStart : kAfterGap, bWeak ? m_iPreviousSlot : -1);
}

// Whether a frame that touches the stream's last one continues it.
bool CScanFragment::mfContinues(int iSlot, const SScanFrame& frame) const
{
    const SStream& stream = m_streams[iSlot];
    if (!timeContinues(m_slots[iSlot].uEndTime, frame.uTime))
        return false;
    if (frame.uCamera != 0 && stream.iCamera > 0 && frame.uCamera != stream.iCamera)
        return false;
    if (frame.kind != kPictureFrame || frame.bIdr || stream.iExpected < 0)
        return true;
    const int iFrameNum = mfFrameNum(frame, stream.iFrameNumBits, stream.bSeparatePlane);
    return iFrameNum < 0 || iFrameNum == stream.iExpected;
}

// The frame in the slot's fragment; the slot it went to (another when the extent bound cut the fragment).
int CScanFragment::mfAppend(int iSlot, const SScanFrame& frame)
{
    SChannelSlot& slot = m_slots[iSlot];
    const bool bJoins = slot.pExtents->last().end == frame.i64Start;
    if (!bJoins && slot.pExtents->size() >= kMaxFragmentExtents) {
        // The frame that would add one extent more opens the next fragment, in which its stream goes on.
        const SStream stream = m_streams[iSlot];
        mfCommitStream(iSlot);
        return mfOpenStream(frame, &stream);
    }
    if (bJoins)
        slot.pExtents->last().end = frame.mfEnd();
    else
        slot.pExtents->append(SExtent { frame.i64Start, frame.mfEnd() });
    if (slot.uStartTime == 0 && frame.uTime != 0)
        slot.uStartTime = frame.uTime;
    if (frame.uTime != 0)
        slot.uEndTime = frame.uTime;
    slot.i64Size += frame.iLength;
    slot.uFrameCount += 1;
    m_keyFrames.mfAppend(iSlot, frame.i64Start, frame.mfEnd(), mfWindowView());
    mfFollow(m_streams[iSlot], frame);
    m_streams[iSlot].i64LastEnd = frame.mfEnd();
    if (m_iNewest != iSlot) {
        mfUnlink(iSlot);
        mfLinkNewest(iSlot);
    }
    return iSlot;
}

// A new fragment with the frame, in a free slot; with every slot taken, the stream continued longest ago is
// committed first. pGoesOn: the stream whose fragment the extent bound ended, which goes on in this one.
int CScanFragment::mfOpenStream(const SScanFrame& frame, const SStream* pGoesOn)
{
    if (m_freeSlots.isEmpty())
        mfCommitStream(m_iOldest);
    const int iSlot = m_freeSlots.takeLast();
    SChannelSlot& slot = m_slots[iSlot];
    if (m_extentPool.empty()) {
        slot.pExtents = new QVector<SExtent> { SExtent { frame.i64Start, frame.mfEnd() } };
    } else {
        slot.pExtents = m_extentPool.back();
        m_extentPool.pop_back();
        slot.pExtents->append(SExtent { frame.i64Start, frame.mfEnd() });
    }
    slot.iChannel = 0;
    slot.uStartTime = frame.uTime;
    slot.uEndTime = frame.uTime;
    slot.uFrameCount = 1;
    slot.i64Size = frame.iLength;
    m_keyFrames.mfOpen(iSlot, frame.i64Start, frame.mfEnd(), mfWindowView());
    SStream& stream = m_streams[iSlot];
    stream = SStream();
    if (pGoesOn) {
        stream.iFrameNumBits = pGoesOn->iFrameNumBits;
        stream.bSeparatePlane = pGoesOn->bSeparatePlane;
        stream.bPictures = pGoesOn->bPictures;
        stream.iExpected = pGoesOn->iExpected;
        stream.iSinceIdr = pGoesOn->iSinceIdr;
        stream.iGop = pGoesOn->iGop;
        stream.uIdrTime = pGoesOn->uIdrTime;
        stream.iIdrSeconds = pGoesOn->iIdrSeconds;
        stream.iLargest = pGoesOn->iLargest;
    }
    mfFollow(stream, frame);
    stream.i64LastEnd = frame.mfEnd();
    mfLinkNewest(iSlot);
    return iSlot;
}

// What the frame tells of its stream: the camera the index vouches for, and the next picture's frame_num.
void CScanFragment::mfFollow(SStream& stream, const SScanFrame& frame) const
{
    stream.iLargest = qMax(stream.iLargest, frame.iLength);
    mfFollowCamera(stream, frame.uCamera);
    if (frame.kind != kPictureFrame)
        return;
    if (frame.uSpsBits != 0) {
        stream.iFrameNumBits = frame.uSpsBits;
        stream.bSeparatePlane = frame.bSeparatePlane;
    }
    if (frame.bIdr) {
        if (stream.iSinceIdr > 0)
            stream.iGop = stream.iSinceIdr;
        const bool bSeconds = stream.iSinceIdr > 0 && stream.uIdrTime != 0 && frame.uTime >= stream.uIdrTime;
        stream.iIdrSeconds = bSeconds ? int(qMin<quint32>(frame.uTime - stream.uIdrTime, 3600)) : -1;
        stream.uIdrTime = frame.uTime;
        stream.iSinceIdr = 1;
    } else if (stream.iSinceIdr > 0) {
        ++stream.iSinceIdr;
    }
    const int iFrameNum = mfFrameNum(frame, stream.iFrameNumBits, stream.bSeparatePlane);
    stream.iExpected = iFrameNum < 0 ? -1
        : frame.bReference           ? (iFrameNum + 1) % (1 << stream.iFrameNumBits)
                                     : iFrameNum;
    stream.bPictures = true;
}

void CScanFragment::mfStartRun(const SScanFrame& frame, ERunStart start, int iPredecessor)
{
    const int iLeft = m_iPreviousSlot;
    m_iPreviousSlot = -1;
    if (iLeft != iPredecessor)
        mfCommitIfDone(iLeft);
    m_run.clear();
    m_run.append(frame);
    m_runBlockStarts.clear();
    m_runStart = start;
    m_iRunPredecessor = iPredecessor;
    m_iRunPictures = frame.kind == kPictureFrame ? 1 : 0;
    m_i64PreviousEnd = frame.mfEnd();
    m_iPreviousSlot = -1;
    if (frame.mfIsIdr())
        mfResolveRun(true);
}

// Gives the run's frames to streams; returns the slot of its last frame. Its pictures must follow one another
// (frame_num, under the SPS of its IDR picture or of the stream before): where one does not, the run is cut at the
// last place in front of it where a block may begin (another camera's block may begin there), or at the picture
// itself (the same camera lost frames), and the parts are decided one after the other.
int CScanFragment::mfResolveRun(bool bKeyFrame)
{
    const int iTo = m_run.size();
    int iBits = 0;
    bool bSeparatePlane = false;
    if (bKeyFrame && m_run.last().uSpsBits != 0) {
        iBits = m_run.last().uSpsBits;
        bSeparatePlane = m_run.last().bSeparatePlane;
    } else if (m_iRunPredecessor >= 0) {
        iBits = m_streams[m_iRunPredecessor].iFrameNumBits;
        bSeparatePlane = m_streams[m_iRunPredecessor].bSeparatePlane;
    }
    int iFrom = 0;
    ERunStart start = m_runStart;
    int iPredecessor = m_iRunPredecessor;
    int iSlot = -1;
    for (;;) {
        const int iBreak = mfRunBreak(iFrom, iTo, iBits, bSeparatePlane);
        if (iBreak == iTo) {
            iSlot = mfDecide(iFrom, iTo, bKeyFrame, start, iPredecessor);
            break;
        }
        int iCut = iBreak;
        ERunStart next = kInBlock;
        for (int iBlock : qAsConst(m_runBlockStarts)) {
            if (iBlock > iFrom && iBlock <= iBreak) {
                iCut = iBlock;
                next = kAtBlockStart;
            }
        }
        const int iPart = mfDecide(iFrom, iCut, false, start, iPredecessor);
        if (iPredecessor != iPart)
            mfCommitIfDone(iPredecessor);
        iSlot = iPart;
        iFrom = iCut;
        start = next;
        iPredecessor = iSlot;
    }
    const int iLeft = iPredecessor;
    m_run.clear();
    m_runBlockStarts.clear();
    m_iRunPictures = 0;
    m_iRunPredecessor = -1;
    m_iPreviousSlot = iSlot;
    if (iLeft != iSlot)
        mfCommitIfDone(iLeft);
    return iSlot;
}

// The first picture of run frames [iFrom, iTo) that does not follow the picture before it; iTo when all do.
int CScanFragment::mfRunBreak(int iFrom, int iTo, int iFrameNumBits, bool bSeparatePlane) const
{
    if (iFrameNumBits == 0)
        return iTo;
    int iExpected = -1;
    for (int i = iFrom; i < iTo; ++i) {
        const SScanFrame& frame = m_run[i];
        if (frame.kind != kPictureFrame)
            continue;
        const int iFrameNum = mfFrameNum(frame, iFrameNumBits, bSeparatePlane);
        if (iExpected >= 0 && iFrameNum >= 0 && !frame.bIdr && iFrameNum != iExpected)
            return i;
        iExpected = iFrameNum < 0 ? -1 : frame.bReference ? (iFrameNum + 1) % (1 << iFrameNumBits) : iFrameNum;
    }
    return iTo;
}

// The stream run frames [iFrom, iTo) go to, a new one unless they match one: with their IDR picture at the end
// (bKeyFrame), by mfMatchRun; without, only the stream before them where a block may begin, when nothing in them
// says otherwise.
int CScanFragment::mfDecide(int iFrom, int iTo, bool bKeyFrame, ERunStart start, int iPredecessor)
{
    int iSlot = start == kInBlock ? -1 : mfIndexedPredecessor(iFrom, iTo);
    if (iSlot >= 0) {
        mfUnlinkGoOn(iSlot, false);
    } else if (start != kInBlock && bKeyFrame) {
        iSlot = mfMatchRun(iFrom, iTo, start == kAtBlockStart ? iPredecessor : -1);
        int iFirst = iFrom;
        while (m_run[iFirst].kind != kPictureFrame)
            ++iFirst;
        if (iSlot >= 0 && m_run[iFirst].bIdr) {
            SStream& from = m_streams[iSlot];
            const bool bSecond = from.iGoesOnIn >= 0 || from.bContested;
            mfUnlinkGoOn(iSlot, false);
            from.bContested = bSecond;
            const int iNew = mfJoinRun(iFrom, iTo, -1);
            if (!bSecond) {
                m_streams[iSlot].iGoesOnIn = iNew;
                m_streams[iNew].iGoesOnFrom = iSlot;
            }
            return iNew;
        }
        if (iSlot >= 0) {
            if (start == kAfterGap)
                m_i64LongestGoOn = qMax(m_i64LongestGoOn, m_run[iFrom].i64Start - m_slots[iSlot].pExtents->last().end);
            mfUnlinkGoOn(iSlot, false);
        }
    } else if (start == kAtBlockStart && iPredecessor >= 0 && mfRunGoesOn(iFrom, iTo, iPredecessor)) {
        iSlot = iPredecessor;
        mfUnlinkGoOn(iSlot, false);
    }
    return mfJoinRun(iFrom, iTo, iSlot);
}

// The stream whose recording the index says run frames [iFrom, iTo) go on (in the same data fragment or the next of
// its chain), unless their first picture does not follow its frame_num; -1 for none. Of several, the one with the
// latest frame.
int CScanFragment::mfIndexedPredecessor(int iFrom, int iTo) const
{
    if (!m_index.mfIsUsed() || m_run[iFrom].uCamera == 0)
        return -1;
    int iFirst = iFrom;
    while (iFirst < iTo && m_run[iFirst].kind != kPictureFrame)
        ++iFirst;
    int iFound = -1;
    for (int iSlot = m_iOldest; iSlot >= 0; iSlot = m_streams[iSlot].iNewer) {
        const SStream& stream = m_streams[iSlot];
        if (!m_index.mfGoesOn(m_slots[iSlot].pExtents->last().end - 1, m_run[iFrom].i64Start))
            continue;
        if (iFirst < iTo && !m_run[iFirst].bIdr && stream.iExpected >= 0
            && mfFrameNum(m_run[iFirst], stream.iFrameNumBits, stream.bSeparatePlane) != stream.iExpected)
            continue;
        iFound = iSlot;
    }
    return iFound;
}

// The stream goes on by itself: what went on from it by time alone stays a stream of its own. bBothWays: it is
// committed, and what it went on from by time alone is not to be joined to it either.
void CScanFragment::mfUnlinkGoOn(int iSlot, bool bBothWays)
{
    SStream& stream = m_streams[iSlot];
    stream.bContested = false;
    if (stream.iGoesOnIn >= 0)
        m_streams[stream.iGoesOnIn].iGoesOnFrom = -1;
    stream.iGoesOnIn = -1;
    if (bBothWays && stream.iGoesOnFrom >= 0)
        m_streams[stream.iGoesOnFrom].iGoesOnIn = -1;
    if (bBothWays)
        stream.iGoesOnFrom = -1;
}

// A stream nothing else went on from, joined in front of the stream that went on from it by time alone: true when
// its fragment is now part of that one (its slot free), false when it is to be committed by itself.
bool CScanFragment::mfJoinGoOn(int iSlot)
{
    const int iNext = m_streams[iSlot].iGoesOnIn;
    if (iNext < 0)
        return false;
    SChannelSlot& slot = m_slots[iSlot];
    SChannelSlot& next = m_slots[iNext];
    if (slot.pExtents->size() + next.pExtents->size() > kMaxFragmentExtents)
        return false;
    QVector<SExtent>* pJoined = slot.pExtents;
    for (const SExtent& extent : qAsConst(*next.pExtents)) {
        if (pJoined->last().end == extent.start)
            pJoined->last().end = extent.end;
        else
            pJoined->append(extent);
    }
    delete next.pExtents;
    next.pExtents = pJoined;
    if (slot.uStartTime != 0)
        next.uStartTime = slot.uStartTime;
    if (next.uEndTime == 0)
        next.uEndTime = slot.uEndTime;
    next.i64Size += slot.i64Size;
    next.uFrameCount += slot.uFrameCount;
    SStream& stream = m_streams[iSlot];
    SStream& goesOn = m_streams[iNext];
    goesOn.bAllVouched = goesOn.bAllVouched && stream.bAllVouched;
    if (stream.iCamera >= 0)
        goesOn.iCamera = goesOn.iCamera < 0 || goesOn.iCamera == stream.iCamera ? stream.iCamera : 0;
    goesOn.iGoesOnFrom = -1;
    m_keyFrames.mfJoin(iSlot, iNext);
    slot = SChannelSlot();
    mfFreeStream(iSlot);
    return true;
}

bool CScanFragment::mfRunGoesOn(int iFrom, int iTo, int iSlot) const
{
    const SStream& stream = m_streams[iSlot];
    quint32 uEnd = m_slots[iSlot].uEndTime;
    bool bFirstPicture = true;
    for (int i = iFrom; i < iTo; ++i) {
        const SScanFrame& frame = m_run[i];
        if (frame.uCamera != 0 && stream.iCamera > 0 && frame.uCamera != stream.iCamera)
            return false;
        if (!timeContinues(uEnd, frame.uTime))
            return false;
        uEnd = frame.uTime != 0 ? frame.uTime : uEnd;
        if (frame.kind == kPictureFrame && bFirstPicture) {
            bFirstPicture = false;
            const int iFrameNum = mfFrameNum(frame, stream.iFrameNumBits, stream.bSeparatePlane);
            if (!frame.bIdr && stream.iExpected >= 0 && iFrameNum >= 0 && iFrameNum != stream.iExpected)
                return false;
        }
    }
    return true;
}

// The open stream run frames [iFrom, iTo), which end with an IDR picture, continue: the first picture follows the
// stream's frame_num (an IDR picture always does), the pictures in front of the IDR complete the stream's group of
// pictures once its length is known, the IDR's time stamp passes the time rule (and, once the stream has shown how
// many seconds lie between its IDR pictures, comes that much after its last one, give or take a second; exactly,
// for a run that begins with its IDR picture and so shows nothing else), and the index does not say they are
// different cameras. Only a stream that has shown an IDR picture with its time can be matched: a first picture's
// frame_num alone is 1 in 16. iPreferred wins when it matches and the run does not begin with its IDR picture
// (which says nothing of the stream before); any other must be the only one, or the only one whose IDR picture comes
// to the second. -1 for none.
int CScanFragment::mfMatchRun(int iFrom, int iTo, int iPreferred) const
{
    int iFirst = iFrom;
    while (m_run[iFirst].kind != kPictureFrame)
        ++iFirst;
    int iBefore = 0;
    int iCamera = 0;
    quint32 uTime = 0;
    for (int i = iFrom; i < iTo; ++i) {
        const SScanFrame& frame = m_run[i];
        iBefore += frame.kind == kPictureFrame && i < iTo - 1 ? 1 : 0;
        if (frame.uCamera != 0)
            iCamera = iCamera == 0 || iCamera == frame.uCamera ? frame.uCamera : -1;
        if (uTime == 0)
            uTime = frame.uTime;
    }
    const SScanFrame& first = m_run[iFirst];
    if (first.bIdr)
        iPreferred = -1;
    int iMatches = 0;
    int iMatch = -1;
    int iOnTime = 0; // matches whose IDR picture comes exactly when their cadence says
    int iOnTimeMatch = -1;
    for (int iSlot = m_iOldest; iSlot >= 0; iSlot = m_streams[iSlot].iNewer) {
        const SStream& stream = m_streams[iSlot];
        if (stream.iSinceIdr < 1 || stream.uIdrTime == 0
            || (iCamera != 0 && stream.iCamera > 0 && stream.iCamera != iCamera))
            continue;
        // Its recording ended where its block had room for many more of its frames.
        if (mfHasEnded(iSlot))
            continue;
        // By time alone, no further back than the camera's blocks have been seen to lie apart.
        if (first.bIdr
            && m_run[iFrom].i64Start - m_slots[iSlot].pExtents->last().end
                > qMax(2 * m_i64LongestGoOn, kFirstGoOnBytes))
            continue;
        if (!timeContinues(m_slots[iSlot].uEndTime, uTime))
            continue;
        // A run that begins with its IDR picture has nothing but its time to show that it goes on from the stream:
        // it must come exactly one group after the stream's last, as the stream's own did.
        const bool bCadence = stream.iIdrSeconds >= 0 && stream.iGop > 0;
        const qint64 i64Late = qint64(uTime) - qint64(stream.uIdrTime) - (bCadence ? stream.iIdrSeconds : 0);
        if (first.bIdr ? !bCadence || i64Late != 0 : bCadence && uTime != 0 && qAbs(i64Late) > 1)
            continue;
        if (!first.bIdr
            && (stream.iExpected < 0
                || mfFrameNum(first, stream.iFrameNumBits, stream.bSeparatePlane) != stream.iExpected))
            continue;
        if (stream.iGop > 0 && stream.iSinceIdr > 0 && stream.iSinceIdr + iBefore != stream.iGop)
            continue;
        if (iSlot == iPreferred)
            return iSlot;
        ++iMatches;
        iMatch = iSlot;
        if (bCadence && i64Late == 0) {
            ++iOnTime;
            iOnTimeMatch = iSlot;
        }
    }
    if (iMatches == 1)
        return iMatch;
    return iOnTime == 1 ? iOnTimeMatch : -1;
}

// Run frames [iFrom, iTo) appended to the slot's stream, or to a new one (iSlot -1); a time stamp that breaks the
// time rule opens the next fragment, as anywhere. Returns the slot of the last frame.
int CScanFragment::mfJoinRun(int iFrom, int iTo, int iSlot)
{
    for (int i = iFrom; i < iTo; ++i) {
        const SScanFrame& frame = m_run[i];
        iSlot = iSlot >= 0 && timeContinues(m_slots[iSlot].uEndTime, frame.uTime) ? mfAppend(iSlot, frame)
                                                                                  : mfOpenStream(frame);
    }
    return iSlot;
}

void CScanFragment::mfCommitStream(int iSlot)
{
    if (mfJoinGoOn(iSlot))
        return;
    mfUnlinkGoOn(iSlot, true);
    SStream& stream = m_streams[iSlot];
    SChannelSlot& slot = m_slots[iSlot];
    slot.iChannel = stream.iCamera > 0 ? stream.iCamera : 0;
    slot.pIO = m_sources.at(m_iCurrentSource)->pIO;
    const bool bIndexed = stream.iCamera > 0 && stream.bAllVouched;
    mfFreeStream(iSlot);
    mfCommit(slot, bIndexed);
}

void CScanFragment::mfCommitLone(const SScanFrame& frame)
{
    // Noise gives lone frames by the million: most are dropped, and are counted so without a fragment being made.
    if (mfDrops(frame.uTime, frame.uTime, frame.iLength))
        return;
    SChannelSlot slot;
    if (m_extentPool.empty()) {
        slot.pExtents = new QVector<SExtent> { SExtent { frame.i64Start, frame.mfEnd() } };
    } else {
        slot.pExtents = m_extentPool.back();
        m_extentPool.pop_back();
        slot.pExtents->append(SExtent { frame.i64Start, frame.mfEnd() });
    }
    slot.pIO = m_sources.at(m_iCurrentSource)->pIO;
    slot.uStartTime = frame.uTime;
    slot.uEndTime = frame.uTime;
    slot.uFrameCount = 1;
    slot.i64Size = frame.iLength;
    slot.iChannel = 0;
    mfCommit(slot);
}

// A stream the frame before is no longer in that no run can go on from (it has not shown an IDR picture with its
// time, and the index does not vouch for its last frame) is done: committed at once, so that noise which opens a
// stream every few bytes keeps no slots.
void CScanFragment::mfCommitIfDone(int iSlot)
{
    if (iSlot < 0 || iSlot == m_iPreviousSlot || iSlot == m_iRunPredecessor || m_slots[iSlot].uFrameCount == 0)
        return;
    const SStream& stream = m_streams[iSlot];
    if (stream.iSinceIdr >= 1 && stream.uIdrTime != 0)
        return;
    if (m_index.mfIsUsed() && stream.iCamera > 0)
        return;
    mfCommitStream(iSlot);
}

// Streams no frame has continued within kIdleBytes of i64Position.
void CScanFragment::mfCommitIdle(qint64 i64Position)
{
    while (m_iOldest >= 0 && m_streams[m_iOldest].i64LastEnd + kIdleBytes < i64Position)
        mfCommitStream(m_iOldest);
    // Once the scan is past the block in which a stream's recording ended, nothing can go on from it any more. One
    // that went on from another by time alone waits for that one, which may yet be joined in front of it.
    if (i64Position < m_i64NextEndCheck)
        return;
    for (int iSlot = m_iOldest; iSlot >= 0;) {
        const int iNewer = m_streams[iSlot].iNewer;
        if (mfHasEnded(iSlot) && m_streams[iSlot].iGoesOnFrom < 0
            && m_slots[iSlot].pExtents->last().end + mfRoomAfter(iSlot) <= i64Position)
            mfCommitStream(iSlot);
        iSlot = iNewer;
    }
    const qint64 i64From = m_index.mfHasLayout() ? m_index.mfDataStart() : m_i64BlocksFrom;
    const qint64 i64Bytes = m_index.mfHasLayout() ? m_index.mfFragmentBytes() : m_i64BlockBytes;
    m_i64NextEndCheck = i64Position < i64From ? i64From : i64Position + i64Bytes - (i64Position - i64From) % i64Bytes;
}

bool CScanFragment::mfHasEnded(int iSlot) const
{
    return mfRoomAfter(iSlot) > 4 * qint64(m_streams[iSlot].iLargest) + 4096;
}

// At the end of a source: the run decided as it stands, then every open stream in the order they began.
void CScanFragment::mfCommitOpenStreams()
{
    if (!m_run.isEmpty())
        mfResolveRun(false);
    QVector<int> open;
    for (int iSlot = m_iOldest; iSlot >= 0; iSlot = m_streams[iSlot].iNewer)
        open.append(iSlot);
    std::sort(open.begin(), open.end(),
        [this](int a, int b) { return m_slots[a].pExtents->first().start < m_slots[b].pExtents->first().start; });
    for (int iSlot : qAsConst(open))
        mfCommitStream(iSlot);
    mfResetStreams();
}

// The slot's stream is gone (committed or joined to another): out of the list, free, and no longer what the last
// frame or the run continues.
void CScanFragment::mfFreeStream(int iSlot)
{
    mfUnlink(iSlot);
    m_streams[iSlot] = SStream();
    m_freeSlots.append(iSlot);
    if (m_iPreviousSlot == iSlot)
        m_iPreviousSlot = -1;
    if (m_iRunPredecessor == iSlot)
        m_iRunPredecessor = -1;
}

void CScanFragment::mfUnlink(int iSlot)
{
    SStream& stream = m_streams[iSlot];
    if (stream.iOlder >= 0)
        m_streams[stream.iOlder].iNewer = stream.iNewer;
    else if (m_iOldest == iSlot)
        m_iOldest = stream.iNewer;
    if (stream.iNewer >= 0)
        m_streams[stream.iNewer].iOlder = stream.iOlder;
    else if (m_iNewest == iSlot)
        m_iNewest = stream.iOlder;
    stream.iOlder = -1;
    stream.iNewer = -1;
}

void CScanFragment::mfLinkNewest(int iSlot)
{
    SStream& stream = m_streams[iSlot];
    stream.iOlder = m_iNewest;
    stream.iNewer = -1;
    if (m_iNewest >= 0)
        m_streams[m_iNewest].iNewer = iSlot;
    m_iNewest = iSlot;
    if (m_iOldest < 0)
        m_iOldest = iSlot;
}

// No stream open, every slot free (slot 0 taken first), no run, no frame before.
void CScanFragment::mfResetStreams()
{
    m_freeSlots.resize(kChannelSlots);
    for (int i = 0; i < kChannelSlots; ++i) {
        m_freeSlots[i] = kChannelSlots - 1 - i;
        m_streams[i] = SStream();
    }
    m_iOldest = -1;
    m_iNewest = -1;
    m_i64PreviousEnd = -1;
    m_iPreviousSlot = -1;
    m_iQuickSlot = -1;
    m_i64QuickUntil = 0;
    m_uQuickCamera = 0;
    m_i64QuickCameraEnd = 0;
    m_pQuickExtent = nullptr;
    m_run.clear();
    m_runBlockStarts.clear();
    m_iRunPictures = 0;
    m_iRunPredecessor = -1;
    m_i64LongestGoOn = 0;
    m_i64BlocksFrom = -1;
    m_i64BlockBytes = 0;
    m_blockVotes.clear();
    m_iBlockLead = 0;
    m_iBlockRunnerUp = 0;
    m_i64NextEndCheck = std::numeric_limits<qint64>::max();
}

// The scanner's open state as CScanCheckpoint keeps it: where the scan goes on and everything open there. Taken
// between walks only (or where a source begins or ends), when nothing is half done.
QByteArray CScanFragment::mfOpenState() const
{
    QVector<int> open;
    for (int iSlot = m_iOldest; iSlot >= 0; iSlot = m_streams[iSlot].iNewer)
        open.append(iSlot);
    if (open.isEmpty() && m_slots[0].uFrameCount > 0)
        open.append(0);
    const auto ordinal = [&open](int iSlot) { return iSlot < 0 ? -1 : open.indexOf(iSlot); };
    const bool bInSource = m_iCurrentSource >= 0 && m_iCurrentSource == m_iSourcesDone;
    QByteArray state;
    QDataStream out(&state, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setVersion(QDataStream::Qt_5_15);
    out << kStateMagic << qint32(m_sources.size()) << qint32(m_iSourcesDone) << qint64(m_i64ResumeOffset)
        << qint64(bInSource ? m_i64SearchPos : 0) << qint32(iFragmentId) << qint64(m_i64PreviousEnd)
        << qint32(ordinal(m_iPreviousSlot)) << m_i64LongestGoOn << m_i64BlocksFrom << m_i64BlockBytes
        << m_i64NextEndCheck << m_blockVotes << qint32(open.size());
    for (int iSlot : qAsConst(open)) {
        const SChannelSlot& slot = m_slots[iSlot];
        const SStream& stream = m_streams[iSlot];
        out << slot.uStartTime << slot.uEndTime << slot.uFrameCount << slot.i64Size << qint32(slot.pExtents->size());
        for (const SExtent& extent : qAsConst(*slot.pExtents))
            out << extent.start << extent.end;
        out << qint32(stream.iFrameNumBits) << stream.bSeparatePlane << stream.bPictures << qint32(stream.iExpected)
            << qint32(stream.iSinceIdr) << qint32(stream.iGop) << stream.uIdrTime << qint32(stream.iIdrSeconds)
            << qint32(stream.iCamera) << stream.bAllVouched << qint32(ordinal(stream.iGoesOnIn))
            << qint32(ordinal(stream.iGoesOnFrom)) << stream.bContested << qint32(stream.iLargest);
    }
    out << qint32(m_runStart) << qint32(ordinal(m_iRunPredecessor)) << qint32(m_run.size());
    for (const SScanFrame& frame : qAsConst(m_run)) {
        out << frame.i64Start << frame.iLength << frame.uTime << quint8(frame.kind) << frame.bIdr << frame.bReference
            << frame.uSpsBits << frame.bSeparatePlane << frame.uCamera << qint32(frame.slice.iPps)
            << frame.slice.uAfterPps << qint32(frame.slice.iBitsAfterPps);
    }
    out << qint32(m_runBlockStarts.size());
    for (int iBlock : qAsConst(m_runBlockStarts))
        out << qint32(iBlock);
    return state;
}

// Puts a saved open state back for the task's sources; false (with the slots as they were left half filled, to
// be released) when it does not fit them or is not whole. Every count and offset read is checked before use.
bool CScanFragment::mfRestoreOpenState(const QByteArray& state)
{
    QDataStream in(state);
    in.setByteOrder(QDataStream::LittleEndian);
    in.setVersion(QDataStream::Qt_5_15);
    quint32 uMagic = 0;
    qint32 iSources = 0;
    qint32 iDone = 0;
    qint64 i64Record = 0;
    qint64 i64Position = 0;
    qint32 iId = 0;
    qint64 i64PreviousEnd = 0;
    qint32 iPrevious = 0;
    qint64 i64LongestGoOn = 0;
    qint64 i64BlocksFrom = 0;
    qint64 i64BlockBytes = 0;
    QVector<quint16> blockVotes;
    qint32 iOpen = 0;
    qint64 i64NextEndCheck = 0;
    in >> uMagic >> iSources >> iDone >> i64Record >> i64Position >> iId >> i64PreviousEnd >> iPrevious
        >> i64LongestGoOn >> i64BlocksFrom >> i64BlockBytes >> i64NextEndCheck;
    // The votes are a list whose length QDataStream reads first: it must be what the scanner writes, or none.
    if (in.status() == QDataStream::Ok && state.size() - in.device()->pos() >= 4) {
        QDataStream peek(state.mid(int(in.device()->pos()), 4));
        peek.setByteOrder(QDataStream::LittleEndian);
        quint32 uVotes = 0;
        peek >> uVotes;
        if (uVotes != 0 && uVotes != quint32(kRecorderBlock / kSector))
            return false;
    }
    in >> blockVotes >> iOpen;
    if (in.status() != QDataStream::Ok || uMagic != kStateMagic || iSources != m_sources.size() || iDone < 0
        || iDone > iSources || iId < 0 || iId > iFragmentId || iOpen < 0 || iOpen > kChannelSlots || iPrevious < -1
        || iPrevious >= iOpen || i64LongestGoOn < 0
        || (i64BlockBytes != 0 && (i64BlockBytes != kRecorderBlock || i64BlocksFrom < 0)))
        return false;
    const qint64 i64Size = iDone < iSources ? qMax<qint64>(m_sources.at(iDone)->i64Size, 0) : 0;
    if (i64Record < 0 || i64Position < i64Record || i64Position > i64Size || (iDone == iSources && iOpen > 0))
        return false;
    mfResetStreams();
    for (int i = 0; i < iOpen; ++i) {
        SChannelSlot& slot = m_slots[i];
        SStream& stream = m_streams[i];
        qint32 iExtents = 0;
        in >> slot.uStartTime >> slot.uEndTime >> slot.uFrameCount >> slot.i64Size >> iExtents;
        if (in.status() != QDataStream::Ok || iExtents < 1 || iExtents > kMaxFragmentExtents || slot.uFrameCount < 1)
            return false;
        slot.pExtents = new QVector<SExtent>(iExtents);
        qint64 i64Before = i64Record;
        for (SExtent& extent : *slot.pExtents) {
            in >> extent.start >> extent.end;
            if (extent.start < i64Before || extent.end <= extent.start || extent.end > i64Position)
                return false;
            i64Before = extent.end;
        }
        stream.i64LastEnd = slot.pExtents->last().end;
        qint32 iBits = 0;
        qint32 iExpected = 0;
        qint32 iSinceIdr = 0;
        qint32 iGop = 0;
        qint32 iIdrSeconds = 0;
        qint32 iCamera = 0;
        qint32 iGoesOnIn = 0;
        qint32 iGoesOnFrom = 0;
        in >> iBits >> stream.bSeparatePlane >> stream.bPictures >> iExpected >> iSinceIdr >> iGop >> stream.uIdrTime
            >> iIdrSeconds >> iCamera >> stream.bAllVouched >> iGoesOnIn >> iGoesOnFrom >> stream.bContested
            >> stream.iLargest;
        if (iBits < 0 || iBits > 16 || iExpected < -1 || iExpected >= (1 << iBits) || iSinceIdr < -1 || iGop < 0
            || iIdrSeconds < -1 || iIdrSeconds > 3600 || iCamera < -1 || iCamera > 63 || iGoesOnIn < -1
            || iGoesOnIn >= iOpen || iGoesOnFrom < -1 || iGoesOnFrom >= iOpen || stream.iLargest < 0)
            return false;
        stream.iGoesOnIn = iGoesOnIn;
        stream.iGoesOnFrom = iGoesOnFrom;
        stream.iIdrSeconds = iIdrSeconds;
        stream.iFrameNumBits = iBits;
        stream.iExpected = iExpected;
        stream.iSinceIdr = iSinceIdr;
        stream.iGop = iGop;
        stream.iCamera = iCamera;
        m_freeSlots.removeOne(i);
        mfLinkNewest(i);
    }
    qint32 iStart = 0;
    qint32 iPredecessor = 0;
    qint32 iRun = 0;
    in >> iStart >> iPredecessor >> iRun;
    if (in.status() != QDataStream::Ok || iStart < kAfterGap || iStart > kInBlock || iPredecessor < -1
        || iPredecessor >= iOpen || iRun < 0 || iRun > kMaxRunFrames)
        return false;
    for (int i = 0; i < iRun; ++i) {
        SScanFrame frame;
        quint8 uKind = 0;
        qint32 iPps = 0;
        qint32 iBitsAfter = 0;
        in >> frame.i64Start >> frame.iLength >> frame.uTime >> uKind >> frame.bIdr >> frame.bReference
            >> frame.uSpsBits >> frame.bSeparatePlane >> frame.uCamera >> iPps >> frame.slice.uAfterPps >> iBitsAfter;
        if (in.status() != QDataStream::Ok || uKind > kOtherFrame || frame.iLength < 1 || frame.i64Start < i64Record
            || frame.mfEnd() > i64Position || frame.uSpsBits > 16 || frame.uCamera > 63 || iPps < 0
            || iPps >= CH264Syntax::kPpsIds || iBitsAfter < 0 || iBitsAfter > 32)
            return false;
        frame.kind = EFrameKind(uKind);
        frame.slice.iPps = iPps;
        frame.slice.iBitsAfterPps = iBitsAfter;
        m_run.append(frame);
        m_iRunPictures += frame.kind == kPictureFrame ? 1 : 0;
    }
    qint32 iBlocks = 0;
    in >> iBlocks;
    if (in.status() != QDataStream::Ok || iBlocks < 0 || iBlocks > iRun)
        return false;
    for (int i = 0; i < iBlocks; ++i) {
        qint32 iBlock = 0;
        in >> iBlock;
        if (iBlock < 1 || iBlock >= iRun)
            return false;
        m_runBlockStarts.append(iBlock);
    }
    if (in.status() != QDataStream::Ok || !in.atEnd() || i64PreviousEnd > i64Position)
        return false;
    for (int i = 0; i < iOpen; ++i) {
        const int iIn = m_streams[i].iGoesOnIn;
        const int iFrom = m_streams[i].iGoesOnFrom;
        if ((iIn >= 0 && m_streams[iIn].iGoesOnFrom != i) || (iFrom >= 0 && m_streams[iFrom].iGoesOnIn != i))
            return false;
    }
    m_i64LongestGoOn = i64LongestGoOn;
    m_i64BlocksFrom = i64BlockBytes != 0 ? i64BlocksFrom : -1;
    m_i64BlockBytes = i64BlockBytes;
    m_blockVotes = blockVotes;
    for (int i = 0; i < m_blockVotes.size(); ++i) {
        if (m_blockVotes[i] > m_blockVotes[m_iBlockLead])
            m_iBlockLead = i;
    }
    for (int i = 0; i < m_blockVotes.size(); ++i) {
        if (i != m_iBlockLead)
            m_iBlockRunnerUp = qMax<int>(m_iBlockRunnerUp, m_blockVotes[i]);
    }
    m_i64NextEndCheck = qMax<qint64>(0, i64NextEndCheck);
    m_runStart = ERunStart(iStart);
    m_iRunPredecessor = iPredecessor;
    m_i64PreviousEnd = i64PreviousEnd;
    m_iPreviousSlot = iPrevious;
    m_iSourcesDone = iDone;
    m_i64ResumeOffset = i64Record;
    m_iOpenStateSource = iDone;
    m_i64OpenStatePosition = i64Position;
    iFragmentId = iId;
    return true;
}

// Moves the slot's fragment into the commit record (the slot is free afterwards, so the resume record no longer
// waits for it) and keeps or drops it.
void CScanFragment::mfCommit(SChannelSlot& slot, bool bIndexed)
{
    // The slot it was open in, whose kept bytes go with it; -1 for a lone frame's, which had none.
    const std::less<const SChannelSlot*> before;
    const SChannelSlot* pSlots = m_slots.get();
    const int iSlot = !before(&slot, pSlots) && before(&slot, pSlots + kChannelSlots) ? int(&slot - pSlots) : -1;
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
    fragment.bIndexed = bIndexed;
    slot = SChannelSlot();
    const bool bKeep = mfKeep(fragment);
    // Going on from an open state saved before the last fragments were stored, the scan finds those again, in the
    // same order and with the same ids: they are in the store already.
    if (!bKeep || fragment.iId <= m_iStoredUpTo) {
        m_keyFrames.mfDrop(iSlot);
        if (fragment.pExtents && fragment.pExtents->capacity() <= kPooledExtents && m_extentPool.size() < kMaxPooled) {
            fragment.pExtents->clear();
            m_extentPool.push_back(fragment.pExtents);
        } else {
            delete fragment.pExtents;
        }
        fragment.pExtents = nullptr;
        return;
    }
    bool bWhole = false;
    const QByteArray start = m_keyFrames.mfRelease(iSlot, &bWhole);
    if (!start.isEmpty())
        m_keyFrameSink(fragment.iId, start, bWhole);
    if (m_runSettings.bExport)
        mfExportFragment(fragment);
    m_pending.append(&fragment);
    mfSaveNow();
}

// Whether the filters drop a fragment of these times and size, counted by the filter that does.
bool CScanFragment::mfDrops(quint32 uStartTime, quint32 uEndTime, qint64 i64Size)
{
    if (uEndTime != 0 && uEndTime == uStartTime) {
        countOne(m_i64DroppedInstant);
        return true;
    }
    // An undated WFS 0.2 fragment ends where the time window begins (mfKeep stores it so).
    if (g_iVideoType == RecorderFormat::kWfs02 && uEndTime == 0)
        uEndTime = m_runSettings.uStartTime;
    if (uEndTime < m_runSettings.uStartTime || uStartTime > m_runSettings.uEndTime) {
        countOne(m_i64DroppedWindow);
        return true;
    }
    const qint64 i64Minimum
        = m_runSettings.i64FixedMinimum > 0 ? m_runSettings.i64FixedMinimum : qint64(g_iMinSizeStep) * 1024;
    if (i64Size < i64Minimum) {
        countOne(m_i64DroppedSmall);
        return true;
    }
    return false;
}

// The filters of a closed fragment; a kept one raises the minimum size and gets the next id.
bool CScanFragment::mfKeep(SFragmentFileInfo& fragment)
{
    if (mfDrops(fragment.uStartTime, fragment.uEndTime, fragment.i64Size))
        return false;
    if (g_iVideoType == RecorderFormat::kWfs02 && fragment.uEndTime == 0)
        fragment.uEndTime = m_runSettings.uStartTime;
    const bool bFixed = m_runSettings.i64FixedMinimum > 0;
    const qint64 i64Minimum = bFixed ? m_runSettings.i64FixedMinimum : qint64(g_iMinSizeStep) * 1024;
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
    if (m_runSettings.bCamerasApart) {
        mfCommitOpenStreams();
    } else {
        // One slot for all: slot 0 is the only one ever open.
        SChannelSlot& slot = m_slots[0];
        if (slot.uFrameCount > 0) {
            slot.pIO = pSource->pIO;
            mfCommit(slot);
        }
        mfResetStreams();
    }
    mfSaveNow(true);
    m_iCurrentSource = -1;
}

// Saves the pending fragments first, then the open state (when asked: only between walks is it whole) and then the
// resume record that covers them, so that a crash between the saves can at worst find a fragment again, never lose
// one.
void CScanFragment::mfSaveNow(bool bOpenState)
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
        QString error;
        if (bOpenState && !m_pSchedule->mfWriteFailed()
            && !CScanCheckpoint::mfSave(m_pSchedule->mfGetFolder(), mfOpenState(), &error))
            WriteLogLine("scan: %s", error.toLocal8Bit().constData());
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
    m_keyFrames.mfClear();
    mfResetStreams();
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

// Asked at every save: the open streams are walked by their list, not the 1,000 slots (slot 0 alone in one slot for
// all, where the list stays empty).
qint64 CScanFragment::mfEarliestOpenOffset() const
{
    qint64 i64Earliest = std::numeric_limits<qint64>::max();
    const auto take = [&i64Earliest](const SChannelSlot& slot) {
        if (slot.uFrameCount > 0 && slot.pExtents && !slot.pExtents->isEmpty())
            i64Earliest = qMin(i64Earliest, slot.pExtents->first().start);
    };
    for (int iSlot = m_iOldest; iSlot >= 0; iSlot = m_streams[iSlot].iNewer)
        take(m_slots[iSlot]);
    take(m_slots[0]);
    if (!m_run.isEmpty())
        i64Earliest = qMin(i64Earliest, m_run.first().i64Start);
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
