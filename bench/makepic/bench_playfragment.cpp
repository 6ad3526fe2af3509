// Plays fragments of a recorder image through the play controller, the player thread and our play SDK layer, as
// the results page does: a stored scan, a play request by id, the feed's 4,096-byte chunks every 10 ms.
//
// Part 1, real time: a 120 s fragment of a 352x288 25 fps fixture plays for a while; prints the CPU use of the
// decoder thread, of the feed thread and of the whole process, and the time from the play request to the first
// drawn picture. Part 2, to the end: a 30 s fragment plays until the controller reports its end; prints how long
// that took, how many of its pictures were decoded by then, and how many chunks the SDK refused.
//
//     bench_playfragment [seconds of part 1] [fixture]   (default 20, testsrc2_352x288_25fps.h264; offscreen unless
//                                                          QT_QPA_PLATFORM says otherwise)

#include "CImageStore.h"
#include "CpuTime.h"

#include "CVideoOverlay.h"
#include "H264PlayTesting.h"
#include "PlayFragment.h"
#include "RecorderImageBuilder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

std::atomic<int> g_iRefused { 0 };

// The feed reports every refused chunk on the debug output; count them instead of printing them.
void countRefusals(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (message.startsWith(QLatin1String("H264_PLAY_InputData:")))
        ++g_iRefused;
    else if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(message));
}

// Notes when the video overlay first paints a picture.
class FirstPicture : public QObject
{
public:
    QElapsedTimer sinceRequest;
    qint64 i64Ms = -1;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override
    {
        auto* pOverlay = qobject_cast<CVideoOverlay*>(pWatched);
        if (pEvent->type() == QEvent::Paint && pOverlay && i64Ms < 0 && !pOverlay->picture().isNull())
            i64Ms = sinceRequest.elapsed();
        return false;
    }
};

struct SFragment
{
    QByteArray image;
    QVector<SExtent> extents;
    int iFrames = 0;
    qint64 i64Bytes = 0;
};

// The first recording of a one-camera recorder image whose recordings last iSeconds.
bool buildFragment(const QString& fixture, int iSeconds, SFragment* pFragment)
{
    SImageOptions options;
    options.iCameras = 1;
    options.i64Size = 24 * 1024 * 1024 + 777;
    options.iMinRecordingSeconds = iSeconds;
    options.iMaxRecordingSeconds = iSeconds;
    RecorderImageBuilder builder(options);
    ImageTruth truth;
    if (!builder.addStream(RecorderImageBuilder::defaultStreamDir() + QLatin1Char('/') + fixture)
        || !builder.buildMemory(&pFragment->image, &truth) || truth.recordings.isEmpty()) {
        fprintf(stderr, "image not built: %s\n", qPrintable(builder.errorString()));
        return false;
    }
    const SPlacedRecording& recording = truth.recordings.first();
    for (const SByteRange& range : recording.ranges)
        pFragment->extents.append({ range.start, range.end });
    pFragment->iFrames = recording.iFrames;
    pFragment->i64Bytes = recording.i64Bytes;
    return true;
}

// The results page's part: the video area and the controller on a stored scan holding the fragment.
class Player
{
public:
    explicit Player(const SFragment& fragment)
        : m_store(fragment.image, { fragment.extents })
    {
        m_show.setObjectName(QStringLiteral("Show"));
        m_show.resize(352, 288);
        m_show.show();
        m_controller.mfSetStore(&m_store.store());
        m_controller.mfInitPlayer(static_cast<unsigned long>(m_show.winId()));
        QObject::connect(&m_controller, &PlayFragment::signalPlayIsOver, [this] { m_bOver = true; });
    }

    bool isValid() const { return m_store.isValid(); }
    PlayFragment& controller() { return m_controller; }
    bool isOver() const { return m_bOver; }

    void play(FirstPicture* pFirst)
    {
        pFirst->sinceRequest.start();
        m_controller.slotPlayVideo(1);
        if (CVideoOverlay* pOverlay = m_show.findChild<CVideoOverlay*>())
            pOverlay->installEventFilter(pFirst);
    }

private:
    CImageStore m_store;
    QWidget m_show;
    PlayFragment m_controller;
    bool m_bOver = false;
};

void waitMs(
    qint64 i64Ms, const std::function<bool()>& done = [] { return false; })
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < i64Ms && !done()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool realTime(const QString& fixture, int iSeconds)
{
    SFragment fragment;
    if (!buildFragment(fixture, 120, &fragment))
        return false;
    Player player(fragment);
    if (!player.isValid())
        return false;
    FirstPicture first;
    player.play(&first);
    // Measured after the start-up, while the SDK's buffer is full and decoding keeps to the stream's rate.
    waitMs(2000);
    const double decoder = CpuTime::threads("H264PlayDecoder");
    const double feed = CpuTime::threads("CPlayThread");
    const double process = CpuTime::process();
    const quint64 u64Pictures = H264PlayTesting::decodedPictures();
    const int iRefused = g_iRefused;
    QElapsedTimer measured;
    measured.start();
    waitMs(iSeconds * 1000, [&] { return player.isOver(); });
    const double wall = measured.elapsed() / 1000.0;
    printf("%s, %d s measured of a 120 s fragment (%lld bytes)%s\n", qPrintable(fixture), int(wall + 0.5),
        static_cast<long long>(fragment.i64Bytes), player.isOver() ? " (the run ended first)" : "");
    printf("  decoder thread CPU: %.1f %% of one core (%.1f pictures/s)\n",
        100.0 * (CpuTime::threads("H264PlayDecoder") - decoder) / wall,
        double(H264PlayTesting::decodedPictures() - u64Pictures) / wall);
    printf("  feed thread CPU: %.1f %% of one core\n", 100.0 * (CpuTime::threads("CPlayThread") - feed) / wall);
    printf("  whole process (feed, decoder, drawing): %.1f %% of one core\n",
        100.0 * (CpuTime::process() - process) / wall);
    printf("  play request to first drawn picture: %lld ms\n", static_cast<long long>(first.i64Ms));
    printf("  chunks refused and dropped while measured: %d\n", g_iRefused - iRefused);
    player.controller().mfStopPlay();
    waitMs(5000, [&] { return player.isOver(); });
    return first.i64Ms >= 0;
}

bool toTheEnd(const QString& fixture)
{
    SFragment fragment;
    if (!buildFragment(fixture, 30, &fragment))
        return false;
    Player player(fragment);
    if (!player.isValid())
        return false;
    FirstPicture first;
    const int iRefused = g_iRefused;
    const quint64 u64Pictures = H264PlayTesting::decodedPictures();
    player.play(&first);
    waitMs(120000, [&] { return player.isOver(); });
    printf("%s, a 30 s fragment (%d pictures, %lld bytes) played until signalPlayIsOver\n", qPrintable(fixture),
        fragment.iFrames, static_cast<long long>(fragment.i64Bytes));
    printf("  run ended after %.1f s; pictures decoded by then: %llu of %d\n", first.sinceRequest.elapsed() / 1000.0,
        static_cast<unsigned long long>(H264PlayTesting::decodedPictures() - u64Pictures), fragment.iFrames);
    printf(
        "  chunks refused and dropped: %d (%d bytes at most)\n", g_iRefused - iRefused, (g_iRefused - iRefused) * 4096);
    return player.isOver();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(countRefusals);
    const int iSeconds = argc > 1 ? atoi(argv[1]) : 20;
    const QString fixture = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("testsrc2_352x288_25fps.h264");
    const QString home = QDir::currentPath();
    const bool bOk = realTime(fixture, iSeconds) && QDir::setCurrent(home) && toTheEnd(fixture);
    QDir::setCurrent(home);
    return bOk ? 0 : 1;
}
