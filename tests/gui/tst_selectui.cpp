/*
 * Drives the source page through its real buttons and tree, then checks the files written under
 * the relative folder Save, the message boxes raised and the signal the page emits. Each test row
 * runs in its own temporary current folder, so relative paths never meet an earlier row's files.
 * File dialogs and boxes run in test mode: paths are queued before a click, and records of what
 * was shown are taken after it. The disk listing is injected, which lets ordinary files stand in
 * for devices. The store object g_pSchedule is shared by all tests and closed after each one.
 */
#include "BodyUI/SelectUi.h"
#include "CFileDialog.h"
#include "CMessageBox.h"
#include "CRecentFolders.h"
#include "Global.h"
#include "Save/CSchedule.h"
#include "Save/StoreRecords.h"
#include "device/CIO.h"

#include "RecorderImageBuilder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <cstring>

namespace {

// Being 64-bit, it keeps products such as 500 * kGiB (536870912000) from overflowing an int.
const qint64 kGiB = qint64(1) << 30;

// One source as decoded from the task file, with its extents gathered from behind its record.
struct STaskSource
{
    QByteArray path;
    qint64 size = 0;
    // Empty for files picked in the dialog; ticked disks and volumes carry one extent covering the
    // whole source.
    QVector<SExtent> extents;
};

// The decoded task file. A failed read can leave it partly filled, so bValid has to be checked
// before the rest is relied on.
struct STask
{
    // Set only when parsing ended exactly at the last byte; a short file or trailing bytes leave
    // it false.
    bool bValid = false;
    SProgressInfo progress;
    QList<STaskSource> sources;
};

// The task file as the store wrote it (it is not scrambled).
STask readTask()
{
    STask task;
    QFile file(QStringLiteral("Save/task"));
    if (!file.open(QIODevice::ReadOnly))
        return task;
    const QByteArray data = file.readAll();
    // A missing file or one too short for the header gives the default task, with bValid false and
    // no sources.
    if (data.size() < int(sizeof(SProgressInfo)))
        return task;
    // Records are copied out rather than cast in place, since the byte buffer promises no suitable
    // alignment for them.
    std::memcpy(&task.progress, data.constData(), sizeof(SProgressInfo));
    // Read cursor. The layout is the header, then for each source its record followed directly by
    // iExtentCount extents. Two sources without extents therefore end at sizeof(SProgressInfo) + 2
    // * sizeof(SSourceRecord).
    int position = sizeof(SProgressInfo);
    for (int i = 0; i < task.progress.iSourceCount; ++i) {
        SSourceRecord record;
        // The remaining length is tested before each copy, so a count larger than the data cannot
        // read past the buffer. Sources completed so far stay in the list; the one being read is
        // dropped.
        if (position + int(sizeof record) > data.size())
            return task;
        std::memcpy(&record, data.constData() + position, sizeof record);
        position += sizeof record;
        STaskSource source;
        // Copies up to the first zero byte, so the unused rest of the path field does not enter
        // comparisons.
        source.path = QByteArray(record.szDevPath);
        source.size = record.i64Size;
        for (int e = 0; e < record.iExtentCount; ++e) {
            SExtent extent;
            if (position + int(sizeof extent) > data.size())
                return task;
            std::memcpy(&extent, data.constData() + position, sizeof extent);
            position += sizeof extent;
            source.extents.append(extent);
        }
        task.sources.append(source);
    }
    // Equality rather than "not beyond" also catches extra bytes after the last source.
    task.bValid = position == data.size();
    return task;
}

// Every file of the store folder with its bytes, to show that a refused start left it untouched.
QMap<QString, QByteArray> storeSnapshot()
{
    // Sorted by name, so two snapshots compare equal whatever order the folder lists its files in.
    // A missing folder gives an empty map, and a file that cannot be opened is left out.
    QMap<QString, QByteArray> files;
    const QDir dir(QStringLiteral("Save"));
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.insert(name, file.readAll());
    }
    return files;
}

// Returns the absolute path, or an empty string if the file cannot be created. Size 0 still
// creates the file. The whole content is built in memory through an int, so sizes must stay below
// 2 GiB.
QString makeFile(const QString& name, qint64 size)
{
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write(QByteArray(int(size), 'v'));
    return QFileInfo(file).absoluteFilePath();
}

// Fields not passed in, such as strAccess, keep their defaults; a test that needs them sets them
// on the result.
SVolumeInfo volume(const char* name, const QString& path, qint64 size, qint64 free)
{
    SVolumeInfo volume;
    volume.name = QByteArray(name);
    volume.path = QFile::encodeName(path);
    volume.size = size;
    volume.free = free;
    return volume;
}

SDiskInfo disk(const char* name, const QString& path, qint64 size, const QList<SVolumeInfo>& volumes = {})
{
    SDiskInfo disk;
    disk.name = QByteArray(name);
    disk.path = QFile::encodeName(path);
    disk.size = size;
    disk.volumes = volumes;
    return disk;
}

// Collects volumes that hang under no listed disk. It has no path or size of its own, which is why
// its row is expected without a size and without a checkbox. The tests pass it last in the
// listing.
SDiskInfo group(const QList<SVolumeInfo>& volumes = {})
{
    SDiskInfo group;
    group.name = QByteArray("其他分区");
    group.volumes = volumes;
    return group;
}

// Opens the path through the factory just to obtain its reason text, which a test can then look
// for in the page's message. The reader is deleted at once; deleting a null pointer does nothing.
// The result is empty if the factory wrote no reason.
QString openFailure(const QString& path)
{
    QString reason;
    CIO* reader = MOXfIOFactoryInterface(QFile::encodeName(path).constData(), &reason);
    delete reader;
    return reason;
}

} // namespace

// The source page: disk tree, collecting sources, preparing and recording the store, reloading a stored scan.
class TestSelectUi : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase once, but init and cleanup around every data row, so rows share
    // no page or folder.
    void initTestCase();
    void init();
    void cleanup();
    void diskTreeShowsListing();
    void nothingHappens_data();
    void nothingHappens();
    void checkedItemsBecomeSources_data();
    void checkedItemsBecomeSources();
    void chosenFilesAreRecorded();
    void loadHistory_data();
    void loadHistory();
    void unopenableSourceStartsNothing_data();
    void unopenableSourceStartsNothing();
    void refusedTaskIsReported();
    void indexSummaryBeforeTheScan_data();
    void indexSummaryBeforeTheScan();

private:
    QPushButton* button(const char* name) const;
    QTreeWidget* tree() const;
    void listDisks(const QList<SDiskInfo>& disks);
    void check(const QStringList& names);
    QTreeWidgetItem* item(const QString& name) const;
    void recordPreviousScan();

    // Owns the current folder of the running row; cleanup releases it last, after the page and the
    // spy.
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<SelectUi> m_page;
    // Counts the page's signalSelectTast emissions, by which the tests tell whether the page was
    // left.
    QScopedPointer<QSignalSpy> m_left;
};

void TestSelectUi::initTestCase()
{
    // Created only if nothing has set it yet, and kept for all tests; cleanup closes it without
    // deleting it.
    if (!g_pSchedule)
        g_pSchedule = new CSchedule();
}

void TestSelectUi::init()
{
    CMessageBox::mfSetTestMode(true);
    CFileDialog::mfSetTestMode(true);
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Must come before the page is built, so that relative paths such as Save and thumb resolve
    // inside the temporary folder from the start.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_page.reset(new SelectUi);
    // A child widget counts as visible only once its window is shown, and diskTreeShowsListing
    // checks visibility.
    m_page->show();
    m_left.reset(new QSignalSpy(m_page.data(), &SelectUi::signalSelectTast));
}

void TestSelectUi::cleanup()
{
    // The store is closed while its folder still exists; the folder is removed at the end of this
    // method.
    g_pSchedule->mfClose();
    m_left.reset();
    m_page.reset();
    // Leaves the temporary folder before it is deleted, because some platforms refuse to remove a
    // process's current directory.
    QDir::setCurrent(QDir::tempPath());
    m_dir.reset();
}

QPushButton* TestSelectUi::button(const char* name) const
{
    // Finds the button by object name, so renaming a widget on the page makes this return null.
    return m_page->findChild<QPushButton*>(QLatin1String(name));
}

QTreeWidget* TestSelectUi::tree() const
{
    return m_page->findChild<QTreeWidget*>(QStringLiteral("DiskInfoTree"));
}

void TestSelectUi::listDisks(const QList<SDiskInfo>& disks)
{
    // The lambda holds its own copy of the list, so the page may call it again after the caller's
    // temporary is gone.
    m_page->mfSetDiskLister([disks] { return disks; });
    QTest::mouseClick(button("SelectDisk"), Qt::LeftButton);
}

QTreeWidgetItem* TestSelectUi::item(const QString& name) const
{
    // Column 0 is the name. The recursive flag is needed to reach volumes, which are children of
    // the disk rows.
    const QList<QTreeWidgetItem*> found = tree()->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
    // value(0) gives null when nothing matches, where at(0) would assert; with duplicate names the
    // first match wins.
    return found.value(0);
}

void TestSelectUi::check(const QStringList& names)
{
    for (const QString& name : names) {
        QTreeWidgetItem* found = item(name);
        QVERIFY2(found, qPrintable(name));
        // Changing the state in code emits the same itemChanged signal as a user's tick, so the
        // page reacts as it would in use.
        found->setCheckState(0, Qt::Checked);
    }
}

// Leaves a store with one 2048-byte source behind, made through the page itself so that it has the
// form the page writes. The store is not closed here; loadHistory does that itself.
void TestSelectUi::recordPreviousScan()
{
    const QString previous = makeFile(QStringLiteral("previous.img"), 2048);
    CFileDialog::mfQueuePaths({ previous });
    QTest::mouseClick(button("SelectFile"), Qt::LeftButton);
    QCOMPARE(m_left->count(), 1);
    // Forgets this setup's own emission, so the calling test counts from zero.
    m_left->clear();
    QCOMPARE(readTask().sources.size(), 1);
}

void TestSelectUi::diskTreeShowsListing()
{
    QVERIFY(!m_page->findChild<QWidget*>(QStringLiteral("SelectDiskUi"))->isVisible());
    // Multiplied before dividing: 3 * kGiB / 2 is 1.5 GiB, shown as 1.500G, while 3 / 2 alone
    // would truncate to 1.
    SDiskInfo removable = disk("Removable:2", QStringLiteral("/dev/sdc"), 3 * kGiB / 2);
    removable.bReadOnly = true;
    SVolumeInfo mapped = volume("(dm-0)", QStringLiteral("/dev/dm-0"), 0, 0);
    mapped.strAccess = QStringLiteral("Permission denied");
    listDisks({ disk("PhysicalMedia:0", QStringLiteral("/dev/sda"), 500 * kGiB,
                    { volume("DATA(sda1)", QStringLiteral("/dev/sda1"), kGiB, kGiB / 2) }),
        removable, group({ mapped }) });

    QVERIFY(m_page->findChild<QWidget*>(QStringLiteral("SelectDiskUi"))->isVisible());
    QVERIFY(!m_page->findChild<QWidget*>(QStringLiteral("RightBg"))->isVisible());
    QTreeWidget* t = tree();
    QCOMPARE(t->headerItem()->text(0), QString::fromUtf8("名称"));
    QCOMPARE(t->headerItem()->text(1), QString::fromUtf8("大小"));
    QCOMPARE(t->headerItem()->text(2), QString::fromUtf8("剩余空间"));
    QCOMPARE(t->columnWidth(0), 200);
    // The hidden column holds the key that ties a row to its place in the listing.
    QVERIFY(t->isColumnHidden(3));
    QCOMPARE(t->topLevelItemCount(), 3);

    const QTreeWidgetItem* first = t->topLevelItem(0);
    QCOMPARE(first->text(0), QStringLiteral("PhysicalMedia:0"));
    QCOMPARE(first->text(1), QStringLiteral("500.000G"));
    QCOMPARE(first->text(2), QString());
    // The key is the disk's index, an underscore and the volume's index, with -1 for the disk
    // itself. The first volume of the first disk is thus 0_0, and the first one under the third
    // entry is 2_0.
    QCOMPARE(first->text(3), QStringLiteral("0_-1"));
    QCOMPARE(first->checkState(0), Qt::Unchecked);
    QVERIFY(first->isExpanded());
    QCOMPARE(first->child(0)->text(0), QStringLiteral("DATA(sda1)"));
    QCOMPARE(first->child(0)->text(1), QStringLiteral("1.000G"));
    QCOMPARE(first->child(0)->text(2), QStringLiteral("0.500G"));
    QCOMPARE(first->child(0)->text(3), QStringLiteral("0_0"));
    QCOMPARE(t->topLevelItem(1)->text(1), QStringLiteral("1.500G"));
    QCOMPARE(t->topLevelItem(1)->text(3), QStringLiteral("1_-1"));

    const QTreeWidgetItem* last = t->topLevelItem(2);
    QCOMPARE(last->text(0), QString::fromUtf8("其他分区"));
    QCOMPARE(last->text(1), QString());
    // No check state at all, as opposed to Unchecked, means the row has no checkbox; the group has
    // no device to scan.
    QVERIFY(!last->data(0, Qt::CheckStateRole).isValid());
    QCOMPARE(last->child(0)->text(3), QStringLiteral("2_0"));
    QCOMPARE(last->child(0)->checkState(0), Qt::Unchecked);

    // Each device with its node and whether it can be read; one this process may not open says how to get access.
    QCOMPARE(t->headerItem()->text(4), QString::fromUtf8("设备"));
    QCOMPARE(t->headerItem()->text(5), QString::fromUtf8("状态"));
    QCOMPARE(first->text(4), QStringLiteral("/dev/sda"));
    QCOMPARE(first->text(5), QString::fromUtf8("可读写"));
    QCOMPARE(first->child(0)->text(4), QStringLiteral("/dev/sda1"));
    QCOMPARE(t->topLevelItem(1)->text(5), QString::fromUtf8("只读"));
    QCOMPARE(last->child(0)->text(5), QString::fromUtf8("无法读取：Permission denied"));
    QVERIFY2(last->child(0)->toolTip(0).contains(QStringLiteral("disk")), qPrintable(last->child(0)->toolTip(0)));
    // The hint appears only where access was denied; a readable row has none.
    QVERIFY(first->toolTip(0).isEmpty());
}

void TestSelectUi::nothingHappens_data()
{
    QTest::addColumn<bool>("startWithNothingChecked");
    QTest::addColumn<QString>("message"); // empty: no box
    QTest::newRow("start with nothing checked") << true << QString::fromUtf8("请先勾选要扫描的磁盘或分区。");
    QTest::newRow("file dialog cancelled") << false << QString();
}

void TestSelectUi::nothingHappens()
{
    QFETCH(bool, startWithNothingChecked);
    QFETCH(QString, message);
    if (startWithNothingChecked) {
        listDisks({ disk("PhysicalMedia:0", makeFile(QStringLiteral("disk0"), 4096), 4096), group() });
        QTest::mouseClick(button("StartScan"), Qt::LeftButton);
    } else {
        // No path was queued, so the dialog behaves as if cancelled.
        QTest::mouseClick(button("SelectFile"), Qt::LeftButton);
        // Shows that the dialog did open, so the silence afterwards comes from the cancel and not
        // from a dead button.
        QCOMPARE(CFileDialog::mfTakeRecords().size(), 1);
    }
    QCOMPARE(m_left->count(), 0);
    const QList<CMessageBox::SRecord> boxes = CMessageBox::mfTakeRecords();
    QCOMPARE(boxes.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QCOMPARE(boxes.first().strText, message);
    // Neither folder may appear: the page has to give up before it prepares the store.
    QVERIFY(!QDir(QStringLiteral("Save")).exists());
    QVERIFY(!QDir(QStringLiteral("thumb")).exists());
}

void TestSelectUi::checkedItemsBecomeSources_data()
{
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QStringList>("expectedFiles");
    QTest::newRow("volume under the group")
        << QStringList { QStringLiteral("(dm-0)") } << QStringList { QStringLiteral("dm0") };
    // The volume is ticked before its disk but expected after it, which shows that tree order
    // decides and not the order of ticking.
    QTest::newRow("disk and its volume, in tree order") << QStringList { QStringLiteral("DATA(sda1)"),
        QStringLiteral("PhysicalMedia:0") } << QStringList { QStringLiteral("sda"), QStringLiteral("sda1") };
}

void TestSelectUi::checkedItemsBecomeSources()
{
    QFETCH(QStringList, checked);
    QFETCH(QStringList, expectedFiles);
    // All sizes differ, so swapped sources would show. 3000 is no multiple of 512, so rounding to
    // sectors would show too.
    const QMap<QString, qint64> sizes { { QStringLiteral("sda"), 8192 }, { QStringLiteral("sda1"), 4096 },
        { QStringLiteral("dm0"), 3000 } };
    for (auto it = sizes.begin(); it != sizes.end(); ++it)
        makeFile(it.key(), it.value());
    const QString here = QDir::currentPath() + QLatin1Char('/');
    listDisks({ disk("PhysicalMedia:0", here + QStringLiteral("sda"), 8192,
                    { volume("DATA(sda1)", here + QStringLiteral("sda1"), 4096, 1024) }),
        group({ volume("(dm-0)", here + QStringLiteral("dm0"), 3000, 0) }) });
    check(checked);
    QTest::mouseClick(button("StartScan"), Qt::LeftButton);

    QVERIFY(CMessageBox::mfTakeRecords().isEmpty());
    QCOMPARE(m_left->count(), 1);
    QVERIFY(m_left->at(0).at(0).value<void*>() == nullptr);
    QVERIFY(QDir(QStringLiteral("thumb")).exists());
    const STask task = readTask();
    QVERIFY(task.bValid);
    // Copies of the fields: the record is packed, and QCOMPARE binds references.
    QCOMPARE(int(task.progress.iSourcesDone), 0);
    QCOMPARE(qint64(task.progress.i64ResumeOffset), qint64(0));
    QCOMPARE(int(task.progress.iSourceCount), expectedFiles.size());
    QCOMPARE(task.sources.size(), expectedFiles.size());
    for (int i = 0; i < expectedFiles.size(); ++i) {
        const qint64 size = sizes.value(expectedFiles.at(i));
        QCOMPARE(task.sources.at(i).path, QFile::encodeName(here + expectedFiles.at(i)));
        QCOMPARE(task.sources.at(i).size, size);
        // A ticked item is recorded with one extent from 0 to its size; dm0, for example, gives 0
        // to 3000.
        QCOMPARE(task.sources.at(i).extents.size(), 1);
        QCOMPARE(task.sources.at(i).extents.at(0).start, qint64(0));
        QCOMPARE(task.sources.at(i).extents.at(0).end, size);
    }
}

void TestSelectUi::chosenFilesAreRecorded()
{
    const QString first = makeFile(QStringLiteral("first.img"), 1000);
    const QString second = makeFile(QStringLiteral("second.img"), 3000);
    CFileDialog::mfQueuePaths({ first, second });
    // Read before the click, because picking files changes the remembered folder.
    const QString startedIn = CRecentFolders::mfFolder(CRecentFolders::kSources);
    QTest::mouseClick(button("SelectFile"), Qt::LeftButton);

    const QList<CFileDialog::SRecord> dialogs = CFileDialog::mfTakeRecords();
    QCOMPARE(dialogs.size(), 1);
    QCOMPARE(dialogs.at(0).strCaption, QString::fromUtf8("选择文件"));
    QCOMPARE(dialogs.at(0).strFilter, QStringLiteral("File(*.*)"));
    // The dialog starts where sources were last picked, and the next one where these were.
    QCOMPARE(dialogs.at(0).strDir, startedIn);
    // Compared as QDir objects, so a different spelling of the same folder does not fail the test.
    QCOMPARE(QDir(CRecentFolders::mfFolder(CRecentFolders::kSources)), QDir::current());
    QVERIFY(dialogs.at(0).bHasParent);

    QVERIFY(CMessageBox::mfTakeRecords().isEmpty());
    QCOMPARE(m_left->count(), 1);
    const STask task = readTask();
    QVERIFY(task.bValid);
    QCOMPARE(int(task.progress.iSourceCount), 2);
    QCOMPARE(task.sources.size(), 2);
    QCOMPARE(task.sources.at(0).path, QFile::encodeName(first));
    QCOMPARE(task.sources.at(0).size, qint64(1000));
    // Unlike ticked disks, picked files are recorded without extents.
    QVERIFY(task.sources.at(0).extents.isEmpty());
    QCOMPARE(task.sources.at(1).path, QFile::encodeName(second));
    QCOMPARE(task.sources.at(1).size, qint64(3000));
    QVERIFY(task.sources.at(1).extents.isEmpty());
    QCOMPARE(QFileInfo(QStringLiteral("Save/fragment_1")).size(), qint64(0));
    QCOMPARE(QFileInfo(QStringLiteral("Save/fragment_2")).size(), qint64(0));
    QCOMPARE(int(g_pSchedule->mfGetFileState()), 0);
}

void TestSelectUi::loadHistory_data()
{
    QTest::addColumn<bool>("earlierScan");
    QTest::addColumn<QString>("message");
    QTest::newRow("no earlier scan") << false << QString::fromUtf8("打开记录文件失败!\n错误码:7");
    QTest::newRow("earlier scan") << true << QString();
}

void TestSelectUi::loadHistory()
{
    QFETCH(bool, earlierScan);
    QFETCH(QString, message);
    if (earlierScan) {
        recordPreviousScan();
        // With the store closed, the click has to load the earlier scan from the files on disk.
        g_pSchedule->mfClose();
    }
    QTest::mouseClick(button("SelectSaveFile"), Qt::LeftButton);

    const QList<CMessageBox::SRecord> boxes = CMessageBox::mfTakeRecords();
    QCOMPARE(boxes.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(boxes.at(0).strTitle, QString::fromUtf8("提示 "));
        QCOMPARE(boxes.at(0).strText, message);
        QCOMPARE(boxes.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!boxes.at(0).bHasParent);
        // A failed load must not create the folder it was looking for.
        QVERIFY(!QDir(QStringLiteral("Save")).exists());
    }
    // The signal is expected in both rows, so the page is left even after the failed load has been
    // reported.
    QCOMPARE(m_left->count(), 1);
    QVERIFY(m_left->at(0).at(0).value<void*>() == nullptr);
}

void TestSelectUi::unopenableSourceStartsNothing_data()
{
    QTest::addColumn<bool>("disks");
    QTest::addColumn<QStringList>("sources"); // file names in the test folder; "missing*" are never created
    QTest::addColumn<QString>("failing");
    QTest::newRow("second checked disk missing")
        << true << QStringList { QStringLiteral("ok.img"), QStringLiteral("missing-disk") }
        << QStringLiteral("missing-disk");
    QTest::newRow("second chosen file missing")
        << false << QStringList { QStringLiteral("ok.img"), QStringLiteral("missing.img") }
        << QStringLiteral("missing.img");
    // With both files missing, the message has to name the first one.
    QTest::newRow("no chosen file can be opened")
        << false << QStringList { QStringLiteral("missing-a.img"), QStringLiteral("missing-b.img") }
        << QStringLiteral("missing-a.img");
    // An existing file of 0 bytes is refused in the same way as a missing one.
    QTest::newRow("chosen file is empty")
        << false << QStringList { QStringLiteral("empty.img") } << QStringLiteral("empty.img");
}

void TestSelectUi::unopenableSourceStartsNothing()
{
    QFETCH(bool, disks);
    QFETCH(QStringList, sources);
    QFETCH(QString, failing);
    // Gives the refused start an existing store that it could damage.
    recordPreviousScan();
    const QMap<QString, QByteArray> before = storeSnapshot();
    // Guards the final comparison: two empty snapshots would also be equal and prove nothing.
    QVERIFY(before.contains(QStringLiteral("task")));

    QStringList paths;
    for (const QString& name : sources) {
        const QString path = QDir::current().absoluteFilePath(name);
        // Missing names still get a path but no file. Of the others, empty.img has 0 bytes and the
        // rest 4096.
        if (!name.startsWith(QLatin1String("missing")))
            makeFile(name, name == QLatin1String("empty.img") ? 0 : 4096);
        paths << path;
    }
    if (disks) {
        // Uses exactly two paths, so a data row with disks set has to supply two sources.
        listDisks({ disk("PhysicalMedia:0", paths.at(0), 4096), disk("PhysicalMedia:1", paths.at(1), 4096), group() });
        check({ QStringLiteral("PhysicalMedia:0"), QStringLiteral("PhysicalMedia:1") });
        QTest::mouseClick(button("StartScan"), Qt::LeftButton);
    } else {
        CFileDialog::mfQueuePaths(paths);
        QTest::mouseClick(button("SelectFile"), Qt::LeftButton);
    }

    const QList<CMessageBox::SRecord> boxes = CMessageBox::mfTakeRecords();
    // One box in total, even when several sources fail.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).strTitle, QString::fromUtf8("提示 "));
    QCOMPARE(boxes.at(0).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    const QString text = boxes.at(0).strText;
    QVERIFY2(text.contains(QDir::current().absoluteFilePath(failing)), qPrintable(text));
    QVERIFY2(text.contains(QString::fromUtf8("无法打开扫描源")), qPrintable(text));
    const QString reason = openFailure(QDir::current().absoluteFilePath(failing));
    if (!reason.isEmpty())
        QVERIFY2(text.contains(reason), qPrintable(text));
    QCOMPARE(m_left->count(), 0);
    // Compares names and bytes, so a rewritten, added or deleted file in the store would be
    // noticed.
    QCOMPARE(storeSnapshot(), before);
}

void TestSelectUi::refusedTaskIsReported()
{
    // A path longer than a source record can hold: the store refuses the task.
    QString dir = QDir::currentPath();
    // Each turn adds 201 characters, with single names kept at 200 because common file systems cap
    // a name at 255 bytes. From a start of 20 characters, five turns reach 1025 and the loop ends.
    // The result stays at or below 1200, well within the usual Linux limit for a whole path.
    while (dir.size() < 1000) {
        dir += QLatin1Char('/') + QString(200, QLatin1Char('d'));
        QVERIFY(QDir().mkpath(dir));
    }
    const QString path = makeFile(dir + QStringLiteral("/long.img"), 4096);
    // Confirms that the file system took the long path, so the refusal that follows is the
    // store's.
    QVERIFY(!path.isEmpty());
    CFileDialog::mfQueuePaths({ path });
    QTest::mouseClick(button("SelectFile"), Qt::LeftButton);

    const QList<CMessageBox::SRecord> boxes = CMessageBox::mfTakeRecords();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).strTitle, QString::fromUtf8("提示 "));
    QVERIFY2(boxes.at(0).strText.contains(QString::fromUtf8("记录扫描任务失败")), qPrintable(boxes.at(0).strText));
    // The box has to pass on the store's own error text along with the general message.
    QVERIFY2(boxes.at(0).strText.contains(g_pSchedule->mfLastError()), qPrintable(boxes.at(0).strText));
    QCOMPARE(m_left->count(), 0);
}

void TestSelectUi::indexSummaryBeforeTheScan_data()
{
    QTest::addColumn<QString>("source"); // "indexed", "wiped", "damaged", "zeros" or "missing"
    QTest::addColumn<QString>("expected"); // a pattern the line below the tree matches
    // The groups are read below: 1 cameras, 2 recordings, 3 earliest time, 4 latest time, 5 the
    // optional note on problems. Group 5 is empty when the note is absent, and the tooltip must
    // then be empty as well.
    QTest::newRow("an intact index") << QStringLiteral("indexed")
                                     << QString::fromUtf8("^录像机索引 WFS 0\\.4：(\\d+) 路摄像机，(\\d+) 段录像，"
                                                          "最早 (.+)，最晚 (\\S+ \\S+)(（另有 \\d+ 处问题）)?$");
    QTest::newRow("the index wiped") << QStringLiteral("wiped")
                                     << QString::fromUtf8("^未找到录像机索引：扫描照常进行，但片段不标摄像机号。$");
    QTest::newRow("a superblock out of range") << QStringLiteral(
        "damaged") << QString::fromUtf8("^录像机索引（WFS 0\\.4）无法使用，扫描时不采用：片段不标摄像机号。$");
    QTest::newRow("zeros") << QStringLiteral("zeros")
                           << QString::fromUtf8("^未找到录像机索引：扫描照常进行，但片段不标摄像机号。$");
    // Has no end anchor, because a reason that the test does not fix follows the colon.
    QTest::newRow("a source that cannot be read")
        << QStringLiteral("missing") << QString::fromUtf8("^无法读取 .*/missing，不知其录像机索引：");
}

// Choosing a disk in the tree shows, before any scan, what its recorder index says: the cameras and recordings it
// lists with their first and last times (within those of the recordings the image holds) and, in the tooltip, its
// problems; or that there is none, or that it cannot be used. Nothing is started.
void TestSelectUi::indexSummaryBeforeTheScan()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    const QString path = QDir::current().filePath(source);
    ImageTruth truth;
    if (source != QLatin1String("zeros") && source != QLatin1String("missing")) {
        SImageOptions options = SImageOptions::sized(9, 24 * 1024 * 1024 + 77, 5, 3);
        options.iMaxRecordingSeconds = 60;
        // The two options are kept opposite: only the wiped row builds without an index and asks
        // for wiping.
        options.bIndex = source != QLatin1String("wiped");
        options.bWipeIndex = !options.bIndex;
        RecorderImageBuilder builder(options);
        QVERIFY2(builder.buildFile(path, &truth), qPrintable(builder.errorString()));
        if (source == QLatin1String("damaged")) {
            QFile file(path);
            // Only four bytes inside the superblock are changed and the rest of the index stays as
            // built, so the page still names the index version but has to decline to use it.
            QVERIFY(file.open(QIODevice::ReadWrite) && file.seek(RecorderImageBuilder::kSuperblockOffset + 0x2C));
            // The length is given because the literal contains zero bytes, at which a plain string
            // write would stop.
            QVERIFY(file.write("\x03\x00\x00\x00", 4) == 4);
        }
    } else if (source == QLatin1String("zeros")) {
        // Creates a readable source of one repeated byte, which holds no index. The missing row
        // creates nothing.
        makeFile(source, 4 * 1024 * 1024);
    }
    listDisks({ disk("PhysicalMedia:0", path, 12 * 1024 * 1024), group() });
    // This local hides the helper function disk from here on, so the listing has to be built above
    // it.
    QTreeWidgetItem* disk = item(QStringLiteral("PhysicalMedia:0"));
    QVERIFY(disk);
    QLabel* summary = m_page->findChild<QLabel*>(QStringLiteral("IndexSummary"));
    // Empty before the tick, so the text read afterwards is a result of the tick.
    QVERIFY(summary && summary->text().isEmpty());
    // The label is read right after this without running the event loop, so the page has to fill
    // it in while handling the change.
    disk->setCheckState(0, Qt::Checked);
    const QRegularExpressionMatch match = QRegularExpression(expected).match(summary->text());
    QVERIFY2(match.hasMatch(), qPrintable(summary->text()));
    if (source == QLatin1String("indexed")) {
        // Starting at the largest value and at 0 lets the first recording replace both. The time
        // span covers all recordings in the image, while cameras and iIndexed count only the
        // indexed ones.
        quint32 uFirst = 0xFFFFFFFFu;
        quint32 uLast = 0;
        QSet<int> cameras;
        int iIndexed = 0;
        for (const SPlacedRecording& recording : qAsConst(truth.recordings)) {
            uFirst = qMin(uFirst, recording.uStartTime);
            uLast = qMax(uLast, recording.uEndTime);
            if (recording.bIndexed)
                cameras.insert(recording.iCamera);
            iIndexed += recording.bIndexed ? 1 : 0;
        }
        QCOMPARE(match.captured(1).toInt(), cameras.size());
        // The index may list more recordings than the builder marked as indexed, but not fewer;
        // the number of cameras has to match exactly.
        QVERIFY(match.captured(2).toInt() >= iIndexed);
        // Turns a displayed time back into epoch seconds, read as local time because the text
        // names no zone.
        const auto at = [](const QString& text) {
            return quint32(QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss")).toSecsSinceEpoch());
        };
        // The times shown may lie inside the span of the image's recordings but not outside it.
        QVERIFY2(at(match.captured(3)) >= uFirst && at(match.captured(4)) <= uLast, qPrintable(summary->text()));
        QVERIFY(at(match.captured(3)) <= at(match.captured(4)));
        // What is wrong with it, in the engine's words.
        QCOMPARE(summary->toolTip().isEmpty(), match.captured(5).isEmpty());
    }
    QCOMPARE(m_left->count(), 0);
    // Even an unreadable source is reported only in the label, not in a box.
    QVERIFY(CMessageBox::mfTakeRecords().isEmpty());
}

// Supplies main with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSelectUi)
#include "tst_selectui.moc"
