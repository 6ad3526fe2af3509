#include "H264Stream.h"
#include "RecorderFrame.h"
#include "RecorderImageBuilder.h"
#include "scan/CKeyFrameHold.h"

#include <QTest>

namespace {

// Recorder frames of a real libx264 stream laid end to end, as a recorder writes one camera: key frames with the
// time-stamped header, the others with the plain one.
struct SFrames
{
    QByteArray source;
    QVector<qint64> starts; // and the source's size after the last
    QVector<bool> keys;
};

SFrames layOut(const H264Stream& stream, const QVector<int>& units)
{
    SFrames frames;
    for (int iUnit : units) {
        const SAccessUnit& unit = stream.unit(iUnit);
        const bool bKey = unit.bKey;
        QByteArray frame(bKey ? RecorderFrame::kTimedHeader : RecorderFrame::kPlainHeader, '\0');
        uchar* p = reinterpret_cast<uchar*>(frame.data());
        quint32 packed = 0;
        RecorderFrame::packLocalTime(1700000000, &packed);
        if (bKey)
            RecorderFrame::writeTimed(
                p, RecorderFrame::timedType(7), 25, 352 / 8, 288 / 8, packed, quint32(unit.iLength));
        else
            RecorderFrame::writePlain(p, RecorderFrame::plainType(7), quint32(unit.iLength));
        frame.append(reinterpret_cast<const char*>(stream.unitData(iUnit)), unit.iLength);
        frames.starts.append(frames.source.size());
        frames.keys.append(bKey);
        frames.source.append(frame);
    }
    frames.starts.append(frames.source.size());
    return frames;
}

CKeyFrameHold::SWindow window(const QByteArray& source, qint64 i64From, qint64 i64To)
{
    return { reinterpret_cast<const uchar*>(source.constData()) + i64From, i64From, i64To };
}

} // namespace

// What the scanner keeps of a fragment's start for its thumbnail, over frames of a real stream as the read window
// shows them, and the caps that bound it whatever the frames are.
class TestKeyFrameHold : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keepsTheStart_data();
    void keepsTheStart();
    void capsBoundWhatIsKept_data();
    void capsBoundWhatIsKept();
    void joinedFragmentKeepsTheFirstStart();

private:
    QVector<int> units(int iFirst, int iCount) const;

    H264Stream m_stream;
    int m_iKey = 0; // a key unit after the first, so pictures can come before it
};

void TestKeyFrameHold::initTestCase()
{
    QString error;
    QVERIFY2(m_stream.load(
                 RecorderImageBuilder::defaultStreamDir() + QStringLiteral("/smptebars_352x288_25fps.h264"), &error),
        qPrintable(error));
    m_iKey = m_stream.nextKeyUnit(1);
    QVERIFY(m_iKey > 3);
}

QVector<int> TestKeyFrameHold::units(int iFirst, int iCount) const
{
    QVector<int> list;
    for (int i = 0; i < iCount; ++i)
        list.append((iFirst + i) % m_stream.unitCount());
    return list;
}

// The frames are given as the scanner gives them, in the first window that reaches their start; windows are
// [from, to) pairs of byte offsets (-1: the source's end). iLate: a frame whose bytes had passed before it was
// given, as those of a run of frames decided later may have. Kept: the source's bytes up to the end of frame
// iThrough (-1: nothing).
void TestKeyFrameHold::keepsTheStart_data()
{
    QTest::addColumn<int>("iFirstUnit");
    QTest::addColumn<int>("iFrames");
    QTest::addColumn<QVector<qint64>>("windows");
    QTest::addColumn<int>("iLate");
    QTest::addColumn<int>("iThrough");
    QTest::addColumn<bool>("bWhole");
    const int iBefore = m_iKey - 3;
    QTest::newRow("key frame first") << 0 << 4 << QVector<qint64> { 0, -1 } << -1 << 0 << false;
    QTest::newRow("pictures before the key frame") << iBefore << 5 << QVector<qint64> { 0, -1 } << -1 << 3 << false;
    QTest::newRow("no key frame: the whole fragment") << 1 << 3 << QVector<qint64> { 0, -1 } << -1 << 2 << true;
    QTest::newRow("key frame across two windows") << 0 << 2 << QVector<qint64> { 0, 700, 700, -1 } << -1 << 0 << false;
    QTest::newRow("window read again over the tail")
        << 0 << 2 << QVector<qint64> { 0, 700, 512, -1 } << -1 << 0 << false;
    QTest::newRow("bytes lost inside the key frame")
        << 0 << 2 << QVector<qint64> { 0, 700, 900, -1 } << -1 << -1 << false;
    QTest::newRow("a frame after its bytes had passed") << iBefore << 5 << QVector<qint64>() << 1 << -1 << false;
}

void TestKeyFrameHold::keepsTheStart()
{
    QFETCH(int, iFirstUnit);
    QFETCH(int, iFrames);
    QFETCH(QVector<qint64>, windows);
    QFETCH(int, iLate);
    QFETCH(int, iThrough);
    QFETCH(bool, bWhole);
    const SFrames frames = layOut(m_stream, units(iFirstUnit, iFrames));
    const qint64 i64Size = frames.source.size();
    // The late frame's bytes lie between the two windows: it is given in the second.
    if (iLate >= 0)
        windows = { 0, frames.starts[iLate], frames.starts[iLate + 1], i64Size };
    CKeyFrameHold hold(4);
    hold.mfSetEnabled(true);
    int iNext = 0;
    for (int w = 0; w + 1 < windows.size(); w += 2) {
        const CKeyFrameHold::SWindow view
            = window(frames.source, windows[w], windows[w + 1] < 0 ? i64Size : windows[w + 1]);
        hold.mfFeed(view);
        for (; iNext < iFrames && frames.starts[iNext] < view.i64To; ++iNext) {
            if (iNext == 0)
                hold.mfOpen(2, frames.starts[0], frames.starts[1], view);
            else
                hold.mfAppend(2, frames.starts[iNext], frames.starts[iNext + 1], view);
        }
    }
    bool bWholeKept = false;
    const QByteArray kept = hold.mfRelease(2, &bWholeKept);
    const QByteArray expected = iThrough < 0 ? QByteArray() : frames.source.left(int(frames.starts[iThrough + 1]));
    QCOMPARE(kept.size(), expected.size());
    QVERIFY(kept == expected);
    QCOMPARE(bWholeKept, bWhole);
    QCOMPARE(hold.mfRelease(2, &bWholeKept), QByteArray());
}

// Noise can open a fragment in every slot and give it frame after frame without a key frame: each fragment keeps at
// most its cap, all of them together at most theirs, and a fragment over a cap keeps nothing at all.
void TestKeyFrameHold::capsBoundWhatIsKept_data()
{
    QTest::addColumn<int>("iSlots");
    QTest::addColumn<int>("iFramesEach");
    QTest::addColumn<int>("iKeptSlots"); // slots whose start is kept at the end
    // smptebars' pictures between key frames are a few KiB each.
    QTest::newRow("bytes per fragment") << 1 << 2000 << 0;
    QTest::newRow("frames per fragment") << 1 << CKeyFrameHold::kFrameLimit + 1 << 0;
    QTest::newRow("within both") << 1 << 20 << 1;
    QTest::newRow("all slots together") << 1000 << 20 << -1;
}

void TestKeyFrameHold::capsBoundWhatIsKept()
{
    QFETCH(int, iSlots);
    QFETCH(int, iFramesEach);
    QFETCH(int, iKeptSlots);
    // Pictures without a key frame among them, and the smallest frames noise gives: 9 bytes, its tiny payload real
    // H.264 bytes all the same.
    const SFrames frames = layOut(m_stream, units(1, m_iKey - 1));
    const bool bTiny = iFramesEach > CKeyFrameHold::kFrameLimit;
    CKeyFrameHold hold(iSlots);
    hold.mfSetEnabled(true);
    const CKeyFrameHold::SWindow view = window(frames.source, 0, frames.source.size());
    for (int iSlot = 0; iSlot < iSlots; ++iSlot) {
        for (int i = 0; i < iFramesEach; ++i) {
            const int iFrame = i % (frames.starts.size() - 1);
            const qint64 i64End = bTiny ? frames.starts[iFrame] + 9 : frames.starts[iFrame + 1];
            if (i == 0)
                hold.mfOpen(iSlot, frames.starts[iFrame], i64End, view);
            else
                hold.mfAppend(iSlot, frames.starts[iFrame], i64End, view);
            QVERIFY(hold.mfAllocated() <= CKeyFrameHold::kTotalLimit);
        }
    }
    int iKept = 0;
    for (int iSlot = 0; iSlot < iSlots; ++iSlot) {
        bool bWhole = false;
        const QByteArray kept = hold.mfRelease(iSlot, &bWhole);
        QVERIFY(kept.size() <= CKeyFrameHold::kFragmentLimit);
        iKept += kept.isEmpty() ? 0 : 1;
    }
    if (iKeptSlots >= 0)
        QCOMPARE(iKept, iKeptSlots);
    else
        QVERIFY2(iKept > 0 && iKept < iSlots, qPrintable(QString::number(iKept)));
}

// A fragment joined in front of the one that went on from it by time alone: the joined fragment begins with its
// start, key frame and all; one that had no key frame yet lacks the frames behind it and keeps nothing.
void TestKeyFrameHold::joinedFragmentKeepsTheFirstStart()
{
    const SFrames frames = layOut(m_stream, units(0, 3) + units(m_iKey, 2));
    const CKeyFrameHold::SWindow view = window(frames.source, 0, frames.source.size());
    CKeyFrameHold hold(2);
    hold.mfSetEnabled(true);
    hold.mfOpen(0, frames.starts[0], frames.starts[1], view);
    hold.mfAppend(0, frames.starts[1], frames.starts[2], view);
    hold.mfOpen(1, frames.starts[3], frames.starts[4], view);
    hold.mfJoin(0, 1);
    bool bWhole = true;
    QCOMPARE(hold.mfRelease(0, &bWhole), QByteArray());
    QVERIFY(hold.mfRelease(1, &bWhole) == frames.source.left(int(frames.starts[1])));
    QVERIFY(!bWhole);
    hold.mfOpen(0, frames.starts[1], frames.starts[2], view);
    hold.mfOpen(1, frames.starts[3], frames.starts[4], view);
    hold.mfJoin(0, 1);
    QCOMPARE(hold.mfRelease(1, &bWhole), QByteArray());
    QVERIFY(hold.mfAllocated() <= CKeyFrameHold::kTotalLimit);
}

QTEST_GUILESS_MAIN(TestKeyFrameHold)
#include "tst_CKeyFrameHold.moc"
