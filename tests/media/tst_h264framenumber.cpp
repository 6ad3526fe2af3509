#include "CH264FrameNumber.h"
#include "CMp4Writer.h"
#include "MediaProbe.h"
#include "builder/H264Stream.h"
#include "builder/RecorderImageBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One access unit of a fixture stream: which stream, which unit.
struct SPicture
{
    int iStream = 0;
    int iUnit = 0;
};

// Units from..to (inclusive) of one stream.
QVector<SPicture> run(int iStream, int iFrom, int iTo)
{
    QVector<SPicture> pictures;
    for (int i = iFrom; i <= iTo; ++i)
        pictures.append({ iStream, i });
    return pictures;
}

} // namespace

Q_DECLARE_METATYPE(QVector<SPicture>)

// Whether a picture follows on from those before it, on real libx264 streams (a key frame every 25 pictures,
// frame_num counting modulo 16): whole streams, a lost picture, another camera's pictures cut in mid-group, and the
// MP4 writer waiting for the next key frame behind such a jump so that its file decodes cleanly.
class TestH264FrameNumber : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void followsOn_data();
    void followsOn();
    void mp4WaitsForTheNextKeyFrame();

private:
    // What mfFollowsOn says of each picture in turn (parameter sets read as they come).
    QVector<bool> judge(const QVector<SPicture>& pictures) const;

    QVector<H264Stream> m_streams; // testsrc2 and smptebars, both 352x288
};

void TestH264FrameNumber::initTestCase()
{
    for (const char* pName : { "testsrc2_352x288_25fps.h264", "smptebars_352x288_25fps.h264" }) {
        H264Stream stream;
        QString error;
        QVERIFY2(stream.load(QDir(RecorderImageBuilder::defaultStreamDir()).filePath(QLatin1String(pName)), &error),
            qPrintable(error));
        QVERIFY(stream.unitCount() > 80);
        QVERIFY(stream.unit(0).bKey && stream.unit(25).bKey && stream.unit(50).bKey && !stream.unit(24).bKey);
        m_streams.append(stream);
    }
}

QVector<bool> TestH264FrameNumber::judge(const QVector<SPicture>& pictures) const
{
    CH264FrameNumber numbers;
    QVector<bool> verdicts;
    for (const SPicture& picture : pictures) {
        const H264Stream& stream = m_streams.at(picture.iStream);
        bool bFollows = true;
        bool bJudged = false;
        for (const SNalUnit& unit :
            CH264Nal::split(stream.unitData(picture.iUnit), stream.unit(picture.iUnit).iLength)) {
            if (unit.iType == CH264Nal::kSps)
                numbers.mfAddSps(unit);
            else if (unit.iType == CH264Nal::kPps)
                numbers.mfAddPps(unit);
            else if (CH264Nal::isSlice(unit.iType) && !bJudged) {
                bFollows = numbers.mfFollowsOn(unit);
                bJudged = true;
            }
        }
        verdicts.append(bFollows);
    }
    return verdicts;
}

void TestH264FrameNumber::followsOn_data()
{
    QTest::addColumn<QVector<SPicture>>("pictures");
    QTest::addColumn<QVector<int>>("breaks"); // indexes into pictures of those that do not follow on

    QTest::newRow("whole stream") << run(0, 0, 79) << QVector<int>();
    QTest::newRow("the other whole stream") << run(1, 0, 79) << QVector<int>();
    // Picture 10 lost: 11 to 24 refer to it; 25 is a key frame.
    QTest::newRow("a picture lost") << run(0, 0, 9) + run(0, 11, 30)
                                    << QVector<int>({ 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23 });
    // Picture 10 of one stream (frame_num 10) followed by picture 40 of the other (frame_num 15), up to its key
    // frame at 50.
    QTest::newRow("another camera's pictures")
        << run(0, 0, 10) + run(1, 40, 55) << QVector<int>({ 11, 12, 13, 14, 15, 16, 17, 18, 19, 20 });
    // A key frame of the other stream follows on whatever came before.
    QTest::newRow("into another camera's key frame") << run(0, 0, 10) + run(1, 25, 30) << QVector<int>();
    // Slices whose parameter sets were never seen cannot be judged.
    QTest::newRow("parameter sets not seen") << run(0, 1, 20) << QVector<int>();
}

void TestH264FrameNumber::followsOn()
{
    QFETCH(QVector<SPicture>, pictures);
    QFETCH(QVector<int>, breaks);
    const QVector<bool> verdicts = judge(pictures);
    QVector<int> found;
    for (int i = 0; i < verdicts.size(); ++i) {
        if (!verdicts.at(i))
            found.append(i);
    }
    QCOMPARE(found, breaks);
}

// One recording whose pictures run from one camera's into another's in mid-group: the writer drops the other's
// pictures up to its next key frame and goes on from there; ffmpeg decodes the file without a message.
void TestH264FrameNumber::mp4WaitsForTheNextKeyFrame()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("spliced.mp4"));
    CMp4Writer writer;
    QVERIFY(writer.mfOpen(QFile::encodeName(path)));
    writer.mfBeginRecording(1700000000);
    for (const SPicture& picture : run(0, 0, 30) + run(1, 40, 80)) {
        const H264Stream& stream = m_streams.at(picture.iStream);
        QVERIFY(writer.mfAddVideoFrame(stream.unitData(picture.iUnit), stream.unit(picture.iUnit).iLength, 25));
    }
    QVERIFY2(writer.mfClose(), qPrintable(writer.mfLastError()));
    QCOMPARE(writer.mfDroppedFrames(), qint64(10));
    QCOMPARE(writer.mfWrittenFrames(), qint64(31 + 31));
    const SMediaProbe probe = probeMedia(path);
    QVERIFY2(probe.bOk, qPrintable(probe.strError));
    QCOMPARE(probe.i64Frames, qint64(62));
    QCOMPARE(decodeMessages(path), QString());
}

QTEST_GUILESS_MAIN(TestH264FrameNumber)
#include "tst_h264framenumber.moc"
