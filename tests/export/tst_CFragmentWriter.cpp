/*
 * Checks how CFragmentWriter copies the extents of a fragment out of a source image, into a given
 * stream or into a file it names itself. One patterned image is written to disk at the start, and
 * tests that read it open a new CFaultReader on it, which logs its reads and can be told to fail
 * at an offset. A CSink on the other side logs the writes and can refuse bytes past a limit.
 * Expected logs are worked out by hand, and the output is compared with slices of the same image.
 */
#include "CFaultReader.h"
#include "ExportTestSupport.h"

#include "export/CFragmentWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <memory>

using namespace ExportTest;
using SReads = QVector<CFaultReader::SRead>;

Q_DECLARE_METATYPE(CFaultReader::SRead)
Q_DECLARE_METATYPE(QVector<CFaultReader::SRead>)

namespace {

constexpr int kBlock = 102400;
// Not a multiple of kBlock: 30 blocks end at 3072000 and leave 74505 bytes, so the last block of
// the source comes back short, which the end-of-source rows need.
constexpr qint64 kImageSize = 3 * 1048576 + 777;

// A fragment description together with the extent list it points at. info.pExtents is the address
// of this object's own member, so a copy would still point into the object it was made from.
// Changing extents later is fine, as the vector itself stays in place.
struct SFragment
{
    QVector<SExtent> extents;
    SFragmentFileInfo info;

    SFragment(CIO* pIO, const QVector<SExtent>& list, qint32 iId = 1)
        : extents(list)
    {
        info.pIO = pIO;
        info.pExtents = &extents;
        info.iId = iId;
    }
};

} // namespace

class tst_CFragmentWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void blockAlignment_data();
    void blockAlignment();
    void extentsInOrderEmptySkipped();
    void faults_data();
    void faults();
    void noReader();
    void stopDuringLongExtent();
    void exportToFolder_data();
    void exportToFolder();
    void emptyFragmentGivesEmptyFile();
    void overwrite();
    void folderFailures_data();
    void folderFailures();

private:
    std::unique_ptr<CFaultReader> newReader() const { return std::make_unique<CFaultReader>(m_imagePath); }

    QTemporaryDir m_dir;
    QByteArray m_imagePath;
    QByteArray m_image;
};

void tst_CFragmentWriter::initTestCase()
{
    // POSIX gives the offset as what is added to local time to reach UTC, so this zone is eight
    // hours ahead. It must be set before a local time is formatted, because the expected file
    // names carry local hours.
    qputenv("TZ", "CST-8");
    tzset();
    QVERIFY(m_dir.isValid());
    m_image = patternBytes(kImageSize);
    m_imagePath = QFile::encodeName(m_dir.filePath(QStringLiteral("image.bin")));
    QVERIFY(writeFile(QFile::decodeName(m_imagePath), m_image));
}

// Reads are the offsets and lengths asked of the reader, writes the bytes passed on from each. A
// read starts at the extent's start rounded down to the alignment: 102300 gives 0, so 102300 bytes
// are skipped and 100 written, and the block at 102400 supplies the other 100.
void tst_CFragmentWriter::blockAlignment_data()
{
    QTest::addColumn<int>("blockSize");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<SReads>("reads");
    QTest::addColumn<QVector<int>>("writes");

    QTest::newRow("inside one block") << kBlock << kBlock << qint64(1000) << qint64(5000) << SReads { { 0, kBlock } }
                                      << QVector<int> { 4000 };
    QTest::newRow("two blocks 100 + 100") << kBlock << kBlock << qint64(102300) << qint64(102500)
                                          << SReads { { 0, kBlock }, { 102400, kBlock } } << QVector<int> { 100, 100 };
    QTest::newRow("whole middle block") << kBlock << kBlock << qint64(102300) << qint64(204900)
                                        << SReads { { 0, kBlock }, { 102400, kBlock }, { 204800, kBlock } }
                                        << QVector<int> { 100, kBlock, 100 };
    QTest::newRow("aligned start and end") << kBlock << kBlock << qint64(102400) << qint64(204800)
                                           << SReads { { 102400, kBlock } } << QVector<int> { kBlock };
    // The last block of the source is shorter than asked, but holds every byte needed.
    QTest::newRow("end of the source") << kBlock << kBlock << kImageSize - 300 << kImageSize
                                       << SReads { { 3072000, kBlock } } << QVector<int> { 300 };
    // Export while scanning: 1 MiB blocks on 512-byte sectors; the last read is cut to the sectors needed.
    QTest::newRow("1 MiB blocks aligned to 512")
        << 1048576 << 512 << qint64(1000) << qint64(1100000) << SReads { { 512, 1048576 }, { 1049088, 51200 } }
        << QVector<int> { 1048088, 50912 };
}

void tst_CFragmentWriter::blockAlignment()
{
    QFETCH(int, blockSize);
    QFETCH(int, alignment);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(SReads, reads);
    QFETCH(QVector<int>, writes);

    auto reader = newReader();
    SFragment fragment(reader.get(), { { start, end } });
    CSink sink;
    // In the 512-byte row 1000 rounds down to 512, and a full 1048576-byte read ends at 1049088;
    // 488 bytes of it are skipped, leaving 1048088. The remaining 50912 bytes round up to 100
    // sectors, hence the last read of 51200.
    CFragmentWriter writer(blockSize, alignment);
    QVERIFY2(writer.mfWriteFragment(fragment.info, sink.file()), qPrintable(writer.mfLastError()));
    QCOMPARE(reader->reads(), reads);
    QCOMPARE(sink.writes(), writes);
    QVERIFY(sink.data() == m_image.mid(int(start), int(end - start)));
}

void tst_CFragmentWriter::extentsInOrderEmptySkipped()
{
    auto reader = newReader();
    // An extent whose end is not past its start costs no read, whether empty or reversed. The
    // others are copied in list order, not by offset, and the block at 0 is read again for
    // 300-400, which makes three reads.
    SFragment fragment(
        reader.get(), { { 5000, 6000 }, { 7000, 7000 }, { 300, 400 }, { 9000, 8000 }, { 200000, 200010 } });
    CSink sink;
    CFragmentWriter writer(kBlock, kBlock);
    QVERIFY(writer.mfWriteFragment(fragment.info, sink.file()));
    QVERIFY(sink.data() == m_image.mid(5000, 1000) + m_image.mid(300, 100) + m_image.mid(200000, 10));
    QCOMPARE(reader->reads().size(), 3);
}

// A faultAt of -1 means no fault, a sinkLimit of -1 no limit. The written and reads columns count
// the first extent only; faults() adds the share of the second.
void tst_CFragmentWriter::faults_data()
{
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("faultAt");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("sinkLimit");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("reads");

    const int none = -1;
    // The extent 1000-250000 spans the blocks at 0, 102400 and 204800: 101400 + 102400 + 45200 bytes.
    QTest::newRow("read gives 0 in the second block")
        << qint64(1000) << qint64(250000) << qint64(102400) << int(CFaultReader::Zero) << qint64(-1) << 101400 << 2;
    QTest::newRow("read gives -1 in the first block")
        << qint64(1000) << qint64(250000) << qint64(1000) << int(CFaultReader::Error) << qint64(-1) << 0 << 1;
    // The second block delivers 102400 up to 150000, which is 47600 bytes; with the 101400 of the
    // first that makes 149000. Bytes that arrived before the gap are kept.
    QTest::newRow("short read inside the second block")
        << qint64(1000) << qint64(250000) << qint64(150000) << int(CFaultReader::Short) << qint64(-1) << 149000 << 2;
    // The block at 0 returns 20000 bytes but the extent begins at 50000, so there is data and
    // still nothing to write.
    QTest::newRow("short read ending before the extent")
        << qint64(50000) << qint64(60000) << qint64(20000) << int(CFaultReader::Short) << qint64(-1) << 0 << 1;
    QTest::newRow("extent past the end of the source")
        << kImageSize - 100 << kImageSize + 5000 << qint64(-1) << none << qint64(-1) << 100 << 1;
    // The sink refuses everything past its limit, the following extent included.
    QTest::newRow("short write") << qint64(1000) << qint64(250000) << qint64(-1) << none << qint64(150000) << 150000
                                 << 2;
}

void tst_CFragmentWriter::faults()
{
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(qint64, faultAt);
    QFETCH(int, kind);
    QFETCH(qint64, sinkLimit);
    QFETCH(int, written);
    QFETCH(int, reads);

    auto reader = newReader();
    if (faultAt >= 0)
        reader->addFault(faultAt, CFaultReader::EFault(kind));
    // The failing extent loses only its own rest; the next extent is still copied.
    SFragment fragment(reader.get(), { { start, end }, { 0, 10 } });
    CSink sink(sinkLimit);
    CFragmentWriter writer(kBlock, kBlock);
    QVERIFY(!writer.mfWriteFragment(fragment.info, sink.file()));
    QVERIFY(!writer.mfLastError().isEmpty());
    QVERIFY(!writer.mfStopped());
    // A limited sink is already full, so the second extent is read but adds nothing. Otherwise its
    // ten bytes follow the cut first extent directly, with no padding for what was lost. In the
    // row failing at 1000 both extents read the block at 0, so the fault must strike only the
    // first of these reads.
    const QByteArray tail = sinkLimit < 0 ? m_image.left(10) : QByteArray();
    QVERIFY(sink.data() == m_image.mid(int(start), written) + tail);
    QCOMPARE(reader->reads().size(), reads + 1);
}

void tst_CFragmentWriter::noReader()
{
    CFragmentWriter writer(kBlock, kBlock);
    CSink sink;
    // A null reader is an error only once there are bytes to copy; empty and reversed extents
    // never need one.
    SFragment emptyOnly(nullptr, { { 10, 10 }, { 20, 5 } });
    QVERIFY(writer.mfWriteFragment(emptyOnly.info, sink.file()));
    SFragment withBytes(nullptr, { { 10, 10 }, { 20, 30 } });
    QVERIFY(!writer.mfWriteFragment(withBytes.info, sink.file()));
    QVERIFY(!writer.mfLastError().isEmpty());
    QVERIFY(sink.data().isEmpty());
}

void tst_CFragmentWriter::stopDuringLongExtent()
{
    auto reader = newReader();
    std::atomic<bool> stop { false };
    // Read numbers start at 0, so the flag goes up during the third read. That block is still
    // written and the flag is noticed before a fourth read, which gives 3 * 102400 bytes; the
    // second extent is not begun.
    reader->setHook([&stop](int iRead) {
        if (iRead == 2)
            stop.store(true);
    });
    SFragment fragment(reader.get(), { { 0, kImageSize }, { 0, 10 } });
    CSink sink;
    CFragmentWriter writer(kBlock, kBlock);
    QVERIFY(!writer.mfWriteFragment(fragment.info, sink.file(), &stop));
    QVERIFY(writer.mfStopped());
    QCOMPARE(reader->reads().size(), 3);
    QVERIFY(sink.data() == m_image.left(3 * kBlock));

    reader->setHook({});
    stop.store(false);
    // The same writer runs again: neither the stopped state nor an error text may carry over from
    // the call before.
    QVERIFY(writer.mfWriteFragment(fragment.info, sink.file(), &stop));
    QVERIFY(!writer.mfStopped());
    QVERIFY(writer.mfLastError().isEmpty());
}

void tst_CFragmentWriter::exportToFolder_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<quint32>("startTime");
    QTest::addColumn<quint32>("endTime");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");

    // 00:05:09 UTC is 08:05:09 in the zone set by initTestCase(). The bracketed number is end less
    // start in seconds; times of 0 give dashes instead.
    const quint32 uStart = quint32(QDateTime(QDate(2014, 11, 19), QTime(0, 5, 9), Qt::UTC).toSecsSinceEpoch());
    QTest::newRow("undated") << 0 << 0u << 0u << 5 << QStringLiteral("(Channel00)---------- --h--m--d(-s)5.WFS");
    QTest::newRow("one hour") << 0 << uStart << uStart + 3600 << 37
                              << QStringLiteral("(Channel00)2014-11-19 08h05m09s(3600s)37.WFS");
    QTest::newRow("channel 12") << 12 << uStart << uStart + 125 << 8
                                << QStringLiteral("(Channel12)2014-11-19 08h05m09s(125s)8.WFS");
}

void tst_CFragmentWriter::exportToFolder()
{
    QFETCH(int, channel);
    QFETCH(quint32, startTime);
    QFETCH(quint32, endTime);
    QFETCH(int, id);
    QFETCH(QString, name);

    QTemporaryDir out;
    auto reader = newReader();
    SFragment fragment(reader.get(), { { 102300, 102500 }, { 7, 9 } }, id);
    fragment.info.iChannel = channel;
    fragment.info.uStartTime = startTime;
    fragment.info.uEndTime = endTime;
    CFragmentWriter writer(kBlock, kBlock);
    QVERIFY2(writer.mfExportToFolder(fragment.info, QFile::encodeName(out.path()), nullptr),
        qPrintable(writer.mfLastError()));
    const QString path = out.filePath(name);
    QCOMPARE(QFile::decodeName(writer.mfLastFileName()), path);
    QVERIFY(readFile(path) == m_image.mid(102300, 200) + m_image.mid(7, 2));
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 1);
}

void tst_CFragmentWriter::emptyFragmentGivesEmptyFile()
{
    QTemporaryDir out;
    auto reader = newReader();
    SFragment empty(reader.get(), { { 500, 500 }, { 900, 100 } }, 3);
    SFragment noList(reader.get(), {}, 4);
    // A null list counts as no extents: the export succeeds and leaves a file of 0 bytes.
    noList.info.pExtents = nullptr;
    CFragmentWriter writer(kBlock, kBlock);
    for (const SFragment* fragment : { &empty, &noList }) {
        QVERIFY(writer.mfExportToFolder(fragment->info, QFile::encodeName(out.path())));
        const QFileInfo file(QFile::decodeName(writer.mfLastFileName()));
        QVERIFY(file.exists());
        QCOMPARE(file.size(), qint64(0));
    }
    QVERIFY(reader->reads().isEmpty());
}

void tst_CFragmentWriter::overwrite()
{
    QTemporaryDir out;
    auto reader = newReader();
    SFragment fragment(reader.get(), { { 0, 300000 } }, 9);
    CFragmentWriter writer(kBlock, kBlock);
    QVERIFY(writer.mfExportToFolder(fragment.info, QFile::encodeName(out.path())));
    const QString first = QFile::decodeName(writer.mfLastFileName());
    // Channel, times and id are unchanged, so the name is too. With 10 bytes after 300000, a tail
    // left from the first export would fail the comparison.
    fragment.extents = { { 40, 50 } };
    QVERIFY(writer.mfExportToFolder(fragment.info, QFile::encodeName(out.path())));
    QCOMPARE(QFile::decodeName(writer.mfLastFileName()), first);
    QVERIFY(readFile(first) == m_image.mid(40, 10));
}

void tst_CFragmentWriter::folderFailures_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("nameBuilt");

    QTest::newRow("folder does not exist") << QStringLiteral("missing/below") << true;
    QTest::newRow("name does not fit") << QString(1000, QLatin1Char('d')) << false;
}

void tst_CFragmentWriter::folderFailures()
{
    QFETCH(QString, folder);
    QFETCH(bool, nameBuilt);

    QTemporaryDir out;
    auto reader = newReader();
    SFragment fragment(reader.get(), { { 0, 100 } }, 2);
    CFragmentWriter writer(kBlock, kBlock);
    // Both rows fail before the source is read. With the missing folder the name was already built
    // and stays available; when the path is too long there is no name to report.
    QVERIFY(!writer.mfExportToFolder(fragment.info, QFile::encodeName(out.filePath(folder))));
    QVERIFY(!writer.mfLastError().isEmpty());
    QVERIFY(!writer.mfStopped());
    QCOMPARE(!writer.mfLastFileName().isEmpty(), nameBuilt);
    QVERIFY(reader->reads().isEmpty());
}

QTEST_GUILESS_MAIN(tst_CFragmentWriter)
#include "tst_CFragmentWriter.moc"
