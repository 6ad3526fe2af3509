#include "FramePlacer.h"

#include <QFile>

#include <cstring>
#include <ctime>

namespace {

void put32(uchar* p, quint32 v)
{
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
    p[2] = uchar(v >> 16);
    p[3] = uchar(v >> 24);
}

void putStart(uchar* p, quint8 type)
{
    p[0] = 0;
    p[1] = 0;
    p[2] = 1;
    p[3] = type;
}

// Seconds since 1970 as the recorder's packed local date-time.
quint32 packLocal(qint64 i64Time)
{
    const time_t t = time_t(i64Time);
    struct tm tm = {};
    localtime_r(&t, &tm);
    return quint32(tm.tm_sec) | quint32(tm.tm_min) << 6 | quint32(tm.tm_hour) << 12 | quint32(tm.tm_mday) << 17
        | quint32(tm.tm_mon + 1) << 22 | quint32(tm.tm_year - 100) << 26;
}

QByteArray readStream()
{
    QFile file(QStringLiteral(VISTREL_FIXTURE_DIR "/testsrc2_352x288_25fps.h264"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

FramePlacer::FramePlacer(qint64 i64Size, int iVersion)
    : m_image(int(i64Size), '\0')
    , m_stream(readStream())
    , m_timedType(iVersion == 7 ? 0xFD : 0xFC)
    , m_plainType(iVersion == 7 ? 0xFC : 0xFD)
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
    putStart(at(i64At), m_plainType);
    put32(at(i64At + 4), quint32(iLength - kPlainHeader));
    putVideo(i64At + kPlainHeader, iLength - kPlainHeader);
    return i64At + iLength;
}

qint64 FramePlacer::marker(qint64 i64At, int iLength)
{
    uchar* p = at(i64At);
    putStart(p, 0xFA);
    p[4] = 0x0E;
    p[5] = 0x02;
    p[6] = uchar(iLength - kMarkerHeader);
    p[7] = uchar((iLength - kMarkerHeader) >> 8);
    std::memset(p + kMarkerHeader, 0xD5, size_t(iLength - kMarkerHeader));
    return i64At + iLength;
}

void FramePlacer::timedHeader(qint64 i64At, int iSecond, int iLength)
{
    uchar* p = at(i64At);
    putStart(p, m_timedType);
    p[4] = 25;
    p[5] = 352 / 8;
    p[6] = 288 / 8;
    p[7] = 0;
    put32(p + 8, packLocal(kBaseTime + iSecond));
    put32(p + 12, quint32(iLength - kTimedHeader));
}

// Consecutive stream bytes, wrapping around at the end of the stream.
void FramePlacer::putVideo(qint64 i64At, int iLength)
{
    uchar* p = at(i64At);
    while (iLength > 0) {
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
        const int iFrames = (10 + iRecording * 37 % 71) * 1024 / kFrame;
        if (i64At + qint64(iFrames + 1) * kFrame > size())
            return;
        for (int iFrame = 0; iFrame < iFrames; ++iFrame)
            i64At = timed(i64At, iRecording * 100 + iFrame, kFrame);
    }
}
