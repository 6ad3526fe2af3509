/*
 * Runs CIO readers against files of known content, against paths that must be refused and, where
 * one can be attached, against a loop device. init() writes a new image before each test and each
 * data row and keeps the same bytes in memory, so what a read returns can be compared with the
 * matching slice. Readers come from MOXfIOFactoryInterface, which returns one that is already
 * open, or null with a reason. Read-only access is checked both in the flags CIO reports and in
 * the descriptors the kernel lists for this process.
 */
#include "device/CIO.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

// The i / 251 term shifts the sequence, which would otherwise repeat every 256 bytes: byte 0 is 0,
// byte 256 is 1 and byte 512 is 2. A read that lands a sector off therefore shows up as wrong
// data. The whole pattern repeats only after 256 * 251 = 64256 bytes.
QByteArray patternBytes(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 251) & 0xFF);
    return data;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The flags of this process's descriptors that are open on the path, from /proc/self/fdinfo: what the kernel
// actually granted, not what the code meant to ask for.
QVector<int> descriptorFlags(const QString& path)
{
    // Stays empty when the path does not exist or nothing here has it open; a path opened twice
    // gives two entries.
    QVector<int> flags;
    // The links in /proc/self/fd hold resolved paths, so the path must be resolved too before
    // comparing.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed for links that lead to device nodes; without it an open block device
    // would not be listed.
    for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(QStringLiteral("/proc/self/fd/") + fd).symLinkTarget() != target)
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly))
            continue;
        // The kernel prints the flags in octal, as in "flags:\t0100000"; the lowest two bits are
        // the access mode.
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (line.startsWith("flags:"))
                flags.append(line.mid(6).trimmed().toInt(nullptr, 8));
        }
    }
    return flags;
}

} // namespace

class TestCIO : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void opensReadOnly();
    void readsAtOffsets_data();
    void readsAtOffsets();
    void refusesUnservablePaths_data();
    void refusesUnservablePaths();
    void readOnlyFileStaysUntouched();
    void concurrentReadsAtIndependentOffsets();
    void blockDeviceSizeFromKernel();

private:
    // Shared by all tests and deleted with its contents when the test object goes.
    QTemporaryDir m_dir;
    QString m_image;
    // The bytes init() wrote to m_image, the reference for every comparison of content.
    QByteArray m_data;
    int m_images = 0;
};

void TestCIO::init()
{
    QVERIFY(m_dir.isValid());
    // A file per test: one of them leaves its image read-only.
    m_image = m_dir.filePath(QStringLiteral("image%1.bin").arg(++m_images));
    // The odd 123 bytes leave the end of the image off any sector boundary, which the short read
    // and the loop device size rely on. readsAtOffsets_data() repeats this size, so change both
    // together.
    m_data = patternBytes(3 * 1024 * 1024 + 123);
    QVERIFY(writeFile(m_image, m_data));
}

void TestCIO::opensReadOnly()
{
    const int flags = CIO::openFlags();
    // O_RDONLY is 0 on Linux and cannot be tested as a bit, so the access mode is masked out and
    // compared.
    QCOMPARE(flags & O_ACCMODE, O_RDONLY);
    QVERIFY(flags & O_CLOEXEC);
    QVERIFY(!(flags & (O_CREAT | O_TRUNC | O_APPEND)));

    QScopedPointer<CIO> reader(MOXfIOFactoryInterface(m_image.toLocal8Bit().constData()));
    QVERIFY(reader);
    // Whatever access is asked for, the reader never gains write access.
    QCOMPARE(reader->Open(0xC0000000u, 3), 0);
    const QVector<int> granted = descriptorFlags(m_image);
    // The factory has already opened the image, so a single descriptor also shows that the second
    // Open() left no extra one behind.
    QCOMPARE(granted.size(), 1);
    QCOMPARE(granted.first() & O_ACCMODE, O_RDONLY);
    QVERIFY(!(granted.first() & (O_APPEND | O_NONBLOCK)));
    QCOMPARE(reader->DevPath(), m_image.toLocal8Bit());
    QCOMPARE(reader->size(), qint64(m_data.size()));
    QCOMPARE(MOXfIODeviceSizeThroughPath(m_image.toLocal8Bit().constData()), qint64(m_data.size()));
}

void TestCIO::readsAtOffsets_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");
    const int size = 3 * 1024 * 1024 + 123;
    QTest::newRow("start") << qint64(0) << 4096 << 4096;
    QTest::newRow("unaligned middle") << qint64(1000001) << 777 << 777;
    QTest::newRow("whole") << qint64(0) << size << size;
    // Only 100 bytes remain from size - 100, so a request for 512 returns 100 and is no error.
    QTest::newRow("short at end") << qint64(size - 100) << 512 << 100;
    QTest::newRow("at end") << qint64(size) << 512 << 0;
    QTest::newRow("past end") << qint64(size) + 4096 << 512 << 0;
    // An offset before the start is an error, -1, while one at or past the end is an empty read,
    // 0.
    QTest::newRow("negative offset") << qint64(-512) << 512 << -1;
}

void TestCIO::readsAtOffsets()
{
    QFETCH(qint64, offset);
    QFETCH(int, length);
    QFETCH(int, expected);
    QScopedPointer<CIO> reader(MOXfIOFactoryInterface(m_image.toLocal8Bit().constData()));
    QVERIFY(reader);
    QByteArray buffer(length, '\xEE');
    QCOMPARE(reader->ReadAt(buffer.data(), length, offset), expected);
    if (expected > 0)
        QCOMPARE(buffer.left(expected), m_data.mid(int(offset), expected));

    reader->Close();
    // A closed reader must answer -1 and not 0, or callers would take it for the end of the file.
    QCOMPARE(reader->ReadAt(buffer.data(), length, 0), -1);
}

void TestCIO::refusesUnservablePaths_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");
    QTest::newRow("missing") << QStringLiteral("missing.img") << ENOENT;
    QTest::newRow("directory") << QStringLiteral(".") << ENODEV;
    QTest::newRow("empty path") << QString() << ENOENT;
    // Refused without being opened: a FIFO would wait for a writer for ever, a character device may act on open.
    QTest::newRow("FIFO") << QStringLiteral("pipe") << ENODEV;
    QTest::newRow("character device") << QStringLiteral("/dev/null") << ENODEV;
}

void TestCIO::refusesUnservablePaths()
{
    QFETCH(QString, name);
    QFETCH(int, error);
    // The FIFO has to exist before the path is opened, and mkfifo fails if the name is already
    // taken.
    if (name == QLatin1String("pipe") && !QFileInfo::exists(m_dir.filePath(name)))
        QCOMPARE(mkfifo(QFile::encodeName(m_dir.filePath(name)).constData(), 0600), 0);
    // absoluteFilePath() would turn an empty name into the folder itself, so that row skips it. An
    // absolute name such as /dev/null passes through unchanged.
    const QByteArray local = name.isEmpty() ? QByteArray() : QDir(m_dir.path()).absoluteFilePath(name).toLocal8Bit();
    QString why;
    qint64 size = 0;
    CIO* reader = nullptr;
    // On a thread: an open that waits (for a FIFO's writer) fails the test instead of hanging it.
    std::atomic<bool> done { false };
    std::thread opener([&] {
        reader = MOXfIOFactoryInterface(local.constData(), &why);
        size = MOXfIODeviceSizeThroughPath(local.constData());
        done = true;
    });
    // Gives the two calls up to 500 * 10 ms = 5 seconds before they count as waiting.
    for (int i = 0; i < 500 && !done; ++i)
        QThread::msleep(10);
    // Taken before the loop below sets the thread free, since done is true in either case
    // afterwards.
    const bool waited = !done;
    // A non-blocking open for writing succeeds only while a reader is waiting at the FIFO, so it
    // is tried again until the thread is through. Both calls in the thread may wait in turn.
    while (!done) {
        // A writer lets the waiting open through.
        const int fd = ::open(local.constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        QThread::msleep(10);
    }
    // Must come before the checks: a failing one returns, and destroying a thread that is still
    // joinable ends the process.
    opener.join();
    delete reader;
    QVERIFY2(!waited, "opening the path waited");
    QVERIFY(!reader);
    QCOMPARE(why, QString::fromLocal8Bit(strerror(error)));
    QCOMPARE(size, qint64(-1));
}

void TestCIO::readOnlyFileStaysUntouched()
{
    QVERIFY(QFile::setPermissions(m_image, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QScopedPointer<CIO> reader(MOXfIOFactoryInterface(m_image.toLocal8Bit().constData()));
    QVERIFY(reader);
    QByteArray buffer(m_data.size(), '\0');
    // The whole image is asked for in one call and must arrive complete.
    QCOMPARE(reader->ReadAt(buffer.data(), buffer.size(), 0), m_data.size());
    // Origin 0 counts from the start, 1 from the current position (4096 - 96 = 4000) and 2 from
    // the end. An unknown origin gives -1.
    QCOMPARE(reader->Seek(4096, 0), qint64(4096));
    QCOMPARE(reader->Seek(-96, 1), qint64(4000));
    QCOMPARE(reader->Seek(0, 2), qint64(m_data.size()));
    QCOMPARE(reader->Seek(0, 7), qint64(-1));
    reader.reset();
    QFile file(m_image);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), m_data);
}

void TestCIO::concurrentReadsAtIndependentOffsets()
{
    QScopedPointer<CIO> reader(MOXfIOFactoryInterface(m_image.toLocal8Bit().constData()));
    QVERIFY(reader);
    std::atomic<int> mismatches { 0 };
    // std::thread: ThreadSanitizer sees its join, but not the bare futex QThread::wait returns through.
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // t is captured by value because the loop goes on changing it; the rest may be references,
        // as the threads are joined before this function returns.
        threads.emplace_back([&, t] {
            pthread_setname_np(pthread_self(), QByteArray("reader " + QByteArray::number(t)).constData());
            QByteArray buffer(51200, '\0');
            for (int i = 0; i < 200; ++i) {
                // The modulus keeps each read of 51200 bytes inside the image. The threads step at
                // different rates: for i = 1 they read at 7919, 15838 and 23757, so a position
                // shared between them would produce wrong data.
                const qint64 offset = (qint64(i) * 7919 * (t + 1)) % (m_data.size() - buffer.size());
                // Mismatches are counted here and checked after the join, because a QCOMPARE would
                // only return from the lambda.
                if (reader->ReadAt(buffer.data(), buffer.size(), offset) != buffer.size()
                    || buffer != m_data.mid(int(offset), buffer.size()))
                    ++mismatches;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    QCOMPARE(mismatches.load(), 0);
}

void TestCIO::blockDeviceSizeFromKernel()
{
    // A loop device over the image: needs root and a kernel that allows loop devices.
    QProcess losetup;
    losetup.start(
        QStringLiteral("losetup"), { QStringLiteral("-f"), QStringLiteral("--show"), QStringLiteral("-r"), m_image });
    if (!losetup.waitForFinished(10000) || losetup.exitCode() != 0)
        QSKIP("no loop device can be attached here");
    const QByteArray device = losetup.readAllStandardOutput().trimmed();
    QScopedPointer<CIO> reader(MOXfIOFactoryInterface(device.constData()));
    // Flags, size and data are all collected first and compared only after the detach; a check
    // that failed earlier would return and leave the loop device attached.
    const QVector<int> granted = descriptorFlags(QString::fromLocal8Bit(device));
    const qint64 sizeByPath = MOXfIODeviceSizeThroughPath(device.constData());
    QByteArray buffer(4096, '\0');
    const int read = reader ? reader->ReadAt(buffer.data(), buffer.size(), 8192) : -1;
    reader.reset();
    QProcess::execute(QStringLiteral("losetup"), { QStringLiteral("-d"), QString::fromLocal8Bit(device) });
    // The loop device rounds the image down to whole 512-byte sectors.
    const qint64 expected = m_data.size() / 512 * 512;
    QCOMPARE(sizeByPath, expected);
    QCOMPARE(read, 4096);
    QCOMPARE(buffer, m_data.mid(8192, 4096));
    // A device node is opened read-only too.
    QCOMPARE(granted.size(), 1);
    QCOMPARE(granted.first() & O_ACCMODE, O_RDONLY);
}

QTEST_GUILESS_MAIN(TestCIO)
#include "tst_cio.moc"
