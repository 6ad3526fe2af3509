#include "device/CPageCacheTrail.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

CPageCacheTrail::~CPageCacheTrail()
{
    mfEnd();
}

void CPageCacheTrail::mfBegin(int fd, qint64 i64Size, qint64 i64Start)
{
    mfEnd();
    if (fd < 0 || i64Size <= 0 || sysconf(_SC_PAGESIZE) > kBlock)
        return;
    m_fd = fd;
    m_i64Size = i64Size;
    // A larger read-ahead; the scan reads forward.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_i64LookedTo = qBound<qint64>(0, i64Start, i64Size) / kBlock * kBlock;
    mfLookTo(m_i64LookedTo + kLookAhead);
}

void CPageCacheTrail::mfEnd()
{
    m_fd = -1;
    m_i64Size = 0;
    m_blocks.clear();
    m_needs.clear();
    m_i64Line = 0;
}

void CPageCacheTrail::mfPass(qint64 i64Walked, qint64 i64Needed)
{
    if (m_fd < 0)
        return;
    mfLookTo(i64Walked + kLookAhead);
    m_needs.push_back({ i64Walked, qMin(i64Needed, i64Walked) });
    while (!m_needs.empty() && m_needs.front().i64Walked <= i64Walked - kLag) {
        m_i64Line = qMax(m_i64Line, m_needs.front().i64Needed);
        m_needs.pop_front();
    }
    m_i64Line = qMax(m_i64Line, i64Walked - kMaxBehind);
    if (!m_blocks.empty() && m_i64Line - m_blocks.front().i64Start >= kStep)
        mfDrop(m_i64Line);
}

// Asking for every page costs a lookup each (a fifth of the scan's time from a warm cache), each call about as much
// as a few lookups: one call per block, for a few pages in its middle, tells whether someone had it cached.
void CPageCacheTrail::mfLookTo(qint64 i64End)
{
    const qint64 page = sysconf(_SC_PAGESIZE);
    for (i64End = qMin(i64End, m_i64Size); m_i64LookedTo < i64End; m_i64LookedTo += kBlock) {
        const qint64 i64From = qMin(m_i64LookedTo + kBlock / 2, m_i64Size - 1) / page * page;
        const qint64 i64Length = qMin(kSamples * page, m_i64Size - i64From);
        m_blocks.push_back({ m_i64LookedTo, mfResident(i64From, i64Length) });
    }
}

// Through a mapping of just those pages, never touched: one of the whole source would take as much address space
// as the disk is large, which a limit on it (ulimit -v) refuses. What cannot be asked counts as cached: kept.
bool CPageCacheTrail::mfResident(qint64 i64From, qint64 i64Length) const
{
    void* pMap = mmap(nullptr, size_t(i64Length), PROT_READ, MAP_SHARED, m_fd, i64From);
    if (pMap == MAP_FAILED)
        return true;
    const qint64 page = sysconf(_SC_PAGESIZE);
    unsigned char resident[kSamples] = {};
    bool bCached = true;
    if (mincore(pMap, size_t(i64Length), resident) == 0) {
        for (qint64 i = 0; bCached && i < (i64Length + page - 1) / page; ++i)
            bCached = resident[i] & 1;
    }
    munmap(pMap, size_t(i64Length));
    return bCached;
}

// Drops the blocks not cached before that lie wholly in front of i64Keep, neighbours in one call.
void CPageCacheTrail::mfDrop(qint64 i64Keep)
{
    qint64 i64From = -1;
    qint64 i64To = -1;
    const auto flush = [&] {
        if (i64To > i64From && posix_fadvise(m_fd, i64From, i64To - i64From, POSIX_FADV_DONTNEED) == 0)
            m_i64Dropped += i64To - i64From;
        i64From = i64To = -1;
    };
    while (!m_blocks.empty() && m_blocks.front().i64Start + kBlock <= i64Keep) {
        const SBlock block = m_blocks.front();
        m_blocks.pop_front();
        if (block.bCached) {
            flush();
            continue;
        }
        if (block.i64Start != i64To)
            flush();
        if (i64From < 0)
            i64From = block.i64Start;
        i64To = qMin(block.i64Start + kBlock, m_i64Size);
    }
    flush();
}
