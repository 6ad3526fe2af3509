#include "scan/CChunkPipeline.h"

#include "device/CIO.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

constexpr int kBufferBytes = CChunkPipeline::kLead + CChunkPipeline::kLongestRead;

void pauseBriefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

CChunkPipeline::CChunkPipeline()
    : m_iWorkers(qBound(2, QThread::idealThreadCount(), kMaxWorkers))
{
    for (int i = 0; i < m_iWorkers; ++i)
        m_buffers[i] = static_cast<uchar*>(std::aligned_alloc(kLead, kBufferBytes));
}

CChunkPipeline::~CChunkPipeline()
{
    for (uchar* pBuffer : m_buffers)
        std::free(pBuffer);
}

bool CChunkPipeline::isValid() const
{
    return std::all_of(m_buffers, m_buffers + m_iWorkers, [](const uchar* p) { return p != nullptr; });
}

bool CChunkPipeline::run(CIO* pIO, qint64 i64Size, qint64 i64Start, const std::function<bool()>& mayRead,
    const std::function<bool()>& mayWalk, const std::function<void(const SReadChunk&)>& walk)
{
    m_pIO = pIO;
    m_i64Size = i64Size;
    m_pMayRead = &mayRead;
    m_pMayWalk = &mayWalk;
    m_pWalk = &walk;
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_bAhead = true;
        m_bStopped = false;
    }
    m_trail.mfBegin(pIO->descriptor(), i64Size, i64Start);
    const bool bDone = mfRunAll(i64Start);
    m_trail.mfEnd();
    return bDone;
}

bool CChunkPipeline::mfRunAll(qint64 i64Start)
{
    mfRunPart(i64Start, kFirstRead);
    // Behind a failed read, each read waits for the one before: a damaged area is read no more than needed.
    for (;;) {
        std::unique_lock<std::mutex> locker(m_mutex);
        if (m_bStopped || m_i64GoOnAt < 0)
            return !m_bStopped;
        const qint64 i64GoOnAt = m_i64GoOnAt;
        m_bAhead = false;
        locker.unlock();
        mfRunPart(i64GoOnAt, kRefill);
    }
}

void CChunkPipeline::mfRunPart(qint64 i64Start, int iFirstLength)
{
    {
        std::lock_guard<std::mutex> locker(m_mutex);
        m_iFirstLength = iFirstLength;
        m_iReadTurn = 0;
        m_iWalkTurn = 0;
        m_i64NextRead = i64Start;
        m_iLastChunk = std::numeric_limits<int>::max();
        m_i64GoOnAt = -1;
        m_bEnd = false;
    }
    std::vector<std::thread> helpers;
    for (int i = 1; i < m_iWorkers; ++i) {
        helpers.emplace_back([this, i] {
            pthread_setname_np(pthread_self(), "scanner-helper");
            mfWork(i);
        });
    }
    mfWork(0);
    for (std::thread& helper : helpers)
        helper.join();
}

// Waits under the lock until ready(): spinning, with the lock left free, while the worker's spin time lasts, then
// asleep. A wait that ends asleep soon after would have been spared by a longer spin, which the next wait gets; one
// much longer than any spin (the reads wait for a disk) shortens it.
template <typename Ready> void CChunkPipeline::mfWaitFor(std::unique_lock<std::mutex>& locker, int iWorker, Ready ready)
{
    using Clock = std::chrono::steady_clock;
    int& iSpin = m_spin[iWorker];
    const Clock::time_point start = Clock::now();
    const Clock::time_point giveUp = start + std::chrono::microseconds(iSpin);
    while (!ready()) {
        if (Clock::now() >= giveUp) {
            m_changed.wait(locker, ready);
            const bool bLong = Clock::now() - start > std::chrono::microseconds(kLongWait);
            iSpin = bLong ? qMax(kMinSpin, iSpin / 2) : qMin(kMaxSpin, iSpin * 2);
            return;
        }
        const unsigned uSeen = m_uChanges.load(std::memory_order_relaxed);
        locker.unlock();
        for (int i = 0; i < 64 && m_uChanges.load(std::memory_order_relaxed) == uSeen; ++i)
            pauseBriefly();
        // The notifying worker still holds the lock for a moment; waiting for it asleep would cost the wake-up.
        for (int i = 0; i < 64 && !locker.try_lock(); ++i)
            pauseBriefly();
        if (!locker.owns_lock())
            locker.lock();
    }
}

// Under the lock.
void CChunkPipeline::mfNotify()
{
    m_uChanges.fetch_add(1, std::memory_order_relaxed);
    m_changed.notify_all();
}

// Worker iWorker takes the chunks iWorker, iWorker + m_iWorkers, ... into its own buffer.
void CChunkPipeline::mfWork(int iWorker)
{
    for (int iChunk = iWorker;; iChunk += m_iWorkers) {
        SReadChunk chunk;
        if (!mfTakeReadTurn(iChunk, &chunk))
            return;
        if (!(*m_pMayRead)()) {
            mfStop();
            return;
        }
        chunk.pData = m_buffers[iWorker] + kLead;
        chunk.iResult = m_pIO->ReadAt(chunk.pData, chunk.iLength, chunk.i64Offset);
        const qint64 i64Skip = chunk.iResult > 0 ? chunk.iLength : kFailedReadSkip;
        chunk.i64Next = qMin(chunk.i64Offset + i64Skip, m_i64Size);
        if (!mfTakeWalkTurn(iChunk, chunk))
            return;
        if (!(*m_pMayWalk)()) {
            mfStop();
            return;
        }
        (*m_pWalk)(chunk);
        std::lock_guard<std::mutex> locker(m_mutex);
        m_iWalkTurn = iChunk + 1;
        mfNotify();
    }
}

// Waits until the chunk may be read and takes its offset; false when the part is done or the pipeline stopped.
bool CChunkPipeline::mfTakeReadTurn(int iChunk, SReadChunk* pChunk)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    mfWaitFor(locker, iChunk % m_iWorkers,
        [&] { return m_iReadTurn == iChunk || m_bEnd || m_bStopped || iChunk > m_iLastChunk; });
    if (m_bStopped || m_bEnd || iChunk > m_iLastChunk)
        return false;
    if (m_i64NextRead >= m_i64Size) {
        m_bEnd = true;
        mfNotify();
        return false;
    }
    pChunk->i64Offset = m_i64NextRead;
    pChunk->iLength = int(qMin<qint64>(iChunk == 0 ? m_iFirstLength : kRefill, m_i64Size - pChunk->i64Offset));
    if (m_bAhead) {
        m_i64NextRead = pChunk->i64Offset + pChunk->iLength;
        m_iReadTurn = iChunk + 1;
        mfNotify();
    }
    return true;
}

// Passes on what the read decided and waits until the chunk may be walked; false when the chunk is not to be
// walked (the pipeline stopped, or a failed read in front of it ended the part).
bool CChunkPipeline::mfTakeWalkTurn(int iChunk, const SReadChunk& chunk)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    if (!m_bAhead) {
        m_i64NextRead = chunk.i64Next;
        m_iReadTurn = iChunk + 1;
    } else if (chunk.iResult <= 0 && iChunk < m_iLastChunk) {
        // The chunks already being read behind this one start at the wrong offset.
        m_iLastChunk = iChunk;
        m_i64GoOnAt = chunk.i64Next;
    }
    mfNotify();
    mfWaitFor(
        locker, iChunk % m_iWorkers, [&] { return m_iWalkTurn == iChunk || m_bStopped || iChunk > m_iLastChunk; });
    return !m_bStopped && iChunk <= m_iLastChunk;
}

void CChunkPipeline::mfStop()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_bStopped = true;
    mfNotify();
}
