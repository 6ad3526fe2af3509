/*
 * Logs each read under a lock, then fails it by its start offset or passes it to CIO.
 */
#include "RecordingReader.h"

RecordingReader::RecordingReader(const QByteArray& path)
    : CIO(path)
{
}

void RecordingReader::failReadAt(qint64 i64Offset)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_failing.insert(i64Offset);
}

QVector<QPair<qint64, int>> RecordingReader::reads()
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_reads;
}

int RecordingReader::ReadAt(void* pBuffer, int iLength, qint64 i64Offset)
{
    {
        // Logged before the failure check, so failed reads show too; the lock is released before
        // the real read.
        std::lock_guard<std::mutex> locker(m_lock);
        m_reads.append({ i64Offset, iLength });
        if (m_failing.contains(i64Offset))
            return -1;
    }
    return CIO::ReadAt(pBuffer, iLength, i64Offset);
}
