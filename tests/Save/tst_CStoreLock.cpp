/*
 * Checks that a lock on a store folder keeps other processes out as its mode demands, and that a
 * refusal says who holds it. The executable plays two roles: started normally it runs the tests,
 * and started with the helper option it takes one lock, reports the outcome as a line on standard
 * output and exits, at once or when its input closes. The tests start their own executable in that
 * second role, so real processes compete for the folder. Parent and child stay in step through
 * that line and the closing of the pipe, not through delays. Refusal messages are compared as
 * literal text, so their wording is part of what is checked.
 */
#include "Save/CStoreLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// Lets the enum travel through QTest's data columns and QFETCH. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(CStoreLock::EMode)

namespace {

constexpr int kChildWaitMs = 30000; // only a guard against a hung child, never a measure
const char kHelperOption[] = "--lock";

// These words are read back by runLockHelper(), which compares only against "exclusive" and takes
// anything else as shared, so a changed spelling here would silently turn exclusive requests into
// shared ones.
QString modeName(CStoreLock::EMode mode)
{
    return mode == CStoreLock::kExclusive ? QStringLiteral("exclusive") : QStringLiteral("shared");
}

QString inUseBy(qint64 i64Pid)
{
    return QStringLiteral("this scan store is in use by process %1").arg(i64Pid);
}

// The child side: "--lock <folder> <shared|exclusive> [hold]". Prints "ok" or the refusal; with "hold" keeps the
// lock until its standard input closes.
int runLockHelper(int argc, char** argv)
{
    CStoreLock lock;
    const CStoreLock::EMode mode
        = std::strcmp(argv[3], "exclusive") == 0 ? CStoreLock::kExclusive : CStoreLock::kShared;
    const bool bLocked = lock.mfAcquire(QString::fromLocal8Bit(argv[2]), mode);
    // puts() adds the newline that answerOf() waits for. The temporary byte array behind
    // constData() lives until the end of this statement, so the pointer is still valid during the
    // call.
    std::puts(bLocked ? "ok" : lock.mfLastError().toLocal8Bit().constData());
    // Standard output is a pipe here and therefore buffered. Without the flush a holding child
    // would block in getchar() with its "ok" unsent, and the parent would wait until its time
    // limit.
    std::fflush(stdout);
    // Program name, option, folder and mode make four arguments, so a fifth one, whatever its
    // text, means hold. A refused child skips the loop and exits at once.
    if (bLocked && argc > 4)
        while (std::getchar() != EOF) { }
    return 0;
}

// Returns without waiting for the child, so a caller must read answerOf() before relying on the
// lock being held. The caller owns the process, and destroying a QProcess kills a child that still
// runs, so a test that fails early leaves no holder behind.
std::unique_ptr<QProcess> startHelper(const QString& folder, CStoreLock::EMode mode, bool bHold)
{
    auto process = std::make_unique<QProcess>();
    QStringList arguments { QLatin1String(kHelperOption), folder, modeName(mode) };
    if (bHold)
        arguments << QStringLiteral("hold");
    process->start(QCoreApplication::applicationFilePath(), arguments);
    return process;
}

// The helper's first line: "ok" or the reason it was refused.
QString answerOf(QProcess& process)
{
    // The wait ends with false on a timeout or when the child exits. Whatever was received is then
    // returned, possibly an empty string, so a broken child shows up as a mismatch in the caller's
    // comparison.
    while (!process.canReadLine() && process.waitForReadyRead(kChildWaitMs)) { }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

// Tries the lock in another process, which lets it go again at once.
QString tryInChild(const QString& folder, CStoreLock::EMode mode)
{
    std::unique_ptr<QProcess> process = startHelper(folder, mode, false);
    const QString answer = answerOf(*process);
    // The child must be gone before this returns; otherwise its lock could still be held when the
    // caller makes its next attempt.
    process->waitForFinished(kChildWaitMs);
    return answer;
}

void stopHolder(QProcess& process)
{
    // End of file on its standard input ends the child's getchar() loop. Waiting for the exit
    // afterwards means its lock is gone when this returns.
    process.closeWriteChannel();
    process.waitForFinished(kChildWaitMs);
}

} // namespace

class TestCStoreLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void secondLock_data();
    void secondLock();
    void releaseLetsTheNextOneIn();
    void acquiringAgainChangesTheMode();
    void everyReaderIsNamed();
    void unopenableFolder_data();
    void unopenableFolder();
    void holdersFromTable_data();
    void holdersFromTable();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// QTest runs this before each test function and each data row, so no row sees files or locks in a
// folder used by an earlier one. The assignment also deletes the previous folder.
void TestCStoreLock::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestCStoreLock::secondLock_data()
{
    QTest::addColumn<CStoreLock::EMode>("first");
    QTest::addColumn<CStoreLock::EMode>("second");
    QTest::addColumn<bool>("secondSucceeds");

    // Only two shared locks go together; an exclusive lock on either side makes the second attempt
    // fail.
    QTest::newRow("shared, shared") << CStoreLock::kShared << CStoreLock::kShared << true;
    QTest::newRow("shared, exclusive") << CStoreLock::kShared << CStoreLock::kExclusive << false;
    QTest::newRow("exclusive, shared") << CStoreLock::kExclusive << CStoreLock::kShared << false;
    QTest::newRow("exclusive, exclusive") << CStoreLock::kExclusive << CStoreLock::kExclusive << false;
}

// The second lock is taken by another process, so a refusal must name this one as the holder.
void TestCStoreLock::secondLock()
{
    QFETCH(CStoreLock::EMode, first);
    QFETCH(CStoreLock::EMode, second);
    QFETCH(bool, secondSucceeds);

    CStoreLock lock;
    QVERIFY2(lock.mfAcquire(m_dir->path(), first), qPrintable(lock.mfLastError()));
    QVERIFY(lock.mfHeld());
    QCOMPARE(lock.mfMode(), first);
    // Hidden and System are included so that a dot file left behind would count too.
    QVERIFY2(QDir(m_dir->path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
        "the lock must leave nothing in the store");

    QCOMPARE(tryInChild(m_dir->path(), second),
        secondSucceeds ? QStringLiteral("ok") : inUseBy(QCoreApplication::applicationPid()));
    // The child's attempt, granted or refused, must not disturb the lock held here.
    QVERIFY(lock.mfHeld());
}

// Both ways: a release here lets a child in, and a child's exit lets this process in.
void TestCStoreLock::releaseLetsTheNextOneIn()
{
    {
        CStoreLock lock;
        QVERIFY(lock.mfAcquire(m_dir->path(), CStoreLock::kExclusive));
        QCOMPARE(tryInChild(m_dir->path(), CStoreLock::kExclusive), inUseBy(QCoreApplication::applicationPid()));
        lock.mfRelease();
        QVERIFY(!lock.mfHeld());
        QCOMPARE(tryInChild(m_dir->path(), CStoreLock::kExclusive), QStringLiteral("ok"));

        // Taken again with no mfRelease() to follow, so the child after this block gets in only if
        // the destructor lets go of the lock.
        QVERIFY(lock.mfAcquire(m_dir->path(), CStoreLock::kExclusive));
    }
    QCOMPARE(tryInChild(m_dir->path(), CStoreLock::kExclusive), QStringLiteral("ok"));

    std::unique_ptr<QProcess> holder = startHelper(m_dir->path(), CStoreLock::kExclusive, true);
    QCOMPARE(answerOf(*holder), QStringLiteral("ok"));
    CStoreLock lock;
    QVERIFY(!lock.mfAcquire(m_dir->path(), CStoreLock::kShared));
    QVERIFY(!lock.mfHeld());
    // Compared before stopHolder(), because processId() gives 0 once the child has finished.
    QCOMPARE(lock.mfLastError(), inUseBy(holder->processId()));
    stopHolder(*holder);
    QVERIFY2(lock.mfAcquire(m_dir->path(), CStoreLock::kShared), qPrintable(lock.mfLastError()));
    // A successful attempt must also clear the message left by the refusal above.
    QVERIFY(lock.mfLastError().isEmpty());
}

void TestCStoreLock::acquiringAgainChangesTheMode()
{
    CStoreLock lock;
    QVERIFY(lock.mfAcquire(m_dir->path(), CStoreLock::kExclusive));
    // The same object changes mode without a release in between. The two children that follow show
    // that the lock itself changed, not just the value mfMode() reports.
    QVERIFY2(lock.mfAcquire(m_dir->path(), CStoreLock::kShared), qPrintable(lock.mfLastError()));
    QCOMPARE(lock.mfMode(), CStoreLock::kShared);
    QCOMPARE(tryInChild(m_dir->path(), CStoreLock::kShared), QStringLiteral("ok"));
    QCOMPARE(tryInChild(m_dir->path(), CStoreLock::kExclusive), inUseBy(QCoreApplication::applicationPid()));

    // Going back to exclusive can succeed because tryInChild() waited for the shared child to
    // exit.
    QVERIFY2(lock.mfAcquire(m_dir->path(), CStoreLock::kExclusive), qPrintable(lock.mfLastError()));
    QCOMPARE(lock.mfMode(), CStoreLock::kExclusive);
    QCOMPARE(tryInChild(m_dir->path(), CStoreLock::kShared), inUseBy(QCoreApplication::applicationPid()));
}

// Two readers in other processes: a writer's refusal names them both, from the kernel's own table.
void TestCStoreLock::everyReaderIsNamed()
{
    std::unique_ptr<QProcess> first = startHelper(m_dir->path(), CStoreLock::kShared, true);
    QCOMPARE(answerOf(*first), QStringLiteral("ok"));
    std::unique_ptr<QProcess> second = startHelper(m_dir->path(), CStoreLock::kShared, true);
    QCOMPARE(answerOf(*second), QStringLiteral("ok"));

    CStoreLock lock;
    QVERIFY(!lock.mfAcquire(m_dir->path(), CStoreLock::kExclusive));
    const QString prefix = QStringLiteral("this scan store is in use by process ");
    QVERIFY2(lock.mfLastError().startsWith(prefix), qPrintable(lock.mfLastError()));
    const QStringList named = lock.mfLastError().mid(prefix.size()).split(QStringLiteral(", "));
    // Compared as sets because the order of the two readers is not fixed. The size check that
    // follows catches a process named twice, which a set would hide.
    QCOMPARE(QSet<QString>(named.begin(), named.end()),
        QSet<QString>({ QString::number(first->processId()), QString::number(second->processId()) }));
    QCOMPARE(named.size(), 2);

    stopHolder(*first);
    stopHolder(*second);
}

void TestCStoreLock::unopenableFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");

    // Nothing creates "Save" in the fresh folder, so opening it fails with ENOENT. "task" exists
    // but is a plain file, which gives ENOTDIR.
    QTest::newRow("missing") << QStringLiteral("Save") << ENOENT;
    QTest::newRow("a file") << QStringLiteral("task") << ENOTDIR;
}

void TestCStoreLock::unopenableFolder()
{
    QFETCH(QString, name);
    QFETCH(int, error);

    QFile file(m_dir->filePath(QStringLiteral("task")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    CStoreLock lock;
    const QString folder = m_dir->filePath(name);
    QVERIFY(!lock.mfAcquire(folder, CStoreLock::kExclusive));
    QVERIFY(!lock.mfHeld());
    QVERIFY2(lock.mfLastError().contains(folder), qPrintable(lock.mfLastError()));
    // The message has to end with the system's own text for the expected error, so the error
    // number must survive until the message is built.
    QVERIFY2(lock.mfLastError().endsWith(QString::fromLocal8Bit(std::strerror(error))), qPrintable(lock.mfLastError()));
}

// Each row pairs a made-up lock table with the message it must lead to. In the first row the POSIX
// entry, the other inode and this process are passed over, and 111 appears twice but is named
// once, which leaves "111, 222" in table order.
void TestCStoreLock::holdersFromTable_data()
{
    QTest::addColumn<QByteArray>("table"); // null: no table to read
    QTest::addColumn<QString>("message");

    // "@" is the store folder's device and inode, "@other" another inode on that device, "@self" this process.
    QTest::newRow("readers") << QByteArray("1: POSIX  ADVISORY  WRITE 555 @ 0 EOF\n"
                                           "2: FLOCK  ADVISORY  WRITE 900 @other 0 EOF\n"
                                           "3: FLOCK  ADVISORY  READ  111 @ 0 EOF\n"
                                           "4: FLOCK  ADVISORY  READ  @self @ 0 EOF\n"
                                           "5: FLOCK  ADVISORY  READ  222 @ 0 EOF\n"
                                           "6: FLOCK  ADVISORY  READ  111 @ 0 EOF\n")
                             << QStringLiteral("this scan store is in use by process 111, 222");
    // Only 333 counts: 901 is on another inode, 444 stands on a "->" line and is waiting rather
    // than holding, 777 is on another device, and the last entry is not a FLOCK one. The table
    // also ends without a newline.
    QTest::newRow("a writer") << QByteArray("1: FLOCK  ADVISORY  READ  901 @other 0 EOF\n"
                                            "1: -> FLOCK  ADVISORY  WRITE 444 @ 0 EOF\n"
                                            "2: FLOCK  ADVISORY  WRITE 333 @ 0 EOF\n"
                                            "3: FLOCK  ADVISORY  READ  777 @otherdevice 0 EOF\n"
                                            "4: OFDLCK ADVISORY  READ  -1 @ 0 EOF")
                              << QStringLiteral("this scan store is in use by process 333");
    // No line yields a usable holder: the process numbers 0 and -1 name nobody, one entry is for
    // another inode, one line is garbage and one has an id without its inode part. The message
    // then falls back to the general wording.
    QTest::newRow("holders not visible") << QByteArray("1: FLOCK  ADVISORY  WRITE 0 @ 0 EOF\n"
                                                       "2: FLOCK  ADVISORY  WRITE -1 @ 0 EOF\n"
                                                       "3: FLOCK  ADVISORY  WRITE 902 @other 0 EOF\n"
                                                       "garbage\n"
                                                       "4: FLOCK  ADVISORY  WRITE 903 fe:00 0 EOF\n")
                                         << QStringLiteral("this scan store is in use by another process");
    QTest::newRow("only this process") << QByteArray("1: FLOCK  ADVISORY  WRITE @self @ 0 EOF\n")
                                       << QStringLiteral("this scan store is in use by another process");
    QTest::newRow("no table") << QByteArray() << QStringLiteral("this scan store is in use by another process");
}

// The table is read only on a refusal; a second lock in this process is refused like one in another process.
void TestCStoreLock::holdersFromTable()
{
    QFETCH(QByteArray, table);
    QFETCH(QString, message);

    QTemporaryDir tableDir;
    QVERIFY(tableDir.isValid());
    const QString tablePath = tableDir.filePath(QStringLiteral("locks"));
    // Tests for null rather than empty: in the "no table" row no file is written, so the lock is
    // given a path that does not exist.
    if (!table.isNull()) {
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(m_dir->path()).constData(), &info), 0);
        // Builds an id as the table writes it, with major and minor device numbers in hex and the
        // inode in decimal: major 8, minor 1 and inode 42 give "08:01:42".
        const auto fileId = [&info](unsigned int uMajor, quint64 u64Inode) {
            return QString::asprintf("%02x:%02x:%llu", uMajor, minor(info.st_dev), u64Inode).toLatin1();
        };
        // The longer placeholders must go first. Replacing "@other" earlier would turn
        // "@otherdevice" into an id followed by "device", and replacing "@" earlier would break
        // all the others.
        table.replace("@otherdevice", fileId(major(info.st_dev) + 1, quint64(info.st_ino)));
        table.replace("@other", fileId(major(info.st_dev), quint64(info.st_ino) + 1));
        table.replace("@self", QByteArray::number(QCoreApplication::applicationPid()));
        table.replace("@", fileId(major(info.st_dev), quint64(info.st_ino)));
        QFile file(tablePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The data may still sit in the file's buffer here; the destructor at the end of this
        // block writes it out before the lock reads the table.
        QCOMPARE(file.write(table), qint64(table.size()));
    }

    // The refusal comes from this real lock, while the names in the message come from the table
    // written above, which is why the expected process numbers need not exist.
    CStoreLock holder;
    QVERIFY(holder.mfAcquire(m_dir->path(), CStoreLock::kExclusive));
    CStoreLock lock(tablePath);
    QVERIFY(!lock.mfAcquire(m_dir->path(), CStoreLock::kShared));
    QVERIFY(!lock.mfHeld());
    QCOMPARE(lock.mfLastError(), message);
}

int main(int argc, char** argv)
{
    // Checked before QTest sees the arguments, since it would not know the helper's option.
    // Requiring four arguments guarantees that the folder and mode read by runLockHelper() are
    // present.
    if (argc >= 4 && std::strcmp(argv[1], kHelperOption) == 0)
        return runLockHelper(argc, argv);
    // Has to exist before the tests run, as startHelper() asks it for the path of this executable.
    QCoreApplication app(argc, argv);
    TestCStoreLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_CStoreLock.moc"
