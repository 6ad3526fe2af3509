// Throughput of the frame recogniser beside the plain reference version, called as a scan calls it: every 4 MiB
// range of a buffer is walked frame by frame (search, skip the frame found, search on). Data: a recorder image built
// from the real H.264 fixtures (under a fixed zone, a zone with summer time, and with TZ unset so that mktime
// consults the system zone file), zeros and random bytes. Prints GB/s (10^9 bytes per second), best of several
// passes, both for ranges just copied into a window (as the scanner's reads leave them) and for ranges walked in
// place in a buffer larger than the caches.

#include "RecorderImageBuilder.h"
#include "scan/CFrameRecognizer.h"
#include "scan/ReferenceFrameFinder.h"

#include <QFile>
#include <QRandomGenerator>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kRange = 4 * 1024 * 1024;
constexpr qint64 kSize = 256 * 1024 * 1024;
constexpr int kPasses = 7;

struct SWalk
{
    quint64 uFrames = 0;
    quint64 uSum = 0; // positions, lengths and times: both versions must give the same
    double seconds = 0;
};

// Walks each 4 MiB range of data; with a window, each range is first copied into it the way the scanner's read
// fills its window, and only the walk is timed.
template <class Finder> SWalk walk(const Finder& finder, const QByteArray& data, QByteArray* pWindow)
{
    SWalk result;
    std::chrono::steady_clock::duration spent {};
    for (qint64 base = 0; base < data.size(); base += kRange) {
        const int end = int(qMin<qint64>(kRange, data.size() - base));
        const uchar* p = reinterpret_cast<const uchar*>(data.constData()) + base;
        if (pWindow) {
            std::memcpy(pWindow->data(), p, size_t(end));
            p = reinterpret_cast<const uchar*>(pWindow->constData());
        }
        const auto start = std::chrono::steady_clock::now();
        int pos = 0;
        while (pos < end) {
            int offset = 0;
            int length = 0;
            SFrameInfo info;
            if (!finder.findFrame(p + pos, end - pos, &offset, &length, &info))
                break;
            ++result.uFrames;
            result.uSum += quint64(base + pos + offset) + quint64(length) + info.uTime;
            pos += offset + length;
        }
        spent += std::chrono::steady_clock::now() - start;
    }
    result.seconds = std::chrono::duration<double>(spent).count();
    return result;
}

void setZone(const char* pZone)
{
    if (pZone)
        setenv("TZ", pZone, 1);
    else
        unsetenv("TZ");
    tzset();
}

bool measure(const char* pName, const QByteArray& data, const char* pZone)
{
    setZone(pZone);
    const CFrameRecognizer fast(7);
    const ReferenceFrameFinder plain(7);
    QByteArray window(kRange, '\0');
    double best[4] = {};
    quint64 uFrames = 0;
    for (int k = 0; k < kPasses; ++k) {
        const SWalk walks[4] = { walk(fast, data, &window), walk(plain, data, &window), walk(fast, data, nullptr),
            walk(plain, data, nullptr) };
        for (int i = 0; i < 4; ++i) {
            if (walks[i].uFrames != walks[0].uFrames || walks[i].uSum != walks[0].uSum) {
                std::fprintf(stderr, "%s: the versions disagree\n", pName);
                return false;
            }
            if (k == 0 || walks[i].seconds < best[i])
                best[i] = walks[i].seconds;
        }
        uFrames = walks[0].uFrames;
    }
    const double gb = double(data.size()) / 1e9;
    std::printf("%-36s %9llu %8.2f %8.2f %6.1fx %8.2f %8.2f %6.1fx\n", pName, (unsigned long long)uFrames, gb / best[0],
        gb / best[1], best[1] / best[0], gb / best[2], gb / best[3], best[3] / best[2]);
    return true;
}

QByteArray cpuName()
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return "unknown";
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("model name"))
            return line.mid(line.indexOf(':') + 1).trimmed();
    }
    return "unknown";
}

} // namespace

int main()
{
    setZone("CST-8");
    SImageOptions options;
    options.i64Size = kSize;
    RecorderImageBuilder builder(options);
    QByteArray image;
    ImageTruth truth;
    if (!builder.buildMemory(&image, &truth)) {
        std::fprintf(stderr, "recorder image: %s\n", qPrintable(builder.errorString()));
        return 1;
    }
    QByteArray random(int(kSize), '\0');
    QRandomGenerator(1).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    const QByteArray zeros(int(kSize), '\0');

    std::printf("frame recogniser: %lld MiB per data set in 4 MiB ranges, best of %d passes; %s\n",
        (long long)(kSize >> 20), kPasses, cpuName().constData());
    std::printf("GB/s of the recogniser and of the plain version; \"window\": each range just copied into a 4 MiB "
                "window as a read leaves it, \"memory\": walked where it lies\n");
    std::printf("%-36s %9s %8s %8s %7s %8s %8s %7s\n", "data", "frames", "window", "plain", "", "memory", "plain", "");
    const bool bOk = measure("recorder image v7, TZ=CST-8", image, "CST-8")
        && measure("recorder image v7, TZ=Europe/Berlin", image, "Europe/Berlin")
        && measure("recorder image v7, TZ unset", image, nullptr) && measure("zeros", zeros, "CST-8")
        && measure("random bytes", random, "CST-8");
    return bOk ? 0 : 1;
}
