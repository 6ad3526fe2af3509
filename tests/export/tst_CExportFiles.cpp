/*
 * Runs the export worker from start to end against a real store and a real image file, then
 * compares the files, counters, signals and log with what the fragments should give. CStoreFixture
 * builds the store in a temporary directory and hands out the fault reader through which the image
 * is read. run() starts a worker on that fixture, waits for it and gathers its reports in an
 * SOutcome, while bytes() cuts the expected content out of the same image. A test calls setUp()
 * first, then add() for its fragments, then plants faults or hooks, and only then run().
 */
#include "CFaultReader.h"
#include "ExportTestSupport.h"

#include "Save/CSchedule.h"
#include "export/CExportFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <memory>

using namespace ExportTest;

namespace {

// 3,146,505 bytes: 30 whole blocks of 102,400 and a last one of 74,505, so an export of the whole
// image also meets a short block.
constexpr qint64 kImageSize = 3 * 1048576 + 777;

// A store in a temporary working directory, prepared as the source page does, holding fragments on one image.
// The fault reader stands first in the device table, so the fragments saved on it come back on it.
class CStoreFixture
{
public:
    // Has to succeed before add() or reader() is used, since m_pReader is null until the sources
    // are loaded. It saves the progress and the task first and then loads them back, so the
    // sources come from the store and not from objects made here.
    bool setUp(const QByteArray& image)
    {
        // This moves the working directory of the whole process, so the relative Save folder lands
        // in the temporary directory. failuresCounted() also looks for the log there.
        if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()) || !QDir().mkpath(QStringLiteral("Save")))
            return false;
        const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("image.bin")));
        if (!writeFile(QFile::decodeName(path), image) || !m_store.mfOpen("", true))
            return false;
        // Needed only while the task is saved: source borrows the pointer, and the reader is freed
        // when setUp() returns. Fragments use m_pReader instead.
        std::unique_ptr<CIO> pagesReader(MOXfIOFactoryInterface(path.constData()));
        if (!pagesReader)
            return false;
        SSourceInfo source { pagesReader.get(), image.size(), {} };
        SProgressInfo progress;
        progress.iSourceCount = 1;
        if (!m_store.mfSaveProgress(progress) || !m_store.mfSaveTask({ &source }))
            return false;
        // The task's source is read through a reader that fails where a test says.
        m_sources.mfSetOpener([this](const QByteArray& path, QString*) {
            // The opener has to be installed before mfLoad(), which needs it to open the image.
            // m_pReader is only a borrowed view of the reader handed over here.
            m_pReader = new CFaultReader(path);
            return m_pReader;
        });
        SProgressInfo loaded;
        QString error;
        std::unique_ptr<QList<SShowInfo>> rows(m_store.mfLoadFragmentList());
        return m_sources.mfLoad(m_store, &loaded, false, &error) && m_sources.mfCount() == 1;
    }

    // The body runs before the members are destroyed, and m_dir, declared first, goes last. The
    // store is therefore closed before its directory is removed.
    ~CStoreFixture() { m_store.mfClose(); }

    // Saves a fragment on the image; returns its id.
    qint32 add(const QVector<SExtent>& extents, quint32 uStart = 0, quint32 uEnd = 0)
    {
        SFragmentFileInfo fragment;
        fragment.pIO = m_pReader;
        fragment.uStartTime = uStart;
        fragment.uEndTime = uEnd;
        fragment.pExtents = new QVector<SExtent>(extents);
        // An extent that does not end after its start adds nothing. { 200000, 300000 } and { 50,
        // 60 } add up to 100,010 bytes.
        for (const SExtent& extent : extents)
            fragment.i64Size += qMax<qint64>(0, extent.end - extent.start);
        SFragmentFileInfo* items[] = { &fragment };
        // The id is counted here, not asked of the store. It is right as long as a new store
        // numbers its records from 1 in the order they are saved; the file names checked in
        // perFragmentFiles() depend on that. A refused save gives -1 and leaves the count as it
        // was.
        return m_store.mfSaveFragments(items, 1) ? ++m_iCount : -1;
    }

    CSchedule& store() { return m_store; }
    const CSourceSet& sources() const { return m_sources; }
    CFaultReader& reader() { return *m_pReader; }
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    CSchedule m_store;
    CSourceSet m_sources; // owns the fault reader
    CFaultReader* m_pReader = nullptr;
    qint32 m_iCount = 0;
};

// What one run reported.
struct SOutcome
{
    QVector<double> fractions;
    int iOver = 0;
    QVector<bool> results; // signalShowLoseOrSuccess
    qint64 i64Written = 0;
    qint64 i64Failed = 0;
    qint64 i64Missing = 0;
    QString firstError;
};

} // namespace

// Each test builds its own fixture, so fragment ids start again at 1 and faults or hooks do not
// carry over.
class tst_CExportFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void perFragmentFiles();
    void singleFileInGivenOrder();
    void missingIdLeftOut_data();
    void missingIdLeftOut();
    void failuresCounted_data();
    void failuresCounted();
    void stopDuringLongExtent();
    void storeRefusesBatch();
    void batchesOfAMillion();
    void lifecycle();

private:
    // Runs an export to its end on a worker of the fixture's store; prepare runs just before the start.
    SOutcome run(CStoreFixture& fixture, const QVector<long>& ids, const QString& target, CExportFiles::EMode mode,
        const std::function<void(CExportFiles&)>& prepare = {});
    QByteArray bytes(const QVector<SExtent>& extents) const;

    QByteArray m_image;
};

void tst_CExportFiles::initTestCase()
{
    // The dated file names expected below are in UTC+8.
    qputenv("TZ", "CST-8");
    tzset();
    m_image = patternBytes(kImageSize);
}

SOutcome tst_CExportFiles::run(CStoreFixture& fixture, const QVector<long>& ids, const QString& target,
    CExportFiles::EMode mode, const std::function<void(CExportFiles&)>& prepare)
{
    // Declared before the worker and the context, so it outlives the connections whose lambdas
    // write to it.
    SOutcome outcome;
    CExportFiles worker;
    worker.mfSetStore(&fixture.store());
    worker.mfSetSources(&fixture.sources());
    // Lives in the test thread, so a signal emitted on another thread is queued for it and the
    // lambdas need no lock on outcome.
    QObject context;
    connect(&worker, &CExportFiles::signalShowProgress, &context,
        [&outcome](SProgress progress) { outcome.fractions.append(progress.dFraction); });
    connect(&worker, &CExportFiles::signalExportOver, &context, [&outcome] { ++outcome.iOver; });
    connect(&worker, &CExportFiles::signalShowLoseOrSuccess, &context,
        [&outcome](bool bSuccess) { outcome.results.append(bSuccess); });
    // Runs before the start so that a hook or an extra connection catches the very first read or
    // signal.
    if (prepare)
        prepare(worker);
    // If the start is refused or the run is not over within 300 seconds, the counters stay 0 and
    // iOver does too, so the callers' check for one end signal fails.
    if (!worker.mfStartExport(ids, target, mode) || !worker.mfWaitForRunEnd(300000))
        return outcome;
    // No event loop runs here, so the queued signals are delivered by hand before the outcome is
    // returned.
    QCoreApplication::sendPostedEvents(&context);
    outcome.i64Written = worker.mfGetWrittenCount();
    outcome.i64Failed = worker.mfGetFailedCount();
    outcome.i64Missing = worker.mfGetMissingCount();
    outcome.firstError = worker.mfGetFirstError();
    return outcome;
}

QByteArray tst_CExportFiles::bytes(const QVector<SExtent>& extents) const
{
    QByteArray out;
    // Follows the order of the extents, even where they go backwards in the image, and takes 0
    // bytes for an empty one.
    for (const SExtent& extent : extents)
        out += m_image.mid(int(extent.start), int(qMax<qint64>(0, extent.end - extent.start)));
    return out;
}

void tst_CExportFiles::perFragmentFiles()
{
    CStoreFixture fixture;
    QVERIFY(fixture.setUp(m_image));
    const quint32 uStart = quint32(QDateTime(QDate(2014, 11, 19), QTime(0, 5, 9), Qt::UTC).toSecsSinceEpoch());
    // The first extent crosses the block border at 102400, the second goes back to an earlier
    // offset and the third is empty: 200 + 4,000 + 0 bytes.
    const QVector<SExtent> a { { 102300, 102500 }, { 1000, 5000 }, { 400000, 400000 } };
    // Nothing but an empty extent: the fragment still gets a file and counts as written.
    const QVector<SExtent> b { { 700, 700 } };
    const QVector<SExtent> c { { 0, 250000 } };
    QCOMPARE(fixture.add(a, uStart, uStart + 3600), 1);
    QCOMPARE(fixture.add(b), 2);
    QCOMPARE(fixture.add(c, uStart, uStart + 125), 3);
    QVERIFY(QDir().mkdir(fixture.path(QStringLiteral("out"))));
    const QString out = fixture.path(QStringLiteral("out"));
    // An earlier file of the same name is replaced, not appended to.
    QVERIFY(writeFile(out + QStringLiteral("/(Channel00)---------- --h--m--d(-s)2.WFS"), QByteArray(9000, 'x')));

    const SOutcome outcome = run(fixture, { 1, 2, 3 }, out, CExportFiles::kPerFragment);
    QCOMPARE(outcome.iOver, 1);
    QVERIFY(outcome.results.isEmpty());
    // value() gives 0.0 for an empty list, so a run without progress fails the comparison instead
    // of reading out of bounds.
    QCOMPARE(outcome.fractions.value(outcome.fractions.size() - 1), 1.0);
    QCOMPARE(outcome.i64Written, qint64(3));
    QCOMPARE(outcome.i64Failed, qint64(0));
    QCOMPARE(outcome.i64Missing, qint64(0));
    QVERIFY(outcome.firstError.isEmpty());
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), 3);
    QVERIFY(readFile(out + QStringLiteral("/(Channel00)2014-11-19 08h05m09s(3600s)1.WFS")) == bytes(a));
    const QFileInfo empty(out + QStringLiteral("/(Channel00)---------- --h--m--d(-s)2.WFS"));
    QVERIFY(empty.exists());
    QCOMPARE(empty.size(), qint64(0));
    QVERIFY(readFile(out + QStringLiteral("/(Channel00)2014-11-19 08h05m09s(125s)3.WFS")) == bytes(c));
    // Every read is one aligned 102,400-byte block.
    for (const CFaultReader::SRead& read : fixture.reader().reads()) {
        // The extent from 102300 to 102500, for example, has to be read as the blocks at 0 and
        // 102400.
        QCOMPARE(read.first % CExportFiles::kBlockSize, qint64(0));
        QCOMPARE(read.second, CExportFiles::kBlockSize);
    }
}

void tst_CExportFiles::singleFileInGivenOrder()
{
    CStoreFixture fixture;
    QVERIFY(fixture.setUp(m_image));
    const QVector<SExtent> a { { 10, 20 }, { 300000, 310000 } };
    const QVector<SExtent> b { { 102300, 102500 } };
    const QVector<SExtent> c { { 5, 6 }, { 2000000, 2100000 } };
    fixture.add(a);
    fixture.add(b);
    fixture.add(c);
    const QString target = fixture.path(QStringLiteral("merged"));
    // The store loads in descending id order; the file still follows the order given.
    const SOutcome outcome = run(fixture, { 2, 3, 1 }, target, CExportFiles::kSingleFile);
    QCOMPARE(outcome.iOver, 1);
    QCOMPARE(outcome.i64Written, qint64(3));
    QCOMPARE(outcome.i64Failed, qint64(0));
    // 200 + 100,001 + 10,010 bytes, in the order 2, 3, 1.
    QVERIFY(readFile(target) == bytes(b) + bytes(c) + bytes(a));
}

void tst_CExportFiles::missingIdLeftOut_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("single file") << int(CExportFiles::kSingleFile);
    QTest::newRow("one file each") << int(CExportFiles::kPerFragment);
}

void tst_CExportFiles::missingIdLeftOut()
{
    QFETCH(int, mode);
    CStoreFixture fixture;
    QVERIFY(fixture.setUp(m_image));
    const QVector<SExtent> a { { 100, 200 } };
    const QVector<SExtent> b { { 300, 400 } };
    fixture.add(a);
    fixture.add(b);
    const QString target = fixture.path(QStringLiteral("out"));
    // The target is a folder in this mode and has to exist; for a single file it is the name of
    // the file to be made.
    if (mode == CExportFiles::kPerFragment)
        QVERIFY(QDir().mkdir(target));
    // Ids 99 and 0 were never saved. They stand between the two real ones, so the export must go
    // on after a gap, and they count as missing, not as failed.
    const SOutcome outcome = run(fixture, { 1, 99, 0, 2 }, target, CExportFiles::EMode(mode));
    QCOMPARE(outcome.iOver, 1);
    QVERIFY(outcome.results.isEmpty());
    QCOMPARE(outcome.i64Written, qint64(2));
    QCOMPARE(outcome.i64Missing, qint64(2));
    QCOMPARE(outcome.i64Failed, qint64(0));
    if (mode == CExportFiles::kSingleFile) {
        QVERIFY(readFile(target) == bytes(a) + bytes(b));
    } else {
        // QDir sorts by name by default, so the order is fixed. Comparing the whole list also
        // shows that no partial file stayed behind.
        QCOMPARE(QDir(target).entryList(QDir::Files),
            QStringList({ QStringLiteral("(Channel00)---------- --h--m--d(-s)1.WFS"),
                QStringLiteral("(Channel00)---------- --h--m--d(-s)2.WFS") }));
    }
}

void tst_CExportFiles::failuresCounted_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("failed");

    // The fault kinds start at 0, so -1 can stand for a run without a planted fault.
    const int none = -1;
    const int perFragment = CExportFiles::kPerFragment;
    const int singleFile = CExportFiles::kSingleFile;
    // Fragment 2 of three crosses the offset 250000, where the fault lies.
    QTest::newRow("read gives 0") << perFragment << QStringLiteral("out") << int(CFaultReader::Zero) << 2 << 1;
    QTest::newRow("read gives -1") << perFragment << QStringLiteral("out") << int(CFaultReader::Error) << 2 << 1;
    // The block at 204800 breaks off after 45,200 bytes, but the extent needs it up to 300000.
    QTest::newRow("short read") << perFragment << QStringLiteral("out") << int(CFaultReader::Short) << 2 << 1;
    // Losing one fragment must not end the merge: the other two still count as written.
    QTest::newRow("read fails in a merge")
        << singleFile << QStringLiteral("merged") << int(CFaultReader::Zero) << 2 << 1;
    QTest::newRow("folder missing") << perFragment << QStringLiteral("missing/below") << none << 0 << 3;
    // 1,000 letters and the 41 bytes that follow the folder exceed the 1,024-byte name buffer,
    // whatever the temporary directory is called.
    QTest::newRow("name too long") << perFragment << QString(1000, QLatin1Char('n')) << none << 0 << 3;
    QTest::newRow("merge file not created") << singleFile << QStringLiteral("missing/merged") << none << 0 << 3;
    // On Linux this device refuses data with "no space left", so no fragment may be reported as
    // written.
    QTest::newRow("merge file refuses writes") << singleFile << QStringLiteral("/dev/full") << none << 0 << 3;
}

void tst_CExportFiles::failuresCounted()
{
    QFETCH(int, mode);
    QFETCH(QString, target);
    QFETCH(int, fault);
    QFETCH(int, written);
    QFETCH(int, failed);

    CStoreFixture fixture;
    QVERIFY(fixture.setUp(m_image));
    fixture.add({ { 0, 1000 } });
    fixture.add({ { 200000, 300000 }, { 50, 60 } });
    fixture.add({ { 1000, 2000 } });
    // Fragment 2 needs the blocks at 102400, 204800 and 0, and the middle one holds 250000. The
    // fault is used up there and touches no other read.
    if (fault >= 0)
        fixture.reader().addFault(250000, CFaultReader::EFault(fault));
    // An absolute target such as /dev/full is used as it stands; the others go below the temporary
    // directory.
    const QString path = target.startsWith(QLatin1Char('/')) ? target : fixture.path(target);
    // Only this folder is made, so the rows with other folders run against a missing one.
    if (target == QLatin1String("out"))
        QVERIFY(QDir().mkdir(path));
    const SOutcome outcome = run(fixture, { 1, 2, 3 }, path, CExportFiles::EMode(mode));
    QCOMPARE(outcome.iOver, 1);
    QVERIFY(outcome.results.isEmpty());
    QCOMPARE(outcome.fractions.value(outcome.fractions.size() - 1), 1.0);
    QCOMPARE(outcome.i64Written, qint64(written));
    QCOMPARE(outcome.i64Failed, qint64(failed));
    QCOMPARE(outcome.i64Missing, qint64(0));
    QVERIFY(!outcome.firstError.isEmpty());
    // Each failure has its line in the diagnostic log, and the run a summary.
    const QString log = QString::fromLocal8Bit(readFile(fixture.path(QStringLiteral("rozuzav.log"))));
    QCOMPARE(log.count(QStringLiteral("]export: fragment ")), failed);
    QVERIFY(log.contains(QStringLiteral(": %1 written, %2 failed, 0 not in the store").arg(written).arg(failed)));
}

void tst_CExportFiles::stopDuringLongExtent()
{
    CStoreFixture fixture;
    QVERIFY(fixture.setUp(m_image));
    fixture.add({ { 0, kImageSize } });
    fixture.add({ { 0, 10 } });
    const QString out = fixture.path(QStringLiteral("out"));
    QVERIFY(QDir().mkdir(out));
    const SOutcome outcome = run(fixture, { 1, 2 }, out, CExportFiles::kPerFragment, [&fixture](CExportFiles& worker) {
        // The hook keeps a reference to the worker inside run(), so the fixture must not be read
        // again once run() has returned.
        fixture.reader().setHook([&worker](int iRead) {
            // Reads are numbered from 0, so the stop comes just before the third block is read.
            // That block is still finished, which gives 3 reads and 307,200 bytes.
            if (iRead == 2)
                worker.mfStopExport();
        });
    });
    QCOMPARE(outcome.iOver, 1);
    QCOMPARE(outcome.fractions.value(outcome.fractions.size() - 1), 1.0);
    // The block being copied when the stop came is finished; nothing after it is started.
    QCOMPARE(fixture.reader().reads().size(), 3);
    // What was written keeps the mark of an incomplete file; nothing appears under the fragment's own name.
    QCOMPARE(QDir(out).entryList(QDir::Files),
        QStringList { QStringLiteral("(Channel00)---------- --h--m--d(-s)1.WFS.partial") });
    QVERIFY(readFile(out + QStringLiteral("/(Channel00)---------- --h--m--d(-s)1.WFS.partial"))
        == m_image.left(3 * 102400));
    // A fragment cut off by a stop counts neither as written nor as failed, and fragment 2 was
    // never begun.
    QCOMPARE(outcome.i64Written + outcome.i64Failed, qint64(0));
}

void tst_CExportFiles::storeRefusesBatch()
{
    CStoreFixture fixture;
    QVERIFY(fixture.setUp(m_image));
    fixture.add({ { 0, 10 } });
    const QString target = fixture.path(QStringLiteral("merged"));
    // Compared with its value before the run, not with 0, so other live workers would not upset
    // the check.
    const qint32 iExporters = g_iExporterCount.load();
    // Neither id exists in the store, so the only batch has nothing to load.
    const SOutcome outcome = run(fixture, { 7, 8 }, target, CExportFiles::kSingleFile);
    // Whoever waits for the end is told, and the worker is gone afterwards.
    QCOMPARE(outcome.results, QVector<bool> { false });
    QCOMPARE(outcome.iOver, 1);
    // A fraction of 1.0 would report a complete export.
    QVERIFY(!outcome.fractions.contains(1.0));
    QCOMPARE(outcome.i64Missing, qint64(2));
    QCOMPARE(outcome.i64Written + outcome.i64Failed, qint64(0));
    QVERIFY(!outcome.firstError.isEmpty());
    QCOMPARE(g_iExporterCount.load(), iExporters);
    // Nothing was merged: no file under the name, and no empty partial one either.
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral(".partial")));
}

void tst_CExportFiles::batchesOfAMillion()
{
    // Three records in the short last block of a small source, each read costing a few bytes, not 102,400.
    const QByteArray image = patternBytes(102400 + 4);
    CStoreFixture fixture;
    QVERIFY(fixture.setUp(image));
    fixture.add({ { 102400, 102401 } });
    fixture.add({ { 102401, 102403 } });
    fixture.add({ { 102403, 102404 } });
    const int iIds = 2500000;
    QVector<long> ids(iIds);
    QByteArray expected;
    // The last block holds just 4 bytes, at offsets 102400 to 102403, and the three pieces cover
    // them without overlap.
    const QByteArray pieces[] = { image.mid(102400, 1), image.mid(102401, 2), image.mid(102403, 1) };
    for (int i = 0; i < iIds; ++i) {
        // The ids repeat as 1, 2, 3, so the same records are wanted again and again within a
        // batch. The merged file comes to 3,333,333 bytes.
        ids[i] = i % 3 + 1;
        expected += pieces[i % 3];
    }
    // Progress is pushed at each batch's start and end: it must start again from 0 with each batch and reach
    // 1,000,000 / 2,500,000 at the end of a full one.
    double dLast = -1.0;
    double dHighest = 0.0;
    QVector<double> restartedAt;
    const QString target = fixture.path(QStringLiteral("merged"));
    const SOutcome outcome = run(fixture, ids, target, CExportFiles::kSingleFile, [&](CExportFiles& worker) {
        // A direct connection runs the lambda at the moment of each signal, on the thread that
        // emits it. The locals it changes may be read only after run() has waited for the end.
        connect(
            &worker, &CExportFiles::signalShowProgress, &worker,
            [&](SProgress progress) {
                // dLast starts at -1, so the first 0.0 is not taken for a restart.
                if (progress.dFraction < dLast)
                    restartedAt.append(progress.dFraction);
                dLast = progress.dFraction;
                // The closing 1.0 is left out, or it would hide the highest value reached by a
                // batch.
                dHighest = qMax(dHighest, progress.dFraction < 1.0 ? progress.dFraction : 0.0);
            },
            Qt::DirectConnection);
    });
    QCOMPARE(outcome.iOver, 1);
    QCOMPARE(outcome.i64Written, qint64(iIds));
    QCOMPARE(outcome.i64Missing, qint64(0));
    // 2,500,000 ids make batches of 1,000,000, 1,000,000 and 500,000, so progress falls back to 0
    // twice.
    QCOMPARE(restartedAt, QVector<double>({ 0.0, 0.0 }));
    // 1,000,000 / 2,500,000 is 0.4; the last, half-sized batch stays below it.
    QCOMPARE(dHighest, 1000000.0 / iIds);
    QVERIFY(readFile(target) == expected);
}

void tst_CExportFiles::lifecycle()
{
    CStoreFixture fixture;
    QVERIFY(fixture.setUp(m_image));
    fixture.add({ { 0, kImageSize } });
    const qint32 iExporters = g_iExporterCount.load();
    // Declared after the fixture, so if a check fails and returns early, the worker is destroyed
    // before the store and sources it points to.
    auto worker = std::make_unique<CExportFiles>();
    worker->mfSetStore(&fixture.store());
    worker->mfSetSources(&fixture.sources());
    QCOMPARE(g_iExporterCount.load(), iExporters + 1);
    QVERIFY(worker->mfStartExport({ 1 }, fixture.path(QStringLiteral("merged")), CExportFiles::kSingleFile));
    // A second start must be refused while the first run is under way; the last check makes sure
    // it left no file.
    QVERIFY(!worker->mfStartExport({ 1 }, fixture.path(QStringLiteral("other")), CExportFiles::kSingleFile));
    // Deleting a worker that is still running stops it and waits for it.
    worker.reset();
    // The count has to be back as soon as the destructor returns, which shows that the worker does
    // not live on in the background.
    QCOMPARE(g_iExporterCount.load(), iExporters);
    QVERIFY(!QFileInfo::exists(fixture.path(QStringLiteral("other"))));
}

QTEST_GUILESS_MAIN(tst_CExportFiles)
#include "tst_CExportFiles.moc"
