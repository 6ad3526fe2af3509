#include "device/CIO.h"
#include "device/CPageCacheTrail.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kFileSize = 320 * kMiB;
constexpr int kChunk = int(2 * kMiB);

// The share of the range's pages in the page cache.
double residentShare(int fd, qint64 i64Offset, qint64 i64Length)
{
    void* pMap = mmap(nullptr, size_t(kFileSize), PROT_READ, MAP_SHARED, fd, 0);
    if (pMap == MAP_FAILED)
        return -1;
    const qint64 page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> pages(size_t(i64Length / page));
    const bool ok = mincore(static_cast<char*>(pMap) + i64Offset, size_t(i64Length), pages.data()) == 0;
    munmap(pMap, size_t(kFileSize));
    qint64 resident = 0;
    for (const unsigned char flag : pages)
        resident += flag & 1;
    return ok ? double(resident) / double(pages.size()) : -1;
}

// The process's address space, in bytes; 0 when unknown.
qint64 addressSpace()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// While it lives, the address space may grow by i64Room only (ulimit -v); 0 means no limit was set.
class CAddressSpaceLimit
{
public:
    explicit CAddressSpaceLimit(qint64 i64Room)
    {
        const qint64 i64Now = i64Room > 0 ? addressSpace() : 0;
        if (i64Now <= 0 || getrlimit(RLIMIT_AS, &m_saved) != 0)
            return;
        struct rlimit limit = m_saved;
        limit.rlim_cur = rlim_t(i64Now + i64Room);
        m_bSet = setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~CAddressSpaceLimit()
    {
        if (m_bSet)
            setrlimit(RLIMIT_AS, &m_saved);
    }
    bool mfSet() const { return m_bSet; }

private:
    struct rlimit m_saved = {};
    bool m_bSet = false;
};

} // namespace

class TestPageCacheTrail : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void dropsOnlyWhatTheScanBroughtIn_data();
    void dropsOnlyWhatTheScanBroughtIn();

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Written, on the disk and out of the cache: a cold source, as a device is before a scan.
void TestPageCacheTrail::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("source.bin"));
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray block(int(kMiB), '\x5a');
    for (qint64 i = 0; i < kFileSize / kMiB; ++i)
        QCOMPARE(file.write(block), qint64(block.size()));
    file.close();
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    fdatasync(fd);
    ::close(fd);
}

void TestPageCacheTrail::dropsOnlyWhatTheScanBroughtIn_data()
{
    QTest::addColumn<bool>("warm");
    QTest::addColumn<qint64>("open"); // where a fragment open to the end begins, -1 for none
    QTest::addColumn<qint64>("line"); // in front of it the walk needed nothing kLag before the end
    QTest::addColumn<qint64>("room"); // how much the address space may grow during the scan, 0 for no limit
    const qint64 lagged = kFileSize - CPageCacheTrail::kLag;
    QTest::newRow("cold, nothing open") << false << qint64(-1) << lagged << qint64(0);
    QTest::newRow("cold, a fragment open from 100 MiB") << false << 100 * kMiB << 100 * kMiB << qint64(0);
    QTest::newRow("warm: the user's cache stays") << true << qint64(-1) << lagged << qint64(0);
    // Less room than the source is large.
    QTest::newRow("cold, address space limited") << false << qint64(-1) << lagged << 64 * kMiB;
}

// A scan's reads from start to end, each chunk passed as the walk passes it.
void TestPageCacheTrail::dropsOnlyWhatTheScanBroughtIn()
{
    QFETCH(bool, warm);
    QFETCH(qint64, open);
    QFETCH(qint64, line);
    QFETCH(qint64, room);
    std::unique_ptr<CIO> reader(MOXfIOFactoryInterface(QFile::encodeName(m_path).constData()));
    QVERIFY(reader);
    const int fd = reader->descriptor();
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    QByteArray buffer(kChunk, Qt::Uninitialized);
    if (warm) {
        for (qint64 at = 0; at < kFileSize; at += kChunk)
            QCOMPARE(reader->ReadAt(buffer.data(), kChunk, at), kChunk);
    }
    if (residentShare(fd, 0, kFileSize) != (warm ? 1.0 : 0.0))
        QSKIP("this file system does not keep or drop pages as asked (tmpfs?)");

    qint64 i64Dropped = 0;
    {
        const CAddressSpaceLimit limit(room);
        QVERIFY(limit.mfSet() == (room > 0));
        CPageCacheTrail trail;
        trail.mfBegin(fd, kFileSize, 0);
        for (qint64 at = 0; at < kFileSize; at += kChunk) {
            QCOMPARE(reader->ReadAt(buffer.data(), kChunk, at), kChunk);
            const qint64 walked = at + kChunk;
            trail.mfPass(walked, open >= 0 && open < walked ? open : walked);
        }
        i64Dropped = trail.mfDropped();
        trail.mfEnd();
    }

    if (warm) {
        QCOMPARE(i64Dropped, qint64(0));
        QCOMPARE(residentShare(fd, 0, kFileSize), 1.0);
        return;
    }
    // Dropped in steps: less than one step in front of the line is left, nothing behind it is dropped.
    QVERIFY2(i64Dropped > line - CPageCacheTrail::kStep && i64Dropped <= line,
        qPrintable(QStringLiteral("dropped %1 MiB, needed from %2 MiB").arg(i64Dropped / kMiB).arg(line / kMiB)));
    QCOMPARE(residentShare(fd, 0, i64Dropped), 0.0);
    QCOMPARE(residentShare(fd, i64Dropped, kFileSize - i64Dropped), 1.0);
}

QTEST_GUILESS_MAIN(TestPageCacheTrail)
#include "tst_pagecachetrail.moc"
