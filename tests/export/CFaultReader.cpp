/*
 * Lets tests plant read failures. ReadAt() logs the read, copies the hook and takes out a matching
 * fault under one mutex, then calls the hook and the real reader with the mutex released.
 */
#include "CFaultReader.h"

#include <QMutexLocker>

CFaultReader::CFaultReader(const QByteArray& path)
    : CIO(path)
{
    Open(0x80000000u, 3);
}

void CFaultReader::addFault(qint64 i64Offset, EFault kind)
{
    QMutexLocker lock(&m_mutex);
    m_faults.append({ i64Offset, kind });
}

void CFaultReader::setHook(std::function<void(int)> hook)
{
    QMutexLocker lock(&m_mutex);
    m_hook = std::move(hook);
}

QVector<CFaultReader::SRead> CFaultReader::reads() const
{
    QMutexLocker lock(&m_mutex);
    return m_reads;
}

int CFaultReader::ReadAt(void* pBuffer, int iLength, qint64 i64Offset)
{
    std::function<void(int)> hook;
    int iIndex;
    bool bFault = false;
    SFault fault {};
    {
        QMutexLocker lock(&m_mutex);
        iIndex = m_reads.size();
        m_reads.append({ i64Offset, iLength });
        hook = m_hook;
        for (int i = 0; i < m_faults.size() && !bFault; ++i) {
            fault = m_faults[i];
            bFault = fault.i64Offset >= i64Offset && fault.i64Offset < i64Offset + iLength;
            // Removing the fault makes it strike once.
            if (bFault)
                m_faults.remove(i);
        }
    }
    // The unlocked call lets a hook use reads() or addFault() without deadlock.
    if (hook)
        hook(iIndex);
    if (!bFault)
        return CIO::ReadAt(pBuffer, iLength, i64Offset);
    if (fault.kind == Zero)
        return 0;
    if (fault.kind == Error)
        return -1;
    // A read at 204800 with a fault at 250000 gives 45200 bytes.
    const int iShort = int(fault.i64Offset - i64Offset);
    return iShort > 0 ? CIO::ReadAt(pBuffer, iShort, i64Offset) : 0;
}
