#include "cli/CScanSession.h"

#include "Save/CSchedule.h"
#include "cli/CSignalWatcher.h"
#include "device/CIO.h"
#include "scan/CScanFragment.h"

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
}

bool CScanSession::prepareNewScan(const QStringList& paths, QString* pError)
{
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
        source->i64Size = MOXfIODeviceSizeThroughPath(local.constData());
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
    m_store->mfOpen(QByteArray(), true);
    const int state = m_store->mfGetFileState();
    bool recorded = state == 0;
    if (recorded) {
        SProgressInfo fresh;
        fresh.iSourceCount = sources.size();
        recorded = m_store->mfSaveProgress(fresh) && m_store->mfSaveTask(sources);
    }
    deleteSources(sources);
    if (!recorded) {
        *pError = state != 0 ? QStringLiteral("cannot create the store files in %1 (code %2)")
                                   .arg(QDir::current().filePath(QStringLiteral("Save")))
                                   .arg(state)
                             : QStringLiteral("cannot record the scan: %1").arg(m_store->mfLastError());
        m_store->mfClose();
    }
    return recorded;
}

int CScanSession::run(const SExportInfo& settings)
{
    std::unique_ptr<QList<SShowInfo>> stored(m_store->mfLoadFragmentList());
    const int storedCount = stored ? stored->size() : 0;
    stored.reset();

    m_scanner = new CScanFragment(m_store);
    m_scanner->iFragmentId = storedCount;
    if (!m_scanner->mfLoadScanTask()) {
        m_err << "vistrel-cli: cannot load the stored task: " << m_store->mfLastError() << '\n';
        m_err.flush();
        m_scanner->mfClearSources();
        m_store->mfClose();
        return 2;
    }
    m_scanner->mfSetExportInfo(settings);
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

    m_scanner->mfFlush();
    m_fraction = 1.0;
    printProgress(true);
    const qint64 kept = qint64(m_scanner->iFragmentId) - storedCount;
    const qint64 scanned = m_scanner->mfGetProcessedBytes() - m_baseBytes;
    m_scanner->mfClearSources();
    m_store->mfClose();

    const double seconds = m_clock.elapsed() / 1000.0;
    m_out << (m_interrupted ? "interrupted" : "finished") << ": " << kept << " fragments kept, "
          << scanned << " bytes scanned in " << QString::number(seconds, 'f', 1) << " s\n";
    m_out.flush();
    return m_interrupted ? 130 : 0;
}

void CScanSession::onTick()
{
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

void CScanSession::onInterrupted()
{
    m_interrupted = true;
    m_err << (m_interactive ? "\n" : "") << "vistrel-cli: stopping, saving the scan position...\n";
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
