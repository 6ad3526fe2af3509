#pragma once

#include "device/CPageCacheTrail.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

class CIO;

// One read of a source and where the read after it starts.
struct SReadChunk
{
    qint64 i64Offset = 0;
    int iLength = 0; // asked for
    int iResult = 0; // what ReadAt returned
    qint64 i64Next = 0;
    uchar* pData = nullptr; // page-aligned, with CChunkPipeline::kLead bytes of room in front
};

// Reads a source forward in chunks of 1 MiB (a read that yields nothing skips 22 MiB, a short one the rest of its
// chunk) and hands every chunk, in source order, to a walk.
//
// Three workers (two on a machine of fewer cores), the calling thread and helpers, take the chunks in turn: each
// reads its chunk and then walks it, so a chunk is searched by the core that has just copied it, mostly still in
// its caches, while the others read.
// Walks keep source order (each starts where the one before stopped); the mutex that passes the turns also hands
// the walk's state from one worker to the next. While every read of the source has succeeded, a worker starts
// its read as soon as the one before has started, at the offset that follows it; the first read that yields
// nothing ends that: the chunks read behind it are dropped unwalked, and from then on each read waits for the one
// before. So which chunks are walked, and with what bytes, depends only on what the reads return.
// A worker waiting for its turn spins a little before it sleeps: from the page cache a turn passes within
// microseconds, while waking a sleeping thread takes tens of them (more in a virtual machine), a thousand times a
// GiB. A worker whose waits last far longer than a spin (reads from a disk) spins less, so such a scan keeps no
// core busy.
// What the reads bring into the page cache is dropped again behind the walk (CPageCacheTrail, through mfPass).
class CChunkPipeline
{
public:
    static constexpr int kLead = 4096; // room in front of a chunk's data for bytes carried over
    static constexpr int kFirstRead = 1024 * 1024;
    static constexpr int kRefill = 1024 * 1024;
    static constexpr int kLongestRead = qMax(kFirstRead, kRefill);
    // A read that yields nothing skips 22 MiB from where it began: a damaged area is rarely small.
    static constexpr qint64 kFailedReadSkip = 22 * 1024 * 1024;

    CChunkPipeline();
    ~CChunkPipeline();
    CChunkPipeline(const CChunkPipeline&) = delete;
    CChunkPipeline& operator=(const CChunkPipeline&) = delete;

    // Called by the walk: it has come to i64Walked and needs nothing in front of i64Needed now, so what the reads
    // brought into the page cache there may go (after CPageCacheTrail::kLag).
    void mfPass(qint64 i64Walked, qint64 i64Needed) { m_trail.mfPass(i64Walked, i64Needed); }

    static constexpr int kMaxWorkers = 3;

    // False when the buffers could not be allocated.
    bool isValid() const;

    // Reads [i64Start, i64Size) and walks every chunk. mayRead runs before each read and may block (a pause gate);
    // mayWalk runs before each walk. Either returning false stops the pipeline: chunks not walked yet are dropped.
    // Returns false when stopped that way.
    bool run(CIO* pIO, qint64 i64Size, qint64 i64Start, const std::function<bool()>& mayRead,
        const std::function<bool()>& mayWalk, const std::function<void(const SReadChunk&)>& walk);

private:
    bool mfRunAll(qint64 i64Start);
    void mfRunPart(qint64 i64Start, int iFirstLength);
    void mfWork(int iWorker);
    bool mfTakeReadTurn(int iChunk, SReadChunk* pChunk);
    bool mfTakeWalkTurn(int iChunk, const SReadChunk& chunk);
    void mfStop();
    template <typename Ready> void mfWaitFor(std::unique_lock<std::mutex>& locker, int iWorker, Ready ready);
    void mfNotify();

    const int m_iWorkers; // three where the machine has three cores or more, else two
    uchar* m_buffers[kMaxWorkers] = {};
    // How long each worker spins before it sleeps, in microseconds; each worker touches its own only.
    static constexpr int kMinSpin = 4;
    static constexpr int kMaxSpin = 256;
    static constexpr int kLongWait = 4 * kMaxSpin; // a wait this long was for a read of a disk
    int m_spin[kMaxWorkers] = { kMaxSpin, kMaxSpin, kMaxSpin };
    std::atomic<unsigned> m_uChanges { 0 }; // counts the notifications, for the spinning worker to watch
    CPageCacheTrail m_trail; // set up before the helper starts, then passed on in walk order

    // Set for one run, before the helper starts.
    CIO* m_pIO = nullptr;
    qint64 m_i64Size = 0;
    int m_iFirstLength = 0;
    const std::function<bool()>* m_pMayRead = nullptr;
    const std::function<bool()>* m_pMayWalk = nullptr;
    const std::function<void(const SReadChunk&)>* m_pWalk = nullptr;

    std::mutex m_mutex; // guards the members below
    std::condition_variable m_changed;
    bool m_bAhead = true; // reads start before the read in front of them has returned
    int m_iReadTurn = 0; // the chunk that may be read next
    int m_iWalkTurn = 0; // the chunk that may be walked next
    qint64 m_i64NextRead = 0;
    int m_iLastChunk = 0; // chunks after it are not walked
    qint64 m_i64GoOnAt = -1; // where reading goes on after a failed read ended the part, -1 when none did
    bool m_bEnd = false; // no chunk after the read turn
    bool m_bStopped = false;
};
