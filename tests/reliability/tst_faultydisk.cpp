#include "CFaultyDiskReader.h"
#include "ReliabilitySupport.h"

#include "Save/CSchedule.h"
#include "Save/CSourceSet.h"
#include "export/BuildFragmentFileName.h"
#include "export/CExportFiles.h"
#include "scan/CScanFragment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#ifdef VISTREL_WITH_PLAYER
#include "CPlayThread.h"
#include "PlayToEnd.h"
#include "stream/CRecorderFrameParser.h"
#endif

#include <unistd.h>

using namespace Reliability;

namespace {

using SArea = CFaultyDiskReader::SArea;

bool intersects(const SExtent& a, const SExtent& b)
{
    return a.start < b.end && b.start < a.end;
}

// The bytes an export of the fragment writes when reads over the areas fail: each extent is copied in blocks of
// 102,400 bytes aligned to 102,400 (areas are aligned the same way), and a failing block ends its extent.
QByteArray exportedBytes(const SFragment& fragment, const QByteArray& image, const QVector<SArea>& areas, bool* pFails)
{
    QByteArray bytes;
    *pFails = false;
    for (const SExtent& extent : fragment.extents) {
        qint64 cut = extent.end;
        for (qint64 block = extent.start - extent.start % 102400; block < extent.end; block += 102400) {
            bool failing = false;
            for (const SArea& area : areas)
                failing = failing || (block >= area.i64Start && block < area.i64End);
            if (failing) {
                cut = qMax(extent.start, block);
                *pFails = true;
                break;
            }
        }
        bytes += image.mid(int(extent.start), int(cut - extent.start));
    }
    return bytes;
}

// Runs a command, true when it exits with 0; its output in *pOut.
bool run(const QString& program, const QStringList& arguments, QByteArray* pOut = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return false;
    if (pOut)
        *pOut = process.readAllStandardOutput().trimmed();
    return process.exitCode() == 0;
}

#ifdef VISTREL_WITH_PLAYER
// The video frames in a fragment's bytes that a decoder can make pictures of when it gets them all: those from the
// first key frame on (key frames have the time-stamped header, and the streams have no B-frames).
int decodableFrames(const QByteArray& bytes)
{
    CRecorderFrameParser parser;
    parser.append(reinterpret_cast<const uchar*>(bytes.constData()), bytes.size());
    SRecorderFrame frame;
    int frames = 0;
    bool keyed = false;
    while (parser.next(&frame)) {
        keyed = keyed || (frame.bVideo && frame.iFpsByte >= 0);
        frames += frame.bVideo && keyed ? 1 : 0;
    }
    return frames;
}
#endif

} // namespace

Q_DECLARE_METATYPE(QVector<SArea>)

// Scanning, exporting and playing from a disk with bad areas: the scan goes on behind every failed read and finds
// every recording outside the areas it could not read, never anything inside them; the export writes what it can,
// counts a fragment it could not copy whole as failed and goes on with the next; playback goes on behind a bad area
// to the fragment's end.
class TestFaultyDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scanGoesOnBehindBadAreas_data();
    void scanGoesOnBehindBadAreas();
    void exportWritesWhatItCan_data();
    void exportWritesWhatItCan();
    void playbackSurvivesABadArea_data();
    void playbackSurvivesABadArea();
    void scanOfAFailingBlockDevice();

private:
    // Scans the source through the reader into a new store in dir and reads the store back.
    SStoredScan scan(CIO* pReader, qint64 i64Size, const QString& dir);
    void checkAgainstCleanScan(const SStoredScan& faulty, const QVector<SExtent>& unread, const char* pWhat);
    // Opens the clean scan's store in its folder (the working directory from then on), with its source read through
    // a reader that fails over areas, so the stored fragments come back on it; the reader made is put in *ppReader.
    bool openCleanStoreOnFaults(
        CSchedule* pStore, CSourceSet* pSources, const QVector<SArea>& areas, CFaultyDiskReader** ppReader);

    QTemporaryDir m_dir;
    QString m_image;
    QByteArray m_imageBytes;
    qint64 m_i64Size = 0;
    QString m_cleanStore;
    QVector<SFragment> m_clean;
};

void TestFaultyDisk::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_i64Size = 192 * kMiB + 4321;
    m_image = m_dir.filePath(QStringLiteral("image.bin"));
    QVERIFY(buildImage(m_image, m_i64Size, 4242));
    m_imageBytes = fileBytes(m_image);
    CFaultyDiskReader reader(QFile::encodeName(m_image));
    QVERIFY(reader.isOpen());
    m_cleanStore = m_dir.filePath(QStringLiteral("clean"));
    const SStoredScan clean = scan(&reader, m_i64Size, m_cleanStore);
    QVERIFY(clean.bOpened);
    m_clean = clean.fragments;
    QVERIFY(compare(m_clean, m_clean).iExpected > 10);
}

SStoredScan TestFaultyDisk::scan(CIO* pReader, qint64 i64Size, const QString& dir)
{
    const QString previous = QDir::currentPath();
    QDir().mkpath(dir + QStringLiteral("/Save"));
    QDir::setCurrent(dir);
    {
        CSchedule store;
        store.mfOpen(QByteArray(), true);
        SSourceInfo source { pReader, i64Size, {} };
        store.mfSaveProgress(SProgressInfo { 0, 0, 1 });
        store.mfSaveTask({ &source });
        CScanFragment scanner(&store);
        g_iVideoType = 7;
        g_iMinSizeStep = 1;
        scanner.mfSetScanTask({ new SSourceInfo { pReader, i64Size, {} } }, SProgressInfo { 0, 0, 1 });
        if (!scanner.mfStartScan() || !scanner.mfWaitForRunEnd(120000) || !scanner.mfIsFinished())
            qWarning("the scan of %s did not go through the source", qPrintable(dir));
        scanner.mfClearSources();
        store.mfClose();
    }
    QDir::setCurrent(previous);
    return readStore(dir);
}

// Nothing found in bytes the scan never got: a frame whose header was read may run into them (its length comes from
// the header, as on a sound disk), so an extent may end inside such bytes but not start there or span them. Every
// fragment of the clean scan that keeps 4 MiB away from them is found exactly as the clean scan found it.
void TestFaultyDisk::checkAgainstCleanScan(const SStoredScan& faulty, const QVector<SExtent>& unread, const char* pWhat)
{
    QVERIFY(faulty.bOpened);
    QCOMPARE(faulty.iUnreadable, 0);
    for (const SFragment& fragment : faulty.fragments) {
        for (const SExtent& extent : fragment.extents) {
            for (const SExtent& gap : unread) {
                const bool tailOnly = extent.start < gap.start && extent.end <= gap.end;
                QVERIFY2(!intersects(extent, gap) || tailOnly, qPrintable(extentKey({ extent })));
            }
        }
    }
    QVector<SFragment> away;
    for (const SFragment& fragment : qAsConst(m_clean)) {
        bool near = false;
        for (const SExtent& extent : fragment.extents) {
            for (const SExtent& gap : unread)
                near = near || intersects(extent, SExtent { gap.start - 4 * kMiB, gap.end + 4 * kMiB });
        }
        if (!near)
            away.append(fragment);
    }
    const SComparison result = compare(away, faulty.fragments);
    qint64 unreadBytes = 0;
    for (const SExtent& gap : unread)
        unreadBytes += gap.end - gap.start;
    qInfo("%s: %lld bytes in %d areas not read; %d fragments found (clean scan %d); of the %d away from the areas "
          "found %d, lost %d",
        pWhat, unreadBytes, int(unread.size()), int(faulty.fragments.size()), int(m_clean.size()), result.iExpected,
        result.iFound, result.iLost);
    QVERIFY(result.iExpected > 0);
    QVERIFY2(result.lost.isEmpty(), qPrintable(result.lost.join(QStringLiteral("; "))));
    QCOMPARE(result.iDuplicated, 0);
}

void TestFaultyDisk::scanGoesOnBehindBadAreas_data()
{
    QTest::addColumn<QVector<SArea>>("areas");
    using F = CFaultyDiskReader;
    QTest::newRow("reads give 0 over 1 MiB") << QVector<SArea> { { 20 * kMiB + 1000, 21 * kMiB, F::Zero } };
    QTest::newRow("reads fail over two areas")
        << QVector<SArea> { { 10 * kMiB + 5, 10 * kMiB + 600, F::Error }, { 40 * kMiB, 44 * kMiB, F::Error } };
    QTest::newRow("short reads in front of a bad area")
        << QVector<SArea> { { 30 * kMiB + 123457, 30 * kMiB + 200000, F::Short } };
    QTest::newRow("the first read fails") << QVector<SArea> { { 0, 4096, F::Zero } };
    QTest::newRow("the last 3 MiB fail") << QVector<SArea> { { 189 * kMiB, 192 * kMiB + 4321, F::Error } };
    QTest::newRow("every kind, five areas") << QVector<SArea> { { 3 * kMiB, 3 * kMiB + 512, F::Short },
        { 12 * kMiB + 77, 12 * kMiB + 78, F::Zero }, { 25 * kMiB, 27 * kMiB, F::Error },
        { 50 * kMiB + 4096, 50 * kMiB + 8192, F::Short }, { 58 * kMiB, 58 * kMiB + 100000, F::Zero } };
}

void TestFaultyDisk::scanGoesOnBehindBadAreas()
{
    QFETCH(QVector<SArea>, areas);
    CFaultyDiskReader reader(QFile::encodeName(m_image), areas);
    QVERIFY(reader.isOpen());
    const SStoredScan faulty = scan(&reader, m_i64Size, m_dir.filePath(QStringLiteral("faulty")));
    QVERIFY(reader.failedReads() > 0);
    const QVector<SExtent> unread = reader.neverDelivered(m_i64Size);
    for (const SArea& area : qAsConst(areas)) {
        bool covered = false;
        for (const SExtent& gap : unread)
            covered = covered || (gap.start <= area.i64Start && area.i64End <= gap.end);
        QVERIFY2(covered, "a bad area was read");
    }
    checkAgainstCleanScan(faulty, unread, QTest::currentDataTag());
}

bool TestFaultyDisk::openCleanStoreOnFaults(
    CSchedule* pStore, CSourceSet* pSources, const QVector<SArea>& areas, CFaultyDiskReader** ppReader)
{
    if (!QDir::setCurrent(m_cleanStore))
        return false;
    pStore->mfOpen(QByteArray(), false);
    pSources->mfSetOpener(
        [areas, ppReader](const QByteArray& path, QString*) { return *ppReader = new CFaultyDiskReader(path, areas); });
    SProgressInfo progress;
    QString loadError;
    if (pSources->mfLoad(*pStore, &progress, false, &loadError))
        return true;
    qWarning("the clean store does not load: %s", qPrintable(loadError));
    return false;
}

void TestFaultyDisk::exportWritesWhatItCan_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("reads give 0") << int(CFaultyDiskReader::Zero);
    QTest::newRow("reads fail") << int(CFaultyDiskReader::Error);
    QTest::newRow("reads stop short") << int(CFaultyDiskReader::Short);
}

// Bad blocks inside three fragments (in the middle of one of their extents): the fragments with bytes in them are
// counted as failed and hold what could be copied, all others are written whole, and nothing is missing.
void TestFaultyDisk::exportWritesWhatItCan()
{
    QFETCH(int, fault);
    QVector<SArea> areas;
    for (int index : { 2, int(m_clean.size()) / 2, int(m_clean.size()) - 2 }) {
        const SExtent& extent = m_clean.at(index).extents.at(m_clean.at(index).extents.size() / 2);
        const qint64 block = (extent.start + (extent.end - extent.start) / 2) / 102400 * 102400;
        areas.append(SArea { block, block + 102400, CFaultyDiskReader::EFault(fault) });
    }
    const QString previous = QDir::currentPath();
    CSchedule store;
    CSourceSet sources;
    CFaultyDiskReader* pReader = nullptr;
    QVERIFY(openCleanStoreOnFaults(&store, &sources, areas, &pReader));
    QVector<long> ids;
    for (const SFragment& fragment : qAsConst(m_clean))
        ids.append(fragment.iId);
    const QString out = m_dir.filePath(QStringLiteral("export-%1").arg(fault));
    QVERIFY(QDir().mkpath(out));
    {
        CExportFiles worker;
        worker.mfSetStore(&store);
        worker.mfSetSources(&sources);
        QVERIFY(worker.mfStartExport(ids, out, CExportFiles::kPerFragment));
        QVERIFY(worker.mfWaitForRunEnd(120000));

        int expectFailed = 0;
        for (const SFragment& fragment : qAsConst(m_clean)) {
            bool fails = false;
            const QByteArray expected = exportedBytes(fragment, m_imageBytes, areas, &fails);
            expectFailed += fails ? 1 : 0;
            char name[kFragmentFileNameSize];
            QVERIFY(BuildFragmentFileName(QFile::encodeName(out).constData(), 0, fragment.uStartTime, fragment.uEndTime,
                fragment.iId, name, sizeof name));
            // A fragment that could not be copied whole keeps what could be, marked as incomplete.
            const QString path = QString::fromLocal8Bit(name) + (fails ? QStringLiteral(".partial") : QString());
            QVERIFY2(fileBytes(path) == expected, qPrintable(path));
            if (fails)
                QVERIFY2(!QFileInfo::exists(QString::fromLocal8Bit(name)), name);
        }
        qInfo("%s: %lld written, %lld failed, %lld missing of %d", QTest::currentDataTag(), worker.mfGetWrittenCount(),
            worker.mfGetFailedCount(), worker.mfGetMissingCount(), int(m_clean.size()));
        // A bad block may also hold the edge of a neighbouring fragment.
        QVERIFY(expectFailed >= 3);
        QCOMPARE(worker.mfGetFailedCount(), qint64(expectFailed));
        QCOMPARE(worker.mfGetWrittenCount(), qint64(m_clean.size() - expectFailed));
        QCOMPARE(worker.mfGetMissingCount(), qint64(0));
    }
    store.mfClose();
    sources.mfClear();
    QDir::setCurrent(previous);
}

void TestFaultyDisk::playbackSurvivesABadArea_data()
{
    exportWritesWhatItCan_data();
}

// A stored fragment played through the play SDK while reads over 8 KiB in its middle fail: the feed goes on behind
// them, the play ends as always, and every frame outside the bytes the failing reads cost still becomes a picture.
// A read that fails whole is tried again over the chunk's own sectors, so every fault costs only the chunks that
// reach into the area; the pictures up to the next key frame behind them may be lost too.
void TestFaultyDisk::playbackSurvivesABadArea()
{
#ifndef VISTREL_WITH_PLAYER
    QSKIP("built without the player (VISTREL_GUI=OFF)");
#else
    QFETCH(int, fault);
    // The shortest fragment of some length: a play feeds 4,096 bytes every 10 ms.
    const SFragment* pFragment = nullptr;
    for (const SFragment& fragment : qAsConst(m_clean)) {
        if (fragment.i64Size >= 300 * 1024 && (!pFragment || fragment.i64Size < pFragment->i64Size))
            pFragment = &fragment;
    }
    QVERIFY(pFragment);
    QByteArray bytes;
    for (const SExtent& extent : pFragment->extents)
        bytes += m_imageBytes.mid(int(extent.start), int(extent.end - extent.start));
    // The area starts 40 % into the fragment's bytes, inside the extent that holds that byte.
    const qint64 i64At = bytes.size() * 2 / 5;
    SArea area;
    area.fault = CFaultyDiskReader::EFault(fault);
    qint64 i64Offset = 0;
    for (const SExtent& extent : pFragment->extents) {
        if (area.i64End == 0 && i64At < i64Offset + (extent.end - extent.start)) {
            area.i64Start = extent.start + (i64At - i64Offset);
            area.i64End = qMin(area.i64Start + 8192, extent.end);
        }
        i64Offset += extent.end - extent.start;
    }
    const qint64 i64LostFrom = i64At - CPlayThread::kChunkSize;
    const qint64 i64LostTo = i64At + (area.i64End - area.i64Start) + CPlayThread::kChunkSize;
    const int expected = decodableFrames(bytes.left(int(i64LostFrom))) + decodableFrames(bytes.mid(int(i64LostTo)));
    const int all = decodableFrames(bytes);

    const QString previous = QDir::currentPath();
    CSchedule store;
    CSourceSet sources;
    CFaultyDiskReader* pReader = nullptr;
    QVERIFY(openCleanStoreOnFaults(&store, &sources, { area }, &pReader));
    const SPlayResult played = PlayToEnd(&store, &sources, pFragment->iId);
    const quint64 decoded = played.uPictures;
    const int failedReads = pReader->failedReads();
    store.mfClose();
    sources.mfClear();
    QDir::setCurrent(previous);
    qInfo("%s: fragment %d of %lld bytes, reads over [%lld, %lld) failing: %llu pictures of %d frames, at least %d "
          "wanted",
        QTest::currentDataTag(), pFragment->iId, pFragment->i64Size, area.i64Start, area.i64End, decoded, all,
        expected);
    QVERIFY(played.bEnded);
    QCOMPARE(played.uLeftBuffered, 0u);
    QVERIFY(failedReads > 0);
    QVERIFY(expected > all / 2);
    QVERIFY(decoded >= quint64(expected));
    QVERIFY(decoded < quint64(all));
#endif
}

// A real failing block device: device-mapper's error target for 1 MiB in the middle of a loop device over the
// image. Needs root and device-mapper; skipped where either is missing.
void TestFaultyDisk::scanOfAFailingBlockDevice()
{
    if (geteuid() != 0 || !QFileInfo::exists(QStringLiteral("/dev/mapper/control"))
        || !run(QStringLiteral("dmsetup"), { QStringLiteral("targets") }))
        QSKIP("device-mapper is not available here (needs root, the dm kernel module and dmsetup)");
    QByteArray loop;
    if (!run(QStringLiteral("losetup"),
            { QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-r"), m_image }, &loop))
        QSKIP("no loop device can be attached here");
    const QString name = QStringLiteral("vistrel-bad-%1").arg(getpid());
    const qint64 sectors = m_i64Size / 512;
    const qint64 badStart = 20 * kMiB / 512;
    const qint64 badSectors = kMiB / 512;
    const QString table = QStringLiteral("0 %1 linear %2 0\n%1 %3 error\n%4 %5 linear %2 %4\n")
                              .arg(badStart)
                              .arg(QString::fromLocal8Bit(loop))
                              .arg(badSectors)
                              .arg(badStart + badSectors)
                              .arg(sectors - badStart - badSectors);
    const bool created = run(QStringLiteral("dmsetup"),
        { QStringLiteral("create"), name, QStringLiteral("--readonly"), QStringLiteral("--table"), table });
    SStoredScan faulty;
    QVector<SExtent> unread;
    int failedReads = 0;
    if (created) {
        CFaultyDiskReader reader(QFile::encodeName(QStringLiteral("/dev/mapper/") + name));
        if (reader.isOpen()) {
            faulty = scan(&reader, reader.size(), m_dir.filePath(QStringLiteral("dm")));
            unread = reader.neverDelivered(reader.size());
            failedReads = reader.failedReads();
        }
        run(QStringLiteral("dmsetup"), { QStringLiteral("remove"), name });
    }
    run(QStringLiteral("losetup"), { QStringLiteral("-d"), QString::fromLocal8Bit(loop) });
    QVERIFY2(created, "dmsetup create failed");
    QVERIFY(faulty.bOpened);
    Q_UNUSED(failedReads)
    bool covered = false;
    for (const SExtent& gap : unread)
        covered = covered || (gap.start <= badStart * 512 && (badStart + badSectors) * 512 <= gap.end);
    QVERIFY2(covered, "the failing area was delivered");
    checkAgainstCleanScan(faulty, unread, "device-mapper error target");
}

QTEST_MAIN(TestFaultyDisk)
#include "tst_faultydisk.moc"
