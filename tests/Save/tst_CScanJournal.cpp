#include "Save/CScanJournal.h"
#include "Save/CSchedule.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestCScanJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void runsAndUnreadableAreas();
    void skipsWhatIsNoEvent();
    void missingJournal();
    void newScanRotatesIt();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCScanJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(QDir().mkdir(QStringLiteral("Save")));
}

// Two runs, the second ended by a crash; failed reads of two sources, the second resumed run failing again where
// the first did, and a short read that delivered part of its chunk.
void TestCScanJournal::runsAndUnreadableAreas()
{
    CScanJournal journal(QStringLiteral("./Save/"));
    QCOMPARE(journal.mfPath(), QStringLiteral("./Save/scanlog"));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    SExportInfo window;
    window.uStartTime = 1500000000;
    window.uEndTime = 1600000000;
    QVERIFY(journal.mfRecordStart(9, window, SProgressInfo { 0, 0, 2 }));
    QVERIFY(journal.mfRecordUnreadable(1, 100 << 20, 2 << 20, 0, 122 << 20));
    QVERIFY(journal.mfRecordUnreadable(0, 10 << 20, 2 << 20, 4096, 12 << 20));
    QVERIFY(journal.mfRecordEnd(false));
    QVERIFY(journal.mfRecordStart(9, SExportInfo(), SProgressInfo { 1, 90 << 20, 2 }));
    QVERIFY(journal.mfRecordUnreadable(1, 100 << 20, 2 << 20, -1, 122 << 20));
    QVERIFY(journal.mfRecordUnreadable(1, 122 << 20, 2 << 20, 0, 144 << 20));

    QVector<SScanRun> runs;
    QVector<SUnreadableArea> areas;
    QString error;
    QVERIFY2(journal.mfLoad(&runs, &areas, &error), qPrintable(error));
    QCOMPARE(runs.size(), 2);
    QVERIFY(runs.at(0).uStarted >= before && runs.at(0).uEnded >= runs.at(0).uStarted);
    QVERIFY(!runs.at(0).bFinished);
    QCOMPARE(runs.at(0).iVideoType, 9);
    QCOMPARE(runs.at(0).uWindowStart, 1500000000u);
    QCOMPARE(runs.at(0).uWindowEnd, 1600000000u);
    QCOMPARE(runs.at(1).uEnded, 0u);
    QCOMPARE(runs.at(1).uWindowEnd, 0xFFFFFFFFu);
    QCOMPARE(runs.at(1).iSourcesDone, 1);
    QCOMPARE(runs.at(1).i64ResumeOffset, qint64(90 << 20));
    QCOMPARE(areas.size(), 2);
    QCOMPARE(areas.at(0).iSource, 0);
    QCOMPARE(areas.at(0).i64Start, qint64((10 << 20) + 4096));
    QCOMPARE(areas.at(0).i64End, qint64(12 << 20));
    QCOMPARE(areas.at(1).iSource, 1);
    QCOMPARE(areas.at(1).i64Start, qint64(100 << 20));
    QCOMPARE(areas.at(1).i64End, qint64(144 << 20));
}

void TestCScanJournal::skipsWhatIsNoEvent()
{
    CScanJournal journal(QStringLiteral("./Save/"));
    QVERIFY(journal.mfRecordStart(7, SExportInfo(), SProgressInfo()));
    QFile file(journal.mfPath());
    QVERIFY(file.open(QIODevice::Append));
    file.write("not json\n\n{\"event\": \"unknown\"}\n[1, 2]\n{\"event\": \"end\"");
    file.write(QByteArray(100000, 'x') + "\n");
    file.close();
    QVERIFY(journal.mfRecordEnd(true, SDroppedCounts { 5, 6, 7 }));
    QVERIFY(journal.mfRecordEnd(false)); // a second end belongs to no run
    // A run of an earlier version: its end says nothing of what was dropped.
    QVERIFY(journal.mfRecordStart(7, SExportInfo(), SProgressInfo()));
    QVERIFY(file.open(QIODevice::Append));
    file.write("{\"event\": \"end\", \"finished\": true}\n");
    file.close();

    QVector<SScanRun> runs;
    QVector<SUnreadableArea> areas;
    QString error;
    QVERIFY(journal.mfLoad(&runs, &areas, &error));
    QCOMPARE(runs.size(), 2);
    QVERIFY(runs.first().bFinished);
    QVERIFY(runs.first().bDroppedKnown);
    QCOMPARE(runs.first().dropped.i64Small, qint64(5));
    QCOMPARE(runs.first().dropped.i64Window, qint64(6));
    QCOMPARE(runs.first().dropped.i64Instant, qint64(7));
    QVERIFY(runs.last().bFinished);
    QVERIFY(!runs.last().bDroppedKnown);
    QVERIFY(areas.isEmpty());
}

void TestCScanJournal::missingJournal()
{
    QVector<SScanRun> runs;
    QVector<SUnreadableArea> areas;
    QString error;
    QVERIFY(!CScanJournal(QStringLiteral("./Save/")).mfLoad(&runs, &areas, &error));
    QVERIFY2(error.contains(QStringLiteral("scanlog")), qPrintable(error));
    QVERIFY(!CScanJournal(QString()).mfRecordEnd(true));
}

void TestCScanJournal::newScanRotatesIt()
{
    CSchedule store;
    const CScanJournal journal(store.mfGetFolder());
    CScanJournal(store.mfGetFolder()).mfRecordStart(7, SExportInfo(), SProgressInfo());
    const QByteArray first = [&journal] {
        QFile file(journal.mfPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY(!first.isEmpty());
    store.mfOpen(QByteArray(), true);
    store.mfClose();
    QVERIFY(!QFile::exists(journal.mfPath()));
    QFile backup(journal.mfPath() + QStringLiteral("old"));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), first);
}

QTEST_GUILESS_MAIN(TestCScanJournal)
#include "tst_CScanJournal.moc"
