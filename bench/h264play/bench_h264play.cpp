// Plays the 352x288 25 fps fixture in real time through the C API, fed like the player thread feeds it (4,096-byte
// chunks every 10 ms; a refused chunk is offered again after 1,000 ms), and prints the decoder thread's CPU use and
// the time from Play to the first drawn picture.
//
//     bench_h264play [seconds]      (default 20; runs offscreen unless QT_QPA_PLATFORM says otherwise)

#include "RecorderStream.h"

#include "h264play/H264Play.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include "h264play/CVideoOverlay.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

double processCpuSeconds()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds (user + system) of the thread with this name, from /proc; -1 when there is none.
double threadCpuSeconds(const QByteArray& name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        // Fields after the name start at field 3 (state); utime and stime are fields 14 and 15.
        return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    return -1;
}

class FirstPicture : public QObject
{
public:
    QElapsedTimer* pSincePlay = nullptr;
    qint64 i64Ms = -1;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        auto* pOverlay = qobject_cast<CVideoOverlay*>(pWatched);
        if (pEvent->type() == QEvent::Paint && pOverlay != nullptr && i64Ms < 0 && !pOverlay->picture().isNull())
            i64Ms = pSincePlay->elapsed();
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int iSeconds = argc > 1 ? atoi(argv[1]) : 20;

    H264Stream stream;
    QString strError;
    if (!stream.load(QStringLiteral(VISTREL_FIXTURE_DIR "/smptebars_352x288_25fps.h264"), &strError)) {
        fprintf(stderr, "%s\n", qPrintable(strError));
        return 1;
    }
    QByteArray data;
    while (data.size() < 30 * 1024 * 1024 / 10)
        data += wrapRecorderStream(stream, 7);

    QWidget window;
    window.resize(704, 576);
    window.show();
    H264_PLAY_SetStreamOpenMode(0, 0);
    H264_PLAY_OpenStream(0, nullptr, 0, 921600);

    QElapsedTimer sincePlay;
    FirstPicture first;
    first.pSincePlay = &sincePlay;
    sincePlay.start();
    if (!H264_PLAY_Play(0, static_cast<unsigned long>(window.winId())))
        return 1;
    window.findChild<CVideoOverlay*>()->installEventFilter(&first);

    std::atomic<bool> bStop { false };
    std::atomic<int> iRefused { 0 };
    std::thread feeder([&] {
        int iPos = 0;
        while (!bStop && iPos < data.size()) {
            const int iLength = qMin(4096, data.size() - iPos);
            if (H264_PLAY_InputData(0, reinterpret_cast<unsigned char*>(data.data() + iPos), unsigned(iLength))) {
                iPos += iLength;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else {
                ++iRefused;
                for (int i = 0; i < 100 && !bStop; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    });

    // Measure after the start-up, while the buffer is full and the decoder keeps to the stream's rate.
    double startCpu = 0;
    double startProcessCpu = 0;
    QElapsedTimer measured;
    QTimer::singleShot(2000, [&] {
        startCpu = threadCpuSeconds("H264PlayDecoder");
        startProcessCpu = processCpuSeconds();
        measured.start();
    });
    QTimer::singleShot(2000 + iSeconds * 1000, [&] {
        const double cpu = threadCpuSeconds("H264PlayDecoder") - startCpu;
        const double wall = measured.elapsed() / 1000.0;
        printf(
            "decoder thread CPU: %.2f s in %.1f s of playing = %.1f %% of one core\n", cpu, wall, 100.0 * cpu / wall);
        printf("whole process (feed, decoder, drawing 704x576): %.1f %% of one core\n",
            100.0 * (processCpuSeconds() - startProcessCpu) / wall);
        printf("play request to first drawn picture: %lld ms\n", static_cast<long long>(first.i64Ms));
        printf("chunks refused (offered again after 1 s): %d\n", int(iRefused));
        app.quit();
    });
    app.exec();
    bStop = true;
    feeder.join();
    H264_PLAY_Stop(0);
    H264_PLAY_CloseStream(0);
    H264_PLAY_ReleasePort(0);
    return 0;
}
