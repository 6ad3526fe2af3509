/*
 * Keeps the bytes in a ring given by m_iHead and m_iUsed; the write position is worked out from
 * them. One mutex guards the positions, epoch and closed flag, and one condition variable serves
 * both take and sleepUntil, which each test their own condition on waking.
 */
#include "CStreamBuffer.h"

#include <algorithm>
#include <cstring>

// At least one byte, since positions are taken modulo the capacity.
CStreamBuffer::CStreamBuffer(int iCapacity)
    : m_data(size_t(std::max(iCapacity, 1)))
{
}

bool CStreamBuffer::push(const uchar* pData, int iLength)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int iCapacity = capacity();
        if (m_bClosed || iLength > iCapacity - m_iUsed)
            return false;
        // With capacity 10, head 7 and 2 used, the tail is 9: a push of 4 puts 1 byte at 9 and 3
        // at 0.
        const int iTail = (m_iHead + m_iUsed) % iCapacity;
        const int iFirst = std::min(iLength, iCapacity - iTail);
        memcpy(m_data.data() + iTail, pData, size_t(iFirst));
        memcpy(m_data.data(), pData + iFirst, size_t(iLength - iFirst));
        m_iUsed += iLength;
    }
    m_changed.notify_all();
    return true;
}

int CStreamBuffer::take(uchar* pDest, int iMax, quint64* pEpoch, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Remembered so that a clear() during the wait ends it early, although there are still no
    // bytes.
    const quint64 uEpoch = m_uEpoch;
    m_changed.wait_for(lock, timeout, [&] { return m_bClosed || m_iUsed > 0 || m_uEpoch != uEpoch; });
    *pEpoch = m_uEpoch;
    if (m_bClosed || m_iUsed == 0)
        return 0;
    const int iCapacity = capacity();
    const int iLength = std::min(iMax, m_iUsed);
    const int iFirst = std::min(iLength, iCapacity - m_iHead);
    memcpy(pDest, m_data.data() + m_iHead, size_t(iFirst));
    memcpy(pDest + iFirst, m_data.data(), size_t(iLength - iFirst));
    m_iHead = (m_iHead + iLength) % iCapacity;
    m_iUsed -= iLength;
    return iLength;
}

quint64 CStreamBuffer::clear()
{
    quint64 uEpoch = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_iHead = 0;
        m_iUsed = 0;
        // Raised under the same lock that empties the ring, so no take can report old bytes under
        // the new epoch.
        uEpoch = ++m_uEpoch;
    }
    m_changed.notify_all();
    return uEpoch;
}

void CStreamBuffer::close()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClosed = true;
    }
    m_changed.notify_all();
}

bool CStreamBuffer::isClosed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bClosed;
}

int CStreamBuffer::used() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_iUsed;
}

quint64 CStreamBuffer::epoch() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_uEpoch;
}

bool CStreamBuffer::sleepUntil(std::chrono::steady_clock::time_point deadline, quint64 uEpoch)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // wait_until returns the condition's value, true when interrupted, hence the negation. A push
    // also notifies, but the condition stays false and the sleep goes on.
    return !m_changed.wait_until(lock, deadline, [&] { return m_bClosed || m_uEpoch != uEpoch; });
}
