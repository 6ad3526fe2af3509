/*
 * Lays out frames at chosen offsets in an in-memory source, scans it and compares the fragments
 * read back from the store with ones worked out from the same layout. FramePlacer writes the
 * bytes, TestReader serves them to a CScanFragment, and ScanStore holds what the scan commits. The
 * placed ranges are kept beside the image, so that the expected extents, sizes and times come from
 * the layout and not from the scanner. Video type and minimum size step are globals that steer the
 * scan; they have to be set before it runs, and the step rises with the fragments kept.
 */
#include "FramePlacer.h"
#include "ScanStore.h"
#include "TestReader.h"

#include "Save/CSchedule.h"
#include "export/BuildFragmentFileName.h"
#include "scan/CScanFragment.h"
#include "support/BoolRows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// The frames' payloads are bytes of a real stream, not whole pictures: these tests hold the one slot that gathers
// every frame (cameras apart off), whose rules every slot follows when cameras are apart.
SExportInfo oneSlot()
{
    SExportInfo settings;
    settings.bCamerasApart = false;
    return settings;
}

// One frame of a test source: kind, time stamp (seconds after FramePlacer::kBaseTime), length in all, and the gap
// of zero bytes in front of it.
struct SFrameSpec
{
    char cKind; // 'T' time-stamped, 'P' plain, 'M' marker
    int iSecond;
    int iLength;
    int iGap;
};

// A fragment the scan must keep: which frames (indices into the row's frames) and its times. A time of -1 means
// the raw value 0, -2 the window start.
struct SExpected
{
    QVector<int> frames;
    int iStartSecond;
    int iEndSecond;
};

// The default lengths put even two time-stamped frames (12,000 bytes) far above the first minimum
// size of 1,024 bytes, so rows that test times are not decided by size.
SFrameSpec T(int iSecond, int iLength = 6000, int iGap = 0)
{
    return { 'T', iSecond, iLength, iGap };
}

SFrameSpec P(int iLength = 3000, int iGap = 0)
{
    return { 'P', 0, iLength, iGap };
}

SFrameSpec M(int iLength = 328, int iGap = 0)
{
    return { 'M', 0, iLength, iGap };
}

constexpr qint64 kFirstFrame = 4096;
constexpr int kBound = CScanFragment::kMaxFragmentExtents;

// A frame of a dense layout and its time stamp (seconds after FramePlacer::kBaseTime, -1 for none).
struct SPlaced
{
    SExtent range;
    int iSecond;
};

// iRuns runs of iRun touching frames of iLength bytes, one run every iStride bytes from kFirstFrame: frames as
// densely packed as noise gives them. Time-stamped frames carry one second more every 25 frames.
QByteArray layOutDense(bool bTimed, int iLength, int iRun, int iStride, int iRuns, QVector<SPlaced>* pPlaced)
{
    // The 4,096 bytes added at the end leave room behind the last run, so the source does not end
    // right at a frame.
    FramePlacer placer(kFirstFrame + qint64(iRuns) * iStride + 4096);
    if (!placer.isValid())
        return QByteArray();
    for (int i = 0; i < iRuns; ++i) {
        qint64 i64At = kFirstFrame + qint64(i) * iStride;
        for (int j = 0; j < iRun; ++j) {
            // The count of frames placed so far gives the second: frames 0 to 24 get 0, frames 25
            // to 49 get 1. The list therefore has to be empty when it is passed in.
            const int iSecond = bTimed ? pPlaced->size() / 25 : -1;
            // The placer returns the end of the frame it wrote, which is where the next one
            // starts; that makes the frames of a run touch. Runs stay apart only while iRun *
            // iLength is below iStride, as with 2 * 9 = 18 bytes in every 32.
            const qint64 i64End = bTimed ? placer.timed(i64At, iSecond, iLength) : placer.plain(i64At, iLength);
            pPlaced->append({ { i64At, i64End }, iSecond });
            i64At = i64End;
        }
    }
    return placer.image();
}

} // namespace

// QTest keeps table cells as QVariant, so the column types must be declared as metatypes, at
// global scope and before the first addColumn or QFETCH that names them.
Q_DECLARE_METATYPE(QVector<SFrameSpec>)
Q_DECLARE_METATYPE(QVector<SExpected>)

// Fragment assembly and commit: frames laid out in a small source, scanned, and the fragments read back from the
// store.
class TestCScanFragmentAssembly : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void assembles_data();
    void assembles();
    void cutsAtTheExtentBound_data();
    void cutsAtTheExtentBound();
    void denseNoiseStopsFillingTheStore_data();
    void denseNoiseStopsFillingTheStore();
    void exportsWhileScanning();
    void exportFailureIsLoggedAndFragmentKept();

private:
    QByteArray layOut(const QVector<SFrameSpec>& frames, int iVersion, QVector<SExtent>* pPlaced);
};

// Runs before every data row. A scan leaves the step raised by what it kept, and without this
// reset a row would start with the minimum size of the row before.
void TestCScanFragmentAssembly::init()
{
    g_iVideoType = 7;
    g_iMinSizeStep = 1;
}

void TestCScanFragmentAssembly::cleanup()
{
    g_iVideoType = 7;
    g_iMinSizeStep = 1;
}

QByteArray TestCScanFragmentAssembly::layOut(const QVector<SFrameSpec>& frames, int iVersion, QVector<SExtent>* pPlaced)
{
    // The size has to cover every gap and frame in advance, because the placer gets it once, when
    // it is constructed.
    qint64 i64Size = kFirstFrame + 4096;
    for (const SFrameSpec& frame : frames)
        i64Size += frame.iGap + frame.iLength;
    FramePlacer placer(i64Size, iVersion);
    if (!placer.isValid())
        return QByteArray();
    qint64 i64At = kFirstFrame;
    for (const SFrameSpec& frame : frames) {
        i64At += frame.iGap;
        // Taken after the gap is added, so a recorded range covers the frame alone. Expected sizes
        // and extents rely on gap bytes being left out.
        const qint64 i64Start = i64At;
        if (frame.cKind == 'T')
            i64At = placer.timed(i64At, frame.iSecond, frame.iLength);
        else if (frame.cKind == 'P')
            i64At = placer.plain(i64At, frame.iLength);
        else
            i64At = placer.marker(i64At, frame.iLength);
        pPlaced->append({ i64Start, i64At });
    }
    return placer.image();
}

void TestCScanFragmentAssembly::assembles_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<quint32>("windowStart");
    QTest::addColumn<quint32>("windowEnd");
    QTest::addColumn<int>("minStep");
    QTest::addColumn<QVector<SFrameSpec>>("frames");
    QTest::addColumn<QVector<SExpected>>("expected");
    QTest::addColumn<int>("minStepAfter");

    const quint32 all = 0xFFFFFFFFu;
    // From 105 to 120 is 15 s, more than the 10 s a fragment may bridge. Each kept fragment raises
    // the step by one, so two of them take it from 1 to 3.
    QTest::newRow("a jump closes; the closing frame opens the next fragment")
        << 7 << 1u << all << 1 << QVector<SFrameSpec> { T(100), T(105), T(120), T(121) }
        << QVector<SExpected> { { { 0, 1 }, 100, 105 }, { { 2, 3 }, 120, 121 } } << 3;
    QTest::newRow("10 s later continues, 11 s later closes")
        << 7 << 1u << all << 1 << QVector<SFrameSpec> { T(100), T(110), T(121), T(125) }
        << QVector<SExpected> { { { 0, 1 }, 100, 110 }, { { 2, 3 }, 121, 125 } } << 3;
    QTest::newRow("an earlier time closes")
        << 7 << 1u << all << 1 << QVector<SFrameSpec> { T(100), T(101), T(90), T(91) }
        << QVector<SExpected> { { { 0, 1 }, 100, 101 }, { { 2, 3 }, 90, 91 } } << 3;
    QTest::newRow("untimed frames continue and keep the times")
        << 7 << 1u << all << 1 << QVector<SFrameSpec> { T(100), P(), M(), T(103), P(), M() }
        << QVector<SExpected> { { { 0, 1, 2, 3, 4, 5 }, 100, 103 } } << 2;
    QTest::newRow("the first time stamp sets the start time")
        << 7 << 1u << all << 1 << QVector<SFrameSpec> { P(), M(), T(100), T(102) }
        << QVector<SExpected> { { { 0, 1, 2, 3 }, 100, 102 } } << 2;
    // With code 7 the start stays 0 and the end becomes the window start, here 1. The times then
    // differ and the end is not before the window, so neither rule drops the fragment.
    QTest::newRow("untimed only, code 7: ends at the window start and is kept")
        << 7 << 1u << all << 1 << QVector<SFrameSpec> { P(), M(), P() }
        << QVector<SExpected> { { { 0, 1, 2 }, -1, -2 } } << 2;
    QTest::newRow("untimed only, code 8: dropped by the window")
        << 8 << 1u << all << 1 << QVector<SFrameSpec> { P(), M(), P() } << QVector<SExpected> {} << 1;
    // Start and end are both 0 here and the fragment is still kept: equal times lead to a drop
    // when they come from time stamps, as in the next row.
    QTest::newRow("untimed only, code 8, window from 0: kept")
        << 8 << 0u << all << 1 << QVector<SFrameSpec> { P(), M(), P() }
        << QVector<SExpected> { { { 0, 1, 2 }, -1, -1 } } << 2;
    // 120,000 bytes in all, far above the minimum, so only the equal times can be the reason for
    // the drop. The step stays at 1 because nothing was kept.
    QTest::newRow("start = end is dropped whatever its size")
        << 7 << 1u << all << 1 << QVector<SFrameSpec> { T(100, 40000), P(40000), T(100, 40000) }
        << QVector<SExpected> {} << 1;
    QTest::newRow("ends before the window start: dropped")
        << 7 << FramePlacer::time(102) << all << 1 << QVector<SFrameSpec> { T(100), T(101), T(200), T(201) }
        << QVector<SExpected> { { { 2, 3 }, 200, 201 } } << 2;
    QTest::newRow("starts after the window end: dropped")
        << 7 << 1u << FramePlacer::time(150) << 1 << QVector<SFrameSpec> { T(100), T(101), T(200), T(201) }
        << QVector<SExpected> { { { 0, 1 }, 100, 101 } } << 2;
    QTest::newRow("1,023 bytes dropped without raising the minimum, 1,024 kept")
        << 7 << 1u << all << 1 << QVector<SFrameSpec> { T(100, 511), T(101, 512), T(200, 512), T(201, 512) }
        << QVector<SExpected> { { { 2, 3 }, 200, 201 } } << 2;
    // The minimum is the step times 1,024 bytes. The first 1,024 bytes are kept and raise the step
    // to 2; 1,024 + 1,023 = 2,047 bytes then miss 2,048 by one, and the last pair meets it
    // exactly.
    QTest::newRow("the second kept fragment needs 2,048 bytes")
        << 7 << 1u << all << 1
        << QVector<SFrameSpec> { T(100, 512), T(101, 512), T(200, 1024), T(201, 1023), T(300, 1024), T(301, 1024) }
        << QVector<SExpected> { { { 0, 1 }, 100, 101 }, { { 4, 5 }, 300, 301 } } << 3;
    // Step 99 asks for 101,376 bytes, exactly 2 * 50,688, and the step becomes 100. 2 * 51,200 =
    // 102,400 bytes is kept too, but the step stays at 100; the last pair has 102,399 bytes and is
    // dropped.
    QTest::newRow("the minimum stops growing at 102,400 bytes")
        << 7 << 1u << all << 99
        << QVector<SFrameSpec> { T(100, 50688), T(101, 50688), T(200, 51200), T(201, 51200), T(300, 51200),
               T(301, 51199) }
        << QVector<SExpected> { { { 0, 1 }, 100, 101 }, { { 2, 3 }, 200, 201 } } << 100;
    QTest::newRow("contiguous frames give one extent, a one-byte gap two")
        << 7 << 1u << all << 1 << QVector<SFrameSpec> { T(100), P(), T(101, 6000, 1), P() }
        << QVector<SExpected> { { { 0, 1, 2, 3 }, 100, 101 } } << 2;
}

void TestCScanFragmentAssembly::assembles()
{
    QFETCH(int, version);
    QFETCH(quint32, windowStart);
    QFETCH(quint32, windowEnd);
    QFETCH(int, minStep);
    QFETCH(QVector<SFrameSpec>, frames);
    QFETCH(QVector<SExpected>, expected);
    QFETCH(int, minStepAfter);

    ScanStore store;
    QVERIFY(store.isValid());
    QVector<SExtent> placed;
    const QByteArray image = layOut(frames, version, &placed);
    QVERIFY(!image.isEmpty());
    TestReader reader(image);

    // Set after the layout and before the scan. The type must be the version the frames were laid
    // out with, and the step is the minimum size the row starts from.
    g_iVideoType = version;
    g_iMinSizeStep = minStep;
    CScanFragment scanner(&store.store());
    SExportInfo settings = oneSlot();
    settings.uStartTime = windowStart;
    settings.uEndTime = windowEnd;
    scanner.mfSetExportInfo(settings);
    QVERIFY(scanner.mfSetScanTask(sourcesOf({ { &reader, image.size() } }), SProgressInfo { 0, 0, 1 }));
    QVERIFY(runScan(scanner));

    QVector<SStoredFragment> wanted;
    for (const SExpected& fragment : expected) {
        SStoredFragment want;
        const auto timeOf = [&](int iSecond) {
            return iSecond == -1 ? 0u : iSecond == -2 ? windowStart : FramePlacer::time(iSecond);
        };
        want.uStartTime = timeOf(fragment.iStartSecond);
        want.uEndTime = timeOf(fragment.iEndSecond);
        for (int i : fragment.frames) {
            const SExtent& frame = placed[i];
            want.i64Size += frame.end - frame.start;
            // Touching frames share one extent. In the row with the one-byte gap, frames 0 and 1
            // join to 4096-13096, and frame 2, starting at 13097, opens the second extent.
            if (!want.extents.isEmpty() && want.extents.last().end == frame.start)
                want.extents.last().end = frame.end;
            else
                want.extents.append(frame);
        }
        wanted.append(want);
    }
    const QVector<SStoredFragment> found = store.fragments();
    // Compared first because QCOMPARE leaves the function on failure, which keeps wanted[i] below
    // within range.
    QCOMPARE(found.size(), wanted.size());
    for (int i = 0; i < found.size(); ++i) {
        QCOMPARE(found[i], wanted[i]);
        // Ids count from 1 in the order of storing, and a dropped fragment uses none up. The
        // scanner's counter therefore ends at the number of fragments kept.
        QCOMPARE(found[i].iId, i + 1);
    }
    QCOMPARE(scanner.iFragmentId.load(), wanted.size());
    QCOMPARE(g_iMinSizeStep.load(), minStepAfter);
}

void TestCScanFragmentAssembly::cutsAtTheExtentBound_data()
{
    QTest::addColumn<bool>("timed");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("run");
    QTest::addColumn<int>("stride");

    QTest::newRow("9-byte frames every 16 bytes") << false << 9 << 1 << 16;
    QTest::newRow("touching pairs of 9-byte frames every 32 bytes: extents count, not frames") << false << 9 << 2 << 32;
    QTest::newRow("17-byte time-stamped frames every 32 bytes, 25 a second") << true << 17 << 1 << 32;
}

// Frames that would grow one extent list without end are cut into fragments of kMaxFragmentExtents extents; each
// piece starts with the frame the one before had no room for, so together they hold every frame once, in order,
// with their sizes and time stamps.
void TestCScanFragmentAssembly::cutsAtTheExtentBound()
{
    QFETCH(bool, timed);
    QFETCH(int, length);
    QFETCH(int, run);
    QFETCH(int, stride);

    ScanStore store;
    QVERIFY(store.isValid());
    QVector<SPlaced> placed;
    // Three full pieces and a half one, so the cut is met three times and the rest is closed by
    // the end of the source. Even the half piece is far above the minimum size, which has only
    // grown by three steps by then.
    const QByteArray image = layOutDense(timed, length, run, stride, 3 * kBound + kBound / 2, &placed);
    QVERIFY(!image.isEmpty());
    TestReader reader(image);
    CScanFragment scanner(&store.store());
    scanner.mfSetExportInfo(oneSlot());
    QVERIFY(scanner.mfSetScanTask(sourcesOf({ { &reader, image.size() } }), SProgressInfo { 0, 0, 1 }));
    QVERIFY(runScan(scanner));

    QVector<SStoredFragment> wanted;
    for (int i = 0; i < placed.size(); ++i) {
        // Each run gives one extent, so a piece ends after kBound runs, which is kBound * run
        // frames. With pairs that is twice as many frames as extents.
        if (i % (kBound * run) == 0) {
            wanted.append(SStoredFragment());
            // Untimed pieces end at the default window start, as code 7 does it. For timed ones
            // the 0 is only a placeholder that the piece's first time stamp replaces.
            wanted.last().uEndTime = timed ? 0 : SExportInfo().uStartTime;
        }
        SStoredFragment& want = wanted.last();
        const SExtent& frame = placed[i].range;
        want.i64Size += frame.end - frame.start;
        if (!want.extents.isEmpty() && want.extents.last().end == frame.start)
            want.extents.last().end = frame.end;
        else
            want.extents.append(frame);
        if (placed[i].iSecond >= 0) {
            // 0 means that no start is set yet, so only the first time stamp of a piece sets it,
            // while each one moves the end.
            if (want.uStartTime == 0)
                want.uStartTime = FramePlacer::time(placed[i].iSecond);
            want.uEndTime = FramePlacer::time(placed[i].iSecond);
        }
    }
    const QVector<SStoredFragment> found = store.fragments();
    QCOMPARE(found.size(), wanted.size());
    for (int i = 0; i < found.size(); ++i)
        QCOMPARE(found[i], wanted[i]);
}

void TestCScanFragmentAssembly::denseNoiseStopsFillingTheStore_data()
{
    // Behind the time-stamped frame, the first piece has a single time stamp and is dropped for it; the next three
    // are kept.
    addBoolRows("timedFirst", "9-byte frames every 16 bytes", "the same behind a time-stamped frame");
}

// 9-byte frames every 16 bytes in pieces of 72 KiB: once the minimum size has grown to 70 KiB, as it has after the
// first few dozen kept fragments, three more are kept and no other, so the extent file stays a small fraction of
// the 16 bytes per frame that one list of them all would take.
void TestCScanFragmentAssembly::denseNoiseStopsFillingTheStore()
{
    QFETCH(bool, timedFirst);

    const int iFrames = 24 * kBound;
    ScanStore store;
    QVERIFY(store.isValid());
    FramePlacer placer(kFirstFrame + qint64(iFrames) * 16 + 4096);
    QVERIFY(placer.isValid());
    // The 17 bytes end 15 bytes before the first plain frame, so this frame takes up an extent of
    // its own in the first piece. All cuts move by one frame, and the single 9-byte frame left at
    // the end is too small to be kept.
    if (timedFirst)
        placer.timed(kFirstFrame - 32, 0, 17);
    for (int i = 0; i < iFrames; ++i)
        placer.plain(kFirstFrame + qint64(i) * 16, 9);
    TestReader reader(placer.image());
    g_iMinSizeStep = 70;
    CScanFragment scanner(&store.store());
    scanner.mfSetExportInfo(oneSlot());
    QVERIFY(scanner.mfSetScanTask(sourcesOf({ { &reader, placer.size() } }), SProgressInfo { 0, 0, 1 }));
    QVERIFY(runScan(scanner));

    const QVector<SStoredFragment> found = store.fragments();
    QCOMPARE(found.size(), 3);
    for (const SStoredFragment& fragment : found)
        QCOMPARE(fragment.extents.size(), kBound);
    // A piece has 72 * 1,024 bytes. It passes at steps 70, 71 and 72, and the third one kept
    // raises the step to 73, which asks for 1,024 bytes more than any piece has.
    QCOMPARE(g_iMinSizeStep.load(), 73);
    const qint64 i64ExtentFile = QFileInfo(store.path() + QStringLiteral("/Save/fragment_2")).size();
    // A sixth of 24 pieces is the room of four full lists at 16 bytes an extent. The three kept
    // ones fit, while storing the lists of dropped pieces as well would soon pass the limit.
    QVERIFY2(i64ExtentFile <= qint64(iFrames) * 16 / 6, QByteArray::number(i64ExtentFile).constData());
}

void TestCScanFragmentAssembly::exportsWhileScanning()
{
    ScanStore store;
    QVERIFY(store.isValid());
    QVector<SExtent> placed;
    // Both fragments have a gap inside (700 and 3 bytes), so a correct export has to join extents
    // instead of copying one range. The second fragment starts right behind the first, with only
    // the jump from 101 to 200 between them.
    const QByteArray image = layOut({ T(100), P(), T(101, 6000, 700), T(200), P(20000, 3), T(201) }, 7, &placed);
    TestReader reader(image);
    const QString folder = store.path() + QStringLiteral("/export");
    QVERIFY(QDir().mkpath(folder));

    CScanFragment scanner(&store.store());
    SExportInfo settings = oneSlot();
    settings.bExport = true;
    settings.strFolder = folder;
    scanner.mfSetExportInfo(settings);
    QVERIFY(scanner.mfSetScanTask(sourcesOf({ { &reader, image.size() } }), SProgressInfo { 0, 0, 1 }));
    QVERIFY(runScan(scanner));

    const QVector<SStoredFragment> found = store.fragments();
    QCOMPARE(found.size(), 2);
    for (const SStoredFragment& fragment : found) {
        char name[kFragmentFileNameSize];
        // The name is built from the times and id read back from the store, so the file is found
        // only if the export used the same values as the stored fragment.
        QVERIFY(BuildFragmentFileName(folder.toLocal8Bit().constData(), 0, fragment.uStartTime, fragment.uEndTime,
            fragment.iId, name, sizeof name));
        QFile file(QString::fromLocal8Bit(name));
        QVERIFY2(file.open(QIODevice::ReadOnly), name);
        QByteArray bytes;
        for (const SExtent& extent : fragment.extents)
            bytes += image.mid(int(extent.start), int(extent.end - extent.start));
        QCOMPARE(file.readAll(), bytes);
    }
}

void TestCScanFragmentAssembly::exportFailureIsLoggedAndFragmentKept()
{
    ScanStore store;
    QVERIFY(store.isValid());
    QVector<SExtent> placed;
    const QByteArray image = layOut({ T(100), T(101) }, 7, &placed);
    TestReader reader(image);

    CScanFragment scanner(&store.store());
    SExportInfo settings = oneSlot();
    settings.bExport = true;
    // The folder is never created, so the export cannot open its file there. The fragment must be
    // stored all the same, as the count of 1 below checks.
    settings.strFolder = store.path() + QStringLiteral("/no such folder");
    scanner.mfSetExportInfo(settings);
    QVERIFY(scanner.mfSetScanTask(sourcesOf({ { &reader, image.size() } }), SProgressInfo { 0, 0, 1 }));
    QVERIFY(runScan(scanner));

    QCOMPARE(store.fragments().size(), 1);
    // A relative name, looked up in the working directory of the test process. The text is
    // searched for anywhere in the log, so other entries do not matter.
    QFile log(QStringLiteral("rozuzav.log"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("export while scanning: fragment 1"));
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCScanFragmentAssembly)
#include "tst_CScanFragmentAssembly.moc"
