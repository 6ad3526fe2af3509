/*
 * Hashes bytes on a worker thread that the first non-empty mfAdd starts and then feeds through a
 * bounded queue. mfRun takes one piece at a time and hashes it with the lock released, so the
 * caller can queue more meanwhile. mfReset and mfHexResult wait until no piece is being hashed and
 * keep the lock while they use m_digest, which shuts the worker out.
 */
#include "export/CStreamDigest.h"

CStreamDigest::~CStreamDigest()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CStreamDigest::mfReset()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_queue.clear();
    m_uQueued = 0;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_bHashing; });
    m_digest.mfReset();
}

void CStreamDigest::mfAdd(const char* pData, std::size_t uLength)
{
    if (uLength == 0)
        return;
    if (!m_thread.joinable())
        m_thread = std::thread(&CStreamDigest::mfRun, this);
    // Pieces no larger than the queue, so that one always fits once the queue is empty.
    for (std::size_t uDone = 0; uDone < uLength;) {
        // 20 MiB in one call become pieces of 8, 8 and 4 MiB.
        const std::size_t uPiece = std::min(uLength - uDone, kQueueBytes);
        QByteArray piece(pData + uDone, int(uPiece));
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this, uPiece] { return m_uQueued + uPiece <= kQueueBytes; });
        m_queue.push_back(std::move(piece));
        m_uQueued += uPiece;
        lock.unlock();
        m_changed.notify_all();
        uDone += uPiece;
    }
}

QByteArray CStreamDigest::mfHexResult()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_bHashing; });
    return m_digest.mfHexResult();
}

void CStreamDigest::mfRun()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_bStop || !m_queue.empty(); });
        if (m_bStop)
            return;
        const QByteArray piece = std::move(m_queue.front());
        m_queue.pop_front();
        m_uQueued -= std::size_t(piece.size());
        // Set before the lock is released: otherwise mfHexResult could see an empty queue and
        // finish the digest without this piece.
        m_bHashing = true;
        lock.unlock();
        m_changed.notify_all();
        m_digest.mfAdd(piece.constData(), std::size_t(piece.size()));
        lock.lock();
        m_bHashing = false;
        m_changed.notify_all();
    }
}
