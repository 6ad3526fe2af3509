#include "FramePlacer.h"
#include "ScanStore.h"
#include "TestReader.h"

#include "RecorderImageBuilder.h"
#include "Save/CSourceSet.h"
#include "scan/CScanFragment.h"
#include "support/ExtentChecks.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

enum EGoOn {
    StartAgain, // Start on the same scanner after Stop
    Reload, // leave the results page, reload the stored scan in a new process
    Crash // killed after a periodic save: the store as it was then, reloaded
};

enum EImage {
    RecorderDisk, // cameras interleaved in 2 MiB blocks, as a recorder writes them
    RecorderDiskOneSlot, // the same scanned with one slot for all
    RecorderInUse, // 8 cameras of one encoder, older video in block tails and the recorder's index
    DenseFrames, // 13-byte frames every 16 bytes: fragments are cut at the extent bound all the time
    ShortRecordings, // recordings of 10 to 80 KiB: which are kept depends on the growing minimum's step
    ImageCount
};

// The frames of the last two images are not whole pictures: one slot gathers them (cameras apart off).
SExportInfo settingsFor(bool bCamerasApart)
{
    SExportInfo settings;
    settings.bCamerasApart = bCamerasApart;
    return settings;
}

// Prepares a new scan of one source as the source page does: resume record, then the task.
bool prepareTask(CSchedule& store, CIO* pReader, qint64 i64Size)
{
    SSourceInfo source;
    source.pIO = pReader;
    source.i64Size = i64Size;
    source.extents.append({ 0, i64Size });
    return store.mfSaveProgress(SProgressInfo { 0, 0, 1 }) && store.mfSaveTask({ &source });
}

// Reloads the stored scan as the results page does and runs it to its end; the fragments found are added to the
// store.
bool reloadAndRun(CSchedule& store, CScanFragment& scanner, bool bCamerasApart)
{
    QList<SShowInfo>* pRows = store.mfLoadFragmentList();
    scanner.iFragmentId = pRows->size();
    delete pRows;
    // The readers of the task stay open until the next reload, as a scan session keeps them while it lasts.
    static CSourceSet readers;
    SProgressInfo resume;
    QString error;
    if (!readers.mfLoad(store, &resume, false, &error) || !scanner.mfSetScanTask(readers.mfNewScanNodes(), resume))
        return false;
    // As a scan session starts: the minimum size is where the fragments the scan goes on from left it (those it
    // had stored when its open state was saved), whatever ran before.
    g_iMinSizeStep = CScanFragment::mfMinSizeStepAfter(scanner.iFragmentId);
    scanner.mfSetExportInfo(settingsFor(bCamerasApart));
    return scanner.mfStartScan() && scanner.mfWaitForRunEnd(120000);
}

} // namespace

Q_DECLARE_METATYPE(EGoOn)
Q_DECLARE_METATYPE(EImage)

// The resume record of the store: after a finished, stopped or crashed scan, going on from it loses nothing and
// duplicates nothing. Scans a recorder image laid out like a real disk, and frames so dense that the open fragment
// the record waits for has always just been cut at the extent bound.
class TestCScanFragmentResume : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void finishedScanReloadedFindsNothingNew();
    void interruptedScanGoesOn_data();
    void interruptedScanGoesOn();

private:
    struct SImage
    {
        QByteArray path;
        QByteArray bytes;
        bool bCamerasApart = true;
        QVector<SStoredFragment> reference; // an uninterrupted scan's fragments
    };

    QTemporaryDir m_imageDir;
    SImage m_images[ImageCount];
};

void TestCScanFragmentResume::initTestCase()
{
    QVERIFY(m_imageDir.isValid());
    SImageOptions options;
    options.i64Size = 64 * kMiB + 4321;
    options.uSeed = 11;
    options.iMinRecordingSeconds = 10;
    options.iMaxRecordingSeconds = 60;
    RecorderImageBuilder builder(options);
    ImageTruth truth;
    const QString diskPath = m_imageDir.filePath(QStringLiteral("disk.bin"));
    QVERIFY2(builder.buildFile(diskPath, &truth), qPrintable(builder.errorString()));
    QFile disk(diskPath);
    QVERIFY(disk.open(QIODevice::ReadOnly));
    m_images[RecorderDisk].path = QFile::encodeName(diskPath);
    m_images[RecorderDisk].bytes = disk.readAll();
    m_images[RecorderDiskOneSlot] = m_images[RecorderDisk];
    m_images[RecorderDiskOneSlot].bCamerasApart = false;

    options.i64Size = 96 * kMiB + 4321;
    options.iCameras = 8;
    options.bSameEncoder = true;
    options.iStalePercent = 30;
    options.bIndex = true;
    RecorderImageBuilder inUse(options);
    const QString inUsePath = m_imageDir.filePath(QStringLiteral("in-use.bin"));
    QVERIFY2(inUse.buildFile(inUsePath, &truth), qPrintable(inUse.errorString()));
    QFile inUseFile(inUsePath);
    QVERIFY(inUseFile.open(QIODevice::ReadOnly));
    m_images[RecorderInUse].path = QFile::encodeName(inUsePath);
    m_images[RecorderInUse].bytes = inUseFile.readAll();

    // Pieces of 8,192 frames of 13 bytes (104 KiB) stay above the largest minimum size, so every piece counts.
    FramePlacer placer(12 * kMiB + 4321);
    QVERIFY(placer.isValid());
    for (qint64 i64At = 0; i64At + 16 <= placer.size(); i64At += 16)
        placer.plain(i64At, 13);
    const QString densePath = m_imageDir.filePath(QStringLiteral("dense.bin"));
    QFile dense(densePath);
    QVERIFY(dense.open(QIODevice::WriteOnly) && dense.write(placer.image()) == placer.size());
    dense.close();
    m_images[DenseFrames].path = QFile::encodeName(densePath);
    m_images[DenseFrames].bytes = placer.image();
    m_images[DenseFrames].bCamerasApart = false;

    // The minimum passes 80 KiB after 80 kept fragments: from there on only the longer recordings are kept, and a
    // resume that forgot the step would keep the short ones too.
    FramePlacer shortOnes(12 * kMiB + 4321);
    QVERIFY(shortOnes.isValid());
    shortOnes.shortRecordings();
    const QString shortPath = m_imageDir.filePath(QStringLiteral("short.bin"));
    QFile shortFile(shortPath);
    QVERIFY(shortFile.open(QIODevice::WriteOnly) && shortFile.write(shortOnes.image()) == shortOnes.size());
    shortFile.close();
    m_images[ShortRecordings].path = QFile::encodeName(shortPath);
    m_images[ShortRecordings].bytes = shortOnes.image();
    m_images[ShortRecordings].bCamerasApart = false;

    for (SImage& image : m_images) {
        g_iMinSizeStep = 1;
        ScanStore store;
        QVERIFY(store.isValid());
        CIO* pReader = MOXfIOFactoryInterface(image.path.constData());
        QVERIFY(pReader);
        QVERIFY(prepareTask(store.store(), pReader, image.bytes.size()));
        delete pReader;
        CScanFragment scanner(&store.store());
        QVERIFY(reloadAndRun(store.store(), scanner, image.bCamerasApart));
        image.reference = store.fragments();
        QVERIFY2(image.reference.size() > 30,
            qPrintable(
                QStringLiteral("image %1: %2 fragments").arg(int(&image - m_images)).arg(image.reference.size())));
        QVERIFY(extentsDisjoint(image.reference));
        QVERIFY(scanner.mfClearSources());
    }
}

void TestCScanFragmentResume::init()
{
    g_iVideoType = 7;
    g_iMinSizeStep = 1;
}

// A finished scan's record says every source is done: reloading it lists its fragments, finds nothing new and
// shows 100 %. Start after that scans again from the beginning.
void TestCScanFragmentResume::finishedScanReloadedFindsNothingNew()
{
    const SImage& image = m_images[RecorderDisk];
    ScanStore store;
    QVERIFY(store.isValid());
    CIO* pReader = MOXfIOFactoryInterface(image.path.constData());
    QVERIFY(prepareTask(store.store(), pReader, image.bytes.size()));
    delete pReader;
    {
        CScanFragment scanner(&store.store());
        QVERIFY(reloadAndRun(store.store(), scanner, image.bCamerasApart));
        QVERIFY(scanner.mfIsFinished());
        QVERIFY(scanner.mfClearSources());
    }
    SProgressInfo record;
    QVERIFY(store.store().mfLoadProgress(record));
    // The record is packed: its fields are compared as copies, never bound to references.
    QCOMPARE(qint32(record.iSourcesDone), 1);
    QCOMPARE(qint64(record.i64ResumeOffset), qint64(0));
    QCOMPARE(qint32(record.iSourceCount), 1);

    QVERIFY(store.reopen());
    CScanFragment scanner(&store.store());
    QVERIFY(reloadAndRun(store.store(), scanner, image.bCamerasApart));
    QCOMPARE(store.fragments(), image.reference);
    QCOMPARE(scanner.mfGetProgress().dFraction, 1.0);
    QVERIFY(scanner.mfIsFinished());

    g_iMinSizeStep = 1;
    QVERIFY(scanner.mfStartScan());
    QVERIFY(scanner.mfWaitForRunEnd(120000));
    QCOMPARE(store.fragments().mid(image.reference.size()), image.reference);
    QVERIFY(store.store().mfLoadProgress(record));
    QCOMPARE(qint32(record.iSourcesDone), 1);
}

void TestCScanFragmentResume::interruptedScanGoesOn_data()
{
    QTest::addColumn<EImage>("layout");
    QTest::addColumn<EGoOn>("goOn");
    QTest::addColumn<int>("read");

    QTest::newRow("stopped, Start again") << RecorderDisk << StartAgain << 7;
    QTest::newRow("stopped, reloaded") << RecorderDisk << Reload << 9;
    QTest::newRow("crashed after a periodic save, reloaded") << RecorderDisk << Crash << 12;
    QTest::newRow("one slot, stopped, Start again") << RecorderDiskOneSlot << StartAgain << 7;
    QTest::newRow("one slot, stopped, reloaded") << RecorderDiskOneSlot << Reload << 9;
    QTest::newRow("one slot, crashed after a periodic save, reloaded") << RecorderDiskOneSlot << Crash << 12;
    QTest::newRow("recorder in use, stopped, Start again") << RecorderInUse << StartAgain << 8;
    QTest::newRow("recorder in use, stopped, reloaded") << RecorderInUse << Reload << 10;
    QTest::newRow("recorder in use, crashed after a periodic save, reloaded") << RecorderInUse << Crash << 11;
    QTest::newRow("dense frames, stopped, Start again") << DenseFrames << StartAgain << 2;
    QTest::newRow("dense frames, stopped, reloaded") << DenseFrames << Reload << 3;
    QTest::newRow("dense frames, crashed after a periodic save, reloaded") << DenseFrames << Crash << 1;
    QTest::newRow("short recordings, stopped, Start again") << ShortRecordings << StartAgain << 2;
    QTest::newRow("short recordings, stopped, reloaded") << ShortRecordings << Reload << 2;
    QTest::newRow("short recordings, crashed after a periodic save, reloaded") << ShortRecordings << Crash << 1;
}

// Stopped or killed in the middle and continued from the record: together the two runs keep exactly the fragments
// of an uninterrupted scan (all that are not below the minimum size where the runs ended), and no byte twice.
void TestCScanFragmentResume::interruptedScanGoesOn()
{
    QFETCH(EImage, layout);
    QFETCH(EGoOn, goOn);
    QFETCH(int, read);
    const SImage& image = m_images[layout];

    ScanStore store;
    QVERIFY(store.isValid());
    TestReader reader(image.bytes, image.path);
    QVERIFY(prepareTask(store.store(), &reader, image.bytes.size()));
    CScanFragment scanner(&store.store());
    scanner.mfSetExportInfo(settingsFor(image.bCamerasApart));
    QVERIFY(scanner.mfSetScanTask(sourcesOf({ { &reader, image.bytes.size() } }), SProgressInfo { 0, 0, 1 }));
    const auto readAt = [](int iRead) { return 6 * kMiB + 2 * kMiB * (iRead - 1); }; // 6 MiB first, 2 MiB then
    reader.holdRead(readAt(read));
    QVERIFY(scanner.mfStartScan());
    QVERIFY(reader.waitUntilHeld());
    QScopedPointer<ScanStore> crashed;
    if (goOn == Crash) {
        // Once every chunk in front of the held read is walked, the scan waits for it: the save asked for then
        // happens when the held chunk is walked. The read after the next one is held too, so once the next chunk
        // is walked as well, nothing writes the store while it is copied.
        QTRY_COMPARE_WITH_TIMEOUT(scanner.mfGetProcessedBytes(), readAt(read), 30000);
        scanner.bSaveNow = true;
        reader.holdRead(readAt(read + 2));
        reader.release();
        QVERIFY(reader.waitUntilHeld());
        QTRY_COMPARE_WITH_TIMEOUT(scanner.mfGetProcessedBytes(), readAt(read + 2), 30000);
        QVERIFY(!scanner.bSaveNow);
        crashed.reset(new ScanStore(store.path()));
        QVERIFY(crashed->isValid());
    }
    scanner.mfStopScan();
    reader.release();
    QVERIFY(scanner.mfWaitForRunEnd(60000));
    QVERIFY(!scanner.mfIsFinished());
    const int iFirstRun = store.fragments().size();
    QVERIFY(iFirstRun > 0);
    QVERIFY(iFirstRun < image.reference.size());

    SProgressInfo record;
    CSchedule& target = goOn == Crash ? crashed->store() : store.store();
    QVERIFY(target.mfLoadProgress(record));
    QCOMPARE(qint32(record.iSourcesDone), 0);
    QVERIFY(record.i64ResumeOffset > 0);

    if (goOn == StartAgain) {
        QVERIFY(scanner.mfStartScan());
        QVERIFY(scanner.mfWaitForRunEnd(120000));
    } else {
        // A new process, which has kept nothing itself: the minimum size comes from the store alone.
        g_iMinSizeStep = 1;
        if (goOn == Reload)
            QVERIFY(store.reopen());
        CScanFragment resumed(&target);
        QVERIFY(reloadAndRun(target, resumed, image.bCamerasApart));
        QVERIFY(resumed.mfIsFinished());
    }
    const QVector<SStoredFragment> all = goOn == Crash ? crashed->fragments() : store.fragments();
    QVERIFY(extentsDisjoint(all));
    // Exactly the uninterrupted scan's fragments, small ones included.
    QCOMPARE(all, image.reference);
}

QTEST_GUILESS_MAIN(TestCScanFragmentResume)
#include "tst_CScanFragmentResume.moc"
