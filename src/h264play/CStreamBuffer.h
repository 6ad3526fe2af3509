#pragma once

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// The bounded stream buffer between the feeding thread and the decoder thread: a byte ring of fixed size.
//
// A chunk goes in whole or not at all, which is the back-pressure the feed relies on. clear() drops the contents and
// starts a new epoch; every take() reports the epoch its bytes belong to, so the decoder knows when to forget what it
// held. close() wakes every waiter for good.
class CStreamBuffer
{
public:
    explicit CStreamBuffer(int iCapacity);

    int capacity() const { return int(m_data.size()); }
    // Bytes pushed and not taken yet.
    int used() const;
    bool push(const uchar* pData, int iLength);
    // Waits up to the timeout for bytes; returns how many were copied (0 on timeout, after clear() or close()).
    int take(uchar* pDest, int iMax, quint64* pEpoch, std::chrono::milliseconds timeout);
    // Returns the new epoch.
    quint64 clear();
    void close();
    bool isClosed() const;
    quint64 epoch() const;
    // Sleeps until the deadline; false when the epoch moved on from uEpoch or the buffer was closed first.
    bool sleepUntil(std::chrono::steady_clock::time_point deadline, quint64 uEpoch);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uchar> m_data;
    int m_iHead = 0; // next byte to take
    int m_iUsed = 0;
    quint64 m_uEpoch = 0;
    bool m_bClosed = false;
};
