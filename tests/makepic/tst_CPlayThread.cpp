/*
 * Runs CPlayThread on a fragment whose reader logs its reads, while the fake SDK logs what it is
 * fed. Each data row gives the extents, the offsets that fail, and the reads and chunks expected;
 * the test compares both logs in full, so an extra, missing or reordered call fails the row.
 */
#include "FakeH264Play.h"
#include "RecordingReader.h"

#include "CPlayThread.h"
#include "export/ExportTestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace FakeH264Play;

Q_DECLARE_METATYPE(SExtent)

namespace {

using Ranges = QVector<QPair<qint64, int>>; // (offset, length)

// Not a multiple of 512, which the row past the end relies on. Its extent starts at 99000, so the
// first read starts at 98816 and 1000 bytes are fed. The next position, 103096, lies beyond the
// source: the read at 102912 is retried with 2560 bytes, as 184 bytes of lead-in plus the 1904
// left round up to five sectors.
constexpr qint64 kSourceSize = 100000;
constexpr int kWaitMs = 20000;

} // namespace

// The feed loop against a reader that shows every read: what is read, what is fed, and how a run ends.
class tst_CPlayThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void feedsFromAlignedReads_data();
    void feedsFromAlignedReads();

private:
    QTemporaryDir m_dir;
    QByteArray m_source;
};

void tst_CPlayThread::initTestCase()
{
    m_source = ExportTest::patternBytes(kSourceSize);
    QVERIFY(m_dir.isValid());
    QVERIFY(ExportTest::writeFile(m_dir.filePath(QStringLiteral("source.img")), m_source));
}

void tst_CPlayThread::init()
{
    // The SDK log is shared by all rows, so each must start with an empty one.
    reset();
}

void tst_CPlayThread::feedsFromAlignedReads_data()
{
    QTest::addColumn<QVector<SExtent>>("extents");
    QTest::addColumn<QVector<qint64>>("failingReads");
    QTest::addColumn<Ranges>("reads");
    QTest::addColumn<Ranges>("chunks");

    // Reads start at the sector boundary at or below the position: 1000 gives 512, and 5096 gives
    // 4608. The last chunk of an extent is what remains, here 6000 - 5096 = 904.
    QTest::newRow("start at byte 1,000, then a second extent")
        << QVector<SExtent>({ { 1000, 6000 }, { 8192, 9000 } }) << QVector<qint64>()
        << Ranges({ { 512, 51200 }, { 4608, 51200 }, { 8192, 51200 } })
        << Ranges({ { 1000, 4096 }, { 5096, 904 }, { 8192, 808 } });
    // A read that fails whole is tried again over the chunk's own sectors before the chunk is given up.
    QTest::newRow("failed read skips its chunk")
        << QVector<SExtent>({ { 0, 12288 } }) << QVector<qint64>({ 4096 })
        << Ranges({ { 0, 51200 }, { 4096, 51200 }, { 4096, 4096 }, { 8192, 51200 } })
        << Ranges({ { 0, 4096 }, { 8192, 4096 } });
    // Only what the source holds is fed; the position still walks to the end of the extent.
    QTest::newRow("extent past the end of the source")
        << QVector<SExtent>({ { kSourceSize - 1000, kSourceSize + 5000 } }) << QVector<qint64>()
        << Ranges({ { kSourceSize - 1000 - (kSourceSize - 1000) % 512, 51200 },
               { kSourceSize + 3096 - (kSourceSize + 3096) % 512, 51200 },
               { kSourceSize + 3096 - (kSourceSize + 3096) % 512, 2560 } })
        << Ranges({ { kSourceSize - 1000, 1000 } });
    QTest::newRow("negative start is never read")
        << QVector<SExtent>({ { -5000, -1000 }, { 0, 10 } }) << QVector<qint64>() << Ranges({ { 0, 51200 } })
        << Ranges({ { 0, 10 } });
}

void tst_CPlayThread::feedsFromAlignedReads()
{
    QFETCH(QVector<SExtent>, extents);
    QFETCH(QVector<qint64>, failingReads);
    QFETCH(Ranges, reads);
    QFETCH(Ranges, chunks);
    RecordingReader reader(QFile::encodeName(m_dir.filePath(QStringLiteral("source.img"))));
    QCOMPARE(reader.Open(0x80000000u, 3), 0);
    // Set before the player starts, so that its first read already sees them.
    for (qint64 offset : failingReads)
        reader.failReadAt(offset);
    SFragmentFileInfo fragment;
    fragment.pIO = &reader;
    fragment.pExtents = new QVector<SExtent>(extents);

    {
        // The inner scope destroys the player before the log is compared, and while the reader and
        // the fragment still exist.
        CPlayThread player(7);
        // A direct connection adds the note at the moment of the signal, which keeps its place
        // among the SDK calls.
        QObject::connect(
            &player, &CPlayThread::signalPlayOver, &player, [] { note(QStringLiteral("signalPlayOver")); },
            Qt::DirectConnection);
        player.mfStartPlayer(&fragment);
        QTRY_COMPARE_WITH_TIMEOUT(countOf(kNote), 1, kWaitMs);
        player.mfWaitForRunEnd();
    }
    delete fragment.pExtents;

    QStringList expected = { QStringLiteral("SetStreamOpenMode 0"), QStringLiteral("OpenStream null 0 921600"),
        QStringLiteral("Play 7") };
    for (const auto& chunk : chunks)
        expected.append(QStringLiteral("InputData ") + QString::number(chunk.second));
    // The first Stop ends the run, ahead of the signal; the second belongs to the teardown of the
    // stream.
    expected << QStringLiteral("Stop") << QStringLiteral("note signalPlayOver") << QStringLiteral("Stop")
             << QStringLiteral("CloseStream") << QStringLiteral("ReleasePort");
    QCOMPARE(trace(), expected);
    QCOMPARE(reader.reads(), reads);
    QVector<QByteArray> bytes;
    for (const auto& chunk : chunks)
        bytes.append(m_source.mid(int(chunk.first), chunk.second));
    // Qualified because the fetched column chunks hides the function. Comparing bytes by source
    // offset shows that a skipped chunk does not shift the ones after it.
    QCOMPARE(FakeH264Play::chunks(), bytes);
}

QTEST_GUILESS_MAIN(tst_CPlayThread)
#include "tst_CPlayThread.moc"
