#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <vector>

// The bytes of a fragment's start, kept while they pass through the scanner's read window, so that its thumbnail is
// made without reading the source again. Per open slot: the fragment's bytes from its first frame through the end
// of the first frame that holds an IDR slice (the key frame a thumbnail shows, with the parameter sets in front of
// it), or the whole fragment when it ends before one. The thumbnail side decodes them as it would the bytes read
// from the source, and reads the source only when they give no picture.
//
// A slot keeps nothing once one of its frames cannot be taken whole: it came to the slot after its bytes had left
// the window (a run of frames decided later), a read failed in it, or a cap was reached (kFragmentLimit bytes or
// kFrameLimit frames per fragment, which noise of tiny frames reaches long before any real key frame's group of
// pictures does; kTotalLimit for every slot together, counted in bytes allocated). A slot filled from a saved open
// state keeps nothing either. Its thumbnail then reads the source, as before.
//
// Only the scanner's thread uses it; at most one frame (the last one found) waits for the rest of its bytes.
class CKeyFrameHold
{
public:
    static constexpr int kFragmentLimit = 1024 * 1024;
    static constexpr qint64 kTotalLimit = 2 * 1024 * 1024;
    static constexpr int kFrameLimit = 1024;

    // Source offsets [i64From, i64To) at pData.
    struct SWindow
    {
        const uchar* pData = nullptr;
        qint64 i64From = 0;
        qint64 i64To = 0;
    };

    explicit CKeyFrameHold(int iSlots);

    // Off: nothing is kept (no thumbnails are made).
    void mfSetEnabled(bool bEnabled);
    // A fragment begins in the slot with the frame [i64Start, i64End).
    void mfOpen(int iSlot, qint64 i64Start, qint64 i64End, const SWindow& window);
    // The frame goes on the slot's fragment.
    void mfAppend(int iSlot, qint64 i64Start, qint64 i64End, const SWindow& window)
    {
        if (m_slots[size_t(iSlot)].eState == kGathering)
            mfTake(iSlot, i64Start, i64End, window);
    }
    bool mfGathering(int iSlot) const { return m_slots[size_t(iSlot)].eState == kGathering; }
    // The window holds the next bytes: the rest of a frame that ran past the window before is taken from it.
    void mfFeed(const SWindow& window)
    {
        if (m_iTailSlot >= 0)
            mfFeedTail(window);
    }
    // What the slot's committed fragment has: empty when nothing usable; *pWhole says whether it is the whole
    // fragment rather than its start through its first key frame. The slot keeps nothing afterwards.
    QByteArray mfRelease(int iSlot, bool* pWhole);
    // The slot's fragment was dropped.
    void mfDrop(int iSlot);
    // The fragment of iFrom is joined in front of the one of iTo, which goes on in iTo.
    void mfJoin(int iFrom, int iTo);
    // Every slot empty (a new source, a saved open state put back).
    void mfClear();
    qint64 mfAllocated() const { return m_i64Allocated; }

private:
    enum EState : quint8 { kOff, kGathering, kKeyed };
    struct SSlot
    {
        std::vector<uchar> bytes;
        int iFrames = 0;
        EState eState = kOff;
    };

    void mfTake(int iSlot, qint64 i64Start, qint64 i64End, const SWindow& window);
    void mfFeedTail(const SWindow& window);
    bool mfCopy(SSlot& slot, const uchar* pData, qint64 i64Length);
    void mfFrameWhole(SSlot& slot, std::size_t uFrameAt);
    void mfGiveUp(int iSlot);
    void mfEmpty(SSlot& slot);

    std::vector<SSlot> m_slots;
    bool m_bEnabled = false;
    qint64 m_i64Allocated = 0;
    // The frame still waiting for bytes: its slot (-1 none), the next source offset it needs, its end, and where it
    // begins in the slot's bytes.
    int m_iTailSlot = -1;
    qint64 m_i64TailNext = 0;
    qint64 m_i64TailEnd = 0;
    std::size_t m_uTailFrameAt = 0;
};
