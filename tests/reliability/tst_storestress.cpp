/*
 * Drives one store from a scanner, export workers, a reading thread and a separate process, and
 * checks each of them against the rows the scanner announced. The announcement handler appends
 * each row to a list under a mutex, and every checker works on its own copy of that list. Exports
 * and process listings restart themselves from queued handlers on the test's thread until the time
 * is up, and a finished scan does the same, then ends the event loop. Teardown stops the scanner
 * and the reading thread and waits for the last export and listing before it closes the store. The
 * directory is then read once more and compared with the announcements.
 */
#include "ReliabilitySupport.h"

#include "Save/CSchedule.h"
#include "device/CIO.h"
#include "export/BuildFragmentFileName.h"
#include "export/CExportFiles.h"
#include "scan/CScanFragment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

using namespace Reliability;

namespace {

// Compares field by field, so a row under the right id that carries another fragment's size,
// channel or times still counts as different.
bool sameRow(const SShowInfo& a, const SShowInfo& b)
{
    return a.iId == b.iId && a.i64Size == b.i64Size && a.uChannel == b.uChannel && a.uStartTime == b.uStartTime
        && a.uEndTime == b.uEndTime;
}

} // namespace

// One store under load: the scanner scans an image again and again into it, several export workers export what it
// has announced, a thread lists it and loads fragments by id the way the results page and the player do, and
// vistrel-cli lists it from another process, all at once, for VISTREL_STRESS_SECONDS (default 5). Every record
// must read back and match what signalFindFragment announced, every export must be complete and exact, every
// listing consistent. Run under ThreadSanitizer as well.
class TestStoreStress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scanExportAndListAtOnce();

private:
    void startExport(int iWorker);
    void checkExport(int iWorker);
    void startCliListing();
    void checkCliListing();
    void listInThread();
    void problem(const QString& text);
    QVector<SShowInfo> announced();
    QByteArray bytesOf(qint32 iId);

    QTemporaryDir m_dir;
    QString m_image;
    // The whole image in memory, filled once in initTestCase and only read afterwards; bytesOf
    // cuts the expected bytes out of it.
    QByteArray m_imageBytes;
    QString m_storeDir;
    std::unique_ptr<CSchedule> m_store;
    CSourceSet m_sources; // the task's readers, for the scanner and the exports
    QElapsedTimer m_clock;
    // Milliseconds, to compare with m_clock.elapsed().
    qint64 m_i64Duration = 0;
    // Drawn from only in startExport, on the test's thread, so it needs no lock; the lister uses
    // the global generator instead.
    QRandomGenerator m_random { 5 };

    std::mutex m_lock; // guards the three below
    QVector<SShowInfo> m_announced;
    QStringList m_problems;
    std::atomic<bool> m_bListing { true };

    struct SExport
    {
        // Null while no export runs in this slot; the final wait relies on that.
        std::unique_ptr<CExportFiles> worker;
        QVector<long> ids;
        QString folder;
    };
    std::vector<SExport> m_exports;
    std::unique_ptr<QProcess> m_cli;
    int m_iCliListings = 0;
    // Atomic because the lister thread counts here, while the counters around it change only on
    // the test's thread.
    std::atomic<int> m_iThreadListings { 0 };
    int m_iExported = 0;
    int m_iScans = 0;
};

void TestStoreStress::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The variable is in seconds: the default 5 becomes 5000 ms.
    m_i64Duration = 1000 * qint64(intFromEnvironment("VISTREL_STRESS_SECONDS", 5));
    m_image = m_dir.filePath(QStringLiteral("image.bin"));
    QVERIFY(buildImage(m_image, 64 * kMiB + 123, 99));
    m_imageBytes = fileBytes(m_image);
    m_storeDir = m_dir.filePath(QStringLiteral("store"));
    QVERIFY(QDir().mkpath(m_storeDir + QStringLiteral("/Save")));
}

// A copy of its own: a shared one would be detached by the next append on the scanner thread, and that reference
// count is read without the ordering the sanitizer wants.
QVector<SShowInfo> TestStoreStress::announced()
{
    std::lock_guard<std::mutex> locker(m_lock);
    return QVector<SShowInfo>(m_announced.cbegin(), m_announced.cend());
}

void TestStoreStress::problem(const QString& text)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // Keeps the first 20 messages and drops the rest, so one failure repeated in every round does
    // not flood the report.
    if (m_problems.size() < 20)
        m_problems << text;
}

// The bytes a fragment should have, joined from the image in the order of its extents; empty when
// the record cannot be read. An extent's end is exclusive: start 100 and end 150 give 50 bytes
// from offset 100.
QByteArray TestStoreStress::bytesOf(qint32 iId)
{
    SFragmentRecord record;
    QVector<SExtent> extents;
    QByteArray bytes;
    if (!m_store->mfGetFragmentRecord(iId, &record, &extents))
        return bytes;
    for (const SExtent& extent : extents)
        bytes += m_imageBytes.mid(int(extent.start), int(extent.end - extent.start));
    return bytes;
}

// Starts one round for a worker: picks announced fragments, empties the worker's folder and
// exports into it. checkExport ends the round and calls this again while time remains.
void TestStoreStress::startExport(int iWorker)
{
    SExport& slot = m_exports[iWorker];
    const QVector<SShowInfo> rows = announced();
    slot.ids.clear();
    for (int i = 0; i < 12 && !rows.isEmpty(); ++i)
        slot.ids.append(rows.at(int(m_random.bounded(rows.size()))).iId);
    // The picks may repeat, and checkExport compares the written count with ids.size(), so each id
    // must stand once: 7, 3, 7 becomes 3, 7.
    std::sort(slot.ids.begin(), slot.ids.end());
    slot.ids.erase(std::unique(slot.ids.begin(), slot.ids.end()), slot.ids.end());
    slot.folder = m_dir.filePath(QStringLiteral("export-%1").arg(iWorker));
    // A file left by the previous round could otherwise pass for one written in this round.
    QDir(slot.folder).removeRecursively();
    QDir().mkpath(slot.folder);
    slot.worker.reset(new CExportFiles);
    slot.worker->mfSetStore(m_store.get());
    slot.worker->mfSetSources(&m_sources);
    // Queued, so checkExport runs from the event loop on the test's thread and can destroy the
    // worker outside the worker's own signal.
    connect(
        slot.worker.get(), &CExportFiles::signalExportOver, this, [this, iWorker] { checkExport(iWorker); },
        Qt::QueuedConnection);
    // Nothing is announced yet, as can happen right after the start: drop the worker and try again
    // in 20 ms.
    if (slot.ids.isEmpty()) {
        QTimer::singleShot(20, this, [this, iWorker] { startExport(iWorker); });
        slot.worker.reset();
        return;
    }
    slot.worker->mfStartExport(slot.ids, slot.folder, CExportFiles::kPerFragment);
}

void TestStoreStress::checkExport(int iWorker)
{
    SExport& slot = m_exports[iWorker];
    // The signal may arrive before the run has fully ended, so wait before reading the counters
    // and deleting the worker.
    slot.worker->mfWaitForRunEnd();
    if (slot.worker->mfGetWrittenCount() != slot.ids.size() || slot.worker->mfGetFailedCount() != 0
        || slot.worker->mfGetMissingCount() != 0)
        problem(QStringLiteral("export %1: %2 written, %3 failed, %4 missing of %5 (%6)")
                    .arg(iWorker)
                    .arg(slot.worker->mfGetWrittenCount())
                    .arg(slot.worker->mfGetFailedCount())
                    .arg(slot.worker->mfGetMissingCount())
                    .arg(slot.ids.size())
                    .arg(slot.worker->mfGetFirstError()));
    const QVector<SShowInfo> rows = announced();
    for (long id : qAsConst(slot.ids)) {
        // Ids count from 1 without gaps, so id 1 is at index 0. The list only grows, so this later
        // copy still holds every id picked in startExport.
        const SShowInfo& row = rows.at(int(id - 1));
        char name[kFragmentFileNameSize];
        BuildFragmentFileName(QFile::encodeName(slot.folder).constData(), row.uChannel, row.uStartTime, row.uEndTime,
            row.iId, name, sizeof name);
        if (fileBytes(QString::fromLocal8Bit(name)) != bytesOf(row.iId))
            problem(QStringLiteral("export %1: fragment %2 differs from its source bytes").arg(iWorker).arg(id));
        ++m_iExported;
    }
    slot.worker.reset();
    if (m_clock.elapsed() < m_i64Duration)
        startExport(iWorker);
}

void TestStoreStress::startCliListing()
{
    // Replaces the previous process. This is reached from a queued handler, so the old QProcess is
    // no longer emitting finished when it is deleted.
    m_cli.reset(new QProcess);
    connect(
        m_cli.get(), qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, [this] { checkCliListing(); },
        Qt::QueuedConnection);
    m_cli->start(cliPath(), { QStringLiteral("-C"), m_storeDir, QStringLiteral("list"), QStringLiteral("--json") });
}

// A listing from another process shows what the store holds at that moment: rows numbered from 1, each the one
// announced with its id.
void TestStoreStress::checkCliListing()
{
    const QByteArray out = m_cli->readAllStandardOutput();
    const int exitCode = m_cli->exitCode();
    const QVector<SShowInfo> rows = announced();
    if (exitCode != 0)
        problem(QStringLiteral("vistrel-cli list: exit %1: %2")
                    .arg(exitCode)
                    .arg(QString::fromLocal8Bit(m_cli->readAllStandardError())));
    const QJsonArray listed = QJsonDocument::fromJson(out).array();
    for (int i = 0; i < listed.size(); ++i) {
        const QJsonObject row = listed.at(i).toObject();
        const int id = row.value(QStringLiteral("id")).toInt();
        // One missing or repeated id shifts all the rows after it, so the first mismatch is
        // enough.
        if (id != i + 1) {
            problem(QStringLiteral("vistrel-cli list: row %1 has id %2").arg(i + 1).arg(id));
            break;
        }
        // The process may have listed a fragment that is not yet in the announced copy; such a row
        // has nothing to be compared with and is passed over.
        if (id <= rows.size() && qint64(row.value(QStringLiteral("size")).toDouble()) != rows.at(id - 1).i64Size)
            problem(QStringLiteral("vistrel-cli list: fragment %1 is not what was announced").arg(id));
    }
    ++m_iCliListings;
    if (m_clock.elapsed() < m_i64Duration)
        startCliListing();
}

// The interface thread's and the player's share: the whole list, and single fragments by id.
void TestStoreStress::listInThread()
{
    while (m_bListing) {
        // The copy is taken before the store is listed. The store only grows, so the listing may
        // be longer than the copy but never shorter.
        const QVector<SShowInfo> rows = announced();
        std::unique_ptr<QList<SShowInfo>> listed(m_store->mfLoadFragmentList());
        if (!listed || listed->size() < rows.size()) {
            problem(
                QStringLiteral("listing: %1 rows for %2 announced").arg(listed ? listed->size() : -1).arg(rows.size()));
            continue;
        }
        for (int i = 0; i < rows.size(); ++i) {
            if (!sameRow(listed->at(i), rows.at(i))) {
                problem(QStringLiteral("listing: row %1 is not what was announced").arg(i + 1));
                break;
            }
        }
        for (int k = 0; k < 20 && !rows.isEmpty(); ++k) {
            const SShowInfo& row = rows.at(int(QRandomGenerator::global()->bounded(rows.size())));
            const FragmentPtr fragment = m_store->mfGetFragmentById(row.iId);
            qint64 sum = 0;
            // A missing fragment or one without extents gives an empty list and a sum of 0, which
            // the check below reports.
            for (const SExtent& extent : fragment && fragment->pExtents ? *fragment->pExtents : QVector<SExtent>())
                sum += extent.end - extent.start;
            if (!fragment || fragment->i64Size != row.i64Size || sum != row.i64Size)
                problem(QStringLiteral("by id: fragment %1 does not read back").arg(row.iId));
        }
        ++m_iThreadListings;
    }
}

void TestStoreStress::scanExportAndListAtOnce()
{
    QVERIFY(QDir::setCurrent(m_storeDir));
    m_store.reset(new CSchedule);
    m_store->mfOpen(QByteArray(), true);
    {
        // This reader only describes the source for the saved task and closes with the block;
        // mfLoad then sets up m_sources from what was saved.
        std::unique_ptr<CIO> reader(MOXfIOFactoryInterface(QFile::encodeName(m_image).constData()));
        QVERIFY(reader);
        SSourceInfo source { reader.get(), reader->size(), {} };
        QVERIFY(m_store->mfSaveProgress(SProgressInfo { 0, 0, 1 }) && m_store->mfSaveTask({ &source }));
    }
    SProgressInfo resume;
    QString loadError;
    QVERIFY2(m_sources.mfLoad(*m_store, &resume, false, &loadError), qPrintable(loadError));
    // Direct, so the row is appended on the emitting thread before the scanner goes on; hence the
    // lock.
    connect(
        m_store.get(), &CSchedule::signalFindFragment, this,
        [this](SShowInfo row) {
            std::lock_guard<std::mutex> locker(m_lock);
            m_announced.append(row);
        },
        Qt::DirectConnection);
    CScanFragment scanner(m_store.get());
    g_iVideoType = 7;
    QVERIFY(scanner.mfSetScanTask(m_sources.mfNewScanNodes(), resume));
    QEventLoop loop;
    // A finished run starts again from the beginning: the store keeps growing with the same fragments.
    connect(
        &scanner, &CScanFragment::signalScanIsOver, this,
        [&] {
            ++m_iScans;
            if (m_clock.elapsed() < m_i64Duration) {
                // Carries the numbering on across scans, which the lookups by id - 1 depend on:
                // after 40 announced rows the next fragment must be 41, at index 40.
                scanner.iFragmentId = int(announced().size());
                scanner.mfStartScan();
            } else {
                loop.quit();
            }
        },
        Qt::QueuedConnection);

    m_clock.start();
    g_iMinSizeStep = 1;
    scanner.mfStartScan();
    std::thread lister([this] {
        pthread_setname_np(pthread_self(), "lister");
        listInThread();
    });
    // Sized once before the first export starts, since the handlers hold indexes and references
    // into it.
    m_exports.resize(3);
    for (int i = 0; i < int(m_exports.size()); ++i)
        startExport(i);
    startCliListing();
    loop.exec();
    scanner.mfWaitForRunEnd();
    // The lister uses m_store directly, so it has to be joined before the store is closed below.
    m_bListing = false;
    lister.join();
    // Let the last exports and the last listing finish; nothing new starts now.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(m_exports.begin(), m_exports.end(), [](const SExport& e) { return !e.worker; })
            && m_cli->state() == QProcess::NotRunning,
        60000);
    QCoreApplication::processEvents();
    // Released in order of use: the scan nodes came from m_sources, and both worked with the
    // store, which goes last.
    scanner.mfClearSources();
    m_sources.mfClear();
    m_store->mfClose();
    m_store.reset();
    QDir::setCurrent(m_dir.path());

    const QVector<SShowInfo> rows = announced();
    const SStoredScan stored = readStore(m_storeDir);
    int mismatched = 0;
    // Compares the common length only; a difference in count is caught by the size check at the
    // end.
    for (int i = 0; i < stored.fragments.size() && i < rows.size(); ++i) {
        const SFragment& fragment = stored.fragments.at(i);
        qint64 sum = 0;
        for (const SExtent& extent : fragment.extents)
            sum += extent.end - extent.start;
        const SShowInfo& row = rows.at(i);
        // Adds 0 when all the fields and the extent sum agree, otherwise 1.
        mismatched += fragment.iId == row.iId && fragment.i64Size == row.i64Size && sum == row.i64Size
                && fragment.uStartTime == row.uStartTime && fragment.uEndTime == row.uEndTime
            ? 0
            : 1;
    }
    // Printed before the checks, so a failing run shows its figures too.
    qInfo("%.1f s: %d scans, %d fragments announced, %d stored (%d unreadable, %d not as announced), %d exported by "
          "3 workers, %d listings in a thread, %d by vistrel-cli",
        m_clock.elapsed() / 1000.0, m_iScans, int(rows.size()), int(stored.fragments.size()), stored.iUnreadable,
        mismatched, m_iExported, m_iThreadListings.load(), m_iCliListings);
    QVERIFY2(m_problems.isEmpty(), qPrintable(m_problems.join(QLatin1Char('\n'))));
    QVERIFY(stored.bOpened);
    QCOMPARE(stored.iUnreadable, 0);
    QCOMPARE(stored.fragments.size(), rows.size());
    QCOMPARE(mismatched, 0);
    // A run in which some party did no work proves nothing, and more than one scan is needed to
    // have tested growth across a restart.
    QVERIFY(m_iScans > 1 && m_iExported > 0 && m_iCliListings > 0 && m_iThreadListings > 0);
}

QTEST_GUILESS_MAIN(TestStoreStress)
#include "tst_storestress.moc"
