#pragma once

#include "stream/RecorderFormat.h"

#include <QtGlobal>

// What the recogniser reports besides position and length.
struct SFrameInfo
{
    quint32 uTime = 0; // seconds since 1970 UTC; 0 for frames without a time stamp
    int iHeader = 0; // bytes of the header in front of the payload
    bool bMarker = false; // an audio marker frame, not video
};

// Finds recorder frame headers (00 00 01 ...) in a byte range.
//
// Three header kinds: the audio marker (00 00 01 FA 0E 02, 16-bit length), the time-stamped frame (16-byte header)
// and the plain frame (8-byte header). Which of the type bytes FC/FD carries the time stamp depends on the
// encoding version, fixed for a run by setVideoType().
class CFrameRecognizer
{
public:
    // Bytes a range keeps unexamined at its end in a normal search: the rest of the window follows later.
    static constexpr int kDefaultGuard = 100;
    // Guard for the very end of a source: every position that holds a whole header is examined.
    static constexpr int kTailGuard = 7;
    static constexpr quint32 kMaxPayload = RecorderFormat::kMaxPayload;

    explicit CFrameRecognizer(qint32 iVideoType = RecorderFormat::kWfs02);

    void setVideoType(qint32 iVideoType);
    quint8 timedType() const { return m_timedType; }
    quint8 plainType() const { return m_plainType; }

    // Examines positions i = 0, 1, ... while i + iGuard < n. Found: true with the header's offset, the frame length
    // (header included) and its time stamp. Not found: false with *pPos = the number of positions examined.
    // A header kind is only accepted when all of its header bytes lie inside the range.
    bool findFrame(
        const uchar* pData, int n, int* pPos, int* pLength, SFrameInfo* pInfo, int iGuard = kDefaultGuard) const;

    // Converts a packed local date-time (second, minute, hour, day, month, year - 2000 from the low bits up)
    // to seconds since 1970 UTC with the C library's local-time rules: the result is mktime's, though most calls
    // are answered from a per-thread cache of hours.
    static quint32 decodeTime(quint32 uPacked);

private:
    // The header kinds at p, a start code with room bytes of the range from p on.
    bool matchHeader(const uchar* p, int room, int* pLength, SFrameInfo* pInfo) const;

    quint8 m_timedType = RecorderFormat::TimedType(RecorderFormat::kWfs02);
    quint8 m_plainType = RecorderFormat::PlainType(RecorderFormat::kWfs02);
};
