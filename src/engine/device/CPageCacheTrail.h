#pragma once

#include <QtGlobal>

#include <deque>

// Keeps a long scan from filling the page cache with its source: the pages a scan brought in are dropped once the
// scan has passed them (POSIX_FADV_DONTNEED on the descriptor, which needs no write access), at least kStep at a
// time. What the walk still needs stays: everything from the earliest byte it needed kLag of walking ago, so a
// fragment's first bytes stay cached for kLag after it was stored, for the thumbnail maker that reads them; yet
// never more than kMaxBehind behind the walk.
// Blocks whose pages were all cached before the scan came near them were the user's, or another reader's, and stay:
// a source read from a warm cache (an image just copied, a benchmark) keeps its pages. Which pages are cached is
// asked (mincore of a few pages per block) kLookAhead in front of the walk, beyond the kernel's read-ahead, which
// would otherwise make the scan's own pages look cached already.
//
// One thread at a time, in the order of the source (the scanner's walk).
class CPageCacheTrail
{
public:
    static constexpr qint64 kBlock = 4 * 1024 * 1024;
    static constexpr qint64 kLookAhead = 64 * 1024 * 1024;
    static constexpr qint64 kStep = 32 * 1024 * 1024;
    static constexpr qint64 kLag = 128 * 1024 * 1024;
    static constexpr qint64 kMaxBehind = 512 * 1024 * 1024;
    static constexpr int kSamples = 4; // pages asked per block, from its middle

    CPageCacheTrail() = default;
    ~CPageCacheTrail();
    CPageCacheTrail(const CPageCacheTrail&) = delete;
    CPageCacheTrail& operator=(const CPageCacheTrail&) = delete;

    // Starts on a descriptor opened for reading, before the first read at i64Start; without one nothing is done.
    void mfBegin(int fd, qint64 i64Size, qint64 i64Start);
    // Forgets the source; what was not dropped yet stays cached.
    void mfEnd();
    // The walk has come to i64Walked and needs nothing in front of i64Needed (its earliest open fragment) now.
    void mfPass(qint64 i64Walked, qint64 i64Needed);
    // The bytes dropped so far.
    qint64 mfDropped() const { return m_i64Dropped; }

private:
    struct SBlock
    {
        qint64 i64Start;
        bool bCached;
    };
    struct SNeed
    {
        qint64 i64Walked;
        qint64 i64Needed;
    };

    void mfLookTo(qint64 i64End);
    bool mfResident(qint64 i64From, qint64 i64Length) const;
    void mfDrop(qint64 i64Keep);

    int m_fd = -1;
    qint64 m_i64Size = 0;
    std::deque<SBlock> m_blocks; // looked at and not passed yet, in source order
    std::deque<SNeed> m_needs; // what the walk needed over the last kLag
    qint64 m_i64Line = 0; // nothing in front of it is needed
    qint64 m_i64LookedTo = 0;
    qint64 m_i64Dropped = 0;
};
