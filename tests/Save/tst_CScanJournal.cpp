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
    void outputsRoundTrip();
    void outputReadingIsBounded();
    void earlierJournalLoads();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// What a journal loads into, its outputs included.
struct SLoadedJournal
{
    QVector<SScanRun> runs;
    QVector<SUnreadableArea> areas;
    SJournalOutputs outputs;
    QString error;

    bool load(const CScanJournal& journal) { return journal.mfLoad(&runs, &areas, &error, &outputs); }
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

namespace {

SOutputRecord output(const QString& path, char digit, const QVector<qint32>& ids)
{
    return CScanJournal::mfOutput(path, 1000, QByteArray(64, digit), QStringLiteral("WFS"), ids);
}

QByteArray outputLine(const QByteArray& path, const QByteArray& digest, const QByteArray& size,
    const QByteArray& fragments, int iPart = 0)
{
    return "{\"event\":\"output\",\"time\":1700000000,\"path\":\"" + path + "\",\"format\":\"WFS\",\"size\":" + size
        + ",\"sha256\":\"" + digest + "\",\"part\":" + QByteArray::number(iPart) + ",\"fragments\":" + fragments
        + "}\n";
}

bool append(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(text) == text.size();
}

} // namespace

// Exports and merges as the workers record them, between the scanner's events: a file written again replaces its
// record, a merge of scattered ids takes several lines (each within the line length), a path of many escaped and
// wide characters fits, and one longer than a path can be is refused.
void TestCScanJournal::outputsRoundTrip()
{
    CScanJournal journal(QStringLiteral("./Save/"));
    QVERIFY(journal.mfRecordStart(7, SExportInfo(), SProgressInfo()));
    QVERIFY(journal.mfRecordOutput(output(QStringLiteral("/out/a.WFS"), 'a', { 5 })));
    QVector<qint32> scattered;
    for (qint32 iId = 4999; iId >= 1; iId -= 2)
        scattered << iId << iId;
    QVERIFY(journal.mfRecordOutput(output(QStringLiteral("/out/merged.WFS"), 'b', scattered)));
    const QString wide = QStringLiteral("/out/") + QString(2000, QChar(0x5F55)) + QString(2000, QLatin1Char('\x01'));
    QVERIFY(journal.mfRecordOutput(output(wide, 'c', scattered.mid(0, 2000))));
    QVERIFY(journal.mfRecordUnreadable(0, 4096, 512, 0, 8192));
    QVERIFY(journal.mfRecordOutput(output(QStringLiteral("/out/a.WFS"), 'd', { 5, 7, 6 })));
    QVERIFY(!journal.mfRecordOutput(
        output(QStringLiteral("/") + QString(CScanJournal::kMaxPathLength, QLatin1Char('x')), 'e', { 1 })));
    QVERIFY(journal.mfRecordEnd(true));

    QFile file(journal.mfPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    int iLines = 0;
    while (!file.atEnd()) {
        QVERIFY(file.readLine().size() <= CScanJournal::kMaxLineLength);
        ++iLines;
    }
    QCOMPARE(iLines, 1 + 1 + 3 + 1 + 1 + 1 + 1); // start, a, merged (1000 ranges a line), wide, unreadable, a, end

    SLoadedJournal loaded;
    QVERIFY2(loaded.load(journal), qPrintable(loaded.error));
    QCOMPARE(loaded.runs.size(), 1);
    QVERIFY(loaded.runs.first().bFinished);
    QCOMPARE(loaded.areas.size(), 1);
    QCOMPARE(loaded.outputs.i64LeftOut, qint64(0));
    QCOMPARE(loaded.outputs.records.size(), 3);
    const SOutputRecord& rewritten = loaded.outputs.records.at(0);
    QCOMPARE(rewritten.strPath, QStringLiteral("/out/a.WFS"));
    QCOMPARE(rewritten.sha256, QByteArray(64, 'd'));
    QCOMPARE(rewritten.fragments.size(), 1);
    QCOMPARE(rewritten.fragments.first().iFirst, 5);
    QCOMPARE(rewritten.fragments.first().iLast, 7);
    const SOutputRecord& merged = loaded.outputs.records.at(1);
    QCOMPARE(merged.i64Size, qint64(1000));
    QCOMPARE(merged.strFormat, QStringLiteral("WFS"));
    QVERIFY(merged.uWritten > 0);
    QCOMPARE(merged.fragments.size(), 2500);
    for (int i = 0; i < merged.fragments.size(); ++i) {
        QCOMPARE(merged.fragments.at(i).iFirst, 2 * i + 1);
        QCOMPARE(merged.fragments.at(i).iLast, 2 * i + 1);
    }
    QCOMPARE(loaded.outputs.records.at(2).strPath, wide);
    QCOMPARE(loaded.outputs.records.at(2).fragments.size(), 1000);
}

// Nothing in the file makes the reader keep more than its bounds: a line past the length is passed over whole,
// though its tail is an output line; records that do not hold what they must, and further parts of no write it
// knows, are left out; past the budget, lines are counted and not kept.
void TestCScanJournal::outputReadingIsBounded()
{
    CScanJournal journal(QStringLiteral("./Save/"));
    const QByteArray digest(64, 'f');
    const QByteArray hidden = outputLine("/out/hidden.WFS", digest, "1", "[[1,1]]");
    // Exactly the length of a line without its newline, then an output line: a reader taking what fits as a line
    // would take the rest for the next one.
    QByteArray overlong = "{\"x\":\"";
    overlong += QByteArray(int(CScanJournal::kMaxLineLength) - overlong.size() - 2, 'x') + "\"}";
    QVERIFY(append(journal.mfPath(), overlong + hidden));
    QVERIFY(append(journal.mfPath(), outputLine("out/relative.WFS", digest, "1", "[]")));
    QVERIFY(append(journal.mfPath(), outputLine("/out/short.WFS", QByteArray(63, 'f'), "1", "[]")));
    QVERIFY(append(journal.mfPath(), outputLine("/out/upper.WFS", QByteArray(64, 'F'), "1", "[]")));
    QVERIFY(append(journal.mfPath(), outputLine("/out/negative.WFS", digest, "-1", "[]")));
    QVERIFY(append(journal.mfPath(), outputLine("/out/text.WFS", digest, "\"1\"", "[]")));
    QVERIFY(append(journal.mfPath(), outputLine("/out/orphan.WFS", digest, "1", "[[1,1]]", 1)));
    QVERIFY(append(journal.mfPath(),
        outputLine("/out/ranges.WFS", digest, "7", "[[0,1],[5,3],[1,2147483648],[\"a\",2],[9],[4,6],[2,2]]")));
    QVERIFY(append(journal.mfPath(), outputLine("/out/ranges.WFS", QByteArray(64, 'e'), "7", "[[8,8]]", 1)));
    QVERIFY(append(journal.mfPath(), outputLine("/out/ranges.WFS", digest, "7", "[[7,7]]", 1)));

    SLoadedJournal loaded;
    QVERIFY(loaded.load(journal));
    QCOMPARE(loaded.outputs.records.size(), 1);
    const SOutputRecord& record = loaded.outputs.records.first();
    QCOMPARE(record.strPath, QStringLiteral("/out/ranges.WFS"));
    QCOMPARE(record.i64Size, qint64(7));
    QCOMPARE(record.fragments.size(), 2);
    QCOMPARE(record.fragments.at(0).iFirst, 2);
    QCOMPARE(record.fragments.at(0).iLast, 2);
    QCOMPARE(record.fragments.at(1).iFirst, 4);
    QCOMPARE(record.fragments.at(1).iLast, 7);

    // Room for two of the five lines below.
    QVERIFY(QFile::remove(journal.mfPath()));
    for (int i = 0; i < 5; ++i)
        QVERIFY(journal.mfRecordOutput(output(QStringLiteral("/out/%1.WFS").arg(i), 'a', { i + 1 })));
    journal.mfSetOutputBudget(2 * hidden.size() + 20);
    loaded.outputs = SJournalOutputs();
    QVERIFY(loaded.load(journal));
    QCOMPARE(loaded.outputs.records.size(), 2);
    QCOMPARE(loaded.outputs.i64LeftOut, qint64(3));
}

// A journal as versions before output records wrote it: its runs and areas, and no outputs.
void TestCScanJournal::earlierJournalLoads()
{
    const CScanJournal journal(QStringLiteral("./Save/"));
    QVERIFY(append(journal.mfPath(),
        "{\"event\":\"start\",\"resumeOffset\":0,\"sourcesDone\":0,\"time\":1700000000,\"videoType\":8,"
        "\"windowEnd\":4294967295,\"windowStart\":1}\n"
        "{\"asked\":2097152,\"end\":300000,\"event\":\"unreadable\",\"offset\":262144,\"result\":0,\"source\":0,"
        "\"start\":262144,\"time\":1700000100}\n"
        "{\"event\":\"end\",\"finished\":true,\"time\":1700000200}\n"));
    SLoadedJournal loaded;
    QVERIFY2(loaded.load(journal), qPrintable(loaded.error));
    QCOMPARE(loaded.runs.size(), 1);
    QCOMPARE(loaded.runs.first().iVideoType, 8);
    QCOMPARE(loaded.runs.first().uEnded, 1700000200u);
    QVERIFY(loaded.runs.first().bFinished && !loaded.runs.first().bDroppedKnown);
    QCOMPARE(loaded.areas.size(), 1);
    QCOMPARE(loaded.areas.first().i64End, qint64(300000));
    QVERIFY(loaded.outputs.records.isEmpty());
    QCOMPARE(loaded.outputs.i64LeftOut, qint64(0));
}

QTEST_GUILESS_MAIN(TestCScanJournal)
#include "tst_CScanJournal.moc"
