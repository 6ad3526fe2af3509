/*
 * Checks the two parts that stand between an export and the disk: COutputGuard decides whether a
 * path may be written, and COutputFile asks it on opening, writes under a ".partial" name and
 * moves the result to the final name on commit. Each test starts from a new folder holding a
 * source image and a store folder, and puts links, hard links or leftovers in the way. The outcome
 * is then read back from disk, so it is the files that count and not only the return values. The
 * last test compares the size and digest reported after a commit with the finished file.
 */
#include "export/COutputFile.h"
#include "export/COutputGuard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so absence has to be checked with
// QFileInfo::exists().
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// The guard and the file every output is written through: nothing a path can be made to say reaches a source or
// the store, and nothing incomplete carries a final name.
class tst_COutputFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void guard_data();
    void guard();
    void nameOnlyOnceComplete();
    void linksInTheWayAreNotFollowed_data();
    void linksInTheWayAreNotFollowed();
    void incompleteFilesAreMarked();
    void refusedNameCreatesNothing();
    void digestOfWhatWasWritten_data();
    void digestOfWhatWasWritten();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    COutputGuard makeGuard() const;

    QScopedPointer<QTemporaryDir> m_dir;
    QByteArray m_evidence;
};

// QTest calls this before each test function and each data row. Resetting the pointer deletes the
// previous folder, so links made for one row cannot affect the next.
void tst_COutputFile::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("Save")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("images")));
    m_evidence = QByteArray("recorded evidence, never to be written");
    QVERIFY(writeFile(path(QStringLiteral("images/disk.img")), m_evidence));
    QVERIFY(writeFile(path(QStringLiteral("Save/task")), "task"));
}

// The source is protected as a single file, the store as a folder with what lies under it, which
// is why Save/merged.wfs is refused although it does not exist yet.
COutputGuard tst_COutputFile::makeGuard() const
{
    COutputGuard guard;
    guard.mfAddSource(QFile::encodeName(path(QStringLiteral("images/disk.img"))));
    guard.mfAddProtectedFolder(path(QStringLiteral("Save")));
    return guard;
}

void tst_COutputFile::guard_data()
{
    QTest::addColumn<QString>("prepare"); // what is put in place first: "symlink:TARGET", "hardlink:TARGET" or ""
    QTest::addColumn<QString>("name"); // relative to the test folder, or absolute
    QTest::addColumn<QString>("conflict"); // part of the reason; empty: allowed
    QTest::newRow("a new file") << QString() << QStringLiteral("out.wfs") << QString();
    QTest::newRow("an existing file of its own") << QStringLiteral("file:") << QStringLiteral("old.wfs") << QString();
    QTest::newRow("a dangling symlink") << QStringLiteral("symlink:nowhere") << QStringLiteral("dangling.wfs")
                                        << QString();
    QTest::newRow("the source") << QString() << QStringLiteral("images/disk.img") << QStringLiteral("source");
    // QTemporaryDir::filePath() only joins the parts, so the guard gets the dots unresolved and
    // has to find the file behind them.
    QTest::newRow("the source by a relative path")
        << QString() << QStringLiteral("Save/../images/./disk.img") << QStringLiteral("source");
    QTest::newRow("a symlink to the source")
        << QStringLiteral("symlink:images/disk.img") << QStringLiteral("link.img") << QStringLiteral("source");
    QTest::newRow("a hard link to the source")
        << QStringLiteral("hardlink:images/disk.img") << QStringLiteral("hard.img") << QStringLiteral("source");
    QTest::newRow("a store file") << QString() << QStringLiteral("Save/task") << QStringLiteral("scan store");
    QTest::newRow("a new file in the store")
        << QString() << QStringLiteral("Save/merged.wfs") << QStringLiteral("scan store");
    QTest::newRow("a symlink to a store file")
        << QStringLiteral("symlink:Save/task") << QStringLiteral("task-link") << QStringLiteral("scan store");
    // A hard link has no path leading back to its target, so resolving task-hard does not end in
    // the store; only the identity of the file gives it away.
    QTest::newRow("a hard link to a store file")
        << QStringLiteral("hardlink:Save/task") << QStringLiteral("task-hard") << QStringLiteral("Save");
    QTest::newRow("a device node") << QString() << QStringLiteral("/dev/null") << QStringLiteral("device node");
    QTest::newRow("a folder") << QString() << QStringLiteral("images") << QStringLiteral("folder");
}

void tst_COutputFile::guard()
{
    QFETCH(QString, prepare);
    QFETCH(QString, name);
    QFETCH(QString, conflict);
    const QString target = QDir::isAbsolutePath(name) ? name : path(name);
    const QString kind = prepare.section(QLatin1Char(':'), 0, 0);
    const QString from = path(prepare.section(QLatin1Char(':'), 1));
    if (kind == QLatin1String("symlink"))
        QVERIFY(QFile::link(from, target));
    else if (kind == QLatin1String("hardlink"))
        QCOMPARE(::link(QFile::encodeName(from).constData(), QFile::encodeName(target).constData()), 0);
    else if (kind == QLatin1String("file"))
        QVERIFY(writeFile(target, "an earlier export"));
    // Built after the links: hard links to the store's files are known by what the folder holds.
    const COutputGuard guard = makeGuard();
    QString reason;
    const bool bAllowed = guard.mfCheckFile(QFile::encodeName(target), &reason);
    QCOMPARE(bAllowed, conflict.isEmpty());
    QVERIFY2(reason.contains(conflict), qPrintable(reason));

    // The file asks the same guard by itself, so opening has to agree with mfCheckFile() above.
    // The guard is passed by address and declared first, so it outlives the file.
    COutputFile file(&guard);
    QCOMPARE(file.mfOpen(QFile::encodeName(target)), conflict.isEmpty());
    if (file.mfIsOpen()) {
        QVERIFY(std::fputs("exported", file.mfFile()) >= 0);
        QVERIFY2(file.mfCommit(), qPrintable(file.mfLastError()));
        QCOMPARE(readAll(target), QByteArray("exported"));
    }
    // Checked for allowed and refused rows alike: wherever the path led, source and store keep
    // their bytes.
    QCOMPARE(readAll(path(QStringLiteral("images/disk.img"))), m_evidence);
    QCOMPARE(readAll(path(QStringLiteral("Save/task"))), QByteArray("task"));
}

void tst_COutputFile::nameOnlyOnceComplete()
{
    const QString target = path(QStringLiteral("out.wfs"));
    QVERIFY(writeFile(target, "the earlier file"));
    COutputFile file;
    QVERIFY(file.mfOpen(QFile::encodeName(target)));
    QVERIFY(std::fputs("the new one", file.mfFile()) >= 0);
    // Until it is complete the earlier file stands, and the new one is visibly partial.
    QCOMPARE(readAll(target), QByteArray("the earlier file"));
    // No fflush() comes before this, so the comparison holds only while bytes written through
    // mfFile() reach the file without waiting in a stdio buffer.
    QCOMPARE(readAll(target + QStringLiteral(".partial")), QByteArray("the new one"));
    QVERIFY(file.mfCommit());
    QCOMPARE(readAll(target), QByteArray("the new one"));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".partial")));
}

void tst_COutputFile::linksInTheWayAreNotFollowed_data()
{
    QTest::addColumn<QString>("linkName");
    QTest::newRow("at the name") << QStringLiteral("out.wfs");
    QTest::newRow("at the partial name") << QStringLiteral("out.wfs.partial");
}

// Without a guard to refuse them, links are still never written through: the file replaces the link.
void tst_COutputFile::linksInTheWayAreNotFollowed()
{
    QFETCH(QString, linkName);
    const QString victim = path(QStringLiteral("victim"));
    QVERIFY(writeFile(victim, "not ours"));
    // The row decides which name the link occupies. At the final name the commit has to replace
    // it; at the partial name opening has to remove it before the first byte is written, or the
    // victim would be overwritten.
    QVERIFY(QFile::link(victim, path(linkName)));
    COutputFile file;
    QVERIFY(file.mfOpen(QFile::encodeName(path(QStringLiteral("out.wfs")))));
    QVERIFY(std::fputs("exported", file.mfFile()) >= 0);
    QVERIFY(file.mfCommit());
    QCOMPARE(readAll(victim), QByteArray("not ours"));
    QVERIFY(!QFileInfo(path(QStringLiteral("out.wfs"))).isSymLink());
    QCOMPARE(readAll(path(QStringLiteral("out.wfs"))), QByteArray("exported"));
}

void tst_COutputFile::incompleteFilesAreMarked()
{
    const QString full = path(QStringLiteral("cut.wfs"));
    {
        // The inner block ends the object's life before the checks, so they see the result of its
        // destructor as well. mfAbandon() gives the file up but keeps its bytes under the partial
        // name.
        COutputFile file;
        QVERIFY(file.mfOpen(QFile::encodeName(full)));
        QVERIFY(std::fputs("half of it", file.mfFile()) >= 0);
        file.mfAbandon();
        QVERIFY(file.mfLeftPartial());
    }
    QVERIFY(!QFileInfo::exists(full));
    QCOMPARE(readAll(full + QStringLiteral(".partial")), QByteArray("half of it"));

    // Nothing written: nothing left, not even an empty file to be mistaken for a recording.
    const QString empty = path(QStringLiteral("nothing.wfs"));
    {
        // Neither commit nor abandon is called here, so the destructor alone has to remove the
        // empty partial file.
        COutputFile file;
        QVERIFY(file.mfOpen(QFile::encodeName(empty)));
    }
    QVERIFY(!QFileInfo::exists(empty));
    QVERIFY(!QFileInfo::exists(empty + QStringLiteral(".partial")));

    // An attempt again replaces the earlier partial file.
    COutputFile again;
    QVERIFY(again.mfOpen(QFile::encodeName(full)));
    QVERIFY(std::fputs("all of it", again.mfFile()) >= 0);
    QVERIFY(again.mfCommit());
    QCOMPARE(readAll(full), QByteArray("all of it"));
    QVERIFY(!QFileInfo::exists(full + QStringLiteral(".partial")));
}

// A partial name that resolves to the source is refused like the name itself: the earlier-attempt cleanup must not
// unlink a name of the evidence.
void tst_COutputFile::refusedNameCreatesNothing()
{
    // The hard link makes the partial name a second name of the source. Since opening clears away
    // an earlier partial file, the guard has to be asked about both names before anything is
    // removed.
    QCOMPARE(::link(QFile::encodeName(path(QStringLiteral("images/disk.img"))).constData(),
                 QFile::encodeName(path(QStringLiteral("out.wfs.partial"))).constData()),
        0);
    const COutputGuard guard = makeGuard();
    COutputFile file(&guard);
    QVERIFY(!file.mfOpen(QFile::encodeName(path(QStringLiteral("out.wfs")))));
    QVERIFY2(file.mfLastError().contains(QStringLiteral("source")), qPrintable(file.mfLastError()));
    QCOMPARE(readAll(path(QStringLiteral("out.wfs.partial"))), m_evidence);
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out.wfs"))));
}

void tst_COutputFile::digestOfWhatWasWritten_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("chunk"); // bytes a write
    QTest::addColumn<int>("rewriteAt"); // where 4 bytes are written again at the end; -1 for nowhere
    QTest::newRow("nothing") << 0 << 1 << -1;
    QTest::newRow("one byte") << 1 << 1 << -1;
    // SHA-256 works on 64-byte blocks and closes the message with a marker byte and an 8-byte
    // length. 55 + 1 + 8 just fills one block, while 63 and 64 bytes need a second one for the
    // padding.
    QTest::newRow("a block less the length's room") << 55 << 55 << -1;
    QTest::newRow("a block less one") << 63 << 63 << -1;
    QTest::newRow("a block") << 64 << 64 << -1;
    QTest::newRow("a block and one, byte by byte") << 65 << 1 << -1;
    QTest::newRow("a MiB and 3 in odd writes") << (1 << 20) + 3 << 4093 << -1;
    QTest::newRow("in export blocks") << 5 * 102400 + 17 << 102400 << -1;
    // As the MP4 muxer fills in its header's sizes once the samples are in.
    QTest::newRow("the head written again last") << 300000 << 65536 << 40;
}

// A completed file's digest and size are those of its bytes as they lie in it.
void tst_COutputFile::digestOfWhatWasWritten()
{
    QFETCH(int, size);
    QFETCH(int, chunk);
    QFETCH(int, rewriteAt);
    QByteArray bytes(size, Qt::Uninitialized);
    // The first term alone repeats every 256 bytes; i / 977 shifts it by one every 977 bytes, so
    // the content is not simply periodic.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 977) & 0xFF);
    COutputFile file;
    QVERIFY(file.mfOpen(QFile::encodeName(path(QStringLiteral("out.wfs")))));
    for (int at = 0; at < size; at += chunk) {
        // The last write takes the rest: 1048579 bytes in steps of 4093 are 256 full writes and
        // one of 771.
        const std::size_t uLength = std::size_t(std::min(chunk, size - at));
        QCOMPARE(std::fwrite(bytes.constData() + at, 1, uLength, file.mfFile()), uLength);
    }
    if (rewriteAt >= 0) {
        // Bytes 40 to 43 are written after all the others, so a digest fed only in writing order
        // would not match the file. The position goes back to the end before the commit.
        QCOMPARE(::fseeko(file.mfFile(), rewriteAt, SEEK_SET), 0);
        QCOMPARE(std::fwrite("HEAD", 1, 4, file.mfFile()), std::size_t(4));
        QCOMPARE(::fseeko(file.mfFile(), 0, SEEK_END), 0);
    }
    QVERIFY2(file.mfCommit(), qPrintable(file.mfLastError()));
    const QByteArray onDisk = readAll(path(QStringLiteral("out.wfs")));
    QCOMPARE(onDisk.size(), size);
    QCOMPARE(file.mfWritten().strPath, path(QStringLiteral("out.wfs")));
    QCOMPARE(file.mfWritten().i64Size, qint64(size));
    QCOMPARE(file.mfWritten().sha256, QCryptographicHash::hash(onDisk, QCryptographicHash::Sha256).toHex());
}

QTEST_GUILESS_MAIN(tst_COutputFile)
#include "tst_COutputFile.moc"
