#include "TestReader.h"

#include <QMutexLocker>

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

void TestReader::holdRead(int iIndex)
{
    m_iHoldIndex = iIndex;
}

bool TestReader::waitUntilHeld(int iTimeoutMs)
{
    return m_held.tryAcquire(1, iTimeoutMs);
}

void TestReader::release()
{
    m_released.release();
}

QVector<TestReader::SRead> TestReader::reads() const
{
    QMutexLocker locker(&m_logMutex);
    return m_reads;
}

int TestReader::ReadAt(void* pBuffer, int iLength, qint64 i64Offset)
{
    int iIndex;
    {
        QMutexLocker locker(&m_logMutex);
        iIndex = m_reads.size();
        m_reads.append({ i64Offset, iLength });
    }
    if (iIndex == m_iHoldIndex) {
        m_held.release();
        m_released.acquire();
    }
    int iAvailable = 0;
    if (i64Offset >= 0 && i64Offset < m_i64Size)
        iAvailable = int(qMin<qint64>(iLength, m_i64Size - i64Offset));
    const auto fault = m_faults.constFind(i64Offset);
    if (fault != m_faults.constEnd()) {
        if (fault.value() <= 0)
            return fault.value();
        iAvailable = qMin(iAvailable, fault.value());
    }
    uchar* pOut = static_cast<uchar*>(pBuffer);
    const int iHeld = i64Offset < m_data.size() ? int(qMin<qint64>(iAvailable, m_data.size() - i64Offset)) : 0;
    if (iHeld > 0)
        std::memcpy(pOut, m_data.constData() + i64Offset, size_t(iHeld));
    if (iAvailable > iHeld)
        std::memset(pOut + iHeld, 0, size_t(iAvailable - iHeld));
    return iAvailable;
}
