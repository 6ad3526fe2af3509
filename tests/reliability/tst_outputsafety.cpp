#include "ReliabilitySupport.h"

#include "Save/CScrambler.h"
#include "Save/StoreRecords.h"
#include "export/BuildFragmentFileName.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Reliability;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr int kRefused = 2;
constexpr int kInterrupted = 130;
constexpr qint64 kKiB = 1024;

// The binary under test; VISTREL_OUTPUTSAFETY_CLI points the tests at another build, such as one from before the
// guards, to see them fail there.
QString cli()
{
    const QString other = qEnvironmentVariable("VISTREL_OUTPUTSAFETY_CLI");
    return other.isEmpty() ? cliPath() : other;
}

QStringList cliCommand(const QString& dir, const QStringList& arguments)
{
    return QStringList { cli(), QStringLiteral("-C"), dir } + arguments;
}

// bash sets limits and signal dispositions, then becomes the command: they hold for it alone.
QStringList underShell(const QString& script, const QStringList& command)
{
    return QStringList { QStringLiteral("bash"), QStringLiteral("-c"), script + QStringLiteral("; exec \"$@\""),
        QStringLiteral("bash") }
    + command;
}

struct SRun
{
    int iExitCode = -1; // -1 when ended by a signal
    bool bSignalled = false;
    QByteArray out;
    QByteArray err;
};

SRun finish(QProcess& process, int iTimeoutMs = 300000)
{
    SRun run;
    if (!process.waitForFinished(iTimeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    run.bSignalled = process.exitStatus() == QProcess::CrashExit;
    run.iExitCode = run.bSignalled ? -1 : process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

SRun runCommand(const QStringList& command)
{
    QProcess process;
    process.start(command.first(), command.mid(1));
    return finish(process);
}

// A process ended when this goes, so that a failed check leaves no lock behind. One that reads its input (flock
// running cat) is ended by closing it: killed, flock would leave its command holding the lock.
struct SChild
{
    QProcess process;
    bool bEndsWithInput = false;
    ~SChild() { end(); }
    void end()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        if (!bEndsWithInput || !process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// The processes the kernel's lock table shows holding a flock on the folder; waiters ("->") hold nothing.
QList<qint64> flockHolders(const QString& folder)
{
    QList<qint64> pids;
    struct stat info;
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return pids;
    const QByteArray fileId = QByteArray::number(major(info.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(info.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(quint64(info.st_ino));
    QFile table(QStringLiteral("/proc/locks"));
    if (!table.open(QIODevice::ReadOnly))
        return pids;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 6 && fields.at(1) == "FLOCK" && fields.at(5) == fileId)
            pids.append(fields.at(4).toLongLong());
    }
    return pids;
}

// The scheduler states of the process's threads ('T' stopped, 'Z' ended); empty once it is gone.
QByteArray threadStates(qint64 pid)
{
    QByteArray states;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const int end = text.lastIndexOf(')');
        if (end >= 0 && end + 2 < text.size())
            states += text.at(end + 2);
    }
    return states;
}

bool running(qint64 pid)
{
    const QByteArray states = threadStates(pid);
    return !states.isEmpty() && !states.contains('Z');
}

// Stops the process and waits until every thread of it is stopped: nothing it does lands after this returns.
bool stopProcess(qint64 pid)
{
    if (::kill(pid_t(pid), SIGSTOP) != 0)
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        const QByteArray states = threadStates(pid);
        if (states.isEmpty() || states.contains('Z'))
            return false;
        if (states.count('T') + states.count('t') == states.size())
            return true;
        QThread::usleep(100);
    }
    return false;
}

// Every file of the folder with its digest: what a refused command must leave as it was.
QMap<QString, QByteArray> snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        files.insert(file.fileName(), sha256(file.absoluteFilePath()));
    return files;
}

// The store files as they were, the journal as it was with only records of outputs after it.
bool onlyOutputsRecorded(QMap<QString, QByteArray> before, QMap<QString, QByteArray> after,
    const QByteArray& journalBefore, const QByteArray& journalAfter)
{
    if (!journalAfter.startsWith(journalBefore))
        return false;
    for (const QByteArray& line : journalAfter.mid(journalBefore.size()).split('\n')) {
        if (!line.isEmpty()
            && QJsonDocument::fromJson(line).object().value(QStringLiteral("event")) != QLatin1String("output"))
            return false;
    }
    before.remove(QStringLiteral("scanlog"));
    after.remove(QStringLiteral("scanlog"));
    return before == after;
}

QStringList filesIn(const QString& folder, const QString& pattern = QStringLiteral("*"))
{
    return QDir(folder).entryList({ pattern }, QDir::Files | QDir::Hidden);
}

struct SListed
{
    qint32 iId = 0;
    int iChannel = 0;
    quint32 uStart = 0;
    quint32 uEnd = 0;
    qint64 i64Size = 0;
};

QVector<SListed> listFragments(const QString& dir)
{
    QVector<SListed> fragments;
    const SRun run = runCommand(cliCommand(dir, { QStringLiteral("list"), QStringLiteral("--json") }));
    for (const QJsonValue& value : QJsonDocument::fromJson(run.out).array()) {
        const QJsonObject row = value.toObject();
        fragments.append({ row.value(QStringLiteral("id")).toInt(), row.value(QStringLiteral("channel")).toInt(),
            quint32(row.value(QStringLiteral("start")).toDouble()),
            quint32(row.value(QStringLiteral("end")).toDouble()),
            qint64(row.value(QStringLiteral("size")).toDouble()) });
    }
    return fragments;
}

QString fragmentFile(const QString& folder, const SListed& fragment)
{
    char name[kFragmentFileNameSize];
    if (!BuildFragmentFileName(QFile::encodeName(folder).constData(), fragment.iChannel, fragment.uStart, fragment.uEnd,
            fragment.iId, name, sizeof name))
        return QString();
    return QFile::decodeName(name);
}

// Fields of a CSV line: quoted fields may hold commas and doubled quotes.
QStringList csvFields(const QString& line)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (quoted && c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
            field += c;
            ++i;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(',') && !quoted) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    return fields << field;
}

// Fragment id -> the report's exported_sha256 cell.
QMap<qint32, QString> reportedDigests(const QString& csvPath)
{
    QMap<qint32, QString> digests;
    const QStringList lines = QString::fromUtf8(fileBytes(csvPath)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return digests;
    const QStringList header = csvFields(lines.first());
    const int idColumn = header.indexOf(QStringLiteral("id"));
    const int digestColumn = header.indexOf(QStringLiteral("exported_sha256"));
    for (const QString& line : lines.mid(1)) {
        const QStringList fields = csvFields(line);
        if (idColumn >= 0 && digestColumn >= 0 && fields.size() == header.size())
            digests.insert(fields.at(idColumn).toInt(), fields.at(digestColumn));
    }
    return digests;
}

} // namespace

// What a second process, a damaged store, a low open-file limit, a failing disk and an interruption may do to a
// stored scan and to the files exported from it, seen from outside through the real vistrel-cli: one owner writes a
// store at a time, a damaged store costs bounded memory, a task that cannot keep its sources open is refused before
// anything changes, and an output is complete under its name or marked NAME.partial.
class TestOutputSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneOwnerPerStore_data();
    void oneOwnerPerStore();
    void damagedStoreStaysBounded_data();
    void damagedStoreStaysBounded();
    void manySourcesWithinTheLimit_data();
    void manySourcesWithinTheLimit();
    void incompleteOutputsAreMarked_data();
    void incompleteOutputsAreMarked();

private:
    // A working folder holding a copy of the base store.
    QString freshStore();
    bool startHolder(SChild& holder, const QString& dir, const QString& kind, QString* pWhy);
    QString damagedStore(int iRecords, qint32 iListBytes);

    QTemporaryDir m_dir;
    QString m_image;
    QString m_zeros; // a long source of zeros: a scan of it holds its store for a while
    QString m_base;
    QVector<SListed> m_fragments;
    int m_iStores = 0;
};

void TestOutputSafety::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qInfo("vistrel-cli under test: %s", qPrintable(cli()));
    m_image = m_dir.filePath(QStringLiteral("image.bin"));
    QVERIFY(buildImage(m_image, 48 * kMiB + 4321, 5, nullptr, 7, 60));
    m_zeros = m_dir.filePath(QStringLiteral("zeros.bin"));
    QFile zeros(m_zeros);
    QVERIFY(zeros.open(QIODevice::WriteOnly) && zeros.resize(2048 * kMiB));
    zeros.close();
    m_base = m_dir.filePath(QStringLiteral("base"));
    QVERIFY(QDir().mkpath(m_base));
    const SRun scanned
        = runCommand(cliCommand(m_base, { QStringLiteral("scan"), QStringLiteral("--no-thumbnails"), m_image }));
    QVERIFY2(scanned.iExitCode == 0, scanned.err.constData());
    m_fragments = listFragments(m_base);
    QVERIFY(m_fragments.size() >= 16);
    // Most must be cut short by a limit of 64 KiB.
    QVERIFY(std::count_if(m_fragments.cbegin(), m_fragments.cend(), [](const SListed& f) {
        return f.i64Size > 64 * kKiB;
    }) >= 16);
}

QString TestOutputSafety::freshStore()
{
    const QString dir = m_dir.filePath(QStringLiteral("store-%1").arg(++m_iStores));
    QDir().mkpath(dir + QStringLiteral("/Save"));
    for (const QString& name : filesIn(m_base + QStringLiteral("/Save")))
        QFile::copy(m_base + QStringLiteral("/Save/") + name, dir + QStringLiteral("/Save/") + name);
    return dir;
}

// Holds the store of dir: flock(1) in either mode, or vistrel-cli itself (a scan alone, an export shared), stopped
// while its lock is in the kernel's table so that it holds the store for as long as the test needs.
bool TestOutputSafety::startHolder(SChild& holder, const QString& dir, const QString& kind, QString* pWhy)
{
    const QString folder = dir + QStringLiteral("/Save");
    if (kind.startsWith(QLatin1String("flock"))) {
        holder.process.setWorkingDirectory(dir);
        holder.bEndsWithInput = true;
        holder.process.start(QStringLiteral("flock"), { kind.mid(6), QStringLiteral("Save"), QStringLiteral("cat") });
        if (!holder.process.waitForStarted()) {
            *pWhy = QStringLiteral("flock cannot be started: ") + holder.process.errorString();
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            if (flockHolders(folder).contains(holder.process.processId()))
                return true;
            QThread::msleep(2);
        }
        *pWhy = QStringLiteral("flock did not take the lock");
        return false;
    }
    const QStringList arguments = kind == QLatin1String("scan")
        ? QStringList { QStringLiteral("scan"), QStringLiteral("--no-thumbnails"), m_zeros }
        : QStringList { QStringLiteral("export"), QStringLiteral("--out"), QStringLiteral("H"),
              QStringLiteral("--all") };
    // A run that ends before it is seen holding the store is started again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        holder.process.start(cli(), QStringList { QStringLiteral("-C"), dir } + arguments);
        if (!holder.process.waitForStarted()) {
            *pWhy = QStringLiteral("vistrel-cli cannot be started: ") + holder.process.errorString();
            return false;
        }
        const qint64 pid = holder.process.processId();
        QElapsedTimer clock;
        clock.start();
        while (running(pid) && !flockHolders(folder).contains(pid) && clock.elapsed() < 30000) { }
        if (stopProcess(pid) && flockHolders(folder).contains(pid))
            return true;
        holder.process.kill();
        holder.process.waitForFinished();
    }
    *pWhy = QStringLiteral("vistrel-cli %1 was never seen holding the store").arg(kind);
    return false;
}

void TestOutputSafety::oneOwnerPerStore_data()
{
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("refused");
    const QStringList scan { QStringLiteral("scan"), QStringLiteral("--no-thumbnails"), m_image };
    const QStringList resume { QStringLiteral("resume"), QStringLiteral("--no-thumbnails") };
    const QStringList exportAll { QStringLiteral("export"), QStringLiteral("--out"), QStringLiteral("O"),
        QStringLiteral("--all") };
    const QStringList report { QStringLiteral("report"), QStringLiteral("--out"), QStringLiteral("r.json") };
    const QMap<QString, QStringList> commands {
        { QStringLiteral("scan"), scan },
        { QStringLiteral("resume"), resume },
        { QStringLiteral("export"), exportAll },
        { QStringLiteral("report"), report },
    };
    for (auto it = commands.cbegin(); it != commands.cend(); ++it) {
        const bool writes = it.key() == QLatin1String("scan") || it.key() == QLatin1String("resume");
        QTest::addRow("flock -x, %s", qPrintable(it.key())) << QStringLiteral("flock -x") << it.value() << true;
        QTest::addRow("flock -s, %s", qPrintable(it.key())) << QStringLiteral("flock -s") << it.value() << writes;
    }
    QTest::newRow("vistrel-cli scan, export") << QStringLiteral("scan") << exportAll << true;
    QTest::newRow("vistrel-cli scan, resume") << QStringLiteral("scan") << resume << true;
    QTest::newRow("vistrel-cli export, scan") << QStringLiteral("export") << scan << true;
    QTest::newRow("vistrel-cli export, report") << QStringLiteral("export") << report << false;
}

// A command that would change what the holder reads (or read what it changes) is refused at once, naming the
// holder, and touches nothing; readers share the store, and an export only adds what it wrote to the journal.
void TestOutputSafety::oneOwnerPerStore()
{
    QFETCH(QString, holder);
    QFETCH(QStringList, command);
    QFETCH(bool, refused);
    const QString dir = freshStore();
    const QString journal = dir + QStringLiteral("/Save/scanlog");
    SChild owner;
    QString why;
    QVERIFY2(startHolder(owner, dir, holder, &why), qPrintable(why));
    const qint64 pid = owner.process.processId();
    const QMap<QString, QByteArray> before = snapshot(dir + QStringLiteral("/Save"));
    const QByteArray journalBefore = fileBytes(journal);
    const SRun run = runCommand(cliCommand(dir, command));
    const QMap<QString, QByteArray> after = snapshot(dir + QStringLiteral("/Save"));
    owner.end();

    if (!refused) {
        QVERIFY(onlyOutputsRecorded(before, after, journalBefore, fileBytes(journal)));
        QVERIFY2(run.iExitCode == 0, run.err.constData());
        return;
    }
    QCOMPARE(after, before);
    QCOMPARE(run.iExitCode, kRefused);
    QVERIFY2(run.err.contains("this scan store is in use by process " + QByteArray::number(pid)), run.err.constData());
    QVERIFY(filesIn(dir + QStringLiteral("/O")).isEmpty());
    QVERIFY(filesIn(dir, QStringLiteral("r.json*")).isEmpty());
}

// A store of iRecords records that all point at one list of iListBytes: 80 records sharing a list of 1,048,576
// empty extents (16 MiB), each within the limit of one list but 1.3 GB if a request took them all at once; or one
// record whose list of 1.5 GiB (a hole that reads as zeros) is over that limit. Made once from the base store's task.
QString TestOutputSafety::damagedStore(int iRecords, qint32 iListBytes)
{
    const QString dir = m_dir.filePath(QStringLiteral("damaged-%1x%2").arg(iRecords).arg(iListBytes));
    const QString save = dir + QStringLiteral("/Save/");
    if (QFileInfo::exists(save + QStringLiteral("fragment_1")))
        return dir;
    QDir().mkpath(save);
    QFile::copy(m_base + QStringLiteral("/Save/task"), save + QStringLiteral("task"));

    // The scrambler works on each 16-byte block alone, so one scrambled record (and block) serves every position.
    const CScrambler scrambler;
    SFragmentRecord record;
    std::memset(&record, 0, sizeof record);
    record.uStartTime = 1700000000;
    record.uEndTime = 1700000060;
    record.iExtentBytes = iListBytes;
    scrambler.mfScramble(&record, sizeof record);
    QByteArray emptyExtent(int(sizeof(SExtent)), '\0');
    scrambler.mfScramble(emptyExtent.data(), emptyExtent.size());

    QFile index(save + QStringLiteral("fragment_1"));
    QFile extents(save + QStringLiteral("fragment_2"));
    if (!index.open(QIODevice::WriteOnly) || !extents.open(QIODevice::WriteOnly))
        return QString();
    index.write(QByteArray(reinterpret_cast<const char*>(&record), sizeof record).repeated(iRecords));
    if (iListBytes <= 64 * kMiB)
        extents.write(emptyExtent.repeated(iListBytes / emptyExtent.size()));
    else
        extents.resize(iListBytes);
    return dir;
}

void TestOutputSafety::damagedStoreStaysBounded_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<qint32>("listBytes");
    QTest::addColumn<QStringList>("command");
    const QStringList exportAll { QStringLiteral("export"), QStringLiteral("--out"), QStringLiteral("O"),
        QStringLiteral("--all") };
    const QStringList report { QStringLiteral("report"), QStringLiteral("--out"), QStringLiteral("r.json") };
    const qint32 shared = 16 * qint32(kMiB);
    const qint32 tooLong = 1536 * qint32(kMiB);
    QTest::newRow("80 records share 16 MiB, export") << 80 << shared << exportAll;
    QTest::newRow("80 records share 16 MiB, report") << 80 << shared << report;
    QTest::newRow("one list of 1.5 GiB, export") << 1 << tooLong << exportAll;
    QTest::newRow("one list of 1.5 GiB, report") << 1 << tooLong << report;
}

// Memory stays bounded whatever the store claims, and the command ends by itself with a status.
void TestOutputSafety::damagedStoreStaysBounded()
{
    QFETCH(int, records);
    QFETCH(qint32, listBytes);
    QFETCH(QStringList, command);
    const QString dir = damagedStore(records, listBytes);
    QVERIFY(!dir.isEmpty());
    const QString peak = dir + QStringLiteral("/peak-") + command.first();
    // The address-space cap only keeps a build without the bounds from taking the machine's memory: it aborts
    // there instead, which fails the test as well. The sanitizers reserve terabytes of shadow address space at
    // start, so their builds go without the cap; the peak RSS still tells.
    QStringList measure { QStringLiteral("/usr/bin/time"), QStringLiteral("-f"), QStringLiteral("%M"),
        QStringLiteral("-o"), peak };
    if (!kSanitized)
        measure << QStringLiteral("prlimit") << QStringLiteral("--as=%1").arg(6 * 1024 * kMiB);
    const SRun run = runCommand(measure + cliCommand(dir, command));
    const QByteArray measured = fileBytes(peak).trimmed();
    bool ok = false;
    const qint64 peakKiB = measured.split('\n').last().toLongLong(&ok);
    qInfo("%s: exit %d, peak RSS %lld KiB", QTest::currentDataTag(), run.iExitCode, peakKiB);
    QVERIFY2(!measured.contains("signal") && run.iExitCode >= 0 && run.iExitCode < 128,
        QByteArray(measured + '\n' + run.err.right(2000)).constData());
    QVERIFY2(run.iExitCode == 0 || (run.iExitCode == kRefused && !run.err.trimmed().isEmpty()), run.err.constData());
    QVERIFY2(ok, measured.constData());
    QVERIFY2(peakKiB < 1024 * 1024, qPrintable(QStringLiteral("peak RSS %1 KiB").arg(peakKiB)));
}

void TestOutputSafety::manySourcesWithinTheLimit_data()
{
    struct rlimit limit;
    QVERIFY(getrlimit(RLIMIT_NOFILE, &limit) == 0);
    const qint64 hard = limit.rlim_max == RLIM_INFINITY ? qint64(1) << 20 : qint64(limit.rlim_max);
    QTest::addColumn<qint64>("hard");
    QTest::addColumn<bool>("refused");
    QTest::newRow("soft 1024, hard above") << hard << false;
    QTest::newRow("hard 1024") << qint64(1024) << true;
}

// 1,013 sources with 64 descriptors in reserve need more than 1,024 files open. With a higher hard limit the scan
// raises its soft limit and runs; without one it is refused at once, saying how to raise the limit, and the store
// there stays as it was.
void TestOutputSafety::manySourcesWithinTheLimit()
{
    QFETCH(qint64, hard);
    QFETCH(bool, refused);
    if (!refused && hard < 2048)
        QSKIP("the hard limit of open files is below 2048 here");
    constexpr int kSources = 1013;
    const QString dir = freshStore();
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/s")));
    QFile image(m_image);
    QVERIFY(image.open(QIODevice::ReadOnly));
    const QByteArray start = image.read(4 * kKiB);
    QStringList arguments { QStringLiteral("scan"), QStringLiteral("--no-thumbnails") };
    for (int i = 0; i < kSources; ++i) {
        const QString name = QStringLiteral("s/%1").arg(i, 4, 10, QLatin1Char('0'));
        QFile source(dir + QLatin1Char('/') + name);
        QVERIFY(source.open(QIODevice::WriteOnly) && source.write(start) == start.size());
        arguments << name;
    }
    const QMap<QString, QByteArray> before = snapshot(dir + QStringLiteral("/Save"));
    const SRun run = runCommand(QStringList { QStringLiteral("prlimit"), QStringLiteral("--nofile=1024:%1").arg(hard) }
        + cliCommand(dir, arguments));
    if (!refused) {
        QVERIFY2(run.iExitCode == 0, run.err.right(2000).constData());
        QVERIFY2(run.out.startsWith("finished"), run.out.constData());
        // The resume record, then one source record per source (files have no extents).
        QCOMPARE(QFileInfo(dir + QStringLiteral("/Save/task")).size(),
            qint64(sizeof(SProgressInfo)) + kSources * qint64(sizeof(SSourceRecord)));
        return;
    }
    QCOMPARE(run.iExitCode, kRefused);
    QVERIFY2(run.err.contains("1024") && run.err.contains("ulimit"), run.err.right(2000).constData());
    QCOMPARE(snapshot(dir + QStringLiteral("/Save")), before);
}

enum ECut {
    kWritesRefused, // writes past 64 KiB fail with EFBIG
    kKilledByLimit, // SIGXFSZ's default ends the process past 256 KiB
    kSignal, // a signal while it writes
};

void TestOutputSafety::incompleteOutputsAreMarked_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("cut");
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("status"); // -1: ended by a signal
    const QString exportFiles = QStringLiteral("export");
    const QString merge = QStringLiteral("merge");
    QTest::newRow("export, writes fail past 64 KiB") << exportFiles << int(kWritesRefused) << 0 << kRefused;
    QTest::newRow("merge, killed past 256 KiB") << merge << int(kKilledByLimit) << 0 << -1;
    QTest::newRow("export, SIGINT") << exportFiles << int(kSignal) << int(SIGINT) << kInterrupted;
    QTest::newRow("export, SIGTERM") << exportFiles << int(kSignal) << int(SIGTERM) << 128 + SIGTERM;
    QTest::newRow("merge, SIGINT") << merge << int(kSignal) << int(SIGINT) << kInterrupted;
    QTest::newRow("merge, SIGHUP") << merge << int(kSignal) << int(SIGHUP) << 128 + SIGHUP;
}

// A file is under its name only when it holds its fragment (or the whole merge); what was cut short is
// NAME.partial, and the report gives digests only for complete files.
void TestOutputSafety::incompleteOutputsAreMarked()
{
    QFETCH(QString, command);
    QFETCH(int, cut);
    QFETCH(int, signal);
    QFETCH(int, status);
    const bool merging = command == QLatin1String("merge");
    const QString dir = freshStore();
    const QString out = dir + QStringLiteral("/O");
    const QString merged = dir + QStringLiteral("/m.wfs");
    QStringList arguments;
    qint64 total = 0;
    if (merging) {
        arguments << command << QStringLiteral("--out") << QStringLiteral("m.wfs");
        // Every fragment several times over for the signals: a merge long enough that the signal cannot come after
        // its last block even where the test itself runs slowly (under a sanitizer).
        const int iRounds = cut == kSignal ? 8 : 1;
        for (int iRound = 0; iRound < iRounds; ++iRound) {
            for (const SListed& fragment : qAsConst(m_fragments)) {
                arguments << QString::number(fragment.iId);
                total += fragment.i64Size;
            }
        }
    } else {
        arguments << command << QStringLiteral("--out") << QStringLiteral("O") << QStringLiteral("--all");
    }
    const QStringList line = cliCommand(dir, arguments);

    SRun run;
    if (cut == kWritesRefused) {
        run = runCommand(underShell(QStringLiteral("trap '' XFSZ; ulimit -f 64"), line));
    } else if (cut == kKilledByLimit) {
        run = runCommand(underShell(QStringLiteral("ulimit -c 0; ulimit -f 256"), line));
    } else {
        SChild child;
        child.process.start(line.first(), line.mid(1));
        QVERIFY(child.process.waitForStarted());
        const qint64 pid = child.process.processId();
        // Stopped as soon as an output is being written, so the signal lands in the middle of the work.
        bool stopped = false;
        while (!stopped && running(pid)) {
            if (merging ? QFileInfo(merged + QStringLiteral(".partial")).size() + QFileInfo(merged).size() > 0
                        : !filesIn(out).isEmpty())
                stopped = stopProcess(pid);
        }
        QVERIFY2(stopped, "the command ended before it could be interrupted");
        ::kill(pid_t(pid), signal);
        ::kill(pid_t(pid), SIGCONT);
        run = finish(child.process);
    }
    qInfo("%s: exit %d; %s", QTest::currentDataTag(), run.iExitCode, run.err.trimmed().replace('\n', "; ").constData());
    if (status < 0)
        QVERIFY2(run.bSignalled, run.err.constData());
    else
        QCOMPARE(run.iExitCode, status);

    if (merging) {
        QVERIFY(!QFileInfo::exists(merged));
        const qint64 partial = QFileInfo(merged + QStringLiteral(".partial")).size();
        QVERIFY2(partial > 0 && partial < total, qPrintable(QStringLiteral("m.wfs.partial: %1 bytes").arg(partial)));
        return;
    }
    int complete = 0;
    for (const SListed& fragment : qAsConst(m_fragments)) {
        const QString name = fragmentFile(out, fragment);
        if (QFileInfo::exists(name)) {
            QCOMPARE(QFileInfo(name).size(), fragment.i64Size);
            ++complete;
        }
        if (cut == kWritesRefused && fragment.i64Size > 64 * kKiB)
            QVERIFY2(
                !QFileInfo::exists(name) && QFileInfo::exists(name + QStringLiteral(".partial")), qPrintable(name));
        else if (cut == kWritesRefused)
            QVERIFY2(QFileInfo::exists(name), qPrintable(name));
    }
    const int partials = filesIn(out, QStringLiteral("*.partial")).size();
    QCOMPARE(filesIn(out).size(), complete + partials);
    if (cut == kSignal) {
        QVERIFY(partials <= 1);
        QVERIFY(complete < m_fragments.size());
    }

    const SRun report = runCommand(cliCommand(dir,
        { QStringLiteral("report"), QStringLiteral("--out"), QStringLiteral("r.csv"), QStringLiteral("--export-dir"),
            out }));
    QVERIFY2(report.iExitCode == 0, report.err.constData());
    const QMap<qint32, QString> digests = reportedDigests(dir + QStringLiteral("/r.csv"));
    QCOMPARE(digests.size(), m_fragments.size());
    for (const SListed& fragment : qAsConst(m_fragments)) {
        const QString name = fragmentFile(out, fragment);
        const QString expected = QFileInfo::exists(name) ? QString::fromLatin1(sha256(name)) : QString();
        QCOMPARE(digests.value(fragment.iId), expected);
    }
}

QTEST_GUILESS_MAIN(TestOutputSafety)
#include "tst_outputsafety.moc"
