#include "CPlayThread.h"

#include "H264Play.h"
#include "device/CIO.h"

#include <QDebug>

#include <cstring>
#include <limits>

namespace {

constexpr long kPort = 0;
constexpr unsigned int kOpenMode = 0;
constexpr unsigned int kStreamBufferSize = 921600;

// Debug output only: nothing about the SDK reaches the user.
void reportFailure(const char* pCall)
{
    qDebug() << pCall << H264_PLAY_GetLastError(kPort);
}

} // namespace

CPlayThread::CPlayThread(unsigned long hWnd)
    : m_hWnd(hWnd)
{
    setObjectName(QStringLiteral("CPlayThread"));
    if (!H264_PLAY_SetStreamOpenMode(kPort, kOpenMode))
        reportFailure("H264_PLAY_SetStreamOpenMode:");
    if (!H264_PLAY_OpenStream(kPort, nullptr, 0, kStreamBufferSize))
        reportFailure("H264_PLAY_OpenStream:");
}

CPlayThread::~CPlayThread()
{
    mfStopRun();
    H264_PLAY_Stop(kPort);
    H264_PLAY_CloseStream(kPort);
    H264_PLAY_ReleasePort(kPort);
}

void CPlayThread::mfStartPlayer(SFragmentFileInfo* pFragment)
{
    if (!pFragment)
        return;
    if (!H264_PLAY_Play(kPort, m_hWnd))
        reportFailure("H264_PLAY_Play:");
    // The ending run makes its own Stop call: the SDK sees Play for the new fragment, the old run's Stop, then
    // the new data.
    if (mfRunActive())
        mfStop();
    mfWaitForRunEnd();
    m_pFragment = pFragment;
    m_i64Fed = 0;
    m_i64Unread = 0;
    m_bPaused = false;
    mfStartRun();
}

void CPlayThread::mfPause()
{
    if (mfRunActive() && !mfStopRequested() && !m_bPaused)
        m_bPaused = true;
}

void CPlayThread::mfContinue()
{
    if (mfRunActive() && !mfStopRequested() && m_bPaused) {
        m_bPaused = false;
        m_wake.mfRelease();
    }
}

void CPlayThread::mfStop()
{
    mfRequestStop();
}

void CPlayThread::mfWakeForStop()
{
    // After the stop flag, so a paused feed that wakes sees it.
    if (m_bPaused.exchange(false))
        m_wake.mfRelease();
}

void CPlayThread::mfRun()
{
    static const QVector<SExtent> kNoExtents;
    const QVector<SExtent>& extents = m_pFragment->pExtents ? *m_pFragment->pExtents : kNoExtents;
    m_pIO = m_pFragment->pIO;
    m_iExtentIndex = 0;
    bool bFed = extents.isEmpty();
    if (!bFed)
        m_i64Position = extents.first().start;
    for (;;) {
        // One wait per pass: a wake-up left over from an earlier release lets one more chunk through.
        if (m_bPaused)
            m_wake.mfAcquire();
        if (bFed || mfStopRequested())
            break;
        if (!mfSeekExtent(extents)) {
            mfDrain();
            // Checked again from the top, so that a pause requested right now is honoured before the end.
            bFed = true;
            continue;
        }
        mfFeedChunk(extents.at(m_iExtentIndex));
    }
    mfEndRun();
}

bool CPlayThread::mfSeekExtent(const QVector<SExtent>& extents)
{
    while (m_i64Position >= extents.at(m_iExtentIndex).end) {
        if (++m_iExtentIndex >= extents.size())
            return false;
        m_i64Position = extents.at(m_iExtentIndex).start;
    }
    return true;
}

void CPlayThread::mfFeedChunk(const SExtent& extent)
{
    // Only the bytes the read really delivered are fed: a failed or short read (a bad sector, an extent past the
    // end of the source) costs the chunk's time slot and its missing bytes, never stale or foreign buffer contents.
    qint64 i64Length = 0;
    qint64 i64Unread = 0;
    const qint64 i64InBuffer = m_i64Position >= 0 ? m_i64Position % kSectorSize : 0;
    if (m_i64Position >= 0 && m_pIO) {
        const qint64 i64Start = m_i64Position - i64InBuffer;
        const qint64 i64Wanted = qMin<qint64>(kChunkSize, extent.end - m_i64Position);
        int iRead = m_pIO->ReadAt(m_readBuffer, kReadSize, i64Start);
        // A read that fails whole may have met a bad sector far behind this chunk: the chunk's own sectors alone
        // may still be readable, and its pictures are not to be lost for the sake of the rest.
        if (iRead <= i64InBuffer) {
            const qint64 i64Own = (i64InBuffer + i64Wanted + kSectorSize - 1) / kSectorSize * kSectorSize;
            iRead = m_pIO->ReadAt(m_readBuffer, int(qMin<qint64>(i64Own, kReadSize)), i64Start);
        }
        i64Length = qBound<qint64>(0, qint64(iRead) - i64InBuffer, i64Wanted);
        i64Unread = i64Wanted - i64Length;
    }
    if (i64Length > 0) {
        std::memcpy(m_chunk, m_readBuffer + i64InBuffer, size_t(i64Length));
        if (!H264_PLAY_InputData(kPort, m_chunk, static_cast<unsigned int>(i64Length))) {
            // The SDK's buffer is full: give it time to drain, then offer the same bytes again. Dropping them
            // would damage every picture up to the next key frame.
            reportFailure("H264_PLAY_InputData:");
            QThread::msleep(kRefusedPauseMs);
            return;
        }
    }
    m_i64Fed += i64Length;
    m_i64Unread += i64Unread;
    QThread::msleep(kFeedPauseMs);
    // A full step also after a shorter last chunk: the position passes the extent's end and the next pass moves on.
    constexpr qint64 kLastStart = std::numeric_limits<qint64>::max() - kChunkSize;
    m_i64Position = m_i64Position <= kLastStart ? m_i64Position + kChunkSize : std::numeric_limits<qint64>::max();
}

void CPlayThread::mfDrain()
{
    // The final Stop drops whatever the SDK still holds: at the stream's pace that is the last half minute of the
    // recording. A stop request ends the wait at once.
    while (!mfStopRequested() && H264_PLAY_GetBufferedBytes(kPort) > 0)
        QThread::msleep(kPollMs);
    if (!mfStopRequested())
        QThread::msleep(kDrainGraceMs);
}

void CPlayThread::mfEndRun()
{
    if (!H264_PLAY_Stop(kPort))
        reportFailure("H264_PLAY_Stop:");
    emit signalPlayOver();
}
