#pragma once

#include "device/CIO.h"

#include <QPair>
#include <QSet>
#include <QVector>

#include <mutex>

// A file reader that logs every ReadAt (offset, length) and fails the reads that start at chosen offsets.
class RecordingReader : public CIO
{
public:
    explicit RecordingReader(const QByteArray& path);

    void failReadAt(qint64 i64Offset);
    QVector<QPair<qint64, int>> reads();

    int ReadAt(void* pBuffer, int iLength, qint64 i64Offset) override;

private:
    std::mutex m_lock;
    QVector<QPair<qint64, int>> m_reads;
    QSet<qint64> m_failing;
};
