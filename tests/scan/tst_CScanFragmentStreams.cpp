#include "CameraPlacer.h"
#include "ScanStore.h"
#include "TestReader.h"

#include "RecorderImageBuilder.h"
#include "scan/CScanFragment.h"
#include "support/ExtentChecks.h"

#include <QtEndian>
#include <QtTest>

#include <algorithm>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// A fragment as the store gives it back, with what cameras apart adds to it.
struct SFound
{
    qint32 iChannel = 0;
    bool bIndexed = false;
    qint64 i64Size = 0;
    QVector<SExtent> extents;
};

QVector<SFound> storedFragments(CSchedule& store)
{
    QVector<SFound> found;
    QScopedPointer<QList<SShowInfo>> rows(store.mfLoadFragmentList());
    for (const SShowInfo& row : qAsConst(*rows)) {
        const FragmentPtr pInfo = store.mfGetFragmentById(row.iId);
        if (!pInfo)
            continue;
        found.append({ pInfo->iChannel, pInfo->bIndexed, pInfo->i64Size, *pInfo->pExtents });
    }
    return found;
}

// One scan of the bytes, cameras apart or not, into a store of its own.
QVector<SFound> scan(const QByteArray& image, bool bCamerasApart)
{
    g_iVideoType = 7;
    g_iMinSizeStep = 1;
    ScanStore store;
    if (!store.isValid())
        return {};
    TestReader reader(image);
    CScanFragment scanner(&store.store());
    SExportInfo settings;
    settings.bCamerasApart = bCamerasApart;
    scanner.mfSetExportInfo(settings);
    if (!scanner.mfSetScanTask(sourcesOf({ { &reader, image.size() } }), SProgressInfo { 0, 0, 1 })
        || !runScan(scanner))
        return {};
    return storedFragments(store.store());
}

// What the fragments of a scan make of the recordings of the truth.
struct SFigures
{
    int iFragments = 0;
    int iMixed = 0; // fragments holding frames of two cameras
    int iWholeRecordings = 0; // one fragment holds at least 99 % of the recording's bytes
    int iRecordings = 0;
    int iWholeIndexed = 0;
    int iIndexed = 0;
    double dRecall = 0; // the recordings' bytes in kept fragments, of all their bytes
    int iIndexedFragments = 0;
    int iWrongCamera = 0; // fragments the index describes whose channel is not their camera
};

SFigures figures(const ImageTruth& truth, const QVector<SFound>& found)
{
    struct SRange
    {
        qint64 start;
        qint64 end;
        int iRecording;
    };
    QVector<SRange> ranges;
    for (int i = 0; i < truth.recordings.size(); ++i) {
        for (const SByteRange& range : truth.recordings[i].ranges)
            ranges.append({ range.start, range.end, i });
    }
    std::sort(ranges.begin(), ranges.end(), [](const SRange& a, const SRange& b) { return a.start < b.start; });
    QVector<qint64> best(truth.recordings.size(), 0);
    qint64 i64Covered = 0;
    SFigures result;
    result.iFragments = found.size();
    for (const SFound& fragment : found) {
        QMap<int, qint64> held; // bytes of each recording
        for (const SExtent& extent : fragment.extents) {
            auto it = std::upper_bound(ranges.cbegin(), ranges.cend(), extent.start,
                [](qint64 i64At, const SRange& range) { return i64At < range.start; });
            if (it != ranges.cbegin())
                --it;
            for (; it != ranges.cend() && it->start < extent.end; ++it) {
                const qint64 i64Both = qMin(it->end, extent.end) - qMax(it->start, extent.start);
                if (i64Both > 0)
                    held[it->iRecording] += i64Both;
            }
        }
        QSet<int> cameras;
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            cameras.insert(truth.recordings[it.key()].iCamera);
            best[it.key()] = qMax(best[it.key()], it.value());
            i64Covered += it.value();
        }
        result.iMixed += cameras.size() > 1 ? 1 : 0;
        if (fragment.bIndexed) {
            ++result.iIndexedFragments;
            result.iWrongCamera += cameras.size() == 1 && *cameras.cbegin() + 1 == fragment.iChannel ? 0 : 1;
        }
    }
    for (int i = 0; i < truth.recordings.size(); ++i) {
        const SPlacedRecording& recording = truth.recordings[i];
        const bool bWhole = best[i] * 100 >= recording.i64Bytes * 99;
        ++result.iRecordings;
        result.iWholeRecordings += bWhole ? 1 : 0;
        result.iIndexed += recording.bIndexed ? 1 : 0;
        result.iWholeIndexed += recording.bIndexed && bWhole ? 1 : 0;
    }
    result.dRecall = truth.placedBytes() > 0 ? double(i64Covered) / double(truth.placedBytes()) : 1.0;
    return result;
}

QString describe(const SFigures& f)
{
    return QStringLiteral("%1 fragments, %2 mixed, whole: %3 of %4 recordings (%5 %), %6 of %7 indexed (%8 %), "
                          "recall %9, %10 indexed fragments of which %11 on a wrong camera")
        .arg(f.iFragments)
        .arg(f.iMixed)
        .arg(f.iWholeRecordings)
        .arg(f.iRecordings)
        .arg(100.0 * f.iWholeRecordings / qMax(1, f.iRecordings), 0, 'f', 1)
        .arg(f.iWholeIndexed)
        .arg(f.iIndexed)
        .arg(100.0 * f.iWholeIndexed / qMax(1, f.iIndexed), 0, 'f', 1)
        .arg(f.dRecall, 0, 'f', 4)
        .arg(f.iIndexedFragments)
        .arg(f.iWrongCamera);
}

SImageOptions recorderInUse(int iCameras, bool bWiped, quint64 uSeed, qint64 i64Size)
{
    SImageOptions options;
    options.i64Size = i64Size;
    options.iCameras = iCameras;
    options.uSeed = uSeed;
    options.bSameEncoder = true;
    options.iStalePercent = 30;
    options.bIndex = !bWiped;
    options.bWipeIndex = bWiped;
    return options;
}

// Pieces of a CameraPlacer layout, by fragment, in the order the store should give them back.
using Pieces = QVector<QVector<int>>;

enum EDamage { kBlockSizeOutOfRange, kMoreFragments, kChainLeaves, kChainLoops, kOddCameras, kCutInIndex };

} // namespace

Q_DECLARE_METATYPE(SImageOptions)

// Cameras apart on images laid out as recorders write their disks, and on a few layouts of real pictures that show
// single rules: no fragment holds two cameras' video, recordings come back whole, with the index and without.
class TestCScanFragmentStreams : public QObject
{
    Q_OBJECT

private slots:
    void camerasComeBackWhole_data();
    void camerasComeBackWhole();
    void framesFollowTheirStream_data();
    void framesFollowTheirStream();
    void damagedIndexes_data();
    void damagedIndexes();
};

void TestCScanFragmentStreams::camerasComeBackWhole_data()
{
    QTest::addColumn<SImageOptions>("options");
    quint64 uSeed = 11;
    for (int iCameras : { 2, 4, 8, 16 }) {
        for (bool bWiped : { false, true }) {
            QTest::addRow("%d cameras, index %s", iCameras, bWiped ? "wiped" : "intact")
                << recorderInUse(iCameras, bWiped, uSeed, 384 * kMiB + 4321);
        }
        ++uSeed;
    }
}

// Every camera's recordings whole and apart: no fragment holds two cameras' frames, at least 93 % of the recordings
// the index describes and 85 % of all come back as one fragment, as much as one slot for all finds is found, and
// what the index describes carries its camera. The figures are printed beside one slot's.
void TestCScanFragmentStreams::camerasComeBackWhole()
{
    QFETCH(SImageOptions, options);
    QByteArray image;
    ImageTruth truth;
    RecorderImageBuilder builder(options);
    QVERIFY2(builder.buildMemory(&image, &truth), qPrintable(builder.errorString()));
    const QVector<SFound> apart = scan(image, true);
    const QVector<SFound> oneSlot = scan(image, false);
    QVERIFY(!apart.isEmpty() && !oneSlot.isEmpty());
    QVERIFY(extentsDisjoint(apart));
    const SFigures a = figures(truth, apart);
    const SFigures o = figures(truth, oneSlot);
    qInfo("cameras apart: %s", qPrintable(describe(a)));
    qInfo("one slot:      %s", qPrintable(describe(o)));
    QCOMPARE(a.iMixed, 0);
    QVERIFY(a.iWholeIndexed * 100 >= a.iIndexed * 93);
    QVERIFY(a.iWholeRecordings * 100 >= a.iRecordings * 85);
    QVERIFY(a.dRecall >= o.dRecall - 0.002);
    QCOMPARE(a.iWrongCamera, 0);
    // With the index, what it describes is said to be.
    QCOMPARE(a.iIndexedFragments > 0, options.bIndex);
}

void TestCScanFragmentStreams::framesFollowTheirStream_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<Pieces>("expected");

    // Pieces are numbered in the order each layout places them (see framesFollowTheirStream).
    QTest::newRow("two cameras, filled blocks in turn") << 0 << Pieces { { 0, 2 }, { 1, 3 } };
    QTest::newRow("a time jump inside a block begins a fragment") << 1 << Pieces { { 0 }, { 1 } };
    QTest::newRow("pictures lost inside a block begin a fragment") << 2 << Pieces { { 0 }, { 1 } };
    QTest::newRow("after a gap, a run without a key frame is a fragment by itself") << 3 << Pieces { { 0 }, { 1 } };
    QTest::newRow("two cameras at one place of one stream: the run that fits both is left alone")
        << 4 << Pieces { { 0 }, { 1 }, { 2 } };
    QTest::newRow("a block that touches another camera's filled block") << 5 << Pieces { { 0 }, { 1, 2 } };
}

// Layouts of real pictures in recorder blocks, each of one rule: which pieces each kept fragment holds.
void TestCScanFragmentStreams::framesFollowTheirStream()
{
    QFETCH(int, layout);
    QFETCH(Pieces, expected);
    CameraPlacer placer(6);
    QVERIFY(placer.isValid());
    switch (layout) {
    case 0: {
        // 60 pictures each in blocks 0 and 2, and 1 and 3, each block filled up with audio as a recorder leaves a
        // block it goes on from: the runs at blocks 2 and 3 go on their camera's stream, not the one that touches.
        const int a = placer.addCamera(0, 0, 0);
        const int b = placer.addCamera(1, 25, 3);
        for (int iBlock = 0; iBlock < 4; ++iBlock) {
            placer.place(iBlock % 2 ? b : a, iBlock, 60);
            placer.fillBlock(iBlock % 2 ? b : a);
        }
        break;
    }
    case 1: {
        const int a = placer.addCamera(0, 0, 0);
        placer.place(a, 0, 60);
        placer.restart(a, 100);
        placer.place(a, 0, 60);
        break;
    }
    case 2: {
        const int a = placer.addCamera(0, 0, 0);
        placer.place(a, 0, 40);
        placer.lose(a, 5);
        placer.place(a, 0, 40);
        break;
    }
    case 3: {
        // The 10 pictures after the gap (31 to 40 of the group) hold no key frame.
        const int a = placer.addCamera(0, 0, 0);
        placer.place(a, 0, 30);
        placer.place(a, 1, 10);
        break;
    }
    case 4: {
        // Two cameras of the same stream, recording from the same second: the run after the gap at block 2 fits
        // both.
        const int a = placer.addCamera(0, 0, 0);
        const int b = placer.addCamera(0, 0, 0);
        placer.place(a, 0, 40);
        placer.place(b, 1, 40);
        placer.place(a, 2, 40);
        break;
    }
    default: {
        // Block 0 filled to its last byte with the camera's audio; block 1 begins with the other camera's
        // pictures, which go on the other camera's stream of block 2.
        const int a = placer.addCamera(0, 0, 0);
        const int b = placer.addCamera(1, 50, 1);
        placer.place(a, 0, 60);
        placer.fillBlock(a);
        placer.place(b, 1, 30);
        placer.place(b, 2, 30);
        break;
    }
    }
    const QVector<SFound> found = scan(placer.image(), true);
    QCOMPARE(found.size(), expected.size());
    for (int i = 0; i < found.size(); ++i) {
        QVector<SExtent> wanted;
        for (int iPiece : expected[i]) {
            const SExtent piece { placer.pieceStart(iPiece), placer.pieceEnd(iPiece) };
            if (!wanted.isEmpty() && wanted.last().end == piece.start)
                wanted.last().end = piece.end;
            else
                wanted.append(piece);
        }
        std::sort(wanted.begin(), wanted.end(), [](const SExtent& a, const SExtent& b) { return a.start < b.start; });
        QCOMPARE(found[i].extents.size(), wanted.size());
        for (int k = 0; k < wanted.size(); ++k) {
            QCOMPARE(found[i].extents[k].start, wanted[k].start);
            QCOMPARE(found[i].extents[k].end, wanted[k].end);
        }
    }
}

void TestCScanFragmentStreams::damagedIndexes_data()
{
    QTest::addColumn<int>("damage");
    QTest::newRow("block size out of range") << int(kBlockSizeOutOfRange);
    QTest::newRow("more fragments than the source holds") << int(kMoreFragments);
    QTest::newRow("a chain that leaves the index") << int(kChainLeaves);
    QTest::newRow("a chain that loops") << int(kChainLoops);
    QTest::newRow("odd camera bytes") << int(kOddCameras);
    QTest::newRow("the source cut inside the index") << int(kCutInIndex);
}

// However the index is damaged, the scan runs to its end, joins no two cameras and names no wrong one.
void TestCScanFragmentStreams::damagedIndexes()
{
    QFETCH(int, damage);
    QByteArray image;
    ImageTruth truth;
    RecorderImageBuilder builder(recorderInUse(4, false, 31, 96 * kMiB + 77));
    QVERIFY2(builder.buildMemory(&image, &truth), qPrintable(builder.errorString()));
    const qint64 i64Super = RecorderImageBuilder::kSuperblockOffset;
    const qint64 i64Index = RecorderImageBuilder::kIndexBlock * RecorderImageBuilder::kSector;
    const auto put32 = [&image](qint64 i64At, quint32 uValue) {
        for (int i = 0; i < 4; ++i)
            image[int(i64At + i)] = char(uValue >> (8 * i));
    };
    const auto get32 = [&image](qint64 i64At) { return qFromLittleEndian<quint32>(image.constData() + i64At); };
    // The first recording of the index with three fragments or more, and its last link.
    quint32 uFirst = 0;
    quint32 uLast = 0;
    for (quint32 i = 0; i < get32(i64Super + 0x20); ++i) {
        const qint64 i64At = i64Index + qint64(i) * 32;
        const uchar uAttribute = uchar(image.at(int(i64At + 1)));
        if ((uAttribute == 2 || uAttribute == 3) && qFromLittleEndian<quint16>(image.constData() + i64At + 2) >= 2) {
            uFirst = i;
            uLast = i;
            for (int k = 0; k < 2; ++k)
                uLast = get32(i64Index + qint64(uLast) * 32 + 8);
            break;
        }
    }
    QVERIFY(uFirst != 0);
    switch (damage) {
    case kBlockSizeOutOfRange:
        put32(i64Super + 0x2C, 3);
        break;
    case kMoreFragments:
        put32(i64Super + 0x20, 30000);
        break;
    case kChainLeaves:
        put32(i64Index + qint64(uFirst) * 32 + 8, 0x7FFFFFF0u);
        break;
    case kChainLoops:
        image[int(i64Index + qint64(uFirst) * 32 + 2)] = char(0xFF);
        image[int(i64Index + qint64(uFirst) * 32 + 3)] = char(0xFF);
        put32(i64Index + qint64(uLast) * 32 + 8, uFirst);
        break;
    case kOddCameras:
        for (quint32 i = 0; i < get32(i64Super + 0x20); i += 3)
            image[int(i64Index + qint64(i) * 32 + 0x1F)] = char(0x03 + 4 * (i % 5));
        break;
    default:
        image.truncate(int(i64Index + 200));
        truth.recordings.clear();
        break;
    }
    const QVector<SFound> found = scan(image, true);
    const SFigures f = figures(truth, found);
    qInfo("%s", qPrintable(describe(f)));
    QCOMPARE(f.iMixed, 0);
    QCOMPARE(f.iWrongCamera, 0);
    for (const SFound& fragment : found)
        QVERIFY(fragment.iChannel >= 0 && fragment.iChannel <= 4);
}

QTEST_GUILESS_MAIN(TestCScanFragmentStreams)
#include "tst_CScanFragmentStreams.moc"
