// Scan throughput with the thumbnail maker beside the scanner against the scanner alone, on one recorder image,
// runs alternating. The scan's time runs from its start to its end as the owner learns it (signalScanIsOver); with
// thumbnails, the time until the last one is written is printed too. Each run prepares a fresh store in a temporary
// working directory, as a new scan does.
// usage: bench_thumbnails IMAGE [PAIRS]      (scripts: bench/thumbnail-throughput.sh)

#include "CThumbnailMaker.h"
#include "Global.h"
#include "Save/CSchedule.h"
#include "device/CIO.h"
#include "scan/CScanFragment.h"
#include "session/CScanSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct SRun
{
    double dScanSeconds = 0;
    double dTotalSeconds = 0;
    int iFragments = 0;
    int iThumbnails = 0;
};

bool prepare(CSchedule* pStore, const QString& image)
{
    std::unique_ptr<CIO> reader(MOXfIOFactoryInterface(QFile::encodeName(image).constData()));
    if (!reader || !QDir().mkpath(QStringLiteral("Save")) || !pStore->mfOpen("", true))
        return false;
    SSourceInfo source { reader.get(), reader->size(), {} };
    SProgressInfo fresh;
    fresh.iSourceCount = 1;
    return pStore->mfSaveProgress(fresh) && pStore->mfSaveTask({ &source });
}

// One scan as the command-line tool runs it: 50 ms progress polling and a save request every 4 s.
bool scan(const QString& image, bool bThumbnails, SRun* pRun)
{
    QTemporaryDir work;
    if (!work.isValid() || !QDir::setCurrent(work.path()))
        return false;
    // The minimum fragment size only grows within a process; each run starts where a new process would.
    g_iMinSizeStep = 1;
    CSchedule store;
    if (!prepare(&store, image))
        return false;
    // As both front ends run a scan: the session, with the thumbnail maker beside it when asked.
    CScanSession session(&store);
    CThumbnailMaker* pMaker = bThumbnails ? new CThumbnailMaker(&store, QStringLiteral("thumb")) : nullptr;
    session.mfSetCompanion(pMaker);
    session.mfLoadStored();
    QString error;
    if (session.mfOpenSources(false, &error) != CScanSession::kLoaded)
        return false;
    SScanSettings settings = session.mfSettings();
    settings.iVideoType = g_iVideoType;
    QEventLoop loop;
    QObject::connect(&session, &CScanSession::signalScanIsOver, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    if (!session.mfStart(settings))
        return false;
    loop.exec();
    session.mfWaitForScan();
    pRun->dScanSeconds = clock.nsecsElapsed() / 1e9;
    session.mfScanner()->mfFlush();
    if (pMaker) {
        QEventLoop finished;
        QObject::connect(pMaker, &CThumbnailMaker::signalFinished, &finished, &QEventLoop::quit);
        if (pMaker->mfFinish())
            finished.exec();
    }
    pRun->dTotalSeconds = clock.nsecsElapsed() / 1e9;
    pRun->iFragments = session.mfScanner()->iFragmentId;
    pRun->iThumbnails = pMaker ? pMaker->mfMadeCount() : 0;
    session.mfEnd();
    return QDir::setCurrent(QDir::tempPath());
}

double median(QVector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    qRegisterMetaType<SShowInfo>("SShowInfo");
    const QStringList arguments = application.arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: bench_thumbnails IMAGE [PAIRS]\n");
        return 1;
    }
    const QString image = QFileInfo(arguments.at(1)).absoluteFilePath();
    const int pairs = arguments.size() > 2 ? qMax(1, arguments.at(2).toInt()) : 5;
    const double bytes = double(QFileInfo(image).size());
    QVector<double> without;
    QVector<double> with;
    QVector<double> total;
    SRun run;
    SRun made;
    for (int i = 0; i < pairs; ++i) {
        // Alternating which goes first, so neither always finds the other's leftovers in the caches.
        for (const bool bThumbnails : { i % 2 == 0, i % 2 != 0 }) {
            if (!scan(image, bThumbnails, &run)) {
                std::fprintf(stderr, "bench_thumbnails: cannot scan %s\n", qPrintable(image));
                return 2;
            }
            (bThumbnails ? with : without).append(run.dScanSeconds);
            if (bThumbnails) {
                total.append(run.dTotalSeconds);
                made = run;
            }
        }
    }
    const double scanWithout = median(without);
    const double scanWith = median(with);
    std::printf("image: %.2f GiB, %d fragments, %d thumbnails, %d pairs, page cache warm\n", bytes / 1073741824.0,
        made.iFragments, made.iThumbnails, pairs);
    std::printf("scan alone:                median %.3f s (%.0f MB/s)\n", scanWithout, bytes / scanWithout / 1e6);
    std::printf("scan beside the thumbnails: median %.3f s (%.0f MB/s)\n", scanWith, bytes / scanWith / 1e6);
    std::printf("scan throughput with/without thumbnails: %.3f (target >= 0.95)\n", scanWithout / scanWith);
    std::printf("until the last thumbnail:  median %.3f s from the scan's start (%.2f ms per thumbnail)\n",
        median(total), made.iThumbnails > 0 ? median(total) * 1000.0 / made.iThumbnails : 0.0);
    return 0;
}
