#include "FramePlacer.h"
#include "ScanStore.h"
#include "TestReader.h"

#include "Save/CScanJournal.h"
#include "scan/CChunkPipeline.h"
#include "scan/CScanFragment.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <atomic>

namespace {

// The frames' payloads are bytes of a real stream, not whole pictures: these tests hold the one slot that gathers
// every frame (cameras apart off), whose rules every slot follows when cameras are apart.
SExportInfo oneSlot()
{
    SExportInfo settings;
    settings.bCamerasApart = false;
    return settings;
}

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kFirst = CChunkPipeline::kFirstRead;
constexpr qint64 kRefill = CChunkPipeline::kRefill;

// A frame placed at an exact offset.
struct SPlace
{
    char cKind; // 'T' time-stamped, 'P' plain, 'M' marker, 'H' a time-stamped header alone (no frame)
    qint64 i64At;
    int iLength;
};

// Lays the frames out; time-stamped ones get consecutive seconds, so together they form one recording.
// Returns the ranges of the real frames.
QVector<SExtent> place(FramePlacer& placer, const QVector<SPlace>& frames)
{
    QVector<SExtent> ranges;
    int iSecond = 0;
    for (const SPlace& frame : frames) {
        if (frame.cKind == 'H') {
            placer.timedHeader(frame.i64At, iSecond, frame.iLength);
            continue;
        }
        if (frame.cKind == 'T')
            placer.timed(frame.i64At, iSecond++, frame.iLength);
        else if (frame.cKind == 'P')
            placer.plain(frame.i64At, frame.iLength);
        else
            placer.marker(frame.i64At, frame.iLength);
        ranges.append({ frame.i64At, frame.i64At + frame.iLength });
    }
    return ranges;
}

// Adjacent ranges joined, as a fragment's extents are.
QVector<SExtent> merged(const QVector<SExtent>& ranges)
{
    QVector<SExtent> result;
    for (const SExtent& range : ranges) {
        if (!result.isEmpty() && result.last().end == range.start)
            result.last().end = range.end;
        else
            result.append(range);
    }
    return result;
}

QVector<SExtent> allExtents(const QVector<SStoredFragment>& fragments)
{
    QVector<SExtent> ranges;
    for (const SStoredFragment& fragment : fragments)
        ranges += fragment.extents;
    return merged(ranges);
}

bool sameExtents(const QVector<SExtent>& a, const QVector<SExtent>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].start != b[i].start || a[i].end != b[i].end)
            return false;
    }
    return true;
}

// Reads in source order: the scanner has two reads under way at a time.
QVector<TestReader::SRead> byOffset(QVector<TestReader::SRead> reads)
{
    std::sort(reads.begin(), reads.end(),
        [](const TestReader::SRead& a, const TestReader::SRead& b) { return a.i64Offset < b.i64Offset; });
    return reads;
}

QByteArray describe(const QVector<SExtent>& ranges)
{
    QByteArray text;
    for (const SExtent& range : ranges)
        text += "[" + QByteArray::number(range.start) + ", " + QByteArray::number(range.end) + ") ";
    return text;
}

} // namespace

Q_DECLARE_METATYPE(QVector<SPlace>)
Q_DECLARE_METATYPE(QVector<int>)

// The scanner thread and its reads: the whole source searched, faults skipped, resume positions, pause and stop,
// progress.
class TestCScanFragmentScanner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void searchesTheWholeSource_data();
    void searchesTheWholeSource();
    void resumesAtTheRecordedSource();
    void skipsFailedReads_data();
    void skipsFailedReads();
    void goesOnBehindAFailedFirstRead();
    void pauseThenStop();
    void progressByTheScannersClock();
};

void TestCScanFragmentScanner::init()
{
    g_iVideoType = 7;
    g_iMinSizeStep = 1;
}

void TestCScanFragmentScanner::searchesTheWholeSource_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QVector<SPlace>>("frames");

    const qint64 m8 = 8 * kMiB;
    const qint64 m5 = 5 * kMiB;
    QTest::newRow("8 MiB: frames in the last MiB up to the last byte")
        << m8
        << QVector<SPlace> { { 'T', kMiB, 6000 }, { 'T', 7 * kMiB + 100, 5000 }, { 'P', m8 - 9000, 4000 },
               { 'T', m8 - 5000, 5000 } };
    QTest::newRow("5 MiB: frames in the last MiB up to the last byte")
        << m5
        << QVector<SPlace> { { 'T', kMiB, 6000 }, { 'T', 4 * kMiB + 512 * 1024, 5000 }, { 'T', m5 - 5000, 5000 } };
    QTest::newRow("frames in the last 100 bytes")
        << m8
        << QVector<SPlace> { { 'T', kMiB, 6000 }, { 'T', 2 * kMiB, 6000 }, { 'P', m8 - 90, 40 }, { 'M', m8 - 50, 42 },
               { 'M', m8 - 8, 8 } };
    QTest::newRow("a source smaller than one read")
        << qint64(3000) << QVector<SPlace> { { 'T', 0, 1500 }, { 'M', 1500, 8 }, { 'T', 1508, 1492 } };
    QTest::newRow("a source of 6 MiB and 777 bytes")
        << 6 * kMiB + 777 << QVector<SPlace> { { 'T', kMiB, 6000 }, { 'T', 6 * kMiB - 2000, 2777 } };
    QTest::newRow("a source of one first read and 777 bytes")
        << kFirst + 777 << QVector<SPlace> { { 'T', 1000, 6000 }, { 'T', kFirst - 2000, 2777 } };
    QTest::newRow("a header across the end of the first read")
        << 12 * kMiB << QVector<SPlace> { { 'T', 1000, 6000 }, { 'T', kFirst - 7, 9000 } };
    QTest::newRow("frames across refill boundaries")
        << 12 * kMiB
        << QVector<SPlace> { { 'T', kMiB, 6000 }, { 'T', m8 - 3000, 6000 }, { 'T', 10 * kMiB - 5, 300 },
               { 'T', 10 * kMiB + 295, 4000 } };
    QTest::newRow("a header announcing bytes past the end hides nothing behind it")
        << m8
        << QVector<SPlace> { { 'T', kMiB, 6000 }, { 'H', m8 - 3000, 100000 }, { 'T', m8 - 2900, 1450 },
               { 'T', m8 - 1450, 1450 } };
    QTest::newRow("a gap before a window's last frame skips nothing after it")
        << 12 * kMiB
        << QVector<SPlace> { { 'T', 4 * kMiB - 8000, 6000 }, { 'T', 4 * kMiB - 1500, 2100 },
               { 'T', 4 * kMiB + 600, 700 }, { 'T', 4 * kMiB + 1300, 5000 } };
    QTest::newRow("the same one window later")
        << 12 * kMiB
        << QVector<SPlace> { { 'T', 6 * kMiB - 8000, 6000 }, { 'T', 6 * kMiB - 1500, 2100 },
               { 'T', 6 * kMiB + 600, 700 }, { 'T', 6 * kMiB + 1300, 5000 } };
}

// Every frame wholly inside the source is found, wherever the reads cut it; the source is read once, forward, in
// aligned reads of a first length and a refill length then.
void TestCScanFragmentScanner::searchesTheWholeSource()
{
    QFETCH(qint64, size);
    QFETCH(QVector<SPlace>, frames);

    ScanStore store;
    QVERIFY(store.isValid());
    FramePlacer placer(size);
    QVERIFY(placer.isValid());
    const QVector<SExtent> ranges = place(placer, frames);
    TestReader reader(placer.image());
    CScanFragment scanner(&store.store());
    scanner.mfSetExportInfo(oneSlot());
    QVERIFY(scanner.mfSetScanTask(sourcesOf({ { &reader, size } }), SProgressInfo { 0, 0, 1 }));
    QVERIFY(runScan(scanner));

    const QVector<SStoredFragment> found = store.fragments();
    QCOMPARE(found.size(), 1);
    QVERIFY2(sameExtents(found[0].extents, merged(ranges)), describe(found[0].extents).constData());
    qint64 i64Bytes = 0;
    for (const SExtent& range : ranges)
        i64Bytes += range.end - range.start;
    QCOMPARE(found[0].i64Size, i64Bytes);

    qint64 i64Next = 0;
    for (const TestReader::SRead& read : byOffset(reader.reads())) {
        QCOMPARE(read.i64Offset, i64Next);
        QCOMPARE(read.i64Offset % 512, qint64(0));
        QCOMPARE(qint64(read.iLength), qMin(size - i64Next, i64Next == 0 ? kFirst : kRefill));
        i64Next += read.iLength;
    }
    QCOMPARE(i64Next, size);
}

// Sources done are counted without reading, the current one goes on from its offset rounded down to 512, the
// next ones start at 0.
void TestCScanFragmentScanner::resumesAtTheRecordedSource()
{
    ScanStore store;
    QVERIFY(store.isValid());
    TestReader first(QByteArray(), 12 * kMiB);
    TestReader second(QByteArray(), 16 * kMiB);
    TestReader third(QByteArray(), 8 * kMiB);
    second.holdRead(9999872);
    CScanFragment scanner(&store.store());
    scanner.mfSetExportInfo(oneSlot());
    QVERIFY(scanner.mfSetScanTask(
        sourcesOf({ { &first, first.sourceSize() }, { &second, second.sourceSize() }, { &third, third.sourceSize() } }),
        SProgressInfo { 1, 10000000, 3 }));
    QVERIFY(scanner.mfStartScan());
    QVERIFY(second.waitUntilHeld());
    QCOMPARE(scanner.mfGetProcessedBytes(), 12 * kMiB + 9999872);
    second.release();
    QVERIFY(scanner.mfWaitForRunEnd(60000));

    QVERIFY(first.reads().isEmpty());
    const QVector<TestReader::SRead> reads = byOffset(second.reads());
    QCOMPARE(reads.first().i64Offset, qint64(9999872));
    QCOMPARE(reads.last().i64Offset + reads.last().iLength, 16 * kMiB);
    QCOMPARE(byOffset(third.reads()).first().i64Offset, qint64(0));
    QVERIFY(scanner.mfIsFinished());
    QCOMPARE(scanner.mfGetProgress().dFraction, 1.0);
    SProgressInfo record;
    QVERIFY(store.store().mfLoadProgress(record));
    // The record is packed: its fields are compared as copies, never bound to references.
    QCOMPARE(qint32(record.iSourcesDone), 3);
    QCOMPARE(qint64(record.i64ResumeOffset), qint64(0));
}

void TestCScanFragmentScanner::skipsFailedReads_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<qint64>("nextRead");
    QTest::addColumn<QVector<int>>("foundFrames");

    const qint64 x = 10 * kMiB;
    QTest::newRow("a read that yields 0") << 0 << x + 22 * kMiB << QVector<int> { 0, 1, 5, 6 };
    QTest::newRow("a read that fails") << -1 << x + 22 * kMiB << QVector<int> { 0, 1, 5, 6 };
    QTest::newRow("a short read keeps what it read")
        << int(kRefill / 2) << x + kRefill << QVector<int> { 0, 1, 2, 4, 5, 6 };
}

// A refill that yields nothing at X skips 22 MiB; a short one keeps its bytes and skips the rest of its chunk. The
// bytes before the failure are searched to their end, and nothing is taken from the area skipped, not even from the
// chunk that was already being read behind the failed one.
void TestCScanFragmentScanner::skipsFailedReads()
{
    QFETCH(int, result);
    QFETCH(qint64, nextRead);
    QFETCH(QVector<int>, foundFrames);

    const qint64 x = 10 * kMiB;
    const qint64 i64Size = 40 * kMiB;
    ScanStore store;
    QVERIFY(store.isValid());
    FramePlacer placer(i64Size);
    const QVector<SExtent> ranges = place(placer,
        { { 'T', kMiB, 6000 }, { 'T', x - 6000, 6000 }, { 'T', x + 100, 5000 }, { 'T', x + kRefill * 3 / 4, 5000 },
            { 'T', x + kRefill + 100, 5000 }, { 'T', x + 22 * kMiB + 100, 5000 },
            { 'T', x + 22 * kMiB + 5100, 5000 } });
    TestReader reader(placer.image());
    reader.failAt(x, result);
    // The failing read is held until the read of the chunk behind it has been made.
    reader.holdRead(x);
    CScanFragment scanner(&store.store());
    scanner.mfSetExportInfo(oneSlot());
    QVERIFY(scanner.mfSetScanTask(sourcesOf({ { &reader, i64Size } }), SProgressInfo { 0, 0, 1 }));
    QVERIFY(scanner.mfStartScan());
    QVERIFY(reader.waitUntilHeld());
    const auto readBehind = [&reader, x] {
        const QVector<TestReader::SRead> reads = reader.reads();
        return std::any_of(
            reads.cbegin(), reads.cend(), [x](const TestReader::SRead& read) { return read.i64Offset == x + kRefill; });
    };
    QTRY_VERIFY_WITH_TIMEOUT(readBehind(), 30000);
    reader.release();
    QVERIFY(scanner.mfWaitForRunEnd(60000));

    // After the failed read only the chunks already under way behind it may have been read before the next one.
    const QVector<TestReader::SRead> reads = byOffset(reader.reads());
    int iFailed = 0;
    while (iFailed < reads.size() && reads[iFailed].i64Offset != x)
        ++iFailed;
    int iNext = iFailed + 1;
    while (iNext < reads.size() && reads[iNext].i64Offset != nextRead
        && reads[iNext].i64Offset < x + CChunkPipeline::kMaxWorkers * kRefill)
        ++iNext;
    QVERIFY(iNext < reads.size());
    QCOMPARE(reads[iNext].i64Offset, nextRead);
    QCOMPARE(reads[iNext].iLength, int(kRefill));
    QVector<SExtent> wanted;
    for (int i : foundFrames)
        wanted.append(ranges[i]);
    const QVector<SExtent> found = allExtents(store.fragments());
    QVERIFY2(sameExtents(found, merged(wanted)), describe(found).constData());
    QVERIFY(scanner.mfIsFinished());

    // The scan's journal beside the store keeps the run and what it did not read.
    QVector<SScanRun> runs;
    QVector<SUnreadableArea> areas;
    QString error;
    QVERIFY2(CScanJournal(store.store().mfGetFolder()).mfLoad(&runs, &areas, &error), qPrintable(error));
    QCOMPARE(runs.size(), 1);
    QVERIFY(runs.first().bFinished);
    QCOMPARE(runs.first().iVideoType, int(g_iVideoType));
    QCOMPARE(areas.size(), 1);
    QCOMPARE(areas.first().i64Start, x + qMax(result, 0));
    QCOMPARE(areas.first().i64End, nextRead);
}

// A first read that yields nothing skips 22 MiB like any other instead of ending the source: one bad sector at the
// start of a disk must not cost the whole disk.
void TestCScanFragmentScanner::goesOnBehindAFailedFirstRead()
{
    const qint64 i64Size = 40 * kMiB;
    ScanStore store;
    QVERIFY(store.isValid());
    FramePlacer placer(i64Size);
    const QVector<SExtent> ranges = place(placer,
        { { 'T', kMiB, 6000 }, { 'T', 22 * kMiB + 100, 5000 }, { 'T', 22 * kMiB + 5100, 5000 },
            { 'T', 30 * kMiB, 5000 } });
    TestReader reader(placer.image());
    reader.failAt(0, 0);
    CScanFragment scanner(&store.store());
    scanner.mfSetExportInfo(oneSlot());
    QVERIFY(scanner.mfSetScanTask(sourcesOf({ { &reader, i64Size } }), SProgressInfo { 0, 0, 1 }));
    QVERIFY(runScan(scanner));

    const QVector<TestReader::SRead> reads = byOffset(reader.reads());
    QCOMPARE(reads.first().i64Offset, qint64(0));
    QCOMPARE(reads.first().iLength, int(kFirst));
    QCOMPARE(reads.last().i64Offset + reads.last().iLength, i64Size);
    const QVector<SExtent> found = allExtents(store.fragments());
    QVERIFY2(sameExtents(found, merged(ranges.mid(1))), describe(found).constData());
    QVERIFY(scanner.mfIsFinished());
}

// A paused scan waits at its gate without reading; a stop opens the gate and ends the run once, unfinished, with
// the record at the first position not yet examined.
void TestCScanFragmentScanner::pauseThenStop()
{
    ScanStore store;
    QVERIFY(store.isValid());
    TestReader reader(QByteArray(), 1024 * kMiB);
    reader.holdRead(8 * kMiB);
    CScanFragment scanner(&store.store());
    scanner.mfSetExportInfo(oneSlot());
    std::atomic<int> over { 0 }; // counted on the scanner thread
    connect(&scanner, &CScanFragment::signalScanIsOver, [&over] { ++over; });
    QVERIFY(scanner.mfSetScanTask(sourcesOf({ { &reader, reader.sourceSize() } }), SProgressInfo { 0, 0, 1 }));
    QCOMPARE(scanner.mfGetScanState(), CScanFragment::kIdle);
    QVERIFY(scanner.mfStartScan());
    QCOMPARE(scanner.mfGetScanState(), CScanFragment::kRunning);
    QVERIFY(reader.waitUntilHeld());
    // Every chunk before the held read taken: the scanner waits for that one, and takes it when it comes.
    QTRY_COMPARE_WITH_TIMEOUT(scanner.mfGetProcessedBytes(), 8 * kMiB, 30000);
    scanner.mfPauseScan();
    QCOMPARE(scanner.mfGetScanState(), CScanFragment::kPaused);
    reader.release();
    // What was read before the pause is walked; the reads behind the held one may have begun before it.
    QTest::qWait(200);
    const int iReads = reader.reads().size();
    const int iBeforeHeld = 1 + int((8 * kMiB - kFirst) / kRefill);
    QVERIFY2(iReads > iBeforeHeld && iReads <= iBeforeHeld + CChunkPipeline::kMaxWorkers,
        qPrintable(QString::number(iReads)));
    QTest::qWait(200);
    QCOMPARE(reader.reads().size(), iReads);
    QVERIFY(scanner.isRunning());

    scanner.mfStopScan();
    QCOMPARE(scanner.mfGetScanState(), CScanFragment::kIdle);
    QVERIFY(scanner.mfWaitForRunEnd(10000));
    QCOMPARE(over.load(), 1);
    QCOMPARE(reader.reads().size(), iReads);
    QVERIFY(!scanner.mfIsFinished());
    SProgressInfo record;
    QVERIFY(store.store().mfLoadProgress(record));
    QCOMPARE(qint32(record.iSourcesDone), 0);
    // The first position not yet examined: the last guard bytes of what was walked.
    QCOMPARE(qint64(record.i64ResumeOffset), scanner.mfGetProcessedBytes() - 100);
    QVERIFY(record.i64ResumeOffset >= 8 * kMiB + kRefill - 100);
}

// The figures come from the scanner's own clock: all zeros until a byte is counted, however often they are asked
// for; time paused is left out; the last push at the end says what mfGetProgress says.
void TestCScanFragmentScanner::progressByTheScannersClock()
{
    ScanStore store;
    QVERIFY(store.isValid());
    TestReader reader(QByteArray(), 8 * kMiB);
    reader.holdRead(0);
    CScanFragment scanner(&store.store());
    scanner.mfSetExportInfo(oneSlot());
    SProgress pushed;
    int iPushes = 0;
    QObject receiver;
    connect(&scanner, &CScanFragment::signalProgress, &receiver, [&](SProgress progress) {
        pushed = progress;
        ++iPushes;
    });
    QVERIFY(scanner.mfSetScanTask(sourcesOf({ { &reader, reader.sourceSize() } }), SProgressInfo { 0, 0, 1 }));
    QElapsedTimer wall;
    wall.start();
    QVERIFY(scanner.mfStartScan());
    QVERIFY(reader.waitUntilHeld());
    for (int i = 0; i < 39; ++i) {
        const SProgress progress = scanner.mfGetProgress();
        QCOMPARE(progress.iElapsed, 0);
        QCOMPARE(progress.iTotal, 0);
        QCOMPARE(progress.dFraction, 0.0);
    }
    // Paused while the first read is held: the next read waits at the gate for as long as the pause lasts.
    scanner.mfPauseScan();
    reader.release();
    QTest::qWait(1500);
    scanner.mfContinueScan();
    QVERIFY(scanner.mfWaitForRunEnd(10000));
    const qint64 i64WallMs = wall.elapsed();
    const SProgress progress = scanner.mfGetProgress();
    QCOMPARE(progress.dFraction, 1.0);
    QCOMPARE(progress.i64Bytes, 8 * kMiB);
    QVERIFY2(i64WallMs - progress.i64ElapsedMs >= 1000,
        qPrintable(QStringLiteral("%1 ms of %2 counted").arg(progress.i64ElapsedMs).arg(i64WallMs)));
    QCOMPARE(progress.iElapsed, int(progress.i64ElapsedMs / 1000));
    QCOMPARE(progress.iTotal, progress.iElapsed);
    QTRY_COMPARE(pushed.dFraction, 1.0);
    QVERIFY(iPushes >= 1);
    QCOMPARE(pushed.i64ElapsedMs, progress.i64ElapsedMs);
    QCOMPARE(pushed.i64Bytes, progress.i64Bytes);
}

QTEST_GUILESS_MAIN(TestCScanFragmentScanner)
#include "tst_CScanFragmentScanner.moc"
