/*
 * Builds recorder images in memory, has CRecorderIndex read them and compares its answers with the
 * builder's own record of what was laid down. Each test goes the same way: options make an image
 * and its truth, a TestReader wraps the bytes, mfRead takes them in, and only then is the index
 * queried. The damage tests change the image between building and reading, so the truth still
 * describes the undamaged disk. checkTruth is shared by the tests and holds the central rule, that
 * a byte range may go without a camera but may not carry a wrong one.
 */
#include "TestReader.h"

#include "RecorderImageBuilder.h"
#include "scan/CRecorderIndex.h"

#include <QtEndian>
#include <QtTest>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// Byte offset of descriptor 0; descriptor() counts from here.
constexpr qint64 kIndexStart = RecorderImageBuilder::kIndexBlock * RecorderImageBuilder::kSector;
constexpr qint64 kSuperblock = RecorderImageBuilder::kSuperblockOffset;

// The image the tests start from. The odd 3333 bytes keep its size off a whole MiB. With
// iCutBlocks above 0 the index describes more fragments than the source still holds.
SImageOptions indexedImage(int iVersion, int iCutBlocks)
{
    SImageOptions options = SImageOptions::sized(iVersion, 96 * kMiB + 3333, 21).recordingSeconds(20, 240);
    options.bSameEncoder = true;
    options.iStalePercent = 40;
    options.bIndex = true;
    options.iCutBlocks = iCutBlocks;
    return options;
}

// One change to an image's bytes: a little-endian value of iWidth bytes at i64Offset, or (iWidth 0) the image cut
// to i64Offset bytes.
struct SEdit
{
    // Counted from the image's start, except in rows with the target "first", where it is relative
    // to that descriptor until damagedIndexes() adds the descriptor's offset.
    qint64 i64Offset = 0;
    int iWidth = 0;
    quint32 uValue = 0;
};

SEdit put(qint64 i64Offset, int iWidth, quint32 uValue)
{
    return { i64Offset, iWidth, uValue };
}

// Byte offset of descriptor i in the image. The index is widened before the multiplication, so the
// product is formed in 64 bits.
qint64 descriptor(int i)
{
    return kIndexStart + qint64(i) * RecorderImageBuilder::kDescriptorSize;
}

// The first descriptor of a recording of at least iLinks fragments, and the descriptor of its last link.
bool findChain(const QByteArray& image, int iLinks, int* pFirst, int* pLast)
{
    const uchar* p = reinterpret_cast<const uchar*>(image.constData());
    // The count comes from the image's own superblock, so this must run on the built image before
    // an edit changes that field or a link.
    const int iCount = int(qFromLittleEndian<quint32>(p + kSuperblock + 0x20));
    for (int i = 0; i < iCount; ++i) {
        const uchar* d = p + descriptor(i);
        // The 16-bit value at offset 2 counts the links after the first: with iLinks 2, a
        // descriptor holding 0 is passed over and one holding 1 is taken. Descriptors whose byte 1
        // is neither 2 nor 3 do not start a recording here.
        if ((d[1] != 2 && d[1] != 3) || qFromLittleEndian<quint16>(d + 2) + 1 < iLinks)
            continue;
        int iLast = i;
        // Offset 8 holds the number of the next descriptor. A count of 3 follows it three times
        // and ends on the chain's fourth descriptor; a count of 0 leaves the last equal to the
        // first.
        for (int k = 0; k < qFromLittleEndian<quint16>(d + 2); ++k)
            iLast = int(qFromLittleEndian<quint32>(p + descriptor(iLast) + 8));
        *pFirst = i;
        *pLast = iLast;
        return true;
    }
    return false;
}

void apply(QByteArray* pImage, const SEdit& edit)
{
    if (edit.iWidth == 0) {
        pImage->truncate(int(edit.i64Offset));
        return;
    }
    // Lowest byte first: 1000 (0x3E8) in 4 bytes is written as E8 03 00 00. The width may be at
    // most 4, since uValue has 32 bits and a wider shift would be undefined.
    for (int i = 0; i < edit.iWidth; ++i)
        (*pImage)[int(edit.i64Offset + i)] = char(edit.uValue >> (8 * i));
}

} // namespace

// QTest::addColumn and QFETCH carry values in a QVariant, which needs the types declared. The
// macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(SEdit)
Q_DECLARE_METATYPE(SImageOptions)

// The recorder's index read from images of the builder, whose truth says what the index describes: the cameras it
// vouches for, never for older video in the tails of blocks or a broken chain's rest; and damaged indexes, which are
// refused or read as far as they hold, without ever naming a wrong camera.
class TestCRecorderIndex : public QObject
{
    Q_OBJECT

private slots:
    void vouchesForWhatItDescribes_data();
    void vouchesForWhatItDescribes();
    void damagedIndexes_data();
    void damagedIndexes();
    void noIndex();

private:
    // Every frame range of the truth checked against the index: an indexed recording's carry its camera, older
    // video none; no range ever carries another camera, and the stretch the range begins in gives the range's own
    // answer when the range ends inside it. Returns how many ranges were vouched for.
    int checkTruth(const CRecorderIndex& index, const ImageTruth& truth);
};

// Returns -1 after a failure, which fails each caller's check, be it > 0, >= 0 or equal to 0.
// QTest::qFail is called directly because QVERIFY returns without a value and would not compile in
// a function that returns int.
int TestCRecorderIndex::checkTruth(const CRecorderIndex& index, const ImageTruth& truth)
{
    int iVouched = 0;
    for (const SPlacedRecording& recording : truth.recordings) {
        int iHere = 0;
        for (const SByteRange& range : recording.ranges) {
            const int iCamera = index.mfCameraAt(range.start, range.end);
            // The truth numbers cameras from 0 and the index from 1, with 0 for no camera: the
            // truth's camera 4 has to come back as 5 or 0.
            if (iCamera != 0 && iCamera != recording.iCamera + 1) {
                QTest::qFail(qPrintable(QStringLiteral("range at %1 vouched for camera %2, not %3")
                                            .arg(range.start)
                                            .arg(iCamera)
                                            .arg(recording.iCamera + 1)),
                    __FILE__, __LINE__);
                return -1;
            }
            qint64 i64From = 0;
            qint64 i64To = 0;
            const int iSpan = index.mfCameraSpan(range.start, &i64From, &i64To);
            // The stretch is half-open and must contain the range's start. The two answers are
            // compared only when the range ends inside it: a range from 100 to 200 must agree with
            // a stretch from 50 to 300, while a stretch from 50 to 150 says nothing about the
            // range's second half.
            if (i64From > range.start || i64To <= range.start || (range.end <= i64To && iSpan != iCamera)) {
                QTest::qFail(qPrintable(QStringLiteral("range at %1: stretch %2 to %3 of camera %4, the range %5")
                                            .arg(range.start)
                                            .arg(i64From)
                                            .arg(i64To)
                                            .arg(iSpan)
                                            .arg(iCamera)),
                    __FILE__, __LINE__);
                return -1;
            }
            iHere += iCamera != 0 ? 1 : 0;
        }
        // Checked for the recording as a whole: a single vouched range is enough to fail older
        // video, even if the camera happens to be the right one.
        if (recording.bOld && iHere != 0) {
            QTest::qFail("older video vouched for", __FILE__, __LINE__);
            return -1;
        }
        iVouched += iHere;
    }
    return iVouched;
}

void TestCRecorderIndex::vouchesForWhatItDescribes_data()
{
    QTest::addColumn<SImageOptions>("options");
    QTest::addColumn<QString>("version");
    QTest::newRow("WFS 0.4") << indexedImage(9, 0) << QStringLiteral("WFS 0.4");
    QTest::newRow("WFS 0.2 with the 0.4 layout") << indexedImage(7, 0) << QStringLiteral("WFS 0.2");
    QTest::newRow("a copy cut short of its disk") << indexedImage(9, 5) << QStringLiteral("WFS 0.4");
}

void TestCRecorderIndex::vouchesForWhatItDescribes()
{
    QFETCH(SImageOptions, options);
    QFETCH(QString, version);
    QByteArray image;
    ImageTruth truth;
    RecorderImageBuilder builder(options);
    QVERIFY2(builder.buildMemory(&image, &truth), qPrintable(builder.errorString()));
    TestReader reader(image);
    CRecorderIndex index;
    index.mfRead(&reader, image.size());
    QVERIFY2(index.mfIsUsed(), qPrintable(index.mfSummaryLine()));
    QCOMPARE(index.mfVersion(), version);
    QCOMPARE(index.mfDataStart(), options.i64HeaderSize);
    QCOMPARE(index.mfFragmentBytes(), RecorderImageBuilder::kBlockSize);
    QCOMPARE(index.mfReservedCount(), qint64(RecorderImageBuilder::kReservedBlocks));
    // mfFragmentCount() is what the index describes, mfFragmentsInSource() what the source still
    // holds. In the row cut by 5 blocks they differ by 5, in the others they are equal.
    QCOMPARE(index.mfFragmentCount(), index.mfFragmentsInSource() + options.iCutBlocks);
    QVERIFY(index.mfFreeCount() > 0);
    // The damaged chain and the stale descriptor are the only problems.
    QCOMPARE(index.mfProblems().size(), 1);
    QVERIFY2(index.mfProblems().first().startsWith(QStringLiteral("damaged descriptor")),
        qPrintable(index.mfProblems().join(QLatin1Char('\n'))));

    int iDescribed = 0;
    int iOld = 0;
    for (const SPlacedRecording& recording : qAsConst(truth.recordings)) {
        iOld += recording.bOld ? 1 : 0;
        if (!recording.bIndexed)
            continue;
        ++iDescribed;
        // Stricter than checkTruth(), which also accepts 0: a recording the truth marks as indexed
        // must have its camera on every range.
        for (const SByteRange& range : recording.ranges)
            QCOMPARE(index.mfCameraAt(range.start, range.end), recording.iCamera + 1);
        // Distance of the recording's first byte from the start of its block, counted from the end
        // of the header. It must be 0, as indexed recordings begin on a block, and
        // mfIsBlockBoundary() has to agree.
        const qint64 i64Block
            = (recording.ranges.first().start - options.i64HeaderSize) % RecorderImageBuilder::kBlockSize;
        QCOMPARE(i64Block, 0);
        QVERIFY(index.mfIsBlockBoundary(recording.ranges.first().start));
    }
    // Makes sure the image holds older video at all; without it the check in checkTruth() that
    // none is vouched for would pass on nothing.
    QVERIFY(iOld > 0);
    // The index lists one recording more than the truth marks as indexed, and the count below
    // expects exactly one that is not whole.
    QCOMPARE(index.mfRecordings().size(), iDescribed + 1);
    QVERIFY(checkTruth(index, truth) > 0);
    int iBroken = 0;
    for (const SIndexRecording& recording : index.mfRecordings()) {
        QVERIFY(recording.iCamera >= 1 && recording.iCamera <= options.iCameras);
        QVERIFY(recording.uStartTime > 0 && recording.uEndTime >= recording.uStartTime);
        iBroken += recording.bWhole ? 0 : 1;
    }
    QCOMPARE(iBroken, 1);
}

// A row gives the place of the damage, the edit, whether the index may still be used, and a text
// its problems must contain. Damage to the superblock is expected to rule out the whole index,
// while most damage to a single descriptor leaves the rest in use.
void TestCRecorderIndex::damagedIndexes_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("target"); // "superblock", "first", "last", "cut"
    QTest::addColumn<SEdit>("edit");
    QTest::addColumn<bool>("used");
    QTest::addColumn<QString>("problem");

    QTest::newRow("block size no power of two")
        << 9 << "superblock" << put(kSuperblock + 0x2C, 4, 1000) << false << "superblock refused";
    QTest::newRow("fragment of no blocks")
        << 9 << "superblock" << put(kSuperblock + 0x30, 4, 0) << false << "superblock refused";
    QTest::newRow("more descriptors than fit")
        << 9 << "superblock" << put(kSuperblock + 0x20, 4, 0x7FFFFFFF) << false << "superblock refused";
    QTest::newRow("index area past the source")
        << 9 << "superblock" << put(kSuperblock + 0x44, 4, 0x00FFFFFF) << false << "superblock refused";
    QTest::newRow("data area past the source")
        << 9 << "superblock" << put(kSuperblock + 0x48, 4, 0x0FFFFFFF) << false << "superblock refused";
    QTest::newRow("no XM") << 9 << "superblock" << put(0x1FE, 2, 0) << false << "no index";
    QTest::newRow("odd camera byte") << 9 << "first" << put(0x1F, 1, 0x03) << true << "odd camera byte";
    QTest::newRow("camera byte past 63") << 9 << "first" << put(0x1F, 1, 0xFE) << true << "odd camera byte";
    QTest::newRow("chain leaving the index")
        << 9 << "first" << put(0x08, 4, 0x7FFFFFF0) << true << "chain leaving the index";
    // The edit is only a placeholder, as the descriptors are not known until the image is built.
    // The test replaces it; applied as it stands, its width of 0 would cut the image to nothing.
    QTest::newRow("chain looping back to its first") << 9 << "loop" << put(0, 0, 0) << true << "damaged descriptor";
    QTest::newRow("used blocks out of range")
        << 9 << "first" << put(0x16, 2, 0x7000) << true << "used blocks out of range";
    QTest::newRow("WFS 0.2 with an unknown attribute")
        << 7 << "first" << put(0x01, 1, 0x77) << false << "unknown descriptor attribute";
    // A width of 0 cuts the image, here 100 bytes into the index area; the row below cuts it 16
    // bytes into the superblock.
    QTest::newRow("source cut in the index area")
        << 9 << "cut" << put(kIndexStart + 100, 0, 0) << false << "superblock refused";
    QTest::newRow("source cut in the superblock") << 9 << "cut" << put(kSuperblock + 0x10, 0, 0) << false << "no index";
}

void TestCRecorderIndex::damagedIndexes()
{
    QFETCH(int, version);
    QFETCH(QString, target);
    QFETCH(SEdit, edit);
    QFETCH(bool, used);
    QFETCH(QString, problem);

    QByteArray image;
    ImageTruth truth;
    RecorderImageBuilder builder(indexedImage(version, 0));
    QVERIFY2(builder.buildMemory(&image, &truth), qPrintable(builder.errorString()));
    int iFirst = 0;
    int iLast = 0;
    // At least two links, so that the first and last descriptors differ and the loop runs through
    // more than one. It has to come before the edit, which may break the very fields it follows.
    QVERIFY(findChain(image, 2, &iFirst, &iLast));
    if (target == QLatin1String("first")) {
        edit.i64Offset += descriptor(iFirst);
    } else if (target == QLatin1String("loop")) {
        // Two changes make the loop: the first descriptor's link count is raised to 65535, so the
        // count no longer ends the chain at its old last link, and that link is then pointed back
        // to the first.
        apply(&image, put(descriptor(iFirst) + 2, 2, 0xFFFF));
        edit = put(descriptor(iLast) + 8, 4, quint32(iFirst));
    }
    apply(&image, edit);
    TestReader reader(image);
    CRecorderIndex index;
    // The size is taken after the edit, so a cut image is read with its shortened length.
    index.mfRead(&reader, image.size());
    QCOMPARE(index.mfIsUsed(), used);
    QVERIFY2(index.mfProblems().join(QLatin1Char('\n')).contains(problem), qPrintable(index.mfSummaryLine()));
    // 0 is enough here: a damaged index may vouch for fewer ranges or none, but -1 would mean a
    // wrong camera, older video vouched for or a stretch that does not fit.
    QVERIFY(checkTruth(index, truth) >= 0);
    if (!used)
        QCOMPARE(index.mfCameraAt(
                     truth.recordings.first().ranges.first().start, truth.recordings.first().ranges.first().end),
            0);
}

// Images without an index, and a source too short for one: nothing is vouched for, and the reason is given.
void TestCRecorderIndex::noIndex()
{
    SImageOptions options = indexedImage(9, 0);
    options.bWipeIndex = true;
    options.bIndex = false;
    QByteArray image;
    ImageTruth truth;
    RecorderImageBuilder builder(options);
    QVERIFY2(builder.buildMemory(&image, &truth), qPrintable(builder.errorString()));
    // 300 bytes end before offset 0x1FE, the place the "no XM" row clears, so the short source
    // lacks that mark altogether.
    for (const QByteArray& bytes : { image, image.left(300) }) {
        TestReader reader(bytes);
        CRecorderIndex index;
        index.mfRead(&reader, bytes.size());
        QVERIFY(!index.mfHasLayout() && !index.mfIsUsed());
        // The end of the header is where a readable index puts its data start, yet without a
        // layout even this offset must not count as a block boundary.
        QVERIFY(!index.mfIsBlockBoundary(options.i64HeaderSize));
        QVERIFY2(
            index.mfSummaryLine().startsWith(QStringLiteral("no recorder index")), qPrintable(index.mfSummaryLine()));
        QCOMPARE(checkTruth(index, truth), 0);
    }
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because a class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_GUILESS_MAIN(TestCRecorderIndex)
#include "tst_CRecorderIndex.moc"
