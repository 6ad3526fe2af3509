#include "cli/CScanSession.h"

#include "Save/CSchedule.h"
#include "cli/CSignalWatcher.h"
#include "device/CIO.h"
#include "device/OpenFileLimit.h"
#include "scan/CScanFragment.h"
#include "thumbnail/CThumbnailMaker.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <memory>

namespace {

constexpr int kTickMs = 50;
constexpr int kSaveEveryTicks = 80;
constexpr qint64 kPlainLineMs = 5000;
constexpr qint64 kTerminalLineMs = 250;

QString duration(qint64 seconds)
{
    return QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void deleteSources(QList<SSourceInfo*>& sources)
{
    for (SSourceInfo* source : qAsConst(sources)) {
        source->pIO->Close();
        delete source->pIO;
        delete source;
    }
    sources.clear();
}

} // namespace

CScanSession::CScanSession(CSchedule* pStore, QTextStream& out, QTextStream& err, bool bInteractive)
    : m_store(pStore)
    , m_out(out)
    , m_err(err)
    , m_interactive(bInteractive)
{
}

CScanSession::~CScanSession()
{
    delete m_scanner;
    delete m_thumbnails;
    releaseReaders();
}

bool CScanSession::prepareNewScan(const QStringList& paths, const SScanSettings& settings, QString* pError)
{
    if (!CheckSourceCount(paths.size(), pError))
        return false;
    QList<SSourceInfo*> sources;
    for (const QString& path : paths) {
        const QByteArray local = QFile::encodeName(path);
        QString reason;
        CIO* reader = MOXfIOFactoryInterface(local.constData(), &reason);
        if (!reader) {
            deleteSources(sources);
            *pError = QStringLiteral("cannot open source %1: %2").arg(path, reason);
            return false;
        }
        SSourceInfo* source = new SSourceInfo;
        source->pIO = reader;
        source->i64Size = reader->size();
        // A block device is recorded with one extent over its whole size, as the source page records a disk.
        if (!QFileInfo(path).isFile())
            source->extents.append(SExtent { 0, source->i64Size });
        sources.append(source);
    }
    if (!QDir().mkpath(QStringLiteral("Save")) || !QDir().mkpath(QStringLiteral("thumb"))) {
        deleteSources(sources);
        *pError = QStringLiteral("cannot create the store folders Save/ and thumb/ in %1").arg(QDir::currentPath());
        return false;
    }
    const bool recorded = m_store->mfCreateTask(QByteArray(), sources, settings);
    deleteSources(sources);
    if (!recorded) {
        *pError = QStringLiteral("cannot record the scan: %1").arg(m_store->mfLastError());
        m_store->mfClose();
    }
    return recorded;
}

int CScanSession::run(const SScanSettings& scanSettings)
{
    const SExportInfo& settings = scanSettings.info;
    std::unique_ptr<QList<SShowInfo>> stored(m_store->mfLoadFragmentList());
    const int storedCount = stored ? stored->size() : 0;
    stored.reset();
    // What this process did before never changes a result: the minimum follows from what the store holds.
    g_iVideoType = scanSettings.iVideoType;
    g_iMinSizeStep = CScanFragment::mfMinSizeStepAfter(storedCount);

    m_scanner = new CScanFragment(m_store);
    m_scanner->iFragmentId = storedCount;
    if (!loadTask()) {
        m_err << "vistrel-cli: cannot load the stored task: " << m_store->mfLastError() << '\n';
        m_err.flush();
        m_store->mfClose();
        return 2;
    }
    m_scanner->mfSetExportInfo(settings);
    connect(
        m_store, &CSchedule::signalFindFragment, this,
        [this](SShowInfo row) {
            std::lock_guard<std::mutex> locker(m_foundLock);
            m_found.append(row);
        },
        Qt::DirectConnection);
    startThumbnails(storedCount);
    // A resumed run counts what lies before its record as done at once; the rate covers only this run's reading.
    m_baseBytes = m_scanner->mfIsFinished() ? 0 : m_scanner->mfGetResumedBytes();

    QEventLoop loop;
    connect(m_scanner, &CScanFragment::signalScanIsOver, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    CSignalWatcher watcher;
    connect(&watcher, &CSignalWatcher::signalInterrupted, this, &CScanSession::onInterrupted);
    QTimer timer;
    timer.setInterval(kTickMs);
    connect(&timer, &QTimer::timeout, this, &CScanSession::onTick);

    m_clock.start();
    m_scanner->mfStartScan();
    timer.start();
    loop.exec();
    timer.stop();
    m_scanner->wait();
    const double seconds = m_clock.elapsed() / 1000.0;

    m_scanner->mfFlush();
    // The scanner does not look at the store's answers; the store remembers a failed write.
    const bool recorded = !m_store->mfWriteFailed();
    QVector<SShowInfo> found;
    {
        std::lock_guard<std::mutex> locker(m_foundLock);
        found = m_found;
    }
    m_fraction = 1.0;
    printProgress(true);
    const qint64 kept = qint64(m_scanner->iFragmentId) - storedCount;
    const qint64 scanned = m_scanner->mfGetProcessedBytes() - m_baseBytes;
    finishThumbnails(watcher);
    m_scanner->mfClearSources();
    releaseReaders();
    m_store->mfClose();

    const char* outcome = m_storeFailed || !recorded ? "stopped" : m_interrupted ? "interrupted" : "finished";
    m_out << outcome << ": " << found.size() << " fragments kept";
    if (kept != found.size())
        m_out << " (" << kept << " found)";
    m_out << ", " << scanned << " bytes scanned in " << QString::number(seconds, 'f', 1) << " s\n";
    const SDroppedCounts dropped = m_scanner->mfGetDroppedCounts();
    m_out << "dropped: " << dropped.i64Small << " below the minimum size, " << dropped.i64Window
          << " outside the time window, " << dropped.i64Instant << " of a single time stamp\n";
    if (m_thumbnails) {
        m_out << "thumbnails: " << m_thumbnails->mfMadeCount() << " made in thumb/";
        if (m_thumbnails->mfFailedCount() > 0)
            m_out << ", " << m_thumbnails->mfFailedCount() << " could not be made (see rozuzav.log)";
        if (m_interrupted || m_thumbnailsCut)
            m_out << "; 'resume' makes the missing ones";
        m_out << '\n';
    }
    m_out.flush();
    if (m_storeFailed || !recorded || kept != found.size()) {
        m_err << "vistrel-cli: the scan store could not be written (" << m_store->mfLastError()
              << "): " << kept - found.size()
              << " fragments found are not stored; the stored scan position lies before them, "
              << "so 'resume' finds them once the cause is removed\n";
        m_err.flush();
        return 2;
    }
    if (const int status = reportFailures(settings, found))
        return status;
    // As a shell reports a process that a signal ended: 128 + the signal (130 for Ctrl-C, 143 for SIGTERM).
    return m_interrupted ? 128 + m_iSignal : 0;
}

// The stored task with fresh readers, which this session keeps and releases; the scanner gets the nodes.
bool CScanSession::loadTask()
{
    SProgressInfo resume;
    QList<SSourceInfo*> sources;
    const bool loaded = m_store->mfLoadTask(resume, sources);
    for (const SSourceInfo* source : qAsConst(sources))
        m_readers.append(source->pIO);
    if (loaded && m_scanner->mfSetScanTask(sources, resume))
        return true;
    qDeleteAll(sources);
    releaseReaders();
    return false;
}

void CScanSession::releaseReaders()
{
    qDeleteAll(m_readers);
    m_readers.clear();
}

// Export while scanning only logs what it could not copy; the user is told here. The scanner's own count, not the
// files found: a file of the right size at a fragment's name may be a source the guard refused to write over (a
// folder of earlier exports scanned again).
int CScanSession::reportFailures(const SExportInfo& settings, const QVector<SShowInfo>& found)
{
    const qint64 failed = settings.bExport ? m_scanner->mfGetExportFailedCount() : 0;
    if (failed == 0)
        return 0;
    m_err << "vistrel-cli: " << failed << " of " << found.size() << " fragments could not be exported completely to "
          << settings.strFolder << " while scanning (see rozuzav.log); they are stored: 'export' writes them again\n";
    m_err.flush();
    return 2;
}

// From the start, so the scan's first fragments get theirs while it runs; the stored ones come when nothing new
// waits.
void CScanSession::startThumbnails(int storedCount)
{
    if (!m_thumbnailsOn)
        return;
    m_thumbnails = new CThumbnailMaker(m_store, QStringLiteral("thumb"));
    connect(m_store, &CSchedule::signalFindFragment, m_thumbnails, &CThumbnailMaker::slotFindFragment,
        Qt::DirectConnection);
    m_thumbnails->mfAddStored(storedCount);
    m_thumbnails->mfStart();
}

// Waits for the thumbnails still to be made unless the scan was interrupted, and ends that wait at an interruption.
// The worker reads through the task's readers, so it ends before they are released.
void CScanSession::finishThumbnails(const CSignalWatcher& watcher)
{
    if (!m_thumbnails)
        return;
    disconnect(m_store, &CSchedule::signalFindFragment, m_thumbnails, &CThumbnailMaker::slotFindFragment);
    if (!m_interrupted && !m_storeFailed) {
        QEventLoop loop;
        connect(m_thumbnails, &CThumbnailMaker::signalFinished, &loop, &QEventLoop::quit);
        // The scan has ended as it has: an interruption now cuts only the thumbnails short.
        disconnect(&watcher, &CSignalWatcher::signalInterrupted, this, &CScanSession::onInterrupted);
        connect(&watcher, &CSignalWatcher::signalInterrupted, &loop, [this, &loop] {
            m_thumbnailsCut = true;
            loop.quit();
        });
        if (m_thumbnails->mfFinish())
            loop.exec();
    }
    m_thumbnails->mfStop();
}

void CScanSession::onTick()
{
    if (m_store->mfWriteFailed() && !m_storeFailed)
        onStoreFailed();
    if (m_scanner->mfGetScanState() == 2)
        m_fraction = qMin(1.0, m_scanner->mfGetProgress().dFraction);
    if (++m_ticks % kSaveEveryTicks == 0)
        m_scanner->bSaveNow = true;
    const qint64 now = m_clock.elapsed();
    if (m_lastPrint < 0 || now - m_lastPrint >= (m_interactive ? kTerminalLineMs : kPlainLineMs)) {
        m_lastPrint = now;
        printProgress(false);
    }
}

void CScanSession::onInterrupted(int iSignal)
{
    m_interrupted = true;
    m_iSignal = iSignal;
    m_err << (m_interactive ? "\n" : "") << "vistrel-cli: stopping, saving the scan position...\n";
    m_err.flush();
    m_scanner->mfStopScan();
}

// The store refuses everything after a failed write: scanning on would only find what it cannot keep.
void CScanSession::onStoreFailed()
{
    m_storeFailed = true;
    m_err << (m_interactive ? "\n" : "") << "vistrel-cli: writing the scan store failed (" << m_store->mfLastError()
          << "); stopping\n";
    m_err.flush();
    m_scanner->mfStopScan();
}

void CScanSession::printProgress(bool bFinal)
{
    const double seconds = qMax(0.001, m_clock.elapsed() / 1000.0);
    const double megabytes = (m_scanner->mfGetProcessedBytes() - m_baseBytes) / 1e6;
    const qint64 left = m_fraction > 0 ? qint64(seconds / m_fraction * (1.0 - m_fraction)) : 0;
    const QString line = QString::asprintf("%5.1f%%  %7.1f MB/s  %d fragments  %s left", m_fraction * 100.0,
        megabytes / seconds, int(m_scanner->iFragmentId), qPrintable(duration(left)));
    if (m_interactive)
        m_err << '\r' << line << (bFinal ? "\n" : "");
    else if (!bFinal)
        m_err << "scan: " << line << '\n';
    m_err.flush();
}
