#include "ReliabilitySupport.h"

#include "CCliApplication.h"
#include "Save/CSchedule.h"
#include "support/BoolRows.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>

using namespace Reliability;

// vistrel-cli scan killed again and again, resumed until it finishes: the store must always open, hold no record
// that cannot be read, and end with every fragment of an uninterrupted scan exactly once.
//
// VISTREL_CRASH_IMAGE_MIB (default 512), VISTREL_CRASH_KILLS (20) and VISTREL_CRASH_SEED (the time) choose the
// image, the number of kills and where they land; the seed is printed so that a run can be repeated.
class TestCrashResume : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void killedScanResumes_data();
    void killedScanResumes();
    void crashAtTheWorstPoints_data();
    void crashAtTheWorstPoints();

private:
    qint64 resumePosition(const SStoredScan& scan) const;
    bool resumeToTheEnd(const QString& dir, int* pRuns);
    void snapshotStore(const QString& from, const QString& to, qint64 i64TearExtentBytes);

    QTemporaryDir m_dir;
    QString m_image;
    qint64 m_i64Size = 0;
    QVector<SFragment> m_reference;
};

void TestCrashResume::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_i64Size = qint64(intFromEnvironment("VISTREL_CRASH_IMAGE_MIB", 512)) * kMiB + 4321;
    m_image = m_dir.filePath(QStringLiteral("image.bin"));
    // Short recordings: fragments are stored all through the scan, which is where the kills are aimed.
    QVERIFY(buildImage(m_image, m_i64Size, 20240601, nullptr, 7, 60));

    const QString whole = m_dir.filePath(QStringLiteral("whole"));
    QVERIFY(QDir().mkpath(whole));
    QElapsedTimer clock;
    clock.start();
    const SCliRun scanned = runCli(whole, { QStringLiteral("scan"), m_image });
    const qint64 scanMs = clock.elapsed();
    QCOMPARE(scanned.iExitCode, 0);
    const SStoredScan reference = readStore(whole);
    QVERIFY(reference.bOpened);
    QCOMPARE(reference.iUnreadable, 0);
    m_reference = reference.fragments;
    const int compared = compare(m_reference, m_reference).iExpected;
    qInfo("image of %lld MiB: uninterrupted scan %lld ms, %d fragments, %d of at least 100 KiB", m_i64Size / kMiB,
        scanMs, int(m_reference.size()), compared);
    QVERIFY(compared > 10);
}

qint64 TestCrashResume::resumePosition(const SStoredScan& scan) const
{
    if (!scan.bResumeValid)
        return 0;
    return scan.resume.iSourcesDone >= 1 ? m_i64Size : scan.resume.i64ResumeOffset;
}

// Resumes until a run says it finished; the number of runs is returned.
bool TestCrashResume::resumeToTheEnd(const QString& dir, int* pRuns)
{
    for (*pRuns = 1; *pRuns <= 5; ++*pRuns) {
        const SCliRun run = runCli(dir, { QStringLiteral("resume") });
        if (run.iExitCode == 0 && run.out.startsWith("finished"))
            return true;
        qWarning("resume: exit %d: %s %s", run.iExitCode, run.out.constData(), run.err.constData());
    }
    return false;
}

void TestCrashResume::killedScanResumes_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGKILL") << int(SIGKILL);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// Kill points spread over the scan: sorted positions in the image, each reached when the store holds as many
// fragments as the uninterrupted scan had found up to there (the store is watched while the tool runs), so that the
// kills land inside the scan whatever the machine's speed.
void TestCrashResume::killedScanResumes()
{
    QFETCH(int, signal);
    const int kills = intFromEnvironment("VISTREL_CRASH_KILLS", 20);
    const quint64 seed = seedFromEnvironment("VISTREL_CRASH_SEED") + quint64(signal);
    qInfo("%s: %d kills, seed %llu (VISTREL_CRASH_SEED=%llu repeats this run)", QTest::currentDataTag(), kills, seed,
        seed - quint64(signal));
    QRandomGenerator random(seed);
    QVector<qint64> points;
    for (int i = 0; i < kills; ++i)
        points.append(m_i64Size / 50 + qint64(random.bounded(0.94) * double(m_i64Size)));
    std::sort(points.begin(), points.end());

    const QString dir = m_dir.filePath(QStringLiteral("killed-%1").arg(signal));
    const QString index = dir + QStringLiteral("/Save/fragment_1");
    QVERIFY(QDir().mkpath(dir));
    int midScan = 0;
    int unreadable = 0;
    int unopened = 0;
    for (int k = 0; k < kills; ++k) {
        qint64 target = 0;
        for (const SFragment& fragment : qAsConst(m_reference))
            target += fragment.extents.last().end <= points[k] ? 1 : 0;
        QProcess process;
        const QStringList command
            = k == 0 ? QStringList { QStringLiteral("scan"), m_image } : QStringList { QStringLiteral("resume") };
        QElapsedTimer clock;
        clock.start();
        process.start(cliPath(), QStringList { QStringLiteral("-C"), dir } + command);
        QVERIFY(process.waitForStarted());
        // Every run stores at least one fragment before it is killed, so no kill lands in the start-up.
        const qint64 before = k == 0 ? 0 : QFileInfo(index).size() / 48;
        target = qMax(target, before + 1);
        while (process.state() != QProcess::NotRunning && QFileInfo(index).size() / 48 < target
            && clock.elapsed() < 120000)
            QThread::usleep(200);
        const bool endedByItself = process.state() == QProcess::NotRunning;
        if (!endedByItself) {
            ::kill(pid_t(process.processId()), signal);
            ++midScan;
        }
        QVERIFY(process.waitForFinished(60000));
        const SStoredScan stored = readStore(dir);
        unopened += stored.bOpened ? 0 : 1;
        unreadable += stored.iUnreadable;
        const qint64 position = resumePosition(stored);
        qInfo("kill %2d aimed at %7.1f MiB (fragment %3lld): %s after %4lld ms, exit %3d, goes on at %7.1f MiB, %d "
              "fragments stored",
            k + 1, double(points[k]) / kMiB, target, endedByItself ? "ended first" : "killed", clock.elapsed(),
            process.exitCode(), double(position) / kMiB, int(stored.fragments.size()));
        if (position >= m_i64Size)
            break;
    }
    int runs = 0;
    QVERIFY(resumeToTheEnd(dir, &runs));
    const SStoredScan final = readStore(dir);
    QVERIFY(final.bOpened);
    const SComparison result = compare(m_reference, final.fragments);
    qInfo("%s: kills %d (%d mid-scan), resumes to finish %d, fragments expected %d, found %d, duplicated %d, lost %d, "
          "unreadable records %d, store not opening %d",
        QTest::currentDataTag(), kills, midScan, runs, result.iExpected, result.iFound, result.iDuplicated,
        result.iLost, unreadable + final.iUnreadable, unopened);
    QVERIFY2(result.lost.isEmpty(), qPrintable(result.lost.join(QStringLiteral("; "))));
    QCOMPARE(result.iDuplicated, 0);
    QCOMPARE(unreadable + final.iUnreadable, 0);
    QCOMPARE(unopened, 0);
    // Each camera's stream is committed once it has ended, the last ones together at the end of the source: a kill
    // aimed at one of those may find the run done already. Most must land mid-scan for the test to mean anything.
    QVERIFY2(
        midScan >= kills - kills / 5, qPrintable(QStringLiteral("%1 of %2 kills mid-scan").arg(midScan).arg(kills)));
}

void TestCrashResume::crashAtTheWorstPoints_data()
{
    addBoolRows("torn", "fragment stored, scan position not yet", "index record stored, extent list not yet");
}

// A crash right after a fragment's records were written and before the scan position that covers it: the store
// files are unbuffered, so copies taken while the store announces the fragment are what such a crash leaves. With
// the extent list cut off, the copy is what a crash between the two writes of the fragment leaves.
void TestCrashResume::crashAtTheWorstPoints()
{
    QFETCH(bool, torn);
    const int count = m_reference.size();
    const QVector<int> points { 1, 2, count / 2, count - 1 };
    const QString dir = m_dir.filePath(QStringLiteral("worst-%1").arg(torn));
    QVERIFY(QDir().mkpath(dir));
    int announced = 0;
    {
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        CSchedule store;
        connect(
            &store, &CSchedule::signalFindFragment, this,
            [&](SShowInfo) {
                ++announced;
                if (!points.contains(announced))
                    return;
                const SFragment& last = m_reference.at(announced - 1);
                snapshotStore(dir, dir + QStringLiteral("-at-%1").arg(announced),
                    torn ? qint64(last.extents.size()) * qint64(sizeof(SExtent)) : 0);
            },
            Qt::DirectConnection);
        CCliApplication application(&store, outStream, errStream, false);
        g_iMinSizeStep = 1;
        g_iVideoType = 7;
        QCOMPARE(application.run({ QStringLiteral("-C"), dir, QStringLiteral("scan"), m_image }), 0);
        QDir::setCurrent(m_dir.path());
    }
    QCOMPARE(announced, count);
    for (int point : points) {
        const QString copy = dir + QStringLiteral("-at-%1").arg(point);
        int runs = 0;
        QVERIFY(resumeToTheEnd(copy, &runs));
        const SStoredScan final = readStore(copy);
        const SComparison result = compare(m_reference, final.fragments);
        qInfo("crash at fragment %d of %d: fragments expected %d, found %d, duplicated %d, lost %d", point, count,
            result.iExpected, result.iFound, result.iDuplicated, result.iLost);
        QVERIFY2(result.lost.isEmpty(), qPrintable(result.lost.join(QStringLiteral("; "))));
        QCOMPARE(result.iDuplicated, 0);
        QCOMPARE(final.iUnreadable, 0);
    }
}

// Every file in Save/ (the store files and the scan's side files), as a crash leaves them.
void TestCrashResume::snapshotStore(const QString& from, const QString& to, qint64 i64TearExtentBytes)
{
    QDir().mkpath(to + QStringLiteral("/Save"));
    for (const QString& file : QDir(from + QStringLiteral("/Save")).entryList(QDir::Files)) {
        const QString name = QStringLiteral("/Save/") + file;
        QFile::remove(to + name);
        QFile::copy(from + name, to + name);
    }
    if (i64TearExtentBytes > 0) {
        QFile extents(to + QStringLiteral("/Save/fragment_2"));
        extents.resize(extents.size() - i64TearExtentBytes);
    }
}

QTEST_GUILESS_MAIN(TestCrashResume)
#include "tst_crashresume.moc"
