/*
 * Runs the loop from stream bytes to timed pictures: mfRun feeds chunks to the parser,
 * decodeFrames empties it frame by frame, and show waits and presents. m_uEpoch names the epoch
 * that the parser, decoder and pacer state belongs to, and it goes along with each picture so that
 * the surface can refuse stale ones.
 */
#include "CDecodeThread.h"

#include "CStreamBuffer.h"
#include "CVideoSurface.h"
#include "stream/ChooseFrameRate.h"

namespace {

constexpr int kTakeSize = 4096;
constexpr std::chrono::milliseconds kTakeWait(200);

} // namespace

CDecodeThread::CDecodeThread(CStreamBuffer* pBuffer, CVideoSurface* pSurface, SCounters* pCounters)
    : m_pBuffer(pBuffer)
    , m_pSurface(pSurface)
    , m_pCounters(pCounters)
    , m_uEpoch(pBuffer->epoch())
{
    setObjectName(QStringLiteral("H264PlayDecoder"));
}

CDecodeThread::~CDecodeThread()
{
    mfStopRun();
}

// A stop is seen within one wait for bytes.
void CDecodeThread::mfRun()
{
    uchar chunk[kTakeSize];
    while (!m_pBuffer->isClosed() && !mfStopRequested()) {
        quint64 uEpoch = 0;
        const int iLength = m_pBuffer->take(chunk, kTakeSize, &uEpoch, kTakeWait);
        // Tested before the length, because a clear() ends the wait with 0 bytes and a new epoch.
        if (uEpoch != m_uEpoch)
            restart(uEpoch);
        if (iLength == 0)
            continue;
        m_parser.append(chunk, iLength);
        decodeFrames();
    }
}

void CDecodeThread::restart(quint64 uEpoch)
{
    m_uEpoch = uEpoch;
    m_parser.reset();
    m_decoder.reset();
    m_pacer.reset();
    m_iFpsByte = -1;
}

void CDecodeThread::decodeFrames()
{
    SRecorderFrame frame;
    // One chunk can complete several frames and each may wait in show, so the epoch is compared
    // per frame. Old frames left in the parser go with the next restart.
    while (m_pBuffer->epoch() == m_uEpoch && m_parser.next(&frame)) {
        if (!frame.bVideo)
            continue;
        // A negative value keeps the last known one.
        if (frame.iFpsByte >= 0)
            m_iFpsByte = frame.iFpsByte;
        m_pictures.clear();
        m_decoder.decode(frame.pPayload, frame.iPayloadLength, &m_pictures);
        for (const QImage& picture : qAsConst(m_pictures)) {
            ++m_pCounters->u64Decoded;
            show(picture);
        }
    }
}

void CDecodeThread::show(const QImage& picture)
{
    if (m_pCounters->bPaced) {
        m_pacer.setFps(ChooseFrameRate(m_decoder.streamFps(), m_iFpsByte));
        if (!m_pBuffer->sleepUntil(m_pacer.nextDue(CFramePacer::Clock::now()), m_uEpoch))
            return;
    }
    m_pSurface->present(picture, m_uEpoch);
}
