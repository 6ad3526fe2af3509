/*
 * Serves reads from memory and lets a test stop one of them midway. The handshake runs holdRead(),
 * then waitUntilHeld() in the test while ReadAt() waits in the scanner's thread, then release().
 * Both sides count under one mutex and wake each other through m_changed.
 */
#include "TestReader.h"

#include <chrono>
#include <cstring>

TestReader::TestReader(const QByteArray& data, const QByteArray& devPath)
    : CIO(devPath)
    , m_data(data)
    , m_i64Size(data.size())
{
}

TestReader::TestReader(const QByteArray& data, qint64 i64Size)
    : CIO(QByteArray())
    , m_data(data)
    , m_i64Size(i64Size)
{
}

void TestReader::failAt(qint64 i64Offset, int iResult)
{
    m_faults.insert(i64Offset, iResult);
}

void TestReader::holdRead(qint64 i64Offset)
{
    std::lock_guard<std::mutex> locker(m_mutex);
    m_i64HoldOffset = i64Offset;
}

bool TestReader::waitUntilHeld(int iTimeoutMs)
{
    std::unique_lock<std::mutex> locker(m_mutex);
    if (!m_changed.wait_for(locker, std::chrono::milliseconds(iTimeoutMs), [this] { return m_iHeld > 0; }))
        return false;
    // Takes this hold off the count, so another call waits for a new one.
    --m_iHeld;
    return true;
}

void TestReader::release()
{
    std::lock_guard<std::mutex> locker(m_mutex);
    // A count rather than a flag, so a release that comes before the held read is kept for it.
    ++m_iReleases;
    m_changed.notify_all();
}

QVector<TestReader::SRead> TestReader::reads() const
{
    std::lock_guard<std::mutex> locker(m_mutex);
    // A copy of its own: sharing the data would let the next append see the reference count without an edge
    // ThreadSanitizer knows.
    return QVector<SRead>(m_reads.cbegin(), m_reads.cend());
}

int TestReader::ReadAt(void* pBuffer, int iLength, qint64 i64Offset)
{
    {
        std::unique_lock<std::mutex> locker(m_mutex);
        // Logged before the outcome is known, so failed and held reads appear too.
        m_reads.append({ i64Offset, iLength });
        if (i64Offset == m_i64HoldOffset) {
            // Cleared at once, so a retry at the same offset passes through.
            m_i64HoldOffset = -1;
            ++m_iHeld;
            m_changed.notify_all();
            // Waiting gives up the mutex, which lets release() and reads() proceed.
            m_changed.wait(locker, [this] { return m_iReleases > 0; });
            --m_iReleases;
        }
    }
    int iAvailable = 0;
    if (i64Offset >= 0 && i64Offset < m_i64Size)
        iAvailable = int(qMin<qint64>(iLength, m_i64Size - i64Offset));
    // Matches the exact start offset; a read that merely spans it is unaffected.
    const auto fault = m_faults.constFind(i64Offset);
    if (fault != m_faults.constEnd()) {
        if (fault.value() <= 0)
            return fault.value();
        iAvailable = qMin(iAvailable, fault.value());
    }
    uchar* pOut = static_cast<uchar*>(pBuffer);
    // With 100 bytes held and a size of 300, a read of 150 at 50 copies 50 bytes and zeroes the
    // other 100.
    const int iHeld = i64Offset < m_data.size() ? int(qMin<qint64>(iAvailable, m_data.size() - i64Offset)) : 0;
    if (iHeld > 0)
        std::memcpy(pOut, m_data.constData() + i64Offset, size_t(iHeld));
    if (iAvailable > iHeld)
        std::memset(pOut + iHeld, 0, size_t(iAvailable - iHeld));
    return iAvailable;
}
