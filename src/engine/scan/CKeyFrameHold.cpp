#include "scan/CKeyFrameHold.h"

#include "h264/CH264Nal.h"

#include <algorithm>
#include <cstring>

namespace {

// What a slot keeps allocated between fragments: noise opens a fragment every few bytes, real ones need far more.
constexpr std::size_t kKeptCapacity = 1024;

// Whether the frame's bytes hold a NAL unit of an IDR slice. A false find in a header only ends the bytes kept early:
// the thumbnail side then finds no picture in them and reads the source.
bool holdsIdrSlice(const uchar* p, int n)
{
    for (int i = CH264Nal::nextStartCode(p, 0, n); i + 3 < n; i = CH264Nal::nextStartCode(p, i + 3, n)) {
        if ((p[i + 3] & 0x1F) == CH264Nal::kSliceIdr)
            return true;
    }
    return false;
}

} // namespace

CKeyFrameHold::CKeyFrameHold(int iSlots)
    : m_slots(size_t(iSlots))
{
}

void CKeyFrameHold::mfSetEnabled(bool bEnabled)
{
    if (!bEnabled)
        mfClear();
    m_bEnabled = bEnabled;
}

void CKeyFrameHold::mfOpen(int iSlot, qint64 i64Start, qint64 i64End, const SWindow& window)
{
    if (!m_bEnabled)
        return;
    SSlot& slot = m_slots[size_t(iSlot)];
    mfEmpty(slot);
    if (m_iTailSlot == iSlot)
        m_iTailSlot = -1;
    slot.eState = kGathering;
    mfTake(iSlot, i64Start, i64End, window);
}

QByteArray CKeyFrameHold::mfRelease(int iSlot, bool* pWhole)
{
    *pWhole = false;
    if (iSlot < 0 || !m_bEnabled)
        return QByteArray();
    SSlot& slot = m_slots[size_t(iSlot)];
    QByteArray bytes;
    // A frame still waiting for its bytes is not whole: nothing to give.
    if (slot.eState != kOff && m_iTailSlot != iSlot) {
        *pWhole = slot.eState == kGathering;
        bytes = QByteArray(reinterpret_cast<const char*>(slot.bytes.data()), int(slot.bytes.size()));
    }
    mfDrop(iSlot);
    return bytes;
}

void CKeyFrameHold::mfDrop(int iSlot)
{
    if (iSlot < 0 || !m_bEnabled)
        return;
    if (m_iTailSlot == iSlot)
        m_iTailSlot = -1;
    mfEmpty(m_slots[size_t(iSlot)]);
}

// The joined fragment begins with iFrom's: what iFrom kept through its key frame is the joined one's start. Kept
// whole so far, it lacks the frames of iTo behind it.
void CKeyFrameHold::mfJoin(int iFrom, int iTo)
{
    if (!m_bEnabled)
        return;
    SSlot& from = m_slots[size_t(iFrom)];
    SSlot& to = m_slots[size_t(iTo)];
    const bool bKeyed = from.eState == kKeyed && m_iTailSlot != iFrom;
    mfDrop(iTo);
    if (bKeyed) {
        std::swap(from.bytes, to.bytes);
        std::swap(from.iFrames, to.iFrames);
        to.eState = kKeyed;
    }
    mfDrop(iFrom);
}

void CKeyFrameHold::mfClear()
{
    for (SSlot& slot : m_slots) {
        std::vector<uchar>().swap(slot.bytes);
        slot.eState = kOff;
    }
    m_i64Allocated = 0;
    m_iTailSlot = -1;
}

void CKeyFrameHold::mfTake(int iSlot, qint64 i64Start, qint64 i64End, const SWindow& window)
{
    SSlot& slot = m_slots[size_t(iSlot)];
    // A frame taken while another still waits: the bytes between were not seen whole (a read failed there).
    if (m_iTailSlot >= 0)
        mfGiveUp(m_iTailSlot);
    if (i64Start < window.i64From || i64Start > window.i64To || ++slot.iFrames > kFrameLimit) {
        mfGiveUp(iSlot);
        return;
    }
    const qint64 i64To = qMin(i64End, window.i64To);
    const std::size_t uFrameAt = slot.bytes.size();
    if (!mfCopy(slot, window.pData + (i64Start - window.i64From), i64To - i64Start)) {
        mfGiveUp(iSlot);
        return;
    }
    if (i64To < i64End) {
        m_iTailSlot = iSlot;
        m_i64TailNext = i64To;
        m_i64TailEnd = i64End;
        m_uTailFrameAt = uFrameAt;
        return;
    }
    mfFrameWhole(slot, uFrameAt);
}

void CKeyFrameHold::mfFeedTail(const SWindow& window)
{
    const int iSlot = m_iTailSlot;
    if (window.i64From > m_i64TailNext) {
        mfGiveUp(iSlot);
        return;
    }
    SSlot& slot = m_slots[size_t(iSlot)];
    const qint64 i64To = qMin(m_i64TailEnd, window.i64To);
    if (i64To <= m_i64TailNext)
        return;
    if (!mfCopy(slot, window.pData + (m_i64TailNext - window.i64From), i64To - m_i64TailNext)) {
        mfGiveUp(iSlot);
        return;
    }
    m_i64TailNext = i64To;
    if (i64To < m_i64TailEnd)
        return;
    m_iTailSlot = -1;
    mfFrameWhole(slot, m_uTailFrameAt);
}

// Appends within both caps; the capacity grows by doubling, and what is allocated is what counts.
bool CKeyFrameHold::mfCopy(SSlot& slot, const uchar* pData, qint64 i64Length)
{
    const qint64 i64Size = qint64(slot.bytes.size()) + i64Length;
    if (i64Size > kFragmentLimit)
        return false;
    const qint64 i64Capacity = qint64(slot.bytes.capacity());
    if (i64Size > i64Capacity) {
        const qint64 i64Grown = qMin<qint64>(qMax(i64Size, 2 * i64Capacity), kFragmentLimit);
        if (m_i64Allocated - i64Capacity + i64Grown > kTotalLimit)
            return false;
        slot.bytes.reserve(size_t(i64Grown));
        m_i64Allocated += qint64(slot.bytes.capacity()) - i64Capacity;
    }
    slot.bytes.insert(slot.bytes.end(), pData, pData + i64Length);
    return true;
}

void CKeyFrameHold::mfFrameWhole(SSlot& slot, std::size_t uFrameAt)
{
    if (holdsIdrSlice(slot.bytes.data() + uFrameAt, int(slot.bytes.size() - uFrameAt)))
        slot.eState = kKeyed;
}

void CKeyFrameHold::mfGiveUp(int iSlot)
{
    if (m_iTailSlot == iSlot)
        m_iTailSlot = -1;
    mfEmpty(m_slots[size_t(iSlot)]);
}

void CKeyFrameHold::mfEmpty(SSlot& slot)
{
    slot.eState = kOff;
    slot.iFrames = 0;
    slot.bytes.clear();
    if (slot.bytes.capacity() > kKeptCapacity) {
        m_i64Allocated -= qint64(slot.bytes.capacity());
        std::vector<uchar>().swap(slot.bytes);
    }
}
