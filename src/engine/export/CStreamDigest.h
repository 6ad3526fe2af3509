#pragma once

#include "export/CSha256.h"

#include <QByteArray>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

// The SHA-256 of the bytes an output writes, taken beside the writing on a thread of its own: the digest costs
// about as much as the copy it follows, and one after the other an export would take twice as long. The bytes handed
// in are copied into a queue of at most kQueueBytes, which a writer that outruns the digest waits on; the thread
// starts with the first bytes and serves every file of the object's owner after that. Fed from one thread.
class CStreamDigest
{
public:
    static constexpr std::size_t kQueueBytes = 8 * 1024 * 1024;

    CStreamDigest() = default;
    // Stops the thread; what is still queued is dropped.
    ~CStreamDigest();
    CStreamDigest(const CStreamDigest&) = delete;
    CStreamDigest& operator=(const CStreamDigest&) = delete;

    // Drops what was added, and starts a new digest.
    void mfReset();
    void mfAdd(const char* pData, std::size_t uLength);
    // Waits for what is queued; the digest of everything added since the start in 64 lowercase hex digits. The digest
    // starts anew after.
    QByteArray mfHexResult();

private:
    void mfRun();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<QByteArray> m_queue; // guarded by m_mutex
    std::size_t m_uQueued = 0; // bytes in m_queue, the piece being hashed not counted; guarded
    bool m_bHashing = false; // the thread has taken a piece and not finished it; guarded
    bool m_bStop = false; // guarded
    CSha256 m_digest; // the thread's while it hashes; the caller's once the queue is empty and nothing is hashed
    std::thread m_thread;
};
