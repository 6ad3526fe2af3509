/*
 * Exercises WriteLogLine through the file it leaves behind, rozuzav.log, whose relative name
 * resolves in the current directory. Qt Test runs init before and cleanup after each test function
 * and data row, so each one starts in its own empty temporary folder and the process then returns
 * to where it was. The tests read the result back with readLog, which gives an empty array both
 * for a missing log and for an empty one.
 */
#include "Save/WriteLogLine.h"
#include "support/BoolRows.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <pthread.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

QByteArray readLog()
{
    QFile file(QStringLiteral("rozuzav.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestWriteLogLine : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void lineHasLocalTimeAndMessage();
    void appendsLinesInCallOrder();
    void concurrentLinesStayWhole();
    void unwritableDirectoryLosesTheLine_data();
    void unwritableDirectoryLosesTheLine();

private:
    QString m_previousDir;
    QScopedPointer<QTemporaryDir> m_dir;
};

void TestWriteLogLine::init()
{
    m_previousDir = QDir::currentPath();
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void TestWriteLogLine::cleanup()
{
    // The read-only row takes away the folder's write permission; it is restored first, so that
    // entries can be deleted again.
    QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The process leaves the folder before reset() deletes it.
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

void TestWriteLogLine::lineHasLocalTimeAndMessage()
{
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Two values exceed 32 bits: a cut to 32 bits would turn 4294967296 into 0 and fail the match
    // below.
    QCOMPARE(WriteLogLine("readbuf:%lld,%d (%lld, %d)", 5000000000LL, 48, 4294967296LL, 0), 0);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    const QByteArray log = readLog();
    const QRegularExpression shape(
        QStringLiteral("^\\[((Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3]\\d "
                       "\\d\\d:\\d\\d:\\d\\d \\d{4})\\]readbuf:5000000000,48 \\(4294967296, 0\\)\\n$"));
    const QRegularExpressionMatch match = shape.match(QString::fromLatin1(log));
    QVERIFY2(match.hasMatch(), log.constData());

    // The stamp is local time (the tests run in a fixed zone, eight hours east of UTC).
    const QString stamp = match.captured(1).simplified();
    // simplified() has collapsed the double space in front of a one-digit day, which a plain "d"
    // in the format would not match.
    const QDateTime written = QLocale::c().toDateTime(stamp, QStringLiteral("ddd MMM d HH:mm:ss yyyy"));
    QVERIFY2(written.isValid(), qPrintable(stamp));
    // The stamp has whole seconds, so the milliseconds of the lower bound are dropped:
    // 12:00:00.700 becomes 12:00:00.000.
    QVERIFY(written >= before.addMSecs(-before.time().msec()) && written <= after);
}

void TestWriteLogLine::appendsLinesInCallOrder()
{
    QFile existing(QStringLiteral("rozuzav.log"));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("earlier line\n");
    existing.close();

    WriteLogLine("first %s", "call");
    WriteLogLine("second");
    const QList<QByteArray> lines = readLog().split('\n');
    // One earlier line, two new ones, and the empty piece split() gives after the final newline.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QByteArray("earlier line"));
    QVERIFY(lines.at(1).startsWith('[') && lines.at(1).endsWith("]first call"));
    QVERIFY(lines.at(2).startsWith('[') && lines.at(2).endsWith("]second"));
    QVERIFY(lines.at(3).isEmpty());
}

void TestWriteLogLine::concurrentLinesStayWhole()
{
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    const QByteArray padding(300, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the thread runs; padding can be a
        // reference because it outlives the joins.
        threads.emplace_back([t, &padding] {
            pthread_setname_np(pthread_self(), "logger");
            for (int i = 0; i < kLines; ++i)
                WriteLogLine("thread %d line %d %s end", t, i, padding.constData());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The stamp is 24 characters, as in "Sun Sep 13 20:26:40 2020".
    const QRegularExpression shape(QStringLiteral("^\\[[^\\]]{24}\\]thread \\d line \\d+ x{300} end$"));
    QList<QByteArray> lines = readLog().split('\n');
    QVERIFY(lines.takeLast().isEmpty());
    QCOMPARE(lines.size(), kThreads * kLines);
    for (const QByteArray& line : lines)
        QVERIFY2(shape.match(QString::fromLatin1(line)).hasMatch(), line.constData());
}

void TestWriteLogLine::unwritableDirectoryLosesTheLine_data()
{
    addBoolRows("readOnlyDirectory", "log name taken by a folder", "read-only working directory");
}

void TestWriteLogLine::unwritableDirectoryLosesTheLine()
{
    QFETCH(bool, readOnlyDirectory);
    if (readOnlyDirectory) {
        if (geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    } else {
        // A folder of that name cannot be opened as a file, not even by root, so this row needs no
        // skip.
        QVERIFY(QDir().mkdir(QStringLiteral("rozuzav.log")));
    }
    QCOMPARE(WriteLogLine("lost %d", 1), 0);
    QVERIFY(readLog().isEmpty());
    // QDir::Files leaves the folder out of the listing, so zero is right for both rows.
    QCOMPARE(QDir().entryList(QDir::Files).size(), 0);
}

QTEST_GUILESS_MAIN(TestWriteLogLine)
#include "tst_WriteLogLine.moc"
