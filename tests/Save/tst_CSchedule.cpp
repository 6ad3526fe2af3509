/*
 * Tests the scan store against real files in a temporary folder: what it writes byte for byte,
 * what it reads back, and how it copes with damaged, cut or unwritable files. A typical test
 * builds a store with createStore, which also closes and reopens it, saves numbered fragments,
 * changes the files directly if needed, and then loads and compares. The number k ties this
 * together, since the expected content of a fragment is computed again from k rather than
 * remembered. Paths are relative, so the tests depend on init having made the temporary folder the
 * current one. Readers opened by loading a task live in m_loaded and are released before a reopen
 * and before the folder goes.
 */
#include "Save/CSchedule.h"
#include "Save/CScrambler.h"
#include "device/CIO.h"
#include "support/BoolRows.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace {

// Comes to 48 bytes, as the file lengths below confirm (three records give 144). Record k starts
// at (k - 1) * 48 in fragment_1, so an id is also a position.
constexpr qint64 kRecord = sizeof(SFragmentRecord);

// Relative to the current folder, so it finds the store's files only between init and cleanup.
QString savePath(const char* name)
{
    return QStringLiteral("Save/") + QLatin1String(name);
}

// A file that cannot be opened gives the same empty array as an empty file. Use fileLength where
// the difference matters.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns -1 for a missing file, so a comparison with 0 proves that the file exists and is empty.
qint64 fileLength(const char* name)
{
    return QFileInfo(savePath(name)).exists() ? QFileInfo(savePath(name)).size() : -1;
}

// WriteOnly truncates, so nothing of an earlier, longer file stays behind the new data.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// ReadWrite keeps the rest of the file, where WriteOnly would empty it first. A patch that reaches
// past the end lengthens the file: 4 bytes at offset 96 of a 96-byte file give 100.
bool patchFile(const QString& path, qint64 offset, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.seek(offset) && file.write(data) == data.size();
}

bool truncateFile(const QString& path, qint64 size)
{
    return QFile::resize(path, size);
}

// Counts line ends in the log in the current folder. A log that was never written counts as 0, and
// because every test starts in a new folder, no lines carry over from an earlier one.
int logLineCount()
{
    return fileBytes(QStringLiteral("rozuzav.log")).count('\n');
}

// Copies the raw memory of the value, so T must be a plain record without pointers or owning
// members. The result has the byte order and packing of this machine, which is what the
// comparisons with the files rely on.
template <typename T> QByteArray bytesOf(const T& value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), sizeof value);
}

// Reads the record straight from the file, past the store, so a test can check what was really
// written. For id 3 it takes bytes 96 to 143. A missing or cut record comes back as all zeros.
SFragmentRecord storedRecord(int iId)
{
    QByteArray bytes = fileBytes(savePath("fragment_1")).mid(int((iId - 1) * kRecord), int(kRecord));
    SFragmentRecord record;
    std::memset(&record, 0, sizeof record);
    if (bytes.size() != kRecord)
        return record;
    // The record is unscrambled on its own by a new scrambler, not as part of the whole file.
    // storeRecord must scramble in the same way or the store would read nonsense.
    CScrambler().mfUnscramble(bytes.data(), bytes.size());
    std::memcpy(&record, bytes.constData(), sizeof record);
    return record;
}

// The record is taken by value because scrambling works in place; the caller's copy stays
// readable. Only these 48 bytes of fragment_1 change, so a test can damage one fragment and expect
// its neighbours to load as before.
bool storeRecord(int iId, SFragmentRecord record)
{
    CScrambler().mfScramble(&record, kRecord);
    return patchFile(savePath("fragment_1"), (iId - 1) * kRecord, bytesOf(record));
}

// The fragment saved as number k: every field derives from k, so any mix-up shows.
QVector<SExtent> extentsFor(int k, int count)
{
    QVector<SExtent> extents;
    for (int j = 0; j < count; ++j) {
        // For k = 2 and j = 1 this gives 20001000 to 20001101. Numbers lie 10,000,000 apart and
        // extents 1,000 apart, so lists of different fragments stay disjoint up to 10,000 extents
        // each; longer lists reach into the next number's range but still differ from it at every
        // position.
        const qint64 start = qint64(k) * 10000000 + qint64(j) * 1000;
        extents.append({ start, start + 100 + j });
    }
    return extents;
}

// Cycles through 2, 3 and 1 extents for k = 1, 2 and 3. Lists of different lengths make a wrong
// offset into fragment_2 show up, where equal lengths could hide it.
int extentCountFor(int k)
{
    return 1 + k % 3;
}

// The caller owns the result and its extent list and frees both with deleteFragment. A negative
// extentCount means the count that extentCountFor gives for k; 0 is a real request for an empty
// list.
SFragmentFileInfo* fragmentFor(int k, int iSource, int extentCount = -1)
{
    SFragmentFileInfo* item = new SFragmentFileInfo;
    item->iSourceIndex = iSource;
    item->uStartTime = 1700000000u + quint32(k) * 60;
    item->uEndTime = item->uStartTime + 30;
    // Not zero on purpose: mismatch expects 0 after loading, so the test would notice if this
    // count started to come back from the files.
    item->uFrameCount = 25;
    item->i64Size = qint64(k) * 4096 + 17;
    item->iChannel = k % 5;
    item->pExtents = new QVector<SExtent>(extentsFor(k, extentCount < 0 ? extentCountFor(k) : extentCount));
    item->iId = -k; // the store numbers fragments itself
    return item;
}

// Works before and after a save. Saving leaves pExtents null, and deleting a null pointer does
// nothing.
void deleteFragment(SFragmentFileInfo* fragment)
{
    if (fragment)
        delete fragment->pExtents;
    delete fragment;
}

bool sameExtents(const QVector<SExtent>* a, const QVector<SExtent>& b)
{
    if (!a || a->size() != b.size())
        return false;
    for (int i = 0; i < b.size(); ++i) {
        if (a->at(i).start != b.at(i).start || a->at(i).end != b.at(i).end)
            return false;
    }
    return true;
}

// Empty when the fragment read back is the one saved as number k.
QString mismatch(const SFragmentFileInfo* f, int k, int iSource, int extentCount = -1)
{
    SFragmentFileInfo* expected = fragmentFor(k, iSource, extentCount);
    QString problem;
    if (!f)
        problem = QStringLiteral("missing");
    else if (f->iId != k)
        problem = QStringLiteral("id %1").arg(f->iId);
    else if (f->iSourceIndex != iSource || f->pIO || f->uStartTime != expected->uStartTime
        || f->uEndTime != expected->uEndTime || f->i64Size != expected->i64Size || f->iChannel != expected->iChannel
        || f->uFrameCount != 0)
        problem = QStringLiteral("fields");
    else if (!sameExtents(f->pExtents, *expected->pExtents))
        problem = QStringLiteral("extents");
    deleteFragment(expected);
    return problem.isEmpty() ? problem : QStringLiteral("fragment %1: %2").arg(k).arg(problem);
}

// The listing's counterpart of mismatch. It leaves out source and extents, which it does not look
// at in a row, so source 0 serves for every k.
QString rowMismatch(const SShowInfo& row, int k)
{
    SFragmentFileInfo* expected = fragmentFor(k, 0);
    const bool same = row.iId == k && row.i64Size == expected->i64Size && row.uChannel == expected->iChannel
        && row.uStartTime == expected->uStartTime && row.uEndTime == expected->uEndTime;
    deleteFragment(expected);
    return same ? QString() : QStringLiteral("row %1 differs").arg(k);
}

// Saves numbers first to last in one call. The store hands out ids by position, so mismatch only
// accepts the result when first is one more than the number of fragments already stored.
bool saveFragments(CSchedule& store, int first, int last, int iSource)
{
    QVector<SFragmentFileInfo*> items;
    for (int k = first; k <= last; ++k)
        items.append(fragmentFor(k, iSource));
    const bool ok = store.mfSaveFragments(items.data(), unsigned(items.size()));
    for (SFragmentFileInfo* item : items)
        deleteFragment(item);
    return ok;
}

// A thread named for sanitizer reports and debuggers.
template <typename F> std::thread namedThread(const char* name, F work)
{
    return std::thread([name, work] {
        pthread_setname_np(pthread_self(), name);
        work();
    });
}

} // namespace

// Lets QTest hold this record in a data column, as the resume record test does for its stored and
// expected values.
Q_DECLARE_METATYPE(SProgressInfo)

class TestCSchedule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void taskRoundTrip();
    void fragmentLayoutAndIds();
    void listingSkipsPartialTrailingRecord();
    void fragmentsByIdsKeepGivenOrder();
    void newScanRotatesBackupsTwice();
    void reopenedStoredScanContinuesIds_data();
    void reopenedStoredScanContinuesIds();
    void fileState();
    void loadTaskRefusesDamagedTask_data();
    void loadTaskRefusesDamagedTask();
    void taskRecordsWithoutOpeningSources();
    void saveTaskRefusesUnstorableSource_data();
    void saveTaskRefusesUnstorableSource();
    void damagedFragmentRecordGivesNoFragment_data();
    void damagedFragmentRecordGivesNoFragment();
    void crashBetweenWritesDropsTrailingRecord_data();
    void crashBetweenWritesDropsTrailingRecord();
    void damagedLastRecordsKeepSavesInsideTheFiles_data();
    void damagedLastRecordsKeepSavesInsideTheFiles();
    void staleResumeRecordGoesOnBehindTheLastFragment_data();
    void staleResumeRecordGoesOnBehindTheLastFragment();
    void extentListsBeyondTheCache_data();
    void extentListsBeyondTheCache();
    void writeFailuresAreReported_data();
    void writeFailuresAreReported();
    void concurrentSaveLoadAndList();

private:
    QString makeSource(const QString& name, int size);
    // A new store with a task of the given source files, loaded back so fragments can name its readers.
    bool createStore(CSchedule& store, const QStringList& paths, const QVector<QVector<SExtent>>& extents = {});
    bool reopenStore(CSchedule& store);
    // Loads the task into m_loaded, as a scan session does.
    bool loadTask(CSchedule& store, SProgressInfo& progress);
    void releaseSources();

    QString m_previousDir;
    QScopedPointer<QTemporaryDir> m_dir;
    // Holds the sources of the last loaded task with their open readers. It has to be cleared
    // before the files under it are replaced or removed, which reopenStore and cleanup do through
    // releaseSources.
    CSourceSet m_loaded;
    QString m_loadError; // of the last loadTask
};

// QSignalSpy stores signal arguments as variants and can only record SShowInfo once the type is
// registered, so this has to run before any spy is created.
void TestCSchedule::initTestCase()
{
    qRegisterMetaType<SShowInfo>("SShowInfo");
}

// Runs before every data row, not just every test function, so each row starts without files,
// backups or log. The Save folder is made here because the store does not create it; fileState
// shows what happens without it.
void TestCSchedule::init()
{
    m_previousDir = QDir::currentPath();
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir::setCurrent(m_dir->path()));
    QVERIFY(QDir().mkdir(QStringLiteral("Save")));
}

// The order matters: readers are closed first, then the old current folder is restored, and only
// then is the temporary folder deleted, so that the process is not left standing in a folder that
// is gone.
void TestCSchedule::cleanup()
{
    releaseSources();
    QDir::setCurrent(m_previousDir);
    m_dir.reset();
}

void TestCSchedule::releaseSources()
{
    m_loaded.mfClear();
}

// The error text is cleared first, so m_loadError speaks only of this call. On failure the tests
// expect m_loaded to be empty, even if the fault lies in the second source.
bool TestCSchedule::loadTask(CSchedule& store, SProgressInfo& progress)
{
    m_loadError.clear();
    return m_loaded.mfLoad(store, &progress, false, &m_loadError);
}

// Fills the file with a pattern that depends on position and name length: for a.img byte 0 is 5
// and byte 1 is 36. A read at the wrong offset therefore shows, up to a shift of 256 bytes. An
// empty path means that writing failed.
QString TestCSchedule::makeSource(const QString& name, int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 31 + name.size()) & 0xFF);
    const QString path = m_dir->filePath(name);
    return writeFile(path, data) ? path : QString();
}

bool TestCSchedule::createStore(CSchedule& store, const QStringList& paths, const QVector<QVector<SExtent>>& extents)
{
    // The flag true starts a new scan. The state is checked as well because mfOpen can return true
    // with files that did not open, as fileState shows.
    if (!store.mfOpen(QByteArray("scan"), true) || store.mfGetFileState())
        return false;
    QList<SSourceInfo*> sources;
    for (int i = 0; i < paths.size(); ++i) {
        CIO* io = MOXfIOFactoryInterface(QFile::encodeName(paths.at(i)).constData());
        // Paths without an entry in extents get an empty list, since value returns a default for
        // an index out of range.
        sources.append(new SSourceInfo { io, io ? io->size() : 0, extents.value(i) });
    }
    SProgressInfo progress;
    progress.iSourceCount = sources.size();
    // Both parts go into the task file: the resume record fills the first 16 bytes and the sources
    // follow. The count in the resume record has to match the list, because loading reads it to
    // know how many sources to expect.
    const bool saved = store.mfSaveProgress(progress) && store.mfSaveTask(sources);
    // The store keeps no hold on these readers, so they can go as soon as the task is written. The
    // readers used later are new ones that reopenStore opens from the stored paths.
    for (SSourceInfo* source : sources) {
        delete source->pIO;
        delete source;
    }
    return saved && reopenStore(store);
}

// Gives the store a state that comes from the files alone, without what it remembered from saving.
// The flag false keeps the existing files, where true would move them to the backups.
bool TestCSchedule::reopenStore(CSchedule& store)
{
    releaseSources();
    store.mfClose();
    store.mfOpen(QByteArray("scan"), false);
    SProgressInfo progress;
    return loadTask(store, progress);
}

void TestCSchedule::taskRoundTrip()
{
    const QStringList paths { makeSource(QStringLiteral("disk.img"), 4096), makeSource(QStringLiteral("b.img"), 10000),
        makeSource(QStringLiteral("c.img"), 777) };
    // The first source has no extents on purpose: its record is then followed directly by the
    // second one, and its extent count is zero, which the check of the zero bytes below relies on.
    const QVector<QVector<SExtent>> extents { {}, { { 0, 10000 } }, { { 0, 100 }, { 200, 300 }, { 400, 777 } } };
    {
        CSchedule store;
        QVERIFY(createStore(store, paths, extents));
        // A 16-byte resume record, 1024 bytes for each of three sources, and 16 bytes for each of
        // the 0 + 1 + 3 extents: 3152 bytes.
        QCOMPARE(fileLength("task"), qint64(16 + 3 * 1024 + 4 * 16));
        QCOMPARE(fileLength("fragment_1"), qint64(0));
        QCOMPARE(fileLength("fragment_2"), qint64(0));
        const QByteArray task = fileBytes(savePath("task"));
        const QByteArray path = QFile::encodeName(paths.at(0));
        QCOMPARE(task.mid(16 + 8, path.size() + 1), path + '\0');
        // Everything behind the path up to the end of the 1024-byte record must be zero, so no
        // leftover memory gets into the file. The 8 bytes in front of the path hold the size.
        QCOMPARE(task.mid(16 + 8 + path.size(), 1024 - 8 - path.size()).count('\0'), 1024 - 8 - path.size());

        // The resume record reaches the file at every save, not at close.
        SProgressInfo progress { 1, 5000000000LL, 3 };
        QVERIFY(store.mfSaveProgress(progress));
        QCOMPARE(fileBytes(savePath("task")).left(16), bytesOf(progress));
    }
    releaseSources();

    CSchedule store;
    store.mfOpen(QByteArray("scan"), false);
    SProgressInfo progress;
    QVERIFY2(loadTask(store, progress), qPrintable(store.mfLastError()));
    // Copies of the fields: the records are packed, and QCOMPARE binds references.
    QCOMPARE(int(progress.iSourcesDone), 1);
    QCOMPARE(qint64(progress.i64ResumeOffset), 5000000000LL);
    QCOMPARE(int(progress.iSourceCount), 3);
    QCOMPARE(m_loaded.mfCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const SSourceInfo* source = &m_loaded.mfSources().at(i);
        QCOMPARE(source->pIO->DevPath(), QFile::encodeName(paths.at(i)));
        QCOMPARE(source->i64Size, QFileInfo(paths.at(i)).size());
        QVERIFY(sameExtents(&source->extents, extents.at(i)));
        // The readers are fresh ones, opened from the stored paths.
        char bytes[16];
        QCOMPARE(source->pIO->ReadAt(bytes, 16, 100), 16);
        QCOMPARE(QByteArray(bytes, 16), fileBytes(paths.at(i)).mid(100, 16));
    }
}

void TestCSchedule::fragmentLayoutAndIds()
{
    CSchedule store;
    QVERIFY(
        createStore(store, { makeSource(QStringLiteral("a.img"), 4096), makeSource(QStringLiteral("b.img"), 4096) }));
    QSignalSpy found(&store, &CSchedule::signalFindFragment);
    // Extent counts of 1, 2 and 1 put the lists at 0, 16 and 48 in fragment_2 and make it 64 bytes
    // long. The source indexes 1, 1 and 0 differ so that a swapped index would show in the
    // records.
    SFragmentFileInfo* items[3] = { fragmentFor(1, 1, 1), fragmentFor(2, 1, 2), fragmentFor(3, 0, 1) };
    items[1]->iChannel = 0x12342; // only the low 16 bits are kept
    QVERIFY(store.mfSaveFragments(items, 3));
    for (SFragmentFileInfo* item : items) {
        // Saving takes the extent lists away from the items. A caller must not use pExtents
        // afterwards and has to build a new list to save the same fragment again.
        QVERIFY(!item->pExtents);
        deleteFragment(item);
    }

    QCOMPARE(fileLength("fragment_1"), qint64(144));
    QCOMPARE(fileLength("fragment_2"), qint64(64));
    QCOMPARE(qint64(storedRecord(3).i64ExtentOffset), qint64(48));
    QCOMPARE(int(storedRecord(3).iExtentBytes), 16);
    QCOMPARE(int(storedRecord(1).iSourceIndex), 1);
    QCOMPARE(int(storedRecord(3).iSourceIndex), 0);
    // The fields take up the first 34 bytes of a record; the other 14 must be zero once
    // unscrambled.
    QByteArray reserved = fileBytes(savePath("fragment_1")).left(48);
    CScrambler().mfUnscramble(reserved.data(), reserved.size());
    QCOMPARE(reserved.mid(34), QByteArray(14, '\0'));

    // One signal for each fragment, in the order given. The row already carries the id the store
    // handed out and the channel cut to 16 bits: 0x12342 arrives as 0x2342.
    QCOMPARE(found.size(), 3);
    for (int k = 1; k <= 3; ++k) {
        const SShowInfo row = found.at(k - 1).at(0).value<SShowInfo>();
        QCOMPARE(int(row.iId), k);
        QCOMPARE(quint16(row.uChannel), quint16(k == 2 ? 0x2342 : k % 5));
    }

    const FragmentPtr first = store.mfGetFragmentById(1);
    QCOMPARE(mismatch(first.get(), 1, 1, 1), QString());
    // Compared by hand, because mismatch would expect channel 2 for number 2.
    const FragmentPtr second = store.mfGetFragmentById(2);
    QVERIFY(second);
    QCOMPARE(second->iChannel, 0x2342);
    QVERIFY(sameExtents(second->pExtents, extentsFor(2, 2)));
    const FragmentPtr third = store.mfGetFragmentById(3);
    QCOMPARE(mismatch(third.get(), 3, 0, 1), QString());

    // Id 0 is turned down before any read, so nothing is logged. Id 4 looks valid and leads to a
    // read at (4 - 1) * 48 = 144, the end of the file, which is logged with that offset and the
    // length 48.
    QVERIFY(!store.mfGetFragmentById(0));
    QCOMPARE(logLineCount(), 0);
    QVERIFY(!store.mfGetFragmentById(4));
    const QList<QByteArray> log = fileBytes(QStringLiteral("rozuzav.log")).split('\n');
    // One line ending in a line break splits into the line and an empty rest, hence 2.
    QCOMPARE(log.size(), 2);
    QVERIFY2(log.at(0).endsWith("]readbuf:144,48 (144, 0)"), log.at(0).constData());
}

void TestCSchedule::listingSkipsPartialTrailingRecord()
{
    CSchedule store;
    QVERIFY(createStore(store, { makeSource(QStringLiteral("a.img"), 4096) }));
    QVERIFY(saveFragments(store, 1, 2, 0));
    store.mfClose();
    // Adds 4 bytes behind two whole records, as an interrupted write would leave them. 100 bytes
    // hold two records of 48 and a rest that must not be listed as a third.
    QVERIFY(patchFile(savePath("fragment_1"), 96, QByteArray("\x01\x02\x03\x04", 4)));
    QCOMPARE(fileLength("fragment_1"), qint64(100));

    QVERIFY(reopenStore(store));
    QScopedPointer<QList<SShowInfo>> rows(store.mfLoadFragmentList());
    QCOMPARE(rows->size(), 2);
    QCOMPARE(rowMismatch(rows->at(0), 1), QString());
    QCOMPARE(rowMismatch(rows->at(1), 2), QString());

    QSignalSpy found(&store, &CSchedule::signalFindFragment);
    QVERIFY(saveFragments(store, 3, 3, 0));
    QCOMPARE(int(found.at(0).at(0).value<SShowInfo>().iId), 3);
    // The new record starts at 96 and covers the 4 stray bytes. Appending at 100 instead would
    // shift every later record away from the place its id stands for.
    QCOMPARE(fileLength("fragment_1"), qint64(144));
    const FragmentPtr third = store.mfGetFragmentById(3);
    QCOMPARE(mismatch(third.get(), 3, 0), QString());
}

void TestCSchedule::fragmentsByIdsKeepGivenOrder()
{
    CSchedule store;
    QVERIFY(createStore(store, { makeSource(QStringLiteral("a.img"), 4096) }));
    QVERIFY(saveFragments(store, 1, 10, 0));
    SFragmentRecord damaged = storedRecord(2);
    // Makes fragment 2 unloadable without touching its neighbours. It is neither first nor last,
    // so the requests below have to step over it.
    damaged.iExtentBytes = -16;
    QVERIFY(storeRecord(2, damaged));
    store.mfClose();
    QVERIFY(reopenStore(store));

    // Ids that give no fragment are left out and the rest close up: 5, 2, 9 becomes 5, 9. A
    // repeated id is loaded each time it is named, so 4, 0, 11, -3, 4 becomes 4, 4. A caller
    // therefore cannot pair results with ids by position unless the sizes agree.
    const QVector<QVector<long>> requests { { 5, 2, 9 }, { 1, 10, 3, 7 }, { 4, 0, 11, -3, 4 } };
    const QVector<QVector<int>> expected { { 5, 9 }, { 1, 10, 3, 7 }, { 4, 4 } };
    for (int r = 0; r < requests.size(); ++r) {
        const std::vector<FragmentPtr> fragments = store.mfGetFragmentsByIds(requests.at(r));
        QVERIFY(!fragments.empty());
        QCOMPARE(int(fragments.size()), expected.at(r).size());
        for (int i = 0; i < int(fragments.size()); ++i) {
            QCOMPARE(mismatch(fragments.at(i).get(), expected.at(r).at(i), 0), QString());
        }
    }
    QVERIFY(store.mfGetFragmentsByIds({}).empty());
    QVERIFY(store.mfGetFragmentsByIds({ 2, 0, 12 }).empty());
}

void TestCSchedule::newScanRotatesBackupsTwice()
{
    const QList<const char*> names { "task", "fragment_1", "fragment_2" };
    for (const char* name : names) {
        // Puts both a current file and an older backup in place. A new scan must replace the
        // backup with the current file, not keep the older one or fail because the name is taken.
        QVERIFY(writeFile(savePath(name), QByteArray("generation 0 ") + name));
        QVERIFY(writeFile(savePath(name) + QStringLiteral("old"), QByteArray("stale backup")));
    }
    CSchedule store;
    // createStore opens twice, but only its first open starts a new scan. The backups must still
    // hold generation 0 afterwards, so reopening a stored scan does not rotate.
    QVERIFY(createStore(store, { makeSource(QStringLiteral("a.img"), 4096) }));
    QVERIFY(saveFragments(store, 1, 2, 0));
    store.mfClose();
    for (const char* name : names)
        QCOMPARE(fileBytes(savePath(name) + QStringLiteral("old")), QByteArray("generation 0 ") + name);
    QByteArray firstScan[3];
    for (int i = 0; i < 3; ++i)
        firstScan[i] = fileBytes(savePath(names.at(i)));
    QCOMPARE(firstScan[1].size(), 96);

    store.mfOpen(QByteArray("scan"), true);
    QCOMPARE(int(store.mfGetFileState()), 0);
    store.mfClose();
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(fileBytes(savePath(names.at(i)) + QStringLiteral("old")), firstScan[i]);
        QCOMPARE(fileLength(names.at(i)), qint64(0));
    }
    // Three current files and three backups: a second new scan replaces the backups and does not
    // pile up further ones.
    QCOMPARE(QDir(QStringLiteral("Save")).entryList(QDir::Files).size(), 6);
}

void TestCSchedule::reopenedStoredScanContinuesIds_data()
{
    addBoolRows("listFirst", "saved without listing", "listed first");
}

void TestCSchedule::reopenedStoredScanContinuesIds()
{
    QFETCH(bool, listFirst);
    {
        CSchedule store;
        QVERIFY(createStore(store, { makeSource(QStringLiteral("a.img"), 4096) }));
        QVERIFY(saveFragments(store, 1, 10, 0));
    }
    CSchedule store;
    QVERIFY(reopenStore(store));
    // Listing reads all records and could change what the store knows about the last one. The next
    // id has to be 11 either way.
    if (listFirst) {
        QScopedPointer<QList<SShowInfo>> rows(store.mfLoadFragmentList());
        QCOMPARE(rows->size(), 10);
        for (int k = 1; k <= 10; ++k)
            QCOMPARE(rowMismatch(rows->at(k - 1), k), QString());
    }
    QSignalSpy found(&store, &CSchedule::signalFindFragment);
    QVERIFY(saveFragments(store, 11, 11, 0));
    QCOMPARE(found.size(), 1);
    QCOMPARE(int(found.at(0).at(0).value<SShowInfo>().iId), 11);
    QCOMPARE(fileLength("fragment_1"), qint64(11 * 48));
    // Ten fragments hold 20 extents. Record 10 has the last two at 288, so record 11 must begin at
    // 288 + 32 = 320, the end of fragment_2, although this store object never wrote the earlier
    // lists.
    QCOMPARE(
        qint64(storedRecord(11).i64ExtentOffset), storedRecord(10).i64ExtentOffset + storedRecord(10).iExtentBytes);
    for (int k = 1; k <= 11; ++k) {
        const FragmentPtr fragment = store.mfGetFragmentById(k);
        QCOMPARE(mismatch(fragment.get(), k, 0), QString());
    }
}

void TestCSchedule::fileState()
{
    CSchedule store;
    // The state has a bit for each file that is not open: 1 for task, 4 for fragment_2 and so 2
    // for fragment_1. A store that was never opened, or was closed, gives 7.
    QCOMPARE(int(store.mfGetFileState()), 7);
    QVERIFY(store.mfOpen(QByteArray("scan"), true));
    QCOMPARE(int(store.mfGetFileState()), 0);
    store.mfClose();
    QCOMPARE(int(store.mfGetFileState()), 7);

    QVERIFY(QFile::remove(savePath("fragment_2")));
    // Opening a stored scan does not create a missing file, and mfOpen still returns true. A
    // caller has to ask mfGetFileState to learn whether everything is there.
    QVERIFY(store.mfOpen(QByteArray("scan"), false));
    QCOMPARE(int(store.mfGetFileState()), 4);
    QVERIFY(QFile::remove(savePath("task")));
    QVERIFY(store.mfOpen(QByteArray("scan"), false));
    QCOMPARE(int(store.mfGetFileState()), 5);

    // The folder must exist: without it nothing opens, whichever way.
    store.mfClose();
    QVERIFY(QDir(QStringLiteral("Save")).removeRecursively());
    QVERIFY(store.mfOpen(QByteArray("scan"), true));
    QCOMPARE(int(store.mfGetFileState()), 7);
    SProgressInfo progress;
    QVERIFY(!store.mfSaveProgress(progress));
    QVERIFY(!store.mfLoadProgress(progress));
    // The listing is an empty list rather than a null pointer even with no file open, so callers
    // can use it without a check but have to delete it.
    QScopedPointer<QList<SShowInfo>> rows(store.mfLoadFragmentList());
    QVERIFY(rows->isEmpty());
}

void TestCSchedule::loadTaskRefusesDamagedTask_data()
{
    // Task of two sources: the first (one extent) at 16, the second (two extents) at 1056; 2112 bytes.
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<qint64>("truncateTo");
    QTest::addColumn<QString>("reason");

    const auto i32 = [](qint32 v) { return bytesOf(v); };
    const auto i64 = [](qint64 v) { return bytesOf(v); };
    const SProgressInfo doneAboveCount { 2, 0, 1 };
    const SProgressInfo tooManySources { 0, 0, 70000 };
    const SProgressInfo negativeOffset { 0, -1, 2 };
    QTest::newRow("sources done above count")
        << qint64(0) << bytesOf(doneAboveCount) << qint64(-1) << QStringLiteral("resume record");
    QTest::newRow("70,000 sources") << qint64(0) << bytesOf(tooManySources) << qint64(-1)
                                    << QStringLiteral("resume record");
    QTest::newRow("negative resume offset")
        << qint64(0) << bytesOf(negativeOffset) << qint64(-1) << QStringLiteral("resume record");
    QTest::newRow("shorter than a resume record")
        << qint64(0) << QByteArray() << qint64(10) << QStringLiteral("resume record");
    // The extent count lies 1000 bytes into a source record, behind 8 bytes of size and 992 of
    // path. 64 extents are allowed, so 65 is the first count refused.
    QTest::newRow("extent count -1") << qint64(16 + 1000) << i32(-1) << qint64(-1) << QStringLiteral("-1 extents");
    QTest::newRow("extent count 65") << qint64(16 + 1000) << i32(65) << qint64(-1) << QStringLiteral("65 extents");
    // At 16 bytes each this would be nearly 32 GiB, and the product overflows 32 bits. The count
    // has to be refused before it is used to size a read.
    QTest::newRow("huge extent count") << qint64(1056 + 1000) << i32(0x7FFFFFFF) << qint64(-1)
                                       << QStringLiteral("2147483647 extents");
    // Fills the whole path field, so reading it as a plain C string would run on into the extent
    // count behind it.
    QTest::newRow("path without terminating zero")
        << qint64(16 + 8) << QByteArray(992, 'a') << qint64(-1) << QStringLiteral("not terminated");
    QTest::newRow("size 0") << qint64(16) << i64(0) << qint64(-1) << QStringLiteral("invalid size 0");
    QTest::newRow("negative size") << qint64(1056) << i64(-4096) << qint64(-1) << QStringLiteral("invalid size -4096");
    // The length 22 is given explicitly so that the closing zero is part of the patch. It ends the
    // new path even where the old one was longer.
    QTest::newRow("second source path gone") << qint64(1056 + 8) << QByteArray("/nonexistent/disk.img\0", 22)
                                             << qint64(-1) << QStringLiteral("cannot be opened");
    QTest::newRow("second source record cut")
        << qint64(0) << QByteArray() << qint64(1056 + 500) << QStringLiteral("record of source 2");
    // Cuts the last 8 bytes, which are the end of the last extent. Both source records are whole
    // here and only the list is short. Sources are counted from 1 in the messages.
    QTest::newRow("second extent list cut")
        << qint64(0) << QByteArray() << qint64(2112 - 8) << QStringLiteral("extents of source 2");
}

void TestCSchedule::loadTaskRefusesDamagedTask()
{
    QFETCH(qint64, offset);
    QFETCH(QByteArray, patch);
    QFETCH(qint64, truncateTo);
    QFETCH(QString, reason);
    {
        // The block ends before the file is changed, so the store is closed by then and cannot
        // work on content it had already read.
        CSchedule store;
        QVERIFY(
            createStore(store, { makeSource(QStringLiteral("a.img"), 4096), makeSource(QStringLiteral("b.img"), 4096) },
                { { { 0, 4096 } }, { { 0, 10 }, { 20, 4096 } } }));
        QCOMPARE(fileLength("task"), qint64(2112));
    }
    releaseSources();
    if (!patch.isEmpty())
        QVERIFY(patchFile(savePath("task"), offset, patch));
    if (truncateTo >= 0)
        QVERIFY(truncateFile(savePath("task"), truncateTo));

    CSchedule store;
    store.mfOpen(QByteArray("scan"), false);
    SProgressInfo progress;
    QVERIFY(!loadTask(store, progress));
    QVERIFY2(m_loadError.contains(reason), qPrintable(m_loadError));
    // Nothing of a refused task stays open.
    QCOMPARE(m_loaded.mfCount(), 0);
}

// A report lists the sources of a stored scan while they are not at hand; a damaged task is refused as by
// mfLoadTask, with the sources read before the fault kept.
void TestCSchedule::taskRecordsWithoutOpeningSources()
{
    const QStringList paths { makeSource(QStringLiteral("a.img"), 4096), makeSource(QStringLiteral("b.img"), 5000) };
    const QVector<QVector<SExtent>> extents { { { 0, 4096 } }, { { 0, 10 }, { 20, 5000 } } };
    {
        CSchedule store;
        QVERIFY(createStore(store, paths, extents));
    }
    releaseSources();
    QVERIFY(QFile::remove(paths.at(1)));
    CSchedule store;
    store.mfOpen(QByteArray("scan"), false);
    SProgressInfo resume;
    // Loading needs a reader for each source and fails because b.img is gone. Reading the records
    // just below succeeds on the same open store, so the failed load does no harm to it.
    QVERIFY(!loadTask(store, resume));
    QVector<SStoredSource> sources;
    QVERIFY2(store.mfGetTaskRecords(&resume, &sources), qPrintable(store.mfLastError()));
    QCOMPARE(int(resume.iSourceCount), 2);
    QCOMPARE(sources.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(sources.at(i).path, QFile::encodeName(paths.at(i)));
        QVERIFY(sameExtents(&sources.at(i).extents, extents.at(i)));
    }
    QCOMPARE(sources.at(1).i64Size, qint64(5000));
    store.mfClose();

    // Cuts into the second source's extent list. The first source is complete and is handed out
    // although the call returns false, so a caller must look at the return value and not only at
    // the list.
    QVERIFY(truncateFile(savePath("task"), 2112 - 8));
    store.mfOpen(QByteArray("scan"), false);
    // Emptied so that the single source counted below can only come from the second call.
    sources.clear();
    QVERIFY(!store.mfGetTaskRecords(&resume, &sources));
    QVERIFY2(store.mfLastError().contains(QStringLiteral("extents of source 2")), qPrintable(store.mfLastError()));
    QCOMPARE(sources.size(), 1);
}

void TestCSchedule::saveTaskRefusesUnstorableSource_data()
{
    QTest::addColumn<int>("extentCount");
    QTest::addColumn<int>("pathLength");
    QTest::addColumn<bool>("withReader");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("reason");

    // 991 bytes of path and the closing zero fill the 992-byte field exactly, and 64 is the
    // largest extent count. The rows after it go one step over each limit.
    QTest::newRow("at the limits") << 64 << 991 << true << qint64(4096) << QString();
    QTest::newRow("65 extents") << 65 << 20 << true << qint64(4096) << QStringLiteral("65 extents");
    QTest::newRow("992-byte path") << 0 << 992 << true << qint64(4096) << QStringLiteral("992 bytes");
    QTest::newRow("no reader") << 0 << 20 << false << qint64(4096) << QStringLiteral("no device reader");
    QTest::newRow("size 0") << 1 << 20 << true << qint64(0) << QStringLiteral("size 0");
}

void TestCSchedule::saveTaskRefusesUnstorableSource()
{
    QFETCH(int, extentCount);
    QFETCH(int, pathLength);
    QFETCH(bool, withReader);
    QFETCH(qint64, size);
    QFETCH(QString, reason);

    CIO good(QFile::encodeName(makeSource(QStringLiteral("a.img"), 4096)));
    // There need not be a file behind this path: saving takes the path from the reader and the
    // size from the source entry. The length includes the leading slash.
    CIO unusual(QByteArray("/") + QByteArray(pathLength - 1, 'p'));
    SSourceInfo first { &good, 4096, { { 0, 4096 } } };
    SSourceInfo second { withReader ? &unusual : nullptr, size, extentsFor(1, extentCount) };
    CSchedule store;
    QVERIFY(store.mfOpen(QByteArray("scan"), true));
    const bool saved = store.mfSaveTask({ &first, &second });
    if (reason.isEmpty()) {
        QVERIFY2(saved, qPrintable(store.mfLastError()));
        // No resume record was saved here, yet the sources still start at 16: its place is kept
        // free. The first source with one extent ends at 1056, where the second record begins.
        QCOMPARE(fileLength("task"), qint64(16 + 1024 + 16 + 1024 + 64 * 16));
        const QByteArray task = fileBytes(savePath("task"));
        QCOMPARE(task.mid(1056 + 8, 992), unusual.DevPath() + '\0');
        return;
    }
    QVERIFY(!saved);
    QVERIFY2(store.mfLastError().contains(QStringLiteral("Source 2")), qPrintable(store.mfLastError()));
    QVERIFY2(store.mfLastError().contains(reason), qPrintable(store.mfLastError()));
    // The first source is fine, but nothing of it is written either. All sources are checked
    // before the first byte goes out, so a refused task leaves no half of itself behind.
    QCOMPARE(fileLength("task"), qint64(0));
}

void TestCSchedule::damagedFragmentRecordGivesNoFragment_data()
{
    // Five fragments of one extent each: fragment_2 holds 80 bytes, record 3's list lies at 32.
    QTest::addColumn<qint64>("extentOffset");
    QTest::addColumn<qint32>("extentBytes");
    QTest::addColumn<qint32>("sourceIndex");
    QTest::addColumn<bool>("loads");

    QTest::newRow("negative length") << qint64(32) << -16 << 0 << false;
    QTest::newRow("length not a multiple of 16") << qint64(32) << 20 << 0 << false;
    // The list would end at 64 + 32 = 96, but fragment_2 has only 80 bytes. Start and length are
    // each plausible alone, so the sum has to be checked.
    QTest::newRow("list runs past fragment_2") << qint64(64) << 32 << 0 << false;
    QTest::newRow("list starts past fragment_2") << qint64(96) << 16 << 0 << false;
    QTest::newRow("offset far past the end") << (qint64(1) << 40) << 16 << 0 << false;
    QTest::newRow("negative offset") << qint64(-16) << 16 << 0 << false;
    QTest::newRow("offset inside a block") << qint64(8) << 16 << 0 << false;
    // 2147483632 is positive and a multiple of 16, so only the comparison with the file size can
    // refuse it, and that must happen before memory is set aside for it.
    QTest::newRow("length near 2 GiB") << qint64(0) << (std::numeric_limits<qint32>::max() & ~15) << 0 << false;
    // A source index that fits no source does not block loading: extents and fields are still
    // good, and pIO is just null. Code that reads through a loaded fragment has to allow for that.
    QTest::newRow("source index outside the table") << qint64(32) << 16 << 7 << true;
    QTest::newRow("negative source index") << qint64(32) << 16 << -1 << true;
}

void TestCSchedule::damagedFragmentRecordGivesNoFragment()
{
    QFETCH(qint64, extentOffset);
    QFETCH(qint32, extentBytes);
    QFETCH(qint32, sourceIndex);
    QFETCH(bool, loads);

    CSchedule store;
    QVERIFY(createStore(store, { makeSource(QStringLiteral("a.img"), 4096) }));
    QVector<SFragmentFileInfo*> items;
    for (int k = 1; k <= 5; ++k)
        items.append(fragmentFor(k, 0, 1));
    QVERIFY(store.mfSaveFragments(items.data(), unsigned(items.size())));
    for (SFragmentFileInfo* item : items)
        deleteFragment(item);
    QCOMPARE(fileLength("fragment_2"), qint64(80));
    SFragmentRecord record = storedRecord(3);
    record.i64ExtentOffset = extentOffset;
    record.iExtentBytes = extentBytes;
    record.iSourceIndex = sourceIndex;
    QVERIFY(storeRecord(3, record));
    store.mfClose();
    QVERIFY(reopenStore(store));

    const FragmentPtr damaged = store.mfGetFragmentById(3);
    QCOMPARE(bool(damaged), loads);
    // A refused record writes one line to the log. This has to be counted here, because loading
    // all ids below meets the same record again.
    QCOMPARE(logLineCount(), loads ? 0 : 1);
    if (loads) {
        QVERIFY(!damaged->pIO);
        QVERIFY(sameExtents(damaged->pExtents, extentsFor(3, 1)));
    }
    // Goes back and forth around the damaged record, so a load that left the store at a wrong
    // position or with wrong cached extents would spoil one of these.
    for (int k : { 2, 4, 1, 5 }) {
        const FragmentPtr fragment = store.mfGetFragmentById(k);
        QCOMPARE(mismatch(fragment.get(), k, 0, 1), QString());
    }
    const std::vector<FragmentPtr> all = store.mfGetFragmentsByIds({ 1, 2, 3, 4, 5 });
    QVERIFY(!all.empty());
    QCOMPARE(int(all.size()), loads ? 5 : 4);
    QScopedPointer<QList<SShowInfo>> rows(store.mfLoadFragmentList());
    // The listing still shows the damaged fragment, as it does not check its extent list. A row in
    // the list is therefore no promise that the fragment loads. It is also not dropped on
    // reopening, since whole records follow it.
    QCOMPARE(rows->size(), 5);
}

void TestCSchedule::crashBetweenWritesDropsTrailingRecord_data()
{
    // Fragments 1 and 2 with one extent, fragment 3 with two: its list lies at 32..64 in fragment_2.
    QTest::addColumn<qint64>("extentFileLength");
    QTest::newRow("extent list missing") << qint64(32);
    QTest::newRow("extent list incomplete") << qint64(48);
    QTest::newRow("extent list cut inside an extent") << qint64(40);
}

void TestCSchedule::crashBetweenWritesDropsTrailingRecord()
{
    QFETCH(qint64, extentFileLength);
    CSchedule store;
    QVERIFY(createStore(store, { makeSource(QStringLiteral("a.img"), 4096) }));
    SFragmentFileInfo* items[3] = { fragmentFor(1, 0, 1), fragmentFor(2, 0, 1), fragmentFor(3, 0, 2) };
    QVERIFY(store.mfSaveFragments(items, 3));
    for (SFragmentFileInfo* item : items)
        deleteFragment(item);
    store.mfClose();
    // The record of fragment 3 remains whole in fragment_1 while its list is missing or short, the
    // state left when only one of the two files was fully written.
    QVERIFY(truncateFile(savePath("fragment_2"), extentFileLength));
    QVERIFY(reopenStore(store));

    // Loading fragment 2 fills the extent cache with what lies behind it, the torn list included.
    const FragmentPtr second = store.mfGetFragmentById(2);
    QCOMPARE(mismatch(second.get(), 2, 0, 1), QString());
    QScopedPointer<QList<SShowInfo>> rows(store.mfLoadFragmentList());
    QCOMPARE(rows->size(), 2);

    QSignalSpy found(&store, &CSchedule::signalFindFragment);
    // Saved as number 7 but stored as the third fragment, so its content cannot be confused with
    // the dropped one. This is also why it is compared by hand below: mismatch expects id and
    // content to follow the same number.
    SFragmentFileInfo* replacement = fragmentFor(7, 0, 1);
    QVERIFY(store.mfSaveFragments(&replacement, 1));
    deleteFragment(replacement);
    QCOMPARE(int(found.at(0).at(0).value<SShowInfo>().iId), 3);
    // The length is still 144 because the new record takes the place of the dropped one, and its
    // list starts at 32, over the torn remains. Fragment 3 must now show the new extents, not the
    // ones cached when fragment 2 was loaded.
    QCOMPARE(fileLength("fragment_1"), qint64(144));
    QCOMPARE(qint64(storedRecord(3).i64ExtentOffset), qint64(32));
    const FragmentPtr third = store.mfGetFragmentById(3);
    QVERIFY(third);
    QCOMPARE(third->i64Size, qint64(7 * 4096 + 17));
    QVERIFY(sameExtents(third->pExtents, extentsFor(7, 1)));
}

void TestCSchedule::damagedLastRecordsKeepSavesInsideTheFiles_data()
{
    // Three fragments of one extent each (fragment_2 holds 48 bytes); the third record's list lies past the file,
    // so it is dropped as a crash leftover, and the second record, now the last, is damaged too.
    QTest::addColumn<qint64>("extentOffset");
    QTest::newRow("offset far past the end") << (qint64(1) << 40);
    QTest::newRow("offset inside a block") << qint64(8);
    QTest::newRow("negative offset") << qint64(-16);
}

// The next list goes behind everything in fragment_2, at a block start: not a terabyte further, not over the first
// fragment's list, not where the scrambler's blocks would no longer line up.
void TestCSchedule::damagedLastRecordsKeepSavesInsideTheFiles()
{
    QFETCH(qint64, extentOffset);
    CSchedule store;
    QVERIFY(createStore(store, { makeSource(QStringLiteral("a.img"), 4096) }));
    QVERIFY(saveFragments(store, 1, 3, 0));
    // Here the lists take 2 + 3 + 1 extents, so fragment_2 has 96 bytes.
    QCOMPARE(fileLength("fragment_2"), qint64(16 * (extentCountFor(1) + extentCountFor(2) + extentCountFor(3))));
    const qint64 extentFile = fileLength("fragment_2");
    SFragmentRecord third = storedRecord(3);
    // Sends the third list to 256, far behind the 96 bytes of the file, so that reopening drops
    // this record and the damaged second one becomes the last.
    third.i64ExtentOffset = extentFile + 160;
    QVERIFY(storeRecord(3, third));
    SFragmentRecord second = storedRecord(2);
    second.i64ExtentOffset = extentOffset;
    QVERIFY(storeRecord(2, second));
    QVERIFY(reopenStore(store));
    QScopedPointer<QList<SShowInfo>> rows(store.mfLoadFragmentList());
    // Only the third record is dropped. The second stays listed although its extents cannot be
    // found, and it keeps its id.
    QCOMPARE(rows->size(), 2);

    QVERIFY(saveFragments(store, 3, 3, 0));
    // The file grows from 96 to 112 bytes with the new list at 96. Working out the place from the
    // last record would give the damaged offset plus 48, so the end of the file has to decide.
    QCOMPARE(fileLength("fragment_2"), extentFile + 16 * extentCountFor(3));
    QCOMPARE(qint64(storedRecord(3).i64ExtentOffset), extentFile);
    // Fragment 2 is left out because its record is still damaged.
    for (int k : { 1, 3 }) {
        const FragmentPtr fragment = store.mfGetFragmentById(k);
        QCOMPARE(mismatch(fragment.get(), k, 0), QString());
    }
}

void TestCSchedule::staleResumeRecordGoesOnBehindTheLastFragment_data()
{
    // Sources of 10,000 and 20,000 bytes; fragment 1 lies at 100-600 of source 0, fragment 2 as given.
    QTest::addColumn<int>("lastSource");
    QTest::addColumn<qint64>("lastStart");
    QTest::addColumn<qint64>("lastEnd");
    QTest::addColumn<bool>("tornLast");
    QTest::addColumn<SProgressInfo>("stored");
    QTest::addColumn<SProgressInfo>("loaded");
    // In the rows the loaded position is the later of the stored one and the end of the last
    // usable fragment, comparing the source first and then the offset. Here 3000 lies behind 50,
    // so it wins.
    QTest::newRow("record before the last fragment")
        << 0 << qint64(2000) << qint64(3000) << false << SProgressInfo { 0, 50, 2 } << SProgressInfo { 0, 3000, 2 };
    QTest::newRow("record inside the last fragment")
        << 0 << qint64(2000) << qint64(3000) << false << SProgressInfo { 0, 2500, 2 } << SProgressInfo { 0, 3000, 2 };
    QTest::newRow("record at its end") << 0 << qint64(2000) << qint64(3000) << false << SProgressInfo { 0, 3000, 2 }
                                       << SProgressInfo { 0, 3000, 2 };
    QTest::newRow("record behind it") << 0 << qint64(2000) << qint64(3000) << false << SProgressInfo { 0, 7000, 2 }
                                      << SProgressInfo { 0, 7000, 2 };
    // An end at 10000 is the whole of source 0, so the scan goes on at the start of source 1
    // rather than at the end of a finished one.
    QTest::newRow("fragment ends its source")
        << 0 << qint64(9000) << qint64(10000) << false << SProgressInfo { 0, 100, 2 } << SProgressInfo { 1, 0, 2 };
    QTest::newRow("fragment in the next source")
        << 1 << qint64(500) << qint64(700) << false << SProgressInfo { 0, 9000, 2 } << SProgressInfo { 1, 700, 2 };
    QTest::newRow("record a source further")
        << 0 << qint64(2000) << qint64(3000) << false << SProgressInfo { 1, 0, 2 } << SProgressInfo { 1, 0, 2 };
    // Both sources are done. The last fragment, which ends at 700 in source 1, must not pull the
    // scan back.
    QTest::newRow("scan finished") << 1 << qint64(500) << qint64(700) << false << SProgressInfo { 2, 0, 2 }
                                   << SProgressInfo { 2, 0, 2 };
    QTest::newRow("torn last fragment: behind the one before")
        << 0 << qint64(2000) << qint64(3000) << true << SProgressInfo { 0, 50, 2 } << SProgressInfo { 0, 600, 2 };
}

// A crash between saving a fragment and saving the resume record behind it: going on from the stored record would
// find the fragment again.
void TestCSchedule::staleResumeRecordGoesOnBehindTheLastFragment()
{
    QFETCH(int, lastSource);
    QFETCH(qint64, lastStart);
    QFETCH(qint64, lastEnd);
    QFETCH(bool, tornLast);
    QFETCH(SProgressInfo, stored);
    QFETCH(SProgressInfo, loaded);
    CSchedule store;
    const QStringList paths { makeSource(QStringLiteral("a.img"), 10000), makeSource(QStringLiteral("b.img"), 20000) };
    QVERIFY(createStore(store, paths));
    SFragmentFileInfo first;
    first.iSourceIndex = 0;
    first.pExtents = new QVector<SExtent> { { 100, 600 } };
    SFragmentFileInfo last;
    last.iSourceIndex = lastSource;
    // Two extents with a gap between them: the position has to come from the end of the last
    // extent, not of the first. The lists are not freed here because saving takes them over.
    last.pExtents = new QVector<SExtent> { { lastStart, lastStart + 10 }, { lastStart + 20, lastEnd } };
    SFragmentFileInfo* items[] = { &first, &last };
    QVERIFY(store.mfSaveFragments(items, 2));
    QVERIFY(store.mfSaveProgress(stored));
    store.mfClose();
    if (tornLast)
        QVERIFY(truncateFile(savePath("fragment_2"), 16));

    releaseSources();
    store.mfOpen(QByteArray("scan"), false);
    SProgressInfo progress;
    QVERIFY(loadTask(store, progress));
    QCOMPARE(int(progress.iSourcesDone), int(loaded.iSourcesDone));
    QCOMPARE(qint64(progress.i64ResumeOffset), qint64(loaded.i64ResumeOffset));
    QCOMPARE(int(progress.iSourceCount), 2);
}

void TestCSchedule::extentListsBeyondTheCache_data()
{
    QTest::addColumn<int>("extentCount");
    // 65536 extents of 16 bytes are 1 MiB, the size of the extent cache. One more has to be loaded
    // although it cannot fit in the cache at once.
    QTest::newRow("exactly the cache") << 65536;
    QTest::newRow("one extent more") << 65537;
    QTest::newRow("70,000 extents") << 70000;
}

void TestCSchedule::extentListsBeyondTheCache()
{
    QFETCH(int, extentCount);
    CSchedule store;
    QVERIFY(createStore(store, { makeSource(QStringLiteral("a.img"), 4096) }));
    // The long list stands between two short ones. The third fragment's list begins behind it, so
    // an error in the long list's length or in the cache after it would also show there.
    SFragmentFileInfo* items[3] = { fragmentFor(1, 0, 3), fragmentFor(2, 0, extentCount), fragmentFor(3, 0, 2) };
    QVERIFY(store.mfSaveFragments(items, 3));
    for (SFragmentFileInfo* item : items)
        deleteFragment(item);
    // The lists are read after a reopen, so they come from fragment_2 and not from memory kept
    // while saving.
    QVERIFY(reopenStore(store));

    const std::vector<FragmentPtr> all = store.mfGetFragmentsByIds({ 1, 2, 3 });
    QVERIFY(!all.empty());
    QCOMPARE(int(all.size()), 3);
    QCOMPARE(mismatch(all.at(0).get(), 1, 0, 3), QString());
    QCOMPARE(mismatch(all.at(1).get(), 2, 0, extentCount), QString());
    QCOMPARE(mismatch(all.at(2).get(), 3, 0, 2), QString());
    QCOMPARE(logLineCount(), 0);
}

void TestCSchedule::writeFailuresAreReported_data()
{
    QTest::addColumn<QString>("fullFile");
    QTest::newRow("task") << QStringLiteral("task");
    QTest::newRow("fragment_1") << QStringLiteral("fragment_1");
    QTest::newRow("fragment_2") << QStringLiteral("fragment_2");
}

void TestCSchedule::writeFailuresAreReported()
{
    QFETCH(QString, fullFile);
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    CSchedule store;
    QVERIFY(createStore(store, { makeSource(QStringLiteral("a.img"), 4096) }));
    store.mfClose();
    const QString path = QStringLiteral("Save/") + fullFile;
    // On Linux /dev/full can be opened and read, but every write fails as on a full disk. The link
    // takes the file's place, so the store opens it like its own and state 0 is expected.
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
    store.mfOpen(QByteArray("scan"), false);
    QCOMPARE(int(store.mfGetFileState()), 0);

    if (fullFile == QLatin1String("task")) {
        SProgressInfo progress { 0, 2097152, 1 };
        QVERIFY(!store.mfSaveProgress(progress));
        QList<SSourceInfo*> none;
        QVERIFY(!store.mfSaveTask(none));
        QVERIFY2(store.mfLastError().contains(fullFile), qPrintable(store.mfLastError()));
    } else {
        // Nothing that failed to reach the file is announced as found, and the resume record stays where the
        // stored fragments left it.
        QSignalSpy found(&store, &CSchedule::signalFindFragment);
        // For fragment_2 the records could be written and only the lists fail. The save as a whole
        // must still fail, without a signal for any of the three fragments.
        QVERIFY(!saveFragments(store, 1, 3, 0));
        QCOMPARE(found.count(), 0);
        QVERIFY2(store.mfLastError().contains(fullFile), qPrintable(store.mfLastError()));
        QVERIFY(store.mfWriteFailed());
        const QByteArray task = fileBytes(QStringLiteral("Save/task"));
        // The task file itself is writable in these rows. The save is refused because an earlier
        // write failed; otherwise the stored position could move past fragments that never reached
        // the disk.
        QVERIFY(!store.mfSaveProgress(SProgressInfo { 0, 2097152, 1 }));
        QCOMPARE(fileBytes(QStringLiteral("Save/task")), task);
    }
    // Each thread keeps the reason of its own failures; why the first write failed is every thread's to tell.
    QVERIFY(!store.mfGetFragmentById(0));
    const QString mine = store.mfLastError();
    QString theirs;
    QString failure;
    std::thread other([&] {
        store.mfSaveProgress(SProgressInfo { 0, 4096, 1 });
        theirs = store.mfLastError();
        failure = store.mfWriteFailure();
    });
    // The join also makes theirs and failure readable here without a lock.
    other.join();
    QCOMPARE(store.mfLastError(), mine);
    // In the fragment rows the other thread tried to save the resume record, yet its error names
    // the fragment file: a refused save passes on the reason of the first failed write.
    QVERIFY2(theirs.contains(fullFile), qPrintable(theirs));
    QVERIFY2(failure.contains(fullFile), qPrintable(failure));
    QCOMPARE(store.mfWriteFailure(), failure);
    const QByteArray log = fileBytes(QStringLiteral("rozuzav.log"));
    QVERIFY2(log.startsWith('[') && log.contains(fullFile.toLatin1()), log.constData());
    QVERIFY(store.mfWriteFailed());
    // Opening anew clears the failure mark, even though the same full file is still in place.
    // Until then the mark stays set, whatever else is called.
    store.mfOpen(QByteArray("scan"), false);
    QVERIFY(!store.mfWriteFailed());
}

// The scanner saves while an export loads by ids and the interface lists, all on one store and one reader.
void TestCSchedule::concurrentSaveLoadAndList()
{
    constexpr int kFragments = 3000;
    constexpr int kBatch = 10;
    CSchedule store;
    QVERIFY(createStore(store, { makeSource(QStringLiteral("a.img"), 4096) }));
    const int io = 0; // the source the fragments lie on
    std::atomic<int> saved { 0 };
    std::atomic<bool> done { false };
    std::atomic<int> loads { 0 };
    std::atomic<int> listings { 0 };
    std::mutex problemLock;
    QStringList problems;
    // Problems are collected and judged after the joins, because QVERIFY inside a lambda would
    // only return from the lambda. Ten are kept, enough to see a pattern without flooding the
    // output.
    const auto report = [&](const QString& problem) {
        std::lock_guard<std::mutex> locker(problemLock);
        if (problems.size() < 10)
            problems.append(problem);
    };

    std::thread saver = namedThread("saver", [&] {
        for (int k = 1; k <= kFragments; k += kBatch) {
            if (!saveFragments(store, k, k + kBatch - 1, io))
                report(QStringLiteral("save failed: ") + store.mfLastError());
            // Published only after the batch is saved, so the other threads may ask for any id up
            // to this number. It also moves on after a failed save, which has been reported by
            // then.
            saved.store(k + kBatch - 1);
        }
        done.store(true);
    });
    std::thread loader = namedThread("loader", [&] {
        QRandomGenerator random(7);
        // The second condition asks for one complete load even if the saver finishes before this
        // thread gets going.
        while (!done.load() || loads.load() == 0) {
            const int known = saved.load();
            if (known == 0)
                continue;
            QVector<long> ids;
            // bounded(known) gives 0 to known - 1, so the ids run from 1 to known and are all
            // stored already. Repeats are welcome, as each named id is loaded again.
            for (int i = 0; i < 40; ++i)
                ids.append(long(random.bounded(known) + 1));
            const std::vector<FragmentPtr> fragments = store.mfGetFragmentsByIds(ids);
            // Checked before comparing, because a left-out id would shift all later fragments
            // against their ids.
            if (fragments.size() != size_t(ids.size())) {
                report(QStringLiteral("ids not all loaded: ") + store.mfLastError());
                continue;
            }
            for (int i = 0; i < ids.size(); ++i) {
                const QString problem = mismatch(fragments.at(i).get(), int(ids.at(i)), io);
                if (!problem.isEmpty())
                    report(problem);
            }
            loads.fetch_add(1);
        }
    });
    std::thread lister = namedThread("lister", [&] {
        while (!done.load() || listings.load() == 0) {
            // Read before the listing, never after: the listing may hold more rows than this but
            // not fewer. In the other order a batch saved in between would look like missing rows.
            const int known = saved.load();
            QScopedPointer<QList<SShowInfo>> rows(store.mfLoadFragmentList());
            if (rows->size() < known)
                report(QStringLiteral("listing of %1 rows, %2 saved").arg(rows->size()).arg(known));
            for (int i = 0; i < rows->size(); ++i) {
                const QString problem = rowMismatch(rows->at(i), i + 1);
                if (!problem.isEmpty()) {
                    report(problem);
                    // One missing row shifts all the rows behind it, so a single report for each
                    // listing is enough.
                    break;
                }
            }
            listings.fetch_add(1);
        }
    });
    // Joined, not waited for: ThreadSanitizer sees the hand-over of pthread_join, not QThread::wait's.
    saver.join();
    loader.join();
    lister.join();
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    QVERIFY(loads.load() > 0 && listings.load() > 0);

    QScopedPointer<QList<SShowInfo>> rows(store.mfLoadFragmentList());
    QCOMPARE(rows->size(), kFragments);
    QCOMPARE(fileLength("fragment_1"), qint64(kFragments) * kRecord);
    QVector<long> ids;
    // Asks for all ids backwards, against the order on disk, so position i must hold fragment 3000
    // - i.
    for (int k = kFragments; k >= 1; --k)
        ids.append(k);
    const std::vector<FragmentPtr> all = store.mfGetFragmentsByIds(ids);
    QCOMPARE(int(all.size()), kFragments);
    for (int i = 0; i < kFragments; ++i) {
        QCOMPARE(mismatch(all.at(i).get(), kFragments - i, io), QString());
    }
    // No read failed during the whole run, not even one that a later retry might have hidden.
    QCOMPARE(logLineCount(), 0);
}

// Runs the tests with a QCoreApplication only, so no display is needed.
QTEST_GUILESS_MAIN(TestCSchedule)
#include "tst_CSchedule.moc"
