/*
 * Turns the access units of a fixture into one byte string of recorder frames: header, payload,
 * then an audio marker frame for each unit. Damage is applied on the way, by skipping leading
 * units, cutting one payload or adding garbage after each marker. The random generator is seeded
 * from the version alone, so equal arguments give equal bytes.
 */
#include "RecorderStream.h"

#include "RecorderFrame.h"

#include <QRandomGenerator>

namespace {

constexpr int kMarkerPayload = 320; // 40 ms of 8 kHz A-law
constexpr qint64 kStartTime = 1700000000;

// Gives 5 to 104 bytes, each from 1 to 255. With no zero among them, no start code can arise
// inside the noise.
QByteArray noise(QRandomGenerator* pRandom)
{
    QByteArray bytes;
    const int iLength = 5 + int(pRandom->bounded(100));
    for (int i = 0; i < iLength; ++i)
        bytes.append(char(1 + pRandom->bounded(255)));
    return bytes;
}

// Noise without zero bytes around headers that must not be taken: a length of 0, a length above the limit, an
// unknown marker, and a plausible length whose payload does not start with a start code.
QByteArray garbage(QRandomGenerator* pRandom, int iVersion)
{
    uchar zeroLength[RecorderFrame::kPlainHeader] = {};
    RecorderFrame::writePlain(zeroLength, RecorderFrame::plainType(iVersion), 0);
    uchar tooLong[RecorderFrame::kTimedHeader] = {};
    // 44 and 36 are 352 and 288 divided by 8, as in a real key header, so the picture size looks
    // plausible while the length does not.
    RecorderFrame::writeTimed(tooLong, RecorderFrame::timedType(iVersion), 25, 44, 36, 0, 512001);
    const uchar otherMarker[RecorderFrame::kMarkerHeader] = { 0, 0, 1, 0xFA, 0x0E, 0x03, 0x10, 0 };
    uchar noStartCode[RecorderFrame::kPlainHeader] = {};
    // The noise appended after this header has no zero byte, so the promised 100 bytes cannot
    // begin with a start code.
    RecorderFrame::writePlain(noStartCode, RecorderFrame::plainType(iVersion), 100);
    QByteArray bytes = noise(pRandom);
    for (const QByteArray& falseHeader : { QByteArray(reinterpret_cast<const char*>(zeroLength), sizeof zeroLength),
             QByteArray(reinterpret_cast<const char*>(tooLong), sizeof tooLong),
             QByteArray(reinterpret_cast<const char*>(otherMarker), sizeof otherMarker),
             QByteArray(reinterpret_cast<const char*>(noStartCode), sizeof noStartCode) })
        bytes += falseHeader + noise(pRandom);
    return bytes;
}

} // namespace

QByteArray wrapRecorderStream(const H264Stream& stream, int iVersion, const SStreamDamage& damage)
{
    QRandomGenerator random(quint32(iVersion) + 1u);
    QByteArray out;
    quint32 packed = 0;
    RecorderFrame::packLocalTime(kStartTime, &packed);
    // iFirstUnit and iTruncatedUnit both count in the fixture's own numbering, so leaving out
    // units does not shift the truncated one.
    for (int i = damage.iFirstUnit; i < stream.unitCount(); ++i) {
        const SAccessUnit& unit = stream.unit(i);
        uchar head[RecorderFrame::kTimedHeader] = {};
        int iHeader = RecorderFrame::kPlainHeader;
        if (unit.bKey) {
            RecorderFrame::writeTimed(head, RecorderFrame::timedType(iVersion), quint8(stream.fps()),
                quint8(stream.width() / 8), quint8(stream.height() / 8), packed, quint32(unit.iLength));
            iHeader = RecorderFrame::kTimedHeader;
        } else
            RecorderFrame::writePlain(head, RecorderFrame::plainType(iVersion), quint32(unit.iLength));
        out.append(reinterpret_cast<const char*>(head), iHeader);
        // The header above already declares the full length: a unit of 1001 bytes keeps 500 but
        // still announces 1001. The default of -1 matches no unit.
        const int iKept = i == damage.iTruncatedUnit ? unit.iLength / 2 : unit.iLength;
        out.append(reinterpret_cast<const char*>(stream.unitData(i)), iKept);
        uchar marker[RecorderFrame::kMarkerHeader] = {};
        RecorderFrame::writeMarker(marker, kMarkerPayload);
        out.append(reinterpret_cast<const char*>(marker), RecorderFrame::kMarkerHeader);
        out.append(QByteArray(kMarkerPayload, char(0xD5)));
        if (damage.bGarbage)
            out.append(garbage(&random, iVersion));
    }
    return out;
}
