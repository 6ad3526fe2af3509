/*
 * Writes single recorder frames into a zero-filled image at offsets the test picks. The lengths
 * passed in include the header, and the returned end can serve as the next frame's offset. Video
 * payloads come from one running position in the fixture stream, so the bytes of a frame depend on
 * the frames written before it.
 */
#include "FramePlacer.h"

#include "RecorderFrame.h"

#include <QFile>

#include <cstring>

namespace {

QByteArray readStream()
{
    QFile file(QStringLiteral(VISTREL_FIXTURE_DIR "/testsrc2_352x288_25fps.h264"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

FramePlacer::FramePlacer(qint64 i64Size, int iVersion)
    : m_image(int(i64Size), '\0')
    , m_stream(readStream())
    , m_timedType(RecorderFrame::timedType(iVersion))
    , m_plainType(RecorderFrame::plainType(iVersion))
{
}

qint64 FramePlacer::timed(qint64 i64At, int iSecond, int iLength)
{
    timedHeader(i64At, iSecond, iLength);
    putVideo(i64At + kTimedHeader, iLength - kTimedHeader);
    return i64At + iLength;
}

qint64 FramePlacer::plain(qint64 i64At, int iLength)
{
    // The header stores the payload length alone, so a plain frame of 4000 bytes announces 3992.
    RecorderFrame::writePlain(at(i64At), m_plainType, quint32(iLength - kPlainHeader));
    putVideo(i64At + kPlainHeader, iLength - kPlainHeader);
    return i64At + iLength;
}

qint64 FramePlacer::marker(qint64 i64At, int iLength)
{
    uchar* p = at(i64At);
    RecorderFrame::writeMarker(p, quint16(iLength - kMarkerHeader));
    std::memset(p + kMarkerHeader, 0xD5, size_t(iLength - kMarkerHeader));
    return i64At + iLength;
}

void FramePlacer::timedHeader(qint64 i64At, int iSecond, int iLength)
{
    quint32 uPacked = 0;
    RecorderFrame::packLocalTime(kBaseTime + iSecond, &uPacked);
    RecorderFrame::writeTimed(at(i64At), m_timedType, 25, 352 / 8, 288 / 8, uPacked, quint32(iLength - kTimedHeader));
}

// Consecutive stream bytes, wrapping around at the end of the stream.
void FramePlacer::putVideo(qint64 i64At, int iLength)
{
    uchar* p = at(i64At);
    while (iLength > 0) {
        // Copies up to the stream's end, then goes on from its start. The stream must not be
        // empty, which isValid() tells.
        const int n = qMin(iLength, m_stream.size() - m_iStreamPos);
        std::memcpy(p, m_stream.constData() + m_iStreamPos, size_t(n));
        p += n;
        iLength -= n;
        m_iStreamPos = (m_iStreamPos + n) % m_stream.size();
    }
}

void FramePlacer::shortRecordings()
{
    constexpr int kFrame = 4000;
    qint64 i64At = 0;
    for (int iRecording = 0;; ++iRecording) {
        // The size steps through 10 to 80 KiB: recording 0 gets 10240 / 4000 = 2 frames, recording
        // 1 gets 47 KiB and so 12. At most 20 frames fit, well below the 100 s between starts.
        const int iFrames = (10 + iRecording * 37 % 71) * 1024 / kFrame;
        if (i64At + qint64(iFrames + 1) * kFrame > size())
            return;
        for (int iFrame = 0; iFrame < iFrames; ++iFrame)
            i64At = timed(i64At, iRecording * 100 + iFrame, kFrame);
    }
}
