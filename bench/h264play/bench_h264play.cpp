// Plays the 352x288 25 fps fixture in real time through the C API, fed like the player thread feeds it (4,096-byte
// chunks every 10 ms; a refused chunk is offered again after 1,000 ms), and prints the decoder thread's CPU use and
// the time from Play to the first drawn picture.
//
//     bench_h264play [seconds]      (default 20; runs offscreen unless QT_QPA_PLATFORM says otherwise)

#include "CpuTime.h"
#include "RecorderStream.h"

#include "H264Play.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include "CVideoOverlay.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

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
        startCpu = CpuTime::threads("H264PlayDecoder");
        startProcessCpu = CpuTime::process();
        measured.start();
    });
    QTimer::singleShot(2000 + iSeconds * 1000, [&] {
        const double cpu = CpuTime::threads("H264PlayDecoder") - startCpu;
        const double wall = measured.elapsed() / 1000.0;
        printf(
            "decoder thread CPU: %.2f s in %.1f s of playing = %.1f %% of one core\n", cpu, wall, 100.0 * cpu / wall);
        printf("whole process (feed, decoder, drawing 704x576): %.1f %% of one core\n",
            100.0 * (CpuTime::process() - startProcessCpu) / wall);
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
