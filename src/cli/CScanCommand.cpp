#include "CScanCommand.h"

#include "CMediaModule.h"
#include "CSignalWatcher.h"
#include "ExitStatus.h"
#include "ICliThumbnailModule.h"
#include "Save/CSchedule.h"
#include "SourcePathText.h"
#include "scan/CScanFragment.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace {

constexpr int kTickMs = 50;
constexpr qint64 kPlainLineMs = 5000;
constexpr qint64 kTerminalLineMs = 250;

QString duration(qint64 seconds)
{
    return QString::asprintf("%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

QString prepareError(const CScanSession::SPrepareFault& fault, const QStringList& paths)
{
    const QString path = paths.value(fault.iSource);
    switch (fault.step) {
    case CScanSession::kCannotOpen:
        return QStringLiteral("cannot open source %1: %2").arg(SourcePathText(path), fault.strReason);
    case CScanSession::kEmptySource:
        return QStringLiteral("cannot scan source %1: %2").arg(SourcePathText(path), fault.strReason);
    case CScanSession::kTaskRefused:
        return QStringLiteral("cannot record the scan: %1").arg(fault.strReason);
    default:
        return fault.strReason;
    }
}

} // namespace

CScanCommand::CScanCommand(CSchedule* pStore, QTextStream& out, QTextStream& err, bool bInteractive)
    : m_store(pStore)
    , m_out(out)
    , m_err(err)
    , m_interactive(bInteractive)
    , m_session(pStore)
{
    connect(&m_session, &CScanSession::signalProgress, this, [this](SProgress progress) { m_progress = progress; });
}

CScanCommand::~CScanCommand() = default;

bool CScanCommand::prepareNewScan(const QStringList& paths, const SScanSettings& settings, QString* pError)
{
    // Anything but a regular file (a disk, a partition) is scanned over its whole size, as the source page does.
    QList<CScanSession::SSourceRequest> local;
    for (const QString& path : paths)
        local.append({ QFile::encodeName(path), !QFileInfo(path).isFile() });
    CScanSession::SPrepareFault fault;
    if (CScanSession::mfPrepareNewScan(m_store, local, settings, &fault))
        return true;
    *pError = prepareError(fault, paths);
    return false;
}

const SScanSettings& CScanCommand::loadStored()
{
    m_session.mfLoadStored();
    if (!m_session.mfSettingsNote().isEmpty()) {
        m_err << "vistrel-cli: note: " << m_session.mfSettingsNote() << '\n';
        m_err.flush();
    }
    return m_session.mfSettings();
}

int CScanCommand::run()
{
    const SScanSettings scanSettings = m_session.mfSettings();
    const SExportInfo& settings = scanSettings.info;
    const qint32 storedCount = m_session.mfStoredCount();
    delete m_session.mfTakeStoredRows();
    if (m_thumbnailsOn)
        startThumbnails();
    QString reason;
    if (m_session.mfOpenSources(m_acceptChanged, &reason) != CScanSession::kLoaded) {
        m_err << "vistrel-cli: cannot load the stored task: " << reason << '\n';
        m_err.flush();
        m_session.mfEnd();
        return kExitFailure;
    }
    CScanFragment* scanner = m_session.mfScanner();
    connect(
        m_store, &CSchedule::signalFindFragment, this,
        [this](SShowInfo row) {
            std::lock_guard<std::mutex> locker(m_foundLock);
            m_found.append(row);
        },
        Qt::DirectConnection);

    QEventLoop loop;
    connect(&m_session, &CScanSession::signalScanIsOver, &loop, &QEventLoop::quit);
    CSignalWatcher watcher;
    connect(&watcher, &CSignalWatcher::signalInterrupted, this, &CScanCommand::onInterrupted);
    QTimer timer;
    timer.setInterval(kTickMs);
    connect(&timer, &QTimer::timeout, this, &CScanCommand::onTick);

    m_clock.start();
    if (m_session.mfStart(scanSettings)) {
        timer.start();
        loop.exec();
        timer.stop();
    }
    m_session.mfWaitForScan();
    scanner->mfFlush();
    // The scanner does not look at the store's answers; the store remembers a failed write.
    const bool recorded = !m_store->mfWriteFailed();
    QVector<SShowInfo> found;
    {
        std::lock_guard<std::mutex> locker(m_foundLock);
        found = m_found;
    }
    m_progress = scanner->mfGetProgress();
    m_progress.dFraction = 1.0;
    printProgress(true);
    const qint64 kept = qint64(scanner->iFragmentId) - storedCount;
    finishThumbnails(watcher);
    m_session.mfEnd();

    const char* outcome = m_storeFailed || !recorded ? "stopped" : m_interrupted ? "interrupted" : "finished";
    m_out << outcome << ": " << found.size() << " fragments kept";
    if (kept != found.size())
        m_out << " (" << kept << " found)";
    m_out << ", " << m_progress.i64Bytes << " bytes scanned in "
          << QString::number(m_progress.i64ElapsedMs / 1000.0, 'f', 1) << " s\n";
    const SDroppedCounts dropped = scanner->mfGetDroppedCounts();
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
        m_err << "vistrel-cli: the scan store could not be written (" << m_store->mfWriteFailure()
              << "): " << kept - found.size()
              << " fragments found are not stored; the stored scan position lies before them, "
              << "so 'resume' finds them once the cause is removed\n";
        m_err.flush();
        return kExitFailure;
    }
    if (const int status = reportFailures(settings, found))
        return status;
    return m_interrupted ? ExitStatusForSignal(m_iSignal) : kExitSuccess;
}

// Export while scanning only logs what it could not copy; the user is told here. The scanner's own count, not the
// files found: a file of the right size at a fragment's name may be a source the guard refused to write over (a
// folder of earlier exports scanned again).
int CScanCommand::reportFailures(const SExportInfo& settings, const QVector<SShowInfo>& found)
{
    const qint64 failed = settings.bExport ? m_session.mfScanner()->mfGetExportFailedCount() : 0;
    if (failed == 0)
        return kExitSuccess;
    m_err << "vistrel-cli: " << failed << " of " << found.size() << " fragments could not be exported completely to "
          << settings.strFolder << " while scanning (see rozuzav.log); they are stored: 'export' writes them again\n";
    m_err.flush();
    return kExitFailure;
}

// From the start, so the scan's first fragments get theirs while it runs; the stored ones come when nothing new
// waits. Thumbnails are an extra: without the thumbnail module the scan goes on, and says so once.
void CScanCommand::startThumbnails()
{
    QString reason;
    ICliThumbnailModule* pModule = CMediaModule::thumbnails(&reason);
    if (!pModule) {
        m_err << "vistrel-cli: warning: no thumbnails are made: " << reason
              << "; 'resume' makes the missing ones once vistrel is installed again\n";
        m_err.flush();
        return;
    }
    m_thumbnails = pModule->mfCreateThumbnails(m_store, QStringLiteral("thumb"));
    m_session.mfSetCompanion(m_thumbnails);
}

// Waits for the thumbnails still to be made unless the scan was interrupted, and ends that wait at an interruption.
// The worker reads through the task's readers, so it ends before the session closes them.
void CScanCommand::finishThumbnails(const CSignalWatcher& watcher)
{
    if (!m_thumbnails || m_interrupted || m_storeFailed)
        return;
    QEventLoop loop;
    // The scan has ended as it has: an interruption now cuts only the thumbnails short.
    disconnect(&watcher, &CSignalWatcher::signalInterrupted, this, &CScanCommand::onInterrupted);
    connect(&watcher, &CSignalWatcher::signalInterrupted, &loop, [this, &loop] {
        m_thumbnailsCut = true;
        loop.quit();
    });
    if (m_thumbnails->mfFinish(&loop))
        loop.exec();
}

void CScanCommand::onTick()
{
    if (m_store->mfWriteFailed() && !m_storeFailed)
        onStoreFailed();
    const qint64 now = m_clock.elapsed();
    if (m_lastPrint < 0 || now - m_lastPrint >= (m_interactive ? kTerminalLineMs : kPlainLineMs)) {
        m_lastPrint = now;
        printProgress(false);
    }
}

void CScanCommand::onInterrupted(int iSignal)
{
    m_interrupted = true;
    m_iSignal = iSignal;
    m_err << (m_interactive ? "\n" : "") << "vistrel-cli: stopping, saving the scan position...\n";
    m_err.flush();
    m_session.mfStop();
}

// The store refuses everything after a failed write: scanning on would only find what it cannot keep.
void CScanCommand::onStoreFailed()
{
    m_storeFailed = true;
    m_err << (m_interactive ? "\n" : "") << "vistrel-cli: writing the scan store failed (" << m_store->mfWriteFailure()
          << "); stopping\n";
    m_err.flush();
    m_session.mfStop();
}

// The scanner's own figures: its rate is what it read over the time it read, pauses left out.
void CScanCommand::printProgress(bool bFinal)
{
    const double seconds = m_progress.i64ElapsedMs / 1000.0;
    const double rate = seconds > 0 ? m_progress.i64Bytes / 1e6 / seconds : 0.0;
    const qint64 left = qMax(0, m_progress.iTotal - m_progress.iElapsed);
    const QString line = QString::asprintf("%5.1f%%  %7.1f MB/s  %d fragments  %s left", m_progress.dFraction * 100.0,
        rate, int(m_session.mfScanner()->iFragmentId), qPrintable(duration(left)));
    if (m_interactive)
        m_err << '\r' << line << (bFinal ? "\n" : "");
    else if (!bFinal)
        m_err << "scan: " << line << '\n';
    m_err.flush();
}
