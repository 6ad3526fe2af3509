/*
 * Writes recorder frames directly into one preallocated byte array and remembers where each run of
 * them begins and ends. place() and fillBlock() move a camera's i64End forward, while putFrame()
 * moves its stream position and picture count. lose() and restart() change only that playing
 * state, so their effect shows in the pictures placed next. fillBlock() stretches the newest piece
 * of all cameras, so it has to come right after the place() of the same camera. Callers keep all
 * pieces within the blocks given to the constructor.
 */
#include "CameraPlacer.h"

#include "RecorderFrame.h"
#include "RecorderImageBuilder.h"

#include <QDir>

#include <cstring>

namespace {

constexpr int kVersion = 7;
constexpr int kMarkerPayload = 320; // 8 kHz A-law for 1/25 s
constexpr int kFillerPayload = 0xFFFF;

} // namespace

CameraPlacer::CameraPlacer(int iBlocks)
    : m_image(int(iBlocks * kBlock), '\0')
{
    // The order of the names fixes the indexes that addCamera() takes: 0 is testsrc2, 1 is
    // smptebars. A failed load shifts or shortens the list, so isValid() must be checked first.
    for (const char* pName : { "testsrc2_352x288_25fps.h264", "smptebars_352x288_25fps.h264" }) {
        H264Stream stream;
        QString error;
        if (stream.load(QDir(RecorderImageBuilder::defaultStreamDir()).filePath(QLatin1String(pName)), &error))
            m_streams.append(stream);
    }
}

int CameraPlacer::addCamera(int iStream, int iKey, int iSecond)
{
    SCamera camera;
    camera.iStream = iStream;
    camera.iUnit = m_streams[iStream].nextKeyUnit(iKey);
    camera.i64RecordingStart = kBaseTime + iSecond;
    m_cameras.append(camera);
    return m_cameras.size() - 1;
}

qint64 CameraPlacer::putFrame(qint64 i64At, SCamera* pCamera)
{
    const H264Stream& stream = m_streams[pCamera->iStream];
    const SAccessUnit& unit = stream.unit(pCamera->iUnit);
    uchar* p = reinterpret_cast<uchar*>(m_image.data()) + i64At;
    if (unit.bKey) {
        quint32 packed = 0;
        // The stamp follows from the picture count, not from the stream position: at 25 fps,
        // picture 50 is stamped two seconds after the recording's start.
        RecorderFrame::packLocalTime(pCamera->i64RecordingStart + pCamera->iFrame / stream.fps(), &packed);
        RecorderFrame::writeTimed(p, RecorderFrame::timedType(kVersion), quint8(stream.fps()),
            quint8(stream.width() / 8), quint8(stream.height() / 8), packed, quint32(unit.iLength));
        std::memcpy(p + RecorderFrame::kTimedHeader, stream.unitData(pCamera->iUnit), size_t(unit.iLength));
        p += RecorderFrame::kTimedHeader + unit.iLength;
    } else {
        RecorderFrame::writePlain(p, RecorderFrame::plainType(kVersion), quint32(unit.iLength));
        std::memcpy(p + RecorderFrame::kPlainHeader, stream.unitData(pCamera->iUnit), size_t(unit.iLength));
        p += RecorderFrame::kPlainHeader + unit.iLength;
    }
    RecorderFrame::writeMarker(p, quint16(kMarkerPayload));
    std::memset(p + RecorderFrame::kMarkerHeader, 0xD5, size_t(kMarkerPayload));
    p += RecorderFrame::kMarkerHeader + kMarkerPayload;
    // The stream position wraps to unit 0 at its end while iFrame counts on, so time keeps rising
    // through repeated pictures.
    pCamera->iUnit = (pCamera->iUnit + 1) % stream.unitCount();
    pCamera->iFrame += 1;
    return p - reinterpret_cast<uchar*>(m_image.data());
}

int CameraPlacer::place(int iCamera, int iBlock, int iPictures, qint64 i64At)
{
    SCamera& camera = m_cameras[iCamera];
    // A piece that ended exactly on a block boundary counts as lying in the next block: an end of
    // 2097152 continues block 1, but for block 0 the position becomes 0.
    if (i64At < 0)
        i64At = camera.i64End >= iBlock * kBlock && camera.i64End < (iBlock + 1) * kBlock ? camera.i64End
                                                                                          : iBlock * kBlock;
    const qint64 i64Start = i64At;
    for (int i = 0; i < iPictures; ++i)
        i64At = putFrame(i64At, &camera);
    camera.i64End = i64At;
    m_pieces.append({ i64Start, i64At });
    return m_pieces.size() - 1;
}

void CameraPlacer::fillBlock(int iCamera)
{
    SCamera& camera = m_cameras[iCamera];
    const qint64 i64BlockEnd = (camera.i64End / kBlock + 1) * kBlock;
    uchar* p = reinterpret_cast<uchar*>(m_image.data());
    const qint64 i64MaxFiller = RecorderFrame::kMarkerHeader + kFillerPayload;
    while (camera.i64End < i64BlockEnd) {
        // A filler never leaves less room than a marker header takes.
        qint64 i64Length = i64BlockEnd - camera.i64End;
        // With an 8-byte header the largest filler is 65543 bytes. If 65545 are left, a full one
        // would strand 2 bytes, so this one takes 65537 and a bare header fills the last 8.
        if (i64Length > i64MaxFiller)
            i64Length = i64Length - i64MaxFiller >= RecorderFrame::kMarkerHeader
                ? i64MaxFiller
                : i64Length - RecorderFrame::kMarkerHeader;
        const int iPayload = int(i64Length - RecorderFrame::kMarkerHeader);
        RecorderFrame::writeMarker(p + camera.i64End, quint16(iPayload));
        std::memset(p + camera.i64End + RecorderFrame::kMarkerHeader, 0xD5, size_t(iPayload));
        camera.i64End += RecorderFrame::kMarkerHeader + iPayload;
    }
    m_pieces.last().second = camera.i64End;
}

void CameraPlacer::lose(int iCamera, int iPictures)
{
    SCamera& camera = m_cameras[iCamera];
    const H264Stream& stream = m_streams[camera.iStream];
    // Unit and picture count move together, so the next key frame's stamp shows the lost time.
    camera.iUnit = (camera.iUnit + iPictures) % stream.unitCount();
    camera.iFrame += iPictures;
}

void CameraPlacer::restart(int iCamera, int iSeconds)
{
    SCamera& camera = m_cameras[iCamera];
    camera.iUnit = m_streams[camera.iStream].nextKeyUnit(camera.iUnit);
    // Counted from the previous start, not its end; i64End stays, so the new recording can follow
    // directly.
    camera.i64RecordingStart += iSeconds;
    camera.iFrame = 0;
}
