#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Lays recorder frames out at chosen offsets of a zero-filled source image. Video payloads are consecutive bytes of
// a real libx264 stream (tests/fixtures), marker payloads A-law silence, so nothing inside a payload looks like a
// recorder header.
class FramePlacer
{
public:
    static constexpr qint64 kBaseTime = 1700000000; // 2023-11-14 22:13:20 UTC
    static constexpr int kTimedHeader = 16;
    static constexpr int kPlainHeader = 8;
    static constexpr int kMarkerHeader = 8;

    explicit FramePlacer(qint64 i64Size, int iVersion = 7);

    // False when the fixture stream could not be read.
    bool isValid() const { return !m_stream.isEmpty(); }

    // Each writes one frame of iLength bytes in all (header included) at i64At and returns its end.
    // The time-stamped frame carries kBaseTime + iSecond.
    qint64 timed(qint64 i64At, int iSecond, int iLength);
    qint64 plain(qint64 i64At, int iLength);
    qint64 marker(qint64 i64At, int iLength);
    // A time-stamped header alone that announces iLength bytes in all, whatever follows it.
    void timedHeader(qint64 i64At, int iSecond, int iLength);
    // Fills the image with recordings of 10 to 80 KiB (4,000-byte time-stamped frames a second apart, 100 s
    // between recordings): which of them are kept depends on the growing minimum size's step.
    void shortRecordings();

    const QByteArray& image() const { return m_image; }
    qint64 size() const { return m_image.size(); }
    // The time stamp a scan reports for kBaseTime + iSecond.
    static quint32 time(int iSecond) { return quint32(kBaseTime + iSecond); }

private:
    void putVideo(qint64 i64At, int iLength);
    uchar* at(qint64 i64Offset) { return reinterpret_cast<uchar*>(m_image.data()) + i64Offset; }

    QByteArray m_image;
    QByteArray m_stream;
    int m_iStreamPos = 0;
    quint8 m_timedType;
    quint8 m_plainType;
};
