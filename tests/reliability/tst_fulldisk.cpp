#include "ReliabilitySupport.h"

#include "Save/CSchedule.h"
#include "device/CIO.h"
#include "export/BuildFragmentFileName.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Reliability;

namespace {

// A small tmpfs mounted for one test (needs root); unmounted when it goes.
class CSmallFileSystem
{
public:
    CSmallFileSystem(const QString& path, qint64 i64Bytes)
        : m_path(path)
    {
        QDir().mkpath(path);
        m_bMounted = QProcess::execute(QStringLiteral("mount"),
                         { QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                             QStringLiteral("size=%1").arg(i64Bytes), QStringLiteral("tmpfs"), path })
            == 0;
    }
    ~CSmallFileSystem()
    {
        if (m_bMounted)
            QProcess::execute(QStringLiteral("umount"), { m_path });
    }

    bool isMounted() const { return m_bMounted; }
    // Fills the file system up to the given number of free bytes with a file that can be deleted again.
    bool fillLeaving(qint64 i64Free)
    {
        QFile filler(m_path + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly))
            return false;
        const QByteArray block(4096, '\x55');
        for (;;) {
            QStorageInfo info(m_path);
            if (info.bytesAvailable() <= i64Free)
                return true;
            if (filler.write(block) != block.size() || !filler.flush())
                return false;
        }
    }
    bool makeRoom() { return QFile::remove(m_path + QStringLiteral("/filler")); }

private:
    QString m_path;
    bool m_bMounted = false;
};

} // namespace

// Exports into, and scans with the store on, a file system that runs full: the failure reaches the caller (the
// failure count, exit status 2 with a message), what was stored stays consistent, and nothing is called a success.
// A small tmpfs is used where mounting works (root); /dev/full stands in for a full disk everywhere.
class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exportIntoAFullFileSystem();
    void exportWhileScanningIntoAFullFileSystem();
    void scanWithTheStoreOnAFullFileSystem();
    void scanWithAStoreFileThatCannotBeWritten();
    void storeOnAReadOnlyFileSystem();
    void mergeOntoADeviceIsRefused();

private:
    // Fragments of the reference whose file in the folder holds exactly their bytes.
    int completeExports(const QString& folder);
    void checkStoredPrefix(const SStoredScan& stored);

    QTemporaryDir m_dir;
    QString m_image;
    QByteArray m_imageBytes;
    QString m_whole; // the store of an uninterrupted scan
    QVector<SFragment> m_reference;
};

void TestFullDisk::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_image = m_dir.filePath(QStringLiteral("image.bin"));
    // Short recordings: many fragments, stored one after the other, so that a store can run full in the middle.
    QVERIFY(buildImage(m_image, 200 * kMiB + 777, 77, nullptr, 7, 60));
    m_imageBytes = fileBytes(m_image);
    m_whole = m_dir.filePath(QStringLiteral("whole"));
    QVERIFY(QDir().mkpath(m_whole));
    QCOMPARE(runCli(m_whole, { QStringLiteral("scan"), m_image }).iExitCode, 0);
    m_reference = readStore(m_whole).fragments;
    QVERIFY(m_reference.size() > 20);
}

int TestFullDisk::completeExports(const QString& folder)
{
    int complete = 0;
    for (const SFragment& fragment : qAsConst(m_reference)) {
        char name[kFragmentFileNameSize];
        if (!BuildFragmentFileName(QFile::encodeName(folder).constData(), 0, fragment.uStartTime, fragment.uEndTime,
                fragment.iId, name, sizeof name))
            return -1;
        const QByteArray written = fileBytes(QString::fromLocal8Bit(name));
        QByteArray expected;
        for (const SExtent& extent : fragment.extents)
            expected += m_imageBytes.mid(int(extent.start), int(extent.end - extent.start));
        complete += written == expected ? 1 : 0;
    }
    return complete;
}

// Every stored fragment is the one of the uninterrupted scan with the same id: the store holds a prefix of the scan.
void TestFullDisk::checkStoredPrefix(const SStoredScan& stored)
{
    QVERIFY(stored.bOpened);
    QCOMPARE(stored.iUnreadable, 0);
    QVERIFY(stored.fragments.size() <= m_reference.size());
    for (int i = 0; i < stored.fragments.size(); ++i)
        QCOMPARE(extentKey(stored.fragments[i].extents), extentKey(m_reference[i].extents));
}

void TestFullDisk::exportIntoAFullFileSystem()
{
    CSmallFileSystem small(m_dir.filePath(QStringLiteral("small-export")), 8 * kMiB);
    if (!small.isMounted())
        QSKIP("a tmpfs cannot be mounted here");
    const QString out = m_dir.filePath(QStringLiteral("small-export/out"));
    const SCliRun run
        = runCli(m_whole, { QStringLiteral("export"), QStringLiteral("--out"), out, QStringLiteral("--all") });
    qInfo("%s", run.out.trimmed().constData());
    QCOMPARE(run.iExitCode, 2);
    QVERIFY2(run.err.contains("could not be written completely"), run.err.constData());
    const QList<QByteArray> words = run.out.split(' ');
    QVERIFY2(run.out.startsWith("exported ") && words.size() >= 5, run.out.constData());
    const int written = words.at(1).toInt();
    const int failed = words.at(3).toInt();
    QVERIFY(failed > 0);
    QCOMPARE(written + failed, int(m_reference.size()));
    QCOMPARE(completeExports(out), written);
}

void TestFullDisk::exportWhileScanningIntoAFullFileSystem()
{
    CSmallFileSystem small(m_dir.filePath(QStringLiteral("small-scan-export")), 8 * kMiB);
    if (!small.isMounted())
        QSKIP("a tmpfs cannot be mounted here");
    const QString store = m_dir.filePath(QStringLiteral("scan-export-store"));
    QVERIFY(QDir().mkpath(store));
    const QString out = m_dir.filePath(QStringLiteral("small-scan-export/out"));
    const SCliRun run = runCli(store, { QStringLiteral("scan"), QStringLiteral("--export-dir"), out, m_image });
    QCOMPARE(run.iExitCode, 2);
    QVERIFY2(run.err.contains("could not be exported completely"), run.err.constData());
    // The store itself is complete: the copies failed, not the scan.
    const SStoredScan stored = readStore(store);
    checkStoredPrefix(stored);
    QCOMPARE(stored.fragments.size(), m_reference.size());
    QVERIFY(completeExports(out) < m_reference.size());
}

// The store runs out of room in the middle of the scan: the scan stops with exit status 2, the store holds the
// fragments found up to there and a resume record that covers them, and once there is room again a resume finds
// the rest, nothing twice.
void TestFullDisk::scanWithTheStoreOnAFullFileSystem()
{
    const QString mount = m_dir.filePath(QStringLiteral("small-store"));
    CSmallFileSystem small(mount, kMiB);
    if (!small.isMounted())
        QSKIP("a tmpfs cannot be mounted here");
    // A page each for the task, the scan settings, the scan log and the two fragment files, and two for the open
    // state (the one saved and the one replacing it): the store runs full in the middle.
    QVERIFY(small.fillLeaving(7 * 4096));
    // Thumbnails would take the room first; the store itself is to run full here, in the middle of the scan.
    const SCliRun scanned = runCli(mount, { QStringLiteral("scan"), QStringLiteral("--no-thumbnails"), m_image });
    qInfo("%s / %s", scanned.out.trimmed().constData(), scanned.err.trimmed().constData());
    QCOMPARE(scanned.iExitCode, 2);
    QVERIFY2(scanned.out.startsWith("stopped"), scanned.out.constData());
    QVERIFY2(scanned.err.contains("could not be written"), scanned.err.constData());
    const SStoredScan stopped = readStore(mount);
    checkStoredPrefix(stopped);
    QVERIFY(!stopped.fragments.isEmpty() && stopped.fragments.size() < m_reference.size());

    QVERIFY(small.makeRoom());
    const SCliRun resumed = runCli(mount, { QStringLiteral("resume") });
    QCOMPARE(resumed.iExitCode, 0);
    QVERIFY2(resumed.out.startsWith("finished"), resumed.out.constData());
    const SStoredScan final = readStore(mount);
    const SComparison result = compare(m_reference, final.fragments);
    qInfo(
        "full store: %d fragments stored before the disk ran full, then expected %d, found %d, duplicated %d, lost %d",
        int(stopped.fragments.size()), result.iExpected, result.iFound, result.iDuplicated, result.iLost);
    QVERIFY2(result.lost.isEmpty(), qPrintable(result.lost.join(QStringLiteral("; "))));
    QCOMPARE(result.iDuplicated, 0);
    QCOMPARE(final.iUnreadable, 0);
}

// The same without mounting: the index file of a prepared store is /dev/full, which accepts nothing.
void TestFullDisk::scanWithAStoreFileThatCannotBeWritten()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    const QString dir = m_dir.filePath(QStringLiteral("dev-full-store"));
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/Save")));
    QVERIFY(QDir::setCurrent(dir));
    {
        // A new scan as the source page prepares it: its settings, the task and its resume record, no fragment yet.
        CSchedule store;
        std::unique_ptr<CIO> reader(MOXfIOFactoryInterface(QFile::encodeName(m_image).constData()));
        QVERIFY(reader);
        SSourceInfo source { reader.get(), reader->size(), {} };
        QVERIFY(store.mfCreateTask(QByteArray(), { &source }, SScanSettings()));
        store.mfClose();
    }
    QVERIFY(QDir::setCurrent(m_dir.path()));
    const QString index = dir + QStringLiteral("/Save/fragment_1");
    QVERIFY(QFile::remove(index) && QFile::link(QStringLiteral("/dev/full"), index));
    const QByteArray task = fileBytes(dir + QStringLiteral("/Save/task"));

    const SCliRun failed = runCli(dir, { QStringLiteral("resume") });
    QCOMPARE(failed.iExitCode, 2);
    QVERIFY2(failed.out.startsWith("stopped: 0 fragments kept"), failed.out.constData());
    QVERIFY2(failed.err.contains("No space left on device"), failed.err.constData());
    QCOMPARE(fileBytes(dir + QStringLiteral("/Save/task")), task);

    QVERIFY(QFile::remove(index));
    QFile empty(index);
    QVERIFY(empty.open(QIODevice::WriteOnly));
    empty.close();
    const SCliRun resumed = runCli(dir, { QStringLiteral("resume") });
    QCOMPARE(resumed.iExitCode, 0);
    const SComparison result = compare(m_reference, readStore(dir).fragments);
    QVERIFY2(result.lost.isEmpty(), qPrintable(result.lost.join(QStringLiteral("; "))));
    QCOMPARE(result.iDuplicated, 0);
}

// A store on a medium that became read-only (a write-blocked copy, a read-only mount) is listed, reported and
// exported from; scan and resume say why they cannot go on.
void TestFullDisk::storeOnAReadOnlyFileSystem()
{
    const QString mount = m_dir.filePath(QStringLiteral("read-only-store"));
    CSmallFileSystem small(mount, 64 * kMiB);
    if (!small.isMounted())
        QSKIP("a tmpfs cannot be mounted here");
    QCOMPARE(runCli(mount, { QStringLiteral("scan"), QStringLiteral("--no-thumbnails"), m_image }).iExitCode, 0);
    const SCliRun listed = runCli(mount, { QStringLiteral("list") });
    QCOMPARE(
        QProcess::execute(QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("remount,ro"), mount }), 0);
    const QString out = m_dir.filePath(QStringLiteral("from-read-only"));
    QVERIFY(QDir().mkpath(out));
    const SCliRun relisted = runCli(mount, { QStringLiteral("list") });
    QCOMPARE(relisted.iExitCode, 0);
    QCOMPARE(relisted.out, listed.out);
    QCOMPARE(runCli(mount, { QStringLiteral("report") }).iExitCode, 0);
    const SCliRun exported
        = runCli(mount, { QStringLiteral("export"), QStringLiteral("--out"), out, QStringLiteral("1") });
    QVERIFY2(exported.iExitCode == 0, exported.err.constData());
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), 1);
    const SCliRun resumed = runCli(mount, { QStringLiteral("resume") });
    QCOMPARE(resumed.iExitCode, 2);
    QVERIFY2(resumed.err.contains("cannot be written"), resumed.err.constData());
    QProcess::execute(QStringLiteral("mount"), { QStringLiteral("-o"), QStringLiteral("remount,rw"), mount });
}

// A device node is never an output, whatever it is: the merge is refused before anything is written.
void TestFullDisk::mergeOntoADeviceIsRefused()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    const SCliRun run = runCli(m_whole,
        { QStringLiteral("merge"), QStringLiteral("--out"), QStringLiteral("/dev/full"), QStringLiteral("1"),
            QStringLiteral("2"), QStringLiteral("3") });
    QCOMPARE(run.iExitCode, 2);
    QVERIFY2(run.out.isEmpty(), run.out.constData());
    QVERIFY2(run.err.contains("/dev/full is a device node"), run.err.constData());
}

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
