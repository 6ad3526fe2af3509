/*
 * Checks how GetTaskInfo turns the sysfs, procfs and dev trees into a list of disks with their
 * volumes. A test adds devices and mount lines to a Fixture, which writes them as plain files
 * under a temporary folder; list() then points a new GetTaskInfo at those roots and returns its
 * result. describe() flattens the entries to text lines, so a whole list is compared at once. The
 * last entry of a result is a group for volumes that belong to no listed disk, and
 * verifyGroupLast() and disksOnly() deal with it separately. The final test reads the real machine
 * instead.
 */
#include "SysfsFixture.h"
#include "device/GetTaskInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/statvfs.h>

using namespace SysfsFixture;

namespace {

// Compared byte for byte with the name GetTaskInfo gives the group, so this source has to stay
// UTF-8.
const QByteArray kGroupName = QByteArray("其他分区");

// Counts all free blocks, including those reserved for root, because it uses f_bfree and not
// f_bavail. Returns -1 on failure, which the caller's check for a value above 0 catches.
qint64 fileSystemFree(const QString& dir)
{
    struct statvfs info;
    if (statvfs(QFile::encodeName(dir).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bfree) * qint64(info.f_frsize);
}

QString mkfsExt2()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("mkfs.ext2"));
    if (!found.isEmpty())
        return found;
    // The search path of an ordinary user often lacks the sbin folders. The result is empty when
    // the tool is in neither place.
    return QStandardPaths::findExecutable(
        QStringLiteral("mkfs.ext2"), { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") });
}

// One line per entry: "name node size free", the node by its file name so the lines do not depend on the fixture root.
template <typename T> QStringList describe(const QList<T>& entries)
{
    // Works for disks and volumes alike, as both have name, path, size and free. An entry without
    // a path gives an empty node, hence two blanks in a row.
    QStringList lines;
    for (const T& entry : entries)
        lines << QString::fromUtf8(entry.name) + QLatin1Char(' ') + QFileInfo(QFile::decodeName(entry.path)).fileName()
                + QLatin1Char(' ') + QString::number(entry.size) + QLatin1Char(' ') + QString::number(entry.free);
    return lines;
}

// A small /sys, /proc and /dev tree. Device nodes are regular files; every device gets its own major:minor.
class Fixture
{
public:
    bool isValid() const { return m_dir.isValid(); }
    // Everything a test creates should go through this, so that it lands in the temporary folder.
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // Flags: "removable", "readonly", "nonode" (no device node), "backing" (an attached loop device).
    void addDisk(const QString& name, qint64 sectors, const QStringList& flags = {})
    {
        // Sectors are units of 512 bytes, so 2048 of them are listed as 1048576 bytes. Adding a
        // name again overwrites its size and flags but leaves its partitions in place.
        const QString dir = blockDir(name);
        addBlock(dir, name, sectors, !flags.contains(QStringLiteral("nonode")));
        writeFile(dir + QStringLiteral("/removable"), flags.contains(QStringLiteral("removable")) ? "1\n" : "0\n");
        writeFile(dir + QStringLiteral("/ro"), flags.contains(QStringLiteral("readonly")) ? "1\n" : "0\n");
        // A loop device without this file counts as detached and is not listed.
        if (flags.contains(QStringLiteral("backing")))
            writeFile(dir + QStringLiteral("/loop/backing_file"), "/srv/images/disk.img\n");
    }

    // node: the bytes of the device node, or a null array for no node at all.
    void addPartition(const QString& disk, const QString& name, int number, qint64 sectors, const QByteArray& node)
    {
        // As in sysfs, the folder of a partition lies inside that of its disk, so the disk may
        // equally be one made by addOther().
        const QString dir = blockDir(disk) + QLatin1Char('/') + name;
        addBlock(dir, name, sectors, false);
        writeFile(dir + QStringLiteral("/partition"), QByteArray::number(number) + '\n');
        // Null and empty differ here: QByteArray() leaves the node out, while QByteArray(512,
        // '\0') makes one with no file system in it.
        if (!node.isNull())
            writeFile(devPath(name), node);
    }

    // A block device that is no disk (dm-*, md*) or no kind we list at all (sr0, zram0, ...).
    void addOther(const QString& name, qint64 sectors) { addBlock(blockDir(name), name, sectors, true); }

    // Lines are only collected here; list() writes them out.
    void addMountLine(const QByteArray& line) { m_mountinfo += line + '\n'; }
    // Empty for a name that has not been added yet, so add the device before building a mount line
    // from its number.
    QByteArray devNumberOf(const QString& name) const { return m_numbers.value(name); }
    QString devPath(const QString& name) const { return path(QStringLiteral("dev/") + name); }

    QList<SDiskInfo> list()
    {
        // Written on each call with all lines so far, so devices and mounts can be added between
        // two calls.
        writeFile(path(QStringLiteral("proc/self/mountinfo")), m_mountinfo);
        GetTaskInfo info;
        // The roots must be set before the query; without them GetTaskInfo looks at the real
        // machine, as realMachine() does.
        info.mfSetRoots(path(QStringLiteral("sys")), path(QStringLiteral("proc")), path(QStringLiteral("dev")));
        return info.mfGetDiskInfo();
    }

private:
    QString blockDir(const QString& name) const { return path(QStringLiteral("sys/block/") + name); }

    void addBlock(const QString& dir, const QString& name, qint64 sectors, bool withNode)
    {
        // The minor is the count of names known so far: the first device gets 8:0, a second name
        // 8:1.
        const QByteArray number = "8:" + QByteArray::number(m_numbers.size());
        m_numbers.insert(name, number);
        writeFile(dir + QStringLiteral("/size"), QByteArray::number(sectors) + '\n');
        writeFile(dir + QStringLiteral("/dev"), number + '\n');
        QDir().mkpath(dir + QStringLiteral("/queue")); // sysfs subdirectories that are no partitions
        QDir().mkpath(dir + QStringLiteral("/holders"));
        if (withNode)
            writeFile(devPath(name), QByteArray());
        // The dev folder is created even when the device has no node, so a missing node is not
        // confused with a missing root.
        QDir().mkpath(path(QStringLiteral("dev")));
    }

    QTemporaryDir m_dir;
    QHash<QString, QByteArray> m_numbers;
    QByteArray m_mountinfo;
};

// A failing check marks the test as failed but returns only from this helper; the calling test
// goes on.
void verifyGroupLast(const QList<SDiskInfo>& result)
{
    QVERIFY(!result.isEmpty());
    const SDiskInfo& group = result.last();
    QCOMPARE(group.name, kGroupName);
    QVERIFY(group.path.isEmpty());
    QCOMPARE(group.size, 0);
    QCOMPARE(group.free, 0);
}

// Takes a copy, so the caller's list keeps its group. The list must not be empty, since
// removeLast() needs an entry.
QList<SDiskInfo> disksOnly(QList<SDiskInfo> result)
{
    result.removeLast();
    return result;
}

} // namespace

// There is no shared state: each test builds its own Fixture, whose folder disappears with it.
class TestGetTaskInfo : public QObject
{
    Q_OBJECT

private slots:
    void disks_data();
    void disks();
    void partitionsWithoutLabel();
    void labelledPartition_data();
    void labelledPartition();
    void otherVolumesGroup();
    void freeSpaceOfMountedPartitions();
    void callsAreIndependent();
    void readOnlyAndAccess();
    void realMachine();
};

void TestGetTaskInfo::disks_data()
{
    QTest::addColumn<QStringList>("devices"); // "name sectors [flag...]"
    QTest::addColumn<QStringList>("expected");

    // With no device added, sys/block does not exist at all; the result must still hold the group.
    QTest::newRow("no sysfs block folder") << QStringList() << QStringList();
    // sdb has no medium size and is left out, but it still uses up number 1, so sdc stays
    // PhysicalMedia:2.
    QTest::newRow("gap kept: empty disk 1")
        << strings({ "sda 2048", "sdb 0", "sdc 4096" })
        << strings({ "PhysicalMedia:0 sda 1048576 0", "PhysicalMedia:2 sdc 2097152 0" });
    QTest::newRow("gap kept: disk 0 without node")
        << strings({ "sda 2048 nonode", "sdb 2048" }) << strings({ "PhysicalMedia:1 sdb 1048576 0" });
    // Removable and fixed disks share one numbering: sdb is Removable:1, not Removable:0.
    QTest::newRow("removable") << strings({ "sda 2048", "sdb 1024 removable" })
                               << strings({ "PhysicalMedia:0 sda 1048576 0", "Removable:1 sdb 524288 0" });
    // The input is deliberately shuffled. Kinds come in the order sd, nvme, vd, xvd, mmcblk, loop.
    // Within a kind sdz precedes sdaa and nvme0n2 precedes nvme0n10, which plain text order would
    // reverse. loop1 has no backing file and is dropped.
    QTest::newRow("order by kind, then natural")
        << strings({ "loop1 8", "loop0 8 backing", "mmcblk0 8", "xvda 8", "vda 8", "nvme0n10 8", "nvme1n1 8",
               "nvme0n2 8", "nvme0n1 8", "sdaa 8", "sdz 8", "sdb 8" })
        << strings({ "PhysicalMedia:0 sdb 4096 0", "PhysicalMedia:1 sdz 4096 0", "PhysicalMedia:2 sdaa 4096 0",
               "PhysicalMedia:3 nvme0n1 4096 0", "PhysicalMedia:4 nvme0n2 4096 0", "PhysicalMedia:5 nvme0n10 4096 0",
               "PhysicalMedia:6 nvme1n1 4096 0", "PhysicalMedia:7 vda 4096 0", "PhysicalMedia:8 xvda 4096 0",
               "PhysicalMedia:9 mmcblk0 4096 0", "PhysicalMedia:10 loop0 4096 0" });
    // All of these have a size and a node, so neither can be the reason for leaving them out.
    // Several start like a listed kind, such as mmcblk0boot0 and nvme0c0n1, so matching a prefix
    // alone would let them in.
    QTest::newRow("no disks: optical, ram, boot areas, multipath paths, detached loops") << strings(
        { "sr0 8", "zram0 8", "ram0 8", "mmcblk0boot0 8", "mmcblk0rpmb 8", "nvme0c0n1 8", "loop3 8", "nbd0 8" })
                                                                                         << QStringList();
}

void TestGetTaskInfo::disks()
{
    QFETCH(QStringList, devices);
    QFETCH(QStringList, expected);
    Fixture fixture;
    QVERIFY(fixture.isValid());
    for (const QString& device : devices) {
        // Once name and sector count are taken off the front, what is left of the fields are the
        // flags.
        QStringList fields = device.split(QLatin1Char(' '));
        const QString name = fields.takeFirst();
        const qint64 sectors = fields.takeFirst().toLongLong();
        fixture.addDisk(name, sectors, fields);
    }

    const QList<SDiskInfo> result = fixture.list();
    verifyGroupLast(result);
    QCOMPARE(describe(disksOnly(result)), expected);
    QVERIFY(result.last().volumes.isEmpty());
}

void TestGetTaskInfo::partitionsWithoutLabel()
{
    Fixture fixture;
    QVERIFY(fixture.isValid());
    fixture.addDisk(QStringLiteral("sda"), 100000);
    // Added in the order 10, 2, 1 but expected as 1, 2, 10, so neither creation order nor text
    // order would pass. The zeroed node holds no file system, which leaves the label before
    // "(sda10)" empty.
    fixture.addPartition(QStringLiteral("sda"), QStringLiteral("sda10"), 10, 300, QByteArray(4096, '\0'));
    fixture.addPartition(QStringLiteral("sda"), QStringLiteral("sda2"), 2, 200, QByteArray(4096, '\0'));
    fixture.addPartition(QStringLiteral("sda"), QStringLiteral("sda1"), 1, 100, QByteArray(4096, '\0'));
    fixture.addPartition(QStringLiteral("sda"), QStringLiteral("sda3"), 3, 100, QByteArray()); // no node
    // Has a node but no sectors, so it must be left out just like sda3, which has sectors but no
    // node.
    fixture.addPartition(QStringLiteral("sda"), QStringLiteral("sda4"), 4, 0, QByteArray(4096, '\0'));

    const QList<SDiskInfo> result = fixture.list();
    // One disk plus the group.
    QCOMPARE(result.size(), 2);
    QCOMPARE(result.first().path, QFile::encodeName(fixture.devPath(QStringLiteral("sda"))));
    QCOMPARE(describe(result.first().volumes),
        strings({ "(sda1) sda1 51200 0", "(sda2) sda2 102400 0", "(sda10) sda10 153600 0" }));
    QCOMPARE(result.first().volumes.first().path, QFile::encodeName(fixture.devPath(QStringLiteral("sda1"))));
}

void TestGetTaskInfo::labelledPartition_data()
{
    QTest::addColumn<QString>("label");
    QTest::newRow("latin") << QStringLiteral("DATA");
    // Two characters but six bytes in UTF-8, which fits the 16 bytes ext2 has for a label.
    QTest::newRow("chinese, UTF-8") << QStringLiteral("录像");
}

void TestGetTaskInfo::labelledPartition()
{
    QFETCH(QString, label);
    const QString mkfs = mkfsExt2();
    if (mkfs.isEmpty())
        QSKIP("mkfs.ext2 (e2fsprogs) is not installed");
    Fixture fixture;
    QVERIFY(fixture.isValid());
    fixture.addDisk(QStringLiteral("sdb"), 100000);
    // The node is 2048 * 512 = 1048576 bytes long, matching the size in sysfs, so mkfs has a full
    // partition to format.
    fixture.addPartition(QStringLiteral("sdb"), QStringLiteral("sdb1"), 1, 2048, QByteArray(1024 * 1024, '\0'));
    QProcess process;
    // -F makes mkfs accept a regular file, which the node is here, and -q keeps its output quiet.
    process.start(mkfs,
        { QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-L"), label,
            fixture.devPath(QStringLiteral("sdb1")) });
    QVERIFY(process.waitForFinished());
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());

    const QList<SDiskInfo> result = fixture.list();
    QCOMPARE(result.size(), 2);
    QCOMPARE(describe(result.first().volumes), QStringList { label + QStringLiteral("(sdb1) sdb1 1048576 0") });
}

void TestGetTaskInfo::otherVolumesGroup()
{
    Fixture fixture;
    QVERIFY(fixture.isValid());
    fixture.addDisk(QStringLiteral("sda"), 8192);
    fixture.addPartition(QStringLiteral("sda"), QStringLiteral("sda1"), 1, 4096, QByteArray(512, '\0'));
    // Without a node the disk itself cannot be listed, yet its partition sdb1 can be; it must move
    // to the group and not vanish. The disk still keeps its number, so sdc becomes
    // PhysicalMedia:2.
    fixture.addDisk(QStringLiteral("sdb"), 8192, { QStringLiteral("nonode") });
    fixture.addPartition(QStringLiteral("sdb"), QStringLiteral("sdb1"), 1, 2048, QByteArray(512, '\0'));
    fixture.addDisk(QStringLiteral("sdc"), 8192);
    fixture.addOther(QStringLiteral("dm-1"), 0); // an inactive mapping
    fixture.addOther(QStringLiteral("dm-0"), 1024);
    fixture.addOther(QStringLiteral("md0"), 512);
    fixture.addPartition(QStringLiteral("md0"), QStringLiteral("md0p1"), 1, 256, QByteArray(512, '\0'));

    const QList<SDiskInfo> result = fixture.list();
    verifyGroupLast(result);
    QCOMPARE(
        describe(disksOnly(result)), strings({ "PhysicalMedia:0 sda 4194304 0", "PhysicalMedia:2 sdc 4194304 0" }));
    QCOMPARE(describe(result.first().volumes), strings({ "(sda1) sda1 2097152 0" }));
    // The order is partitions of unlisted disks, then dm, then md with its own partitions after
    // it. dm-1 has no sectors and is missing.
    QCOMPARE(describe(result.last().volumes),
        strings({ "(sdb1) sdb1 1048576 0", "(dm-0) dm-0 524288 0", "(md0) md0 262144 0", "(md0p1) md0p1 131072 0" }));
    QCOMPARE(result.last().volumes.at(1).path, QFile::encodeName(fixture.devPath(QStringLiteral("dm-0"))));
}

void TestGetTaskInfo::freeSpaceOfMountedPartitions()
{
    Fixture fixture;
    QVERIFY(fixture.isValid());
    const QString byNumber = fixture.path(QStringLiteral("mnt/one"));
    const QString byPath = fixture.path(QStringLiteral("mnt/two words"));
    QVERIFY(QDir().mkpath(byNumber));
    QVERIFY(QDir().mkpath(byPath));
    fixture.addDisk(QStringLiteral("sda"), 100000);
    // Three partitions for three cases: sda1 is found by its number, sda2 by its node path, and
    // sda3 is not mounted.
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("sda") + QString::number(i);
        fixture.addPartition(QStringLiteral("sda"), name, i, 1000, QByteArray(512, '\0'));
    }
    // An unrelated mount that matches no partition and has to be passed over.
    fixture.addMountLine("20 1 0:21 / /proc rw,relatime shared:12 - proc proc rw");
    // The source names no node of the fixture, so only the number can match. The two fields
    // shared:1 and master:2 before the dash are optional in mountinfo, so the type and source must
    // be found from the dash and not by a fixed position; the btrfs line has none of them.
    fixture.addMountLine("30 1 " + fixture.devNumberOf(QStringLiteral("sda1")) + " / " + QFile::encodeName(byNumber)
        + " rw,relatime shared:1 master:2 - ext4 /dev/somewhere rw");
    // The number differs, as btrfs reports it; the source names the node. The blank is escaped as the kernel does.
    fixture.addMountLine("31 1 0:45 / " + QFile::encodeName(byPath).replace(" ", "\\040") + " rw - btrfs "
        + QFile::encodeName(fixture.devPath(QStringLiteral("sda2"))) + " rw");

    // Other processes may write to this file system meanwhile: the listed figure must lie within what statvfs said
    // just before and just after, give or take what they can write in that moment.
    constexpr qint64 kSlack = 256ll * 1024 * 1024;
    // Nothing is really mounted: both folders lie in the fixture's own file system, so one figure
    // serves for both partitions.
    const qint64 before = fileSystemFree(byNumber);
    const QList<SDiskInfo> result = fixture.list();
    const qint64 after = fileSystemFree(byNumber);
    QVERIFY(before > 0 && after > 0);
    QCOMPARE(result.size(), 2);
    const QList<SVolumeInfo>& volumes = result.first().volumes;
    QCOMPARE(volumes.size(), 3);
    for (int i = 0; i < 2; ++i) {
        const qint64 free = volumes.at(i).free;
        QVERIFY2(free >= qMin(before, after) - kSlack && free <= qMax(before, after) + kSlack,
            qPrintable(QStringLiteral("%1 not near %2..%3").arg(free).arg(before).arg(after)));
    }
    // sda3 has no mount line, so its free space stays 0.
    QCOMPARE(volumes.at(2).free, 0);
    QCOMPARE(volumes.at(0).size, 512000);
}

void TestGetTaskInfo::callsAreIndependent()
{
    Fixture fixture;
    QVERIFY(fixture.isValid());
    fixture.addDisk(QStringLiteral("sda"), 2048);
    QList<SDiskInfo> first = fixture.list();
    QCOMPARE(describe(disksOnly(first)), strings({ "PhysicalMedia:0 sda 1048576 0" }));

    // Turns the same disk into a removable one of twice the size; the second result must show 4096
    // * 512 = 2097152 bytes and the new kind.
    fixture.addDisk(QStringLiteral("sda"), 4096, { QStringLiteral("removable") });
    fixture.addPartition(QStringLiteral("sda"), QStringLiteral("sda1"), 1, 2048, QByteArray(512, '\0'));
    fixture.addOther(QStringLiteral("dm-0"), 1024);
    // Alters the returned list itself. list() makes a new GetTaskInfo each time, so these changes
    // could only reappear through state that outlives the object.
    first.first().volumes.append(SVolumeInfo());
    first.last().name = "changed";

    const QList<SDiskInfo> second = fixture.list();
    verifyGroupLast(second);
    QCOMPARE(describe(disksOnly(second)), strings({ "Removable:0 sda 2097152 0" }));
    QCOMPARE(describe(second.first().volumes), strings({ "(sda1) sda1 1048576 0" }));
    QCOMPARE(describe(second.last().volumes), strings({ "(dm-0) dm-0 524288 0" }));
}

// The kernel's read-only flag of each disk, and whether this process can read its node (every fixture node can).
void TestGetTaskInfo::readOnlyAndAccess()
{
    Fixture fixture;
    QVERIFY(fixture.isValid());
    fixture.addDisk(QStringLiteral("sda"), 2048);
    fixture.addDisk(QStringLiteral("sdb"), 2048, { QStringLiteral("readonly") });
    const QList<SDiskInfo> disks = disksOnly(fixture.list());
    QCOMPARE(disks.size(), 2);
    // The flag comes from the ro file, which addDisk() writes as 0 for sda and as 1 for sdb.
    QVERIFY(!disks.at(0).bReadOnly);
    QVERIFY(disks.at(1).bReadOnly);
    QCOMPARE(disks.at(0).strAccess, QString());
    QCOMPARE(disks.at(1).strAccess, QString());
}

void TestGetTaskInfo::realMachine()
{
    // No roots are set, so this reads the machine the test runs on. Its disks are unknown, so only
    // the group is checked and the rest is logged for reading by eye.
    GetTaskInfo info;
    const QList<SDiskInfo> result = info.mfGetDiskInfo();
    verifyGroupLast(result);
    qDebug().noquote() << describe(result).join(QLatin1Char('\n'));
}

// Needs no display, only a core application. The moc file is included below because the class with
// Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestGetTaskInfo)
#include "tst_gettaskinfo.moc"
