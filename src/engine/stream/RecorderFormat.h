#pragma once

#include <QString>
#include <QtGlobal>

// The recorder's frame format as the recogniser, the frame parser and the fuzzers read it: every header starts
// with the start code 00 00 01 and a type byte.
// - the audio marker: 00 00 01 FA 0E 02 and a 16-bit length (little-endian) of what follows the 8-byte header;
// - the time-stamped frame (16-byte header): a packed local time at 8 and the 32-bit payload length at 12;
// - the plain frame (8-byte header): the 32-bit payload length at 4.
// Lengths and times are little-endian.
// Which of the type bytes FC and FD carries the time stamp is the encoding version's (EVideoType).
namespace RecorderFormat {

constexpr uchar kMarkerType = 0xFA;
constexpr uchar kTypeFC = 0xFC;
constexpr uchar kTypeFD = 0xFD;
constexpr uchar kMarker[6] = { 0x00, 0x00, 0x01, kMarkerType, 0x0E, 0x02 };
constexpr int kTimedHeaderSize = 16;
constexpr int kPlainHeaderSize = 8;
constexpr int kMarkerHeaderSize = 8;
// Longer payloads are taken for noise: no recorder writes a frame this large.
constexpr quint32 kMaxPayload = 512000;

// The encoding versions, by the codes stored with a scan ("videoType") and kept in g_iVideoType.
enum EVideoType : qint32 { kWfs02 = 7, kWfs03 = 8, kWfs04 = 9 };

constexpr bool IsVideoType(qint32 iVideoType)
{
    return iVideoType >= kWfs02 && iVideoType <= kWfs04;
}

// WFS 0.2 stamps its FD frames; the later versions their FC frames.
constexpr uchar TimedType(qint32 iVideoType)
{
    return iVideoType == kWfs02 ? kTypeFD : kTypeFC;
}

constexpr uchar PlainType(qint32 iVideoType)
{
    return iVideoType == kWfs02 ? kTypeFC : kTypeFD;
}

// "WFS 0.2", "WFS 0.3" or "WFS 0.4"; empty for a code that is none of them.
QString VideoTypeName(qint32 iVideoType);

} // namespace RecorderFormat
