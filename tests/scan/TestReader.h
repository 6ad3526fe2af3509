#pragma once

#include "device/CIO.h"

#include <QByteArray>
#include <QMap>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <mutex>

// A reader for scanner tests: serves bytes held in memory, logs every read, fails reads at chosen offsets and can
// hold one read until the test lets it go. A source longer than the bytes held reads as zeros past them. Given the path
// of the file the bytes came from, it reports that path as DevPath, so a task stored with it reopens the file.
//
// Faults are set up before the scan starts; the log may be read while it runs. Locks are std:: ones, which
// ThreadSanitizer sees.
class TestReader : public CIO
{
public:
    struct SRead
    {
        qint64 i64Offset = 0;
        int iLength = 0;
    };

    explicit TestReader(const QByteArray& data, const QByteArray& devPath = QByteArray());
    TestReader(const QByteArray& data, qint64 i64Size);

    qint64 sourceSize() const { return m_i64Size; }

    // A read starting at i64Offset returns iResult instead: 0 or -1 for a failure, a count below the length asked
    // for a short read (that many bytes are delivered).
    void failAt(qint64 i64Offset, int iResult);
    // The next read at this offset waits in ReadAt until release().
    void holdRead(qint64 i64Offset);
    bool waitUntilHeld(int iTimeoutMs = 30000);
    void release();

    QVector<SRead> reads() const;
    int ReadAt(void* pBuffer, int iLength, qint64 i64Offset) override;

private:
    QByteArray m_data;
    qint64 m_i64Size;
    QMap<qint64, int> m_faults;
    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_changed;
    qint64 m_i64HoldOffset = -1;
    int m_iHeld = 0; // holds begun and not yet waited for by the test
    int m_iReleases = 0; // releases not yet taken by a held read
    QVector<SRead> m_reads;
};
