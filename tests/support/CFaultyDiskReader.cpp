/*
 * Passes reads on to a real file, except where one overlaps a configured area, and logs the ranges
 * that got through. A read chooses its area and does the I/O without the lock, then books the
 * outcome under it. The queries on delivered ranges work on a copy taken under that lock.
 */
#include "CFaultyDiskReader.h"

#include <algorithm>

CFaultyDiskReader::CFaultyDiskReader(const QByteArray& path, const QVector<SArea>& areas)
    : CIO(path)
    , m_areas(areas)
{
    m_bOpen = Open(0x80000000u, 3) == 0;
}

int CFaultyDiskReader::ReadAt(void* pBuffer, int iLength, qint64 i64Offset)
{
    int iAllowed = iLength;
    const SArea* pHit = nullptr;
    for (const SArea& area : qAsConst(m_areas)) {
        // Of several areas hit, the one with the lowest start decides.
        if (area.i64Start < i64Offset + iLength && i64Offset < area.i64End && (!pHit || area.i64Start < pHit->i64Start))
            pHit = &area;
    }
    int iResult;
    if (pHit && pHit->fault == Zero) {
        iResult = 0;
    } else if (pHit && pHit->fault == Error) {
        iResult = -1;
    } else {
        // With a Short area at [4096, 8192), 4096 bytes at 2048 are cut to 2048; at 5000 nothing
        // is read.
        if (pHit)
            iAllowed = int(qMax<qint64>(0, pHit->i64Start - i64Offset));
        iResult = iAllowed > 0 ? CIO::ReadAt(pBuffer, iAllowed, i64Offset) : 0;
    }
    std::lock_guard<std::mutex> locker(m_lock);
    if (pHit)
        ++m_iFailedReads;
    if (iResult > 0)
        m_delivered.append(SExtent { i64Offset, i64Offset + iResult });
    return iResult;
}

QVector<SExtent> CFaultyDiskReader::delivered() const
{
    QVector<SExtent> ranges;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        ranges = m_delivered;
    }
    std::sort(ranges.begin(), ranges.end(), [](const SExtent& a, const SExtent& b) { return a.start < b.start; });
    QVector<SExtent> joined;
    // Relies on the sort: [0, 10), [10, 20), [15, 18) become [0, 20), as qMax keeps a contained
    // range from pulling the end back.
    for (const SExtent& range : qAsConst(ranges)) {
        if (!joined.isEmpty() && range.start <= joined.last().end)
            joined.last().end = qMax(joined.last().end, range.end);
        else
            joined.append(range);
    }
    return joined;
}

QVector<SExtent> CFaultyDiskReader::neverDelivered(qint64 i64Size) const
{
    QVector<SExtent> gaps;
    qint64 i64At = 0;
    for (const SExtent& range : delivered()) {
        if (range.start > i64At)
            gaps.append(SExtent { i64At, qMin(range.start, i64Size) });
        i64At = qMax(i64At, range.end);
    }
    if (i64At < i64Size)
        gaps.append(SExtent { i64At, i64Size });
    return gaps;
}

int CFaultyDiskReader::failedReads() const
{
    std::lock_guard<std::mutex> locker(m_lock);
    return m_iFailedReads;
}
