// Writes a source of recorder frames packed as densely as noise gives them, for bench/hostile-scan.sh:
//   plain: a time-stamped frame, then 9-byte plain frames (8-byte header, 1 payload byte) every 16 bytes, 7 zero
//          bytes between them;
//   timed: 17-byte time-stamped frames every 32 bytes, 25 a second.
// Payload bytes are consecutive bytes of a real H.264 fixture stream. Prints the number of frames written.
// usage: bench_dense_frame_image [--timed] SIZE FILE     (SIZE in bytes, or with K/M/G)

#include "H264Stream.h"
#include "ImageSink.h"
#include "RecorderFrame.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBlock = 1 << 20; // a multiple of both strides
constexpr qint64 kBaseTime = 1700000000; // 2023-11-14 22:13:20 UTC
constexpr int kVersion = 7;

bool parseSize(const char* pText, qint64* pSize)
{
    char* pEnd = nullptr;
    const long long value = std::strtoll(pText, &pEnd, 10);
    if (pEnd == pText || value <= 0)
        return false;
    const QByteArray unit = QByteArray(pEnd).toUpper();
    const int shift = unit.isEmpty() ? 0 : unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : -1;
    if (shift < 0)
        return false;
    *pSize = qint64(value) << shift;
    return true;
}

// The stream's bytes one after another, from its first access unit on, wrapping around at its end.
class CPayload
{
public:
    explicit CPayload(const H264Stream& stream)
        : m_stream(stream)
    {
    }

    uchar mfNext()
    {
        const uchar c = m_stream.unitData(m_iUnit)[m_iOffset];
        if (++m_iOffset == m_stream.unit(m_iUnit).iLength) {
            m_iOffset = 0;
            m_iUnit = (m_iUnit + 1) % m_stream.unitCount();
        }
        return c;
    }

private:
    const H264Stream& m_stream;
    int m_iUnit = 0;
    int m_iOffset = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const bool bTimed = argc == 4 && std::strcmp(argv[1], "--timed") == 0;
    qint64 i64Size = 0;
    if (argc != (bTimed ? 4 : 3) || !parseSize(argv[argc - 2], &i64Size)) {
        std::fprintf(stderr, "usage: %s [--timed] SIZE FILE\n", argv[0]);
        return 2;
    }
    H264Stream stream;
    QString error;
    if (!stream.load(QStringLiteral(VISTREL_FIXTURE_DIR "/testsrc2_352x288_25fps.h264"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    ImageSink sink;
    if (!sink.openFile(QString::fromLocal8Bit(argv[argc - 1]), false, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    CPayload payload(stream);
    const int iStride = bTimed ? 32 : 16;
    const quint8 width8 = quint8(stream.width() / 8);
    const quint8 height8 = quint8(stream.height() / 8);
    QByteArray block(kBlock, '\0');
    qint64 i64Frames = 0;
    for (qint64 i64At = 0; i64At < i64Size; i64At += kBlock) {
        uchar* p = reinterpret_cast<uchar*>(block.data());
        std::memset(p, 0, size_t(kBlock));
        const int iBytes = int(qMin<qint64>(kBlock, i64Size - i64At));
        const auto writeTimed = [&](int i) {
            quint32 uPacked = 0;
            RecorderFrame::packLocalTime(kBaseTime + i64Frames / 25, &uPacked);
            RecorderFrame::writeTimed(
                p + i, RecorderFrame::timedType(kVersion), quint8(stream.fps()), width8, height8, uPacked, 1);
            p[i + RecorderFrame::kTimedHeader] = payload.mfNext();
            ++i64Frames;
        };
        int i = 0;
        // The first time-stamped frame takes two 16-byte slots of the plain layout.
        if (i64At == 0 && !bTimed && iBytes >= 32) {
            writeTimed(0);
            i = 32;
        }
        for (; i + iStride <= iBytes; i += iStride) {
            if (bTimed) {
                writeTimed(i);
                continue;
            }
            RecorderFrame::writePlain(p + i, RecorderFrame::plainType(kVersion), 1);
            p[i + RecorderFrame::kPlainHeader] = payload.mfNext();
            ++i64Frames;
        }
        if (!sink.write(p, iBytes)) {
            std::fprintf(stderr, "%s\n", qPrintable(sink.errorString()));
            return 1;
        }
    }
    if (!sink.finish(i64Size)) {
        std::fprintf(stderr, "%s\n", qPrintable(sink.errorString()));
        return 1;
    }
    std::printf("%lld frames\n", static_cast<long long>(i64Frames));
    return 0;
}
