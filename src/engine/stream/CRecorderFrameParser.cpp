/*
 * Buffers stream bytes and cuts them into frames at a moving read position. Once append has added
 * bytes, next tests the header at that position: it hands out a frame, moves on a byte when no
 * header fits, or returns false with the position unchanged when more bytes are needed. Call next
 * until it returns false, then append again. The checks are const and report a learned
 * time-stamped type through a pointer, so a trial changes nothing until next stores it.
 */
#include "stream/CRecorderFrameParser.h"

#include "stream/RecorderFormat.h"

#include <algorithm>

namespace {

using RecorderFormat::kMarkerType;
using RecorderFormat::kMaxPayload;
using RecorderFormat::kTypeFC;
using RecorderFormat::kTypeFD;
constexpr int kTimedHeader = RecorderFormat::kTimedHeaderSize;
constexpr int kPlainHeader = RecorderFormat::kPlainHeaderSize;
constexpr int kMarkerHeader = RecorderFormat::kMarkerHeaderSize;

quint32 get32(const uchar* p)
{
    // Built byte by byte, so neither the pointer's alignment nor the host's byte order matters.
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

bool isStartPrefix(const uchar* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// 00 00 01 and one of the three type bytes; reads 4 bytes.
bool isHeaderStart(const uchar* p)
{
    return isStartPrefix(p) && (p[3] == kMarkerType || p[3] == kTypeFC || p[3] == kTypeFD);
}

} // namespace

void CRecorderFrameParser::append(const uchar* pData, int iLength)
{
    // Consumed bytes are dropped here and not in next, because moving the buffer there would shift
    // the payload that next has just pointed the caller to.
    compact();
    m_data.append(reinterpret_cast<const char*>(pData), iLength);
}

void CRecorderFrameParser::reset()
{
    // The count of skipped bytes carries on across a reset.
    m_data.clear();
    m_iPos = 0;
    m_iTimedType = -1;
}

bool CRecorderFrameParser::next(SRecorderFrame* pFrame)
{
    while (available() >= 4) {
        int iHeader = 0;
        int iPayload = 0;
        int iTimedType = m_iTimedType;
        const Check check = checkHeader(0, &iHeader, &iPayload, &iTimedType);
        if (check == Check::NeedMore)
            return false;
        if (check == Check::NoFrame) {
            // A start code may begin at the very next byte, so only one is passed over.
            skip(1);
            continue;
        }
        if (available() < iHeader + iPayload)
            return false;
        const uchar type = *at(3);
        pFrame->bVideo = type != kMarkerType;
        pFrame->iFpsByte = pFrame->bVideo && type == iTimedType ? *at(4) : -1;
        if (pFrame->bVideo) {
            // Stored before checkedPayload runs, because embeddedHeader judges inner headers by
            // m_iTimedType.
            m_iTimedType = iTimedType;
            iPayload = checkedPayload(iHeader, iPayload);
        }
        pFrame->pPayload = at(iHeader);
        pFrame->iPayloadLength = iPayload;
        m_iPos += iHeader + iPayload;
        return true;
    }
    return false;
}

// Needs four readable bytes at iOffset; next and embeddedHeader both make sure of them.
CRecorderFrameParser::Check CRecorderFrameParser::checkHeader(
    int iOffset, int* pHeader, int* pPayload, int* pTimedType) const
{
    const uchar* p = at(iOffset);
    if (!isStartPrefix(p))
        return Check::NoFrame;
    const uchar type = p[3];
    if (type == kMarkerType) {
        if (available() - iOffset < kMarkerHeader)
            return Check::NeedMore;
        if (p[4] != RecorderFormat::kMarker[4] || p[5] != RecorderFormat::kMarker[5])
            return Check::NoFrame;
        *pHeader = kMarkerHeader;
        *pPayload = int(p[6]) | int(p[7]) << 8;
        return Check::Frame;
    }
    if (type != kTypeFC && type != kTypeFD)
        return Check::NoFrame;
    if (*pTimedType >= 0)
        return checkVideo(iOffset, type == *pTimedType, pHeader, pPayload);
    // The time-stamped reading is tried first and needs the longer header: wait for it rather than guess.
    const Check timed = checkVideo(iOffset, true, pHeader, pPayload);
    if (timed != Check::NoFrame) {
        if (timed == Check::Frame)
            *pTimedType = type;
        return timed;
    }
    const Check plain = checkVideo(iOffset, false, pHeader, pPayload);
    // One type is time-stamped and the other plain, so a plain FD frame marks FC as the
    // time-stamped one.
    if (plain == Check::Frame)
        *pTimedType = type == kTypeFC ? kTypeFD : kTypeFC;
    return plain;
}

CRecorderFrameParser::Check CRecorderFrameParser::checkVideo(
    int iOffset, bool bTimed, int* pHeader, int* pPayload) const
{
    const int iHeader = bTimed ? kTimedHeader : kPlainHeader;
    if (available() - iOffset < iHeader)
        return Check::NeedMore;
    // The length fills the last four bytes of either header: offset 12 of 16, or 4 of 8.
    const quint32 uLength = get32(at(iOffset + iHeader - 4));
    if (uLength < 3 || uLength > kMaxPayload)
        return Check::NoFrame;
    // A 3-byte payload has room only for 00 00 01; from 4 bytes on, 00 00 00 01 is accepted too.
    const int iProbe = std::min(int(uLength), 4);
    if (available() - iOffset < iHeader + iProbe)
        return Check::NeedMore;
    if (!startsWithStartCode(iOffset + iHeader, iProbe))
        return Check::NoFrame;
    *pHeader = iHeader;
    *pPayload = int(uLength);
    return Check::Frame;
}

bool CRecorderFrameParser::startsWithStartCode(int iOffset, int iLength) const
{
    const uchar* p = at(iOffset);
    if (isStartPrefix(p))
        return true;
    return iLength >= 4 && p[0] == 0 && isStartPrefix(p + 1);
}

// The payload length to take: the declared one, unless the bytes after it are at hand and start no header while a
// header inside the payload does (the frame was cut short and the next one follows early).
int CRecorderFrameParser::checkedPayload(int iHeader, int iPayload) const
{
    const int iEnd = iHeader + iPayload;
    if (available() < iEnd + 4 || isHeaderStart(at(iEnd)))
        return iPayload;
    const int iCut = embeddedHeader(iHeader, iEnd);
    // With a 16-byte header and 1000 declared bytes, a header found at offset 600 leaves 600 - 16
    // = 584 payload bytes.
    return iCut > 0 ? iCut - iHeader : iPayload;
}

// The offset of the first header inside [iFrom, iTo) that would be taken as a frame, 0 for none.
int CRecorderFrameParser::embeddedHeader(int iFrom, int iTo) const
{
    for (int i = iFrom; i + 4 <= iTo; ++i) {
        if (!isHeaderStart(at(i)))
            continue;
        int iHeader = 0;
        int iPayload = 0;
        int iTimedType = m_iTimedType;
        // A candidate too close to the end of the buffered bytes gives NeedMore and is passed
        // over, so only a fully checked header cuts a frame.
        if (checkHeader(i, &iHeader, &iPayload, &iTimedType) == Check::Frame)
            return i;
    }
    return 0;
}

void CRecorderFrameParser::skip(int iCount)
{
    m_iPos += iCount;
    m_u64Skipped += quint64(iCount);
}

void CRecorderFrameParser::compact()
{
    if (m_iPos == 0)
        return;
    m_data.remove(0, m_iPos);
    m_iPos = 0;
}
