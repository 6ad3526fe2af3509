#pragma once

#include "Global.h"
#include "device/CIO.h"

#include <QVector>

#include <mutex>

// A reader over a real file or device with bad areas, for tests: every read that touches a configured byte range
// fails the way that range was set up to fail, each time it is read, as a damaged area of a disk does.
//
//   Zero   the read returns 0
//   Error  the read returns -1
//   Short  the read returns the bytes in front of the range (0 when it starts inside it)
//
// It records the byte ranges it delivered, so a test can tell which bytes the reader of a scan never got. Safe for
// reads from several threads; set the areas up before the reading starts.
class CFaultyDiskReader : public CIO
{
public:
    enum EFault { Zero, Error, Short };

    struct SArea
    {
        qint64 i64Start = 0;
        qint64 i64End = 0; // excluded
        EFault fault = Zero;
    };

    // Opens the path read-only; isOpen() says whether that worked.
    explicit CFaultyDiskReader(const QByteArray& path, const QVector<SArea>& areas = {});

    bool isOpen() const { return m_bOpen; }
    // The ranges delivered so far, joined where they touch or overlap, in order.
    QVector<SExtent> delivered() const;
    // The ranges of [0, i64Size) never delivered.
    QVector<SExtent> neverDelivered(qint64 i64Size) const;
    int failedReads() const;

    int ReadAt(void* pBuffer, int iLength, qint64 i64Offset) override;

private:
    QVector<SArea> m_areas;
    bool m_bOpen = false;
    mutable std::mutex m_lock; // guards the two below
    QVector<SExtent> m_delivered;
    int m_iFailedReads = 0;
};
