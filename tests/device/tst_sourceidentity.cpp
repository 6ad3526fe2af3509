/*
 * Checks how paths and block devices are told apart or recognised as the same. CPathFixture makes
 * real files, links and, where permitted, device nodes, which IdentifyPath() and SameObject() are
 * run on. CSysFixture builds a small sysfs tree, and DeviceIdentityText() is pointed at its root
 * to turn a device number into text, which DeviceIdentityDigest() then condenses. Each test builds
 * its own fixtures for each row, so rows share no files. The last test leaves the fixtures aside
 * and reads the block devices of the running machine.
 */
#include "SysfsFixture.h"
#include "device/SourceIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace SysfsFixture;

namespace {

// Packs "8:2" into makedev(8, 2), the form in which stat() reports a device number. The text must
// contain a colon, as parts.at(1) is read unchecked.
quint64 deviceNumber(const QString& majorMinor)
{
    const QStringList parts = majorMinor.split(QLatin1Char(':'));
    return makedev(parts.at(0).toUInt(), parts.at(1).toUInt());
}

// A small sysfs: each device is a folder under sys/devices with its files, and sys/dev/block/MAJ:MIN links to it
// the way the kernel's links do, relatively.
class CSysFixture
{
public:
    bool isValid() const { return m_dir.isValid(); }
    QString sysRoot() const { return m_dir.filePath(QStringLiteral("sys")); }

    // "folder MAJ:MIN key=value ...": the folder below sys/devices, a key a file path below the folder.
    bool add(const QString& description)
    {
        // Splits at each space, so no value in a description may contain one. Values such as "Disk
        // Model 1" have to go through write() or the overload that takes a list.
        QStringList fields = description.split(QLatin1Char(' '));
        const QString folder = fields.takeFirst();
        const QString number = fields.takeFirst();
        return add(folder, number, fields);
    }

    // A partition is tied to its disk by nesting alone: "block/sda/sda1" lies in the folder of
    // "block/sda". A number can be added once per fixture, because QFile::link() fails when the
    // link already exists.
    bool add(const QString& folder, const QString& number, const QStringList& files)
    {
        const QString dir = sysRoot() + QStringLiteral("/devices/") + folder;
        if (!QDir().mkpath(dir) || !QDir().mkpath(sysRoot() + QStringLiteral("/dev/block")))
            return false;
        for (const QString& file : files) {
            // The first '=' ends the key, so a value may hold more of them. "wwid=" gives a file
            // with nothing but the newline that is added to each value, like an empty sysfs
            // attribute.
            const int split = file.indexOf(QLatin1Char('='));
            if (!writeFile(dir + QLatin1Char('/') + file.left(split), file.mid(split + 1).toUtf8() + '\n'))
                return false;
        }
        // The link sits in sys/dev/block, so "../../" leads back to sys: 8:1 becomes
        // ../../devices/block/sda/sda1. This keeps lookups inside the temporary folder.
        return QFile::link(
            QStringLiteral("../../devices/") + folder, sysRoot() + QStringLiteral("/dev/block/") + number);
    }

    // Writes the bytes as given, without adding a newline, so a test can place padding, inner
    // newlines and backslashes exactly.
    bool write(const QString& relative, const QByteArray& data) const
    {
        return writeFile(sysRoot() + QStringLiteral("/devices/") + relative, data);
    }

private:
    QTemporaryDir m_dir;
};

// Objects of every kind the identity tells apart, in one folder. Block device nodes need CAP_MKNOD.
class CPathFixture
{
public:
    CPathFixture()
    {
        const QByteArray image = path("image");
        writeFile(QFile::decodeName(image), "same bytes");
        writeFile(QFile::decodeName(path("copy")), "same bytes");
        QDir().mkpath(QFile::decodeName(path("folder")));
        // A symlink's relative target is resolved from the folder holding the link, so plain names
        // work whatever the working directory is. link() has no such rule and gets full paths.
        // "dangling" points at a name that is never created.
        m_valid = m_dir.isValid() && symlink("image", path("link").constData()) == 0
            && symlink("link", path("chain").constData()) == 0 && link(image.constData(), path("hard").constData()) == 0
            && symlink("folder", path("folderlink").constData()) == 0
            && symlink("/dev/null", path("nulllink").constData()) == 0
            && symlink("nowhere", path("dangling").constData()) == 0;
        // Kept apart from m_valid, so that without CAP_MKNOD just the rows with block nodes are
        // skipped and the others still run. Two of the nodes carry the number 7:0 under different
        // names, hence with different inodes.
        m_blockNodes = mknod(path("blk7_0").constData(), S_IFBLK | 0600, makedev(7, 0)) == 0
            && mknod(path("blk7_0_again").constData(), S_IFBLK | 0600, makedev(7, 0)) == 0
            && mknod(path("blk7_1").constData(), S_IFBLK | 0600, makedev(7, 1)) == 0;
    }

    bool isValid() const { return m_valid; }
    bool hasBlockNodes() const { return m_blockNodes; }

    // Names starting with '/' are taken as they are.
    QByteArray path(const QByteArray& name) const
    {
        // Lets one table column name both fixture objects and system ones such as /dev/null.
        return name.startsWith('/') ? name : QFile::encodeName(m_dir.filePath(QString::fromUtf8(name)));
    }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
    bool m_blockNodes = false;
};

// Joins the name of each flag that is set. An identity with two flags gives, for example,
// "regular,block" and one with none gives an empty text, so comparing with a single word also
// proves that the flags exclude each other.
QString kindOf(const SFileIdentity& id)
{
    QStringList kinds;
    if (id.bRegular)
        kinds << QStringLiteral("regular");
    if (id.bDirectory)
        kinds << QStringLiteral("directory");
    if (id.bCharDevice)
        kinds << QStringLiteral("char");
    if (id.bBlockDevice)
        kinds << QStringLiteral("block");
    return kinds.join(QLatin1Char(','));
}

} // namespace

class TestSourceIdentity : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its table by the suffix _data and runs the slot once per row.
    // Renaming one of a pair without the other leaves the test without its rows.
    void identifyKinds_data();
    void identifyKinds();
    void identifyFailures_data();
    void identifyFailures();
    void sameObject_data();
    void sameObject();
    void deviceText_data();
    void deviceText();
    void comparedDevices_data();
    void comparedDevices();
    void digest();
    void realBlockDevices();
};

void TestSourceIdentity::identifyKinds_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<quint64>("rdev");

    QTest::newRow("file") << QByteArray("image") << QStringLiteral("regular") << quint64(0);
    QTest::newRow("symlink chain to a file") << QByteArray("chain") << QStringLiteral("regular") << quint64(0);
    QTest::newRow("folder through a symlink") << QByteArray("folderlink") << QStringLiteral("directory") << quint64(0);
    // /dev/null does have a device number of its own, but rdev is expected to be filled for block
    // devices alone and to stay 0 here.
    QTest::newRow("/dev/null: no block device number")
        << QByteArray("/dev/null") << QStringLiteral("char") << quint64(0);
    // Both parts of the number are non-zero, so a lost major or minor would show.
    QTest::newRow("block device node") << QByteArray("blk7_1") << QStringLiteral("block") << quint64(makedev(7, 1));
}

void TestSourceIdentity::identifyKinds()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, kind);
    QFETCH(quint64, rdev);
    CPathFixture fixture;
    QVERIFY(fixture.isValid());
    if (name.startsWith("blk") && !fixture.hasBlockNodes())
        QSKIP("block device nodes cannot be made here (no CAP_MKNOD)");

    SFileIdentity id;
    QString reason;
    QVERIFY2(IdentifyPath(fixture.path(name), &id, &reason), qPrintable(reason));
    QCOMPARE(kindOf(id), kind);
    QCOMPARE(id.rdev, rdev);
    // Guards against a call that reports success without filling in the identity.
    QVERIFY(id.inode != 0);
}

void TestSourceIdentity::identifyFailures_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("missing") << QByteArray("missing");
    QTest::newRow("dangling symlink") << QByteArray("dangling");
    // "image" is a regular file, so nothing can be looked up below it and stat() fails with
    // ENOTDIR, not with ENOENT as for a missing name.
    QTest::newRow("below a file") << QByteArray("image/inside");
    QTest::newRow("empty path") << QByteArray("");
}

void TestSourceIdentity::identifyFailures()
{
    QFETCH(QByteArray, name);
    CPathFixture fixture;
    QVERIFY(fixture.isValid());
    // The empty name must bypass the fixture: joined to the temporary folder it would name that
    // folder, which exists, and the call would succeed.
    const QByteArray path = name.isEmpty() ? name : fixture.path(name);

    SFileIdentity id;
    // A marker value, to show below that a failed call leaves the caller's identity untouched.
    id.inode = 42;
    QString reason;
    QVERIFY(!IdentifyPath(path, &id, &reason));
    QVERIFY(!reason.isEmpty());
    QCOMPARE(id.inode, quint64(42));
    // The reason is optional; failure must be reported the same way without it.
    QVERIFY(!IdentifyPath(path, &id));
}

void TestSourceIdentity::sameObject_data()
{
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("same");

    QTest::newRow("file and itself") << QByteArray("image") << QByteArray("image") << true;
    QTest::newRow("file and a symlink to it") << QByteArray("image") << QByteArray("link") << true;
    QTest::newRow("file and a chain of symlinks") << QByteArray("chain") << QByteArray("image") << true;
    QTest::newRow("file and a hard link to it") << QByteArray("image") << QByteArray("hard") << true;
    // Both files hold the same bytes, so this row shows that identity isn't a matter of content.
    QTest::newRow("file and a copy of it") << QByteArray("image") << QByteArray("copy") << false;
    QTest::newRow("folder and a symlink to it") << QByteArray("folder") << QByteArray("folderlink") << true;
    QTest::newRow("/dev/null and a symlink to it") << QByteArray("/dev/null") << QByteArray("nulllink") << true;
    QTest::newRow("/dev/null and /dev/zero") << QByteArray("/dev/null") << QByteArray("/dev/zero") << false;
    // The nodes are separate directory entries with separate inodes. What makes them one object is
    // the device number 7:0 in both, so comparing inodes alone would give the wrong answer.
    QTest::newRow("two nodes of one block device") << QByteArray("blk7_0") << QByteArray("blk7_0_again") << true;
    QTest::newRow("nodes of two block devices") << QByteArray("blk7_0") << QByteArray("blk7_1") << false;
    QTest::newRow("block device and a file") << QByteArray("blk7_0") << QByteArray("image") << false;
}

void TestSourceIdentity::sameObject()
{
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    CPathFixture fixture;
    QVERIFY(fixture.isValid());
    if ((a.startsWith("blk") || b.startsWith("blk")) && !fixture.hasBlockNodes())
        QSKIP("block device nodes cannot be made here (no CAP_MKNOD)");

    SFileIdentity idA;
    SFileIdentity idB;
    QString reason;
    QVERIFY2(IdentifyPath(fixture.path(a), &idA, &reason), qPrintable(reason));
    QVERIFY2(IdentifyPath(fixture.path(b), &idB, &reason), qPrintable(reason));
    QCOMPARE(SameObject(idA, idB), same);
    // The order of the arguments must not matter. This counts most for mixed pairs such as a block
    // device and a file.
    QCOMPARE(SameObject(idB, idA), same);
}

void TestSourceIdentity::deviceText_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QByteArray>("expected");

    // The partition's start and size appear under names of their own, so its size=8192 isn't
    // confused with the disk's size=20000, which follows in the same text.
    QTest::newRow("partition: its lines, then its disk's")
        << QStringLiteral("8:2")
        << QByteArray("partition=2\npartition_start=4096\npartition_size=8192\n"
                      "device/model=Disk Model 1\ndevice/serial=S1\ndevice/vendor=ATA\nsize=20000\n");
    // The wwid file holds just a newline and yields no line. The padding around the model and
    // vendor is cut off, while the spaces inside "Disk Model 1" stay.
    QTest::newRow("disk: empty files left out") << QStringLiteral("8:0")
                                                << QByteArray("device/model=Disk Model 1\ndevice/serial=S1\n"
                                                              "device/vendor=ATA\nsize=20000\n");
    // A newline within a value is written as backslash and n, and a backslash is doubled. So a
    // value can't break out of its line, and a name with a real backslash followed by n differs
    // from one with a newline. The newline that ends the file is dropped.
    QTest::newRow("loop device, a newline in its backing file") << QStringLiteral(
        "7:0") << QByteArray("loop/backing_file=/img/two\\nlines\\\\x.img\nloop/offset=512\nsize=64\n");
    QTest::newRow("nothing but a size") << QStringLiteral("254:0") << QByteArray("size=7\n");
    // No link exists for 8:16 in the fixture, which must give an empty text and, in turn, an empty
    // digest.
    QTest::newRow("no such device") << QStringLiteral("8:16") << QByteArray();
}

void TestSourceIdentity::deviceText()
{
    QFETCH(QString, number);
    QFETCH(QByteArray, expected);
    CSysFixture fixture;
    QVERIFY(fixture.isValid());
    const QString disk = QStringLiteral("pci0000:00/ata1/host0/target0:0:0/0:0:0:0/block/sda");
    QVERIFY(fixture.add(disk, QStringLiteral("8:0"), strings({ "size=20000", "wwid=" })));
    QVERIFY(fixture.write(disk + QStringLiteral("/device/model"), "  Disk Model 1    \n"));
    QVERIFY(fixture.write(disk + QStringLiteral("/device/serial"), "S1\n"));
    QVERIFY(fixture.write(disk + QStringLiteral("/device/vendor"), "ATA     \n"));
    // The partition gets a model of its own, which must not appear: the expected text has "Disk
    // Model 1" from the folder above. The list overload is used here, so the spaces in this value
    // do no harm.
    QVERIFY(fixture.add(disk + QStringLiteral("/sda2"), QStringLiteral("8:2"),
        strings({ "partition=2", "start=4096", "size=8192", "device/model=not the disk's" })));
    QVERIFY(fixture.add(
        QStringLiteral("virtual/block/loop0"), QStringLiteral("7:0"), strings({ "size=64", "loop/offset=512" })));
    QVERIFY(fixture.write(QStringLiteral("virtual/block/loop0/loop/backing_file"), "/img/two\nlines\\x.img\n"));
    QVERIFY(fixture.add(QStringLiteral("virtual/block/vda"), QStringLiteral("254:0"), strings({ "size=7" })));

    const QByteArray text = DeviceIdentityText(deviceNumber(number), fixture.sysRoot());
    QCOMPARE(text, expected);
    // An unknown device has no digest at all, so its empty result can be told from that of a real
    // device, which has the fixed length.
    QCOMPARE(DeviceIdentityDigest(text).size(), expected.isEmpty() ? 0 : kDeviceIdentityDigestBytes);
}

void TestSourceIdentity::comparedDevices_data()
{
    // Devices as CSysFixture::add takes them, and the device looked at, before and after the disks were changed.
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("beforeNumber");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("afterNumber");
    QTest::addColumn<bool>("same");

    const char* disk = "block/sda 8:0 size=1000 device/model=M1 device/serial=S1 device/vendor=V";
    const char* part = "block/sda/sda1 8:1 partition=1 start=2048 size=500";
    const char* loop = "virtual/loop0 7:0 size=100 loop/backing_file=/img/a.img loop/offset=0";

    // The folder changes from sda to sdc and the number from 8:0 to 8:32, yet the device is the
    // same: neither may enter the text, since the kernel can hand out both anew when a disk is
    // plugged in.
    QTest::newRow("disk plugged in again under another name")
        << strings({ disk }) << QStringLiteral("8:0")
        << strings({ "block/sdc 8:32 size=1000 device/model=M1 device/serial=S1 device/vendor=V" })
        << QStringLiteral("8:32") << true;
    QTest::newRow("another disk of the same model")
        << strings({ disk }) << QStringLiteral("8:0")
        << strings({ "block/sda 8:0 size=1000 device/model=M1 device/serial=S2 device/vendor=V" })
        << QStringLiteral("8:0") << false;
    // Model, serial and vendor belong to the reader and stay equal; the size, 1000 against 2000,
    // is the one thing that tells the cards apart.
    QTest::newRow("another card of another size in one reader")
        << strings({ disk }) << QStringLiteral("8:0")
        << strings({ "block/sda 8:0 size=2000 device/model=M1 device/serial=S1 device/vendor=V" })
        << QStringLiteral("8:0") << false;
    // There is no model or serial in this row, so the wwid has to make the difference.
    QTest::newRow("disk told by its own wwid")
        << strings({ "block/nvme0n1 259:0 size=1000 wwid=eui.01" }) << QStringLiteral("259:0")
        << strings({ "block/nvme0n1 259:0 size=1000 wwid=eui.02" }) << QStringLiteral("259:0") << false;
    QTest::newRow("partition plugged in again with its disk")
        << strings({ disk, part }) << QStringLiteral("8:1")
        << strings({ "block/sdc 8:32 size=1000 device/model=M1 device/serial=S1 device/vendor=V",
               "block/sdc/sdc1 8:33 partition=1 start=2048 size=500" })
        << QStringLiteral("8:33") << true;
    // The disk and the number 8:1 are unchanged; the partition number alone differs. The next row
    // does the same for the start, 2048 against 4096.
    QTest::newRow("partition of another number")
        << strings({ disk, part }) << QStringLiteral("8:1")
        << strings({ disk, "block/sda/sda2 8:1 partition=2 start=2048 size=500" }) << QStringLiteral("8:1") << false;
    QTest::newRow("partition of another start")
        << strings({ disk, part }) << QStringLiteral("8:1")
        << strings({ disk, "block/sda/sda1 8:1 partition=1 start=4096 size=500" }) << QStringLiteral("8:1") << false;
    // The partition's own files are identical. The row passes because the text of a partition also
    // carries its disk's lines, where the serial changes from S1 to S2.
    QTest::newRow("same partition on another disk")
        << strings({ disk, part }) << QStringLiteral("8:1")
        << strings({ "block/sda 8:0 size=1000 device/model=M1 device/serial=S2 device/vendor=V", part })
        << QStringLiteral("8:1") << false;
    // Both looks are at the same tree. The disk's lines occur in both texts, and the partition
    // lines in front of them keep the two apart.
    QTest::newRow("partition and its disk") << strings({ disk, part }) << QStringLiteral("8:0")
                                            << strings({ disk, part }) << QStringLiteral("8:1") << false;
    // Loop numbers are handed out as devices are attached, so a loop device is recognised by its
    // backing file, offset and size, not by 7:0 or 7:3.
    QTest::newRow("loop device attached again under another number")
        << strings({ loop }) << QStringLiteral("7:0")
        << strings({ "virtual/loop3 7:3 size=100 loop/backing_file=/img/a.img loop/offset=0" }) << QStringLiteral("7:3")
        << true;
    QTest::newRow("loop device of another backing file")
        << strings({ loop }) << QStringLiteral("7:0")
        << strings({ "virtual/loop0 7:0 size=100 loop/backing_file=/img/b.img loop/offset=0" }) << QStringLiteral("7:0")
        << false;
    QTest::newRow("loop device at another offset")
        << strings({ loop }) << QStringLiteral("7:0")
        << strings({ "virtual/loop0 7:0 size=100 loop/backing_file=/img/a.img loop/offset=512" })
        << QStringLiteral("7:0") << false;
    // A mapping's name can be used again for a different volume, so an equal dm/name must not
    // outweigh a different dm/uuid.
    QTest::newRow("mapping of one name, another uuid")
        << strings({ "virtual/dm-0 253:0 size=100 dm/name=vg-lv dm/uuid=LVM-1" }) << QStringLiteral("253:0")
        << strings({ "virtual/dm-0 253:0 size=100 dm/name=vg-lv dm/uuid=LVM-2" }) << QStringLiteral("253:0") << false;
    QTest::newRow("array of another uuid")
        << strings({ "virtual/md0 9:0 size=100 md/uuid=aa:bb" }) << QStringLiteral("9:0")
        << strings({ "virtual/md0 9:0 size=100 md/uuid=aa:cc" }) << QStringLiteral("9:0") << false;
}

void TestSourceIdentity::comparedDevices()
{
    QFETCH(QStringList, before);
    QFETCH(QString, beforeNumber);
    QFETCH(QStringList, after);
    QFETCH(QString, afterNumber);
    QFETCH(bool, same);
    // Each state needs a tree of its own: many rows use one number, such as 8:0, before and after,
    // and a single tree can't hold two links of that name.
    CSysFixture first;
    CSysFixture second;
    QVERIFY(first.isValid() && second.isValid());
    // The order in a row doesn't matter for finding the disk, as missing parent folders are made
    // by mkpath().
    for (const QString& device : before)
        QVERIFY(first.add(device));
    for (const QString& device : after)
        QVERIFY(second.add(device));

    const QByteArray textBefore = DeviceIdentityText(deviceNumber(beforeNumber), first.sysRoot());
    const QByteArray textAfter = DeviceIdentityText(deviceNumber(afterNumber), second.sysRoot());
    // Two devices that weren't found would both give an empty text and pass as the same one. This
    // check keeps a mistyped number in the table from looking like a match.
    QVERIFY(!textBefore.isEmpty() && !textAfter.isEmpty());
    QCOMPARE(textBefore == textAfter, same);
    // The digest must agree with the text in both directions: equal texts give equal digests, and
    // different ones stay different.
    QCOMPARE(DeviceIdentityDigest(textBefore) == DeviceIdentityDigest(textAfter), same);
}

// Covers the digest without any device: empty in gives empty out, the length is fixed, the same
// text gives the same bytes again, and a change of one character gives other bytes.
void TestSourceIdentity::digest()
{
    QCOMPARE(DeviceIdentityDigest(QByteArray()), QByteArray());
    const QByteArray one = DeviceIdentityDigest("size=1\n");
    QCOMPARE(one.size(), kDeviceIdentityDigestBytes);
    QCOMPARE(DeviceIdentityDigest("size=1\n"), one);
    QVERIFY(DeviceIdentityDigest("size=2\n") != one);
}

// The device number stat() gives must find the kernel's own entry of that device.
void TestSourceIdentity::realBlockDevices()
{
    int checked = 0;
    const QStringList names = QDir(QStringLiteral("/sys/block")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        SFileIdentity id;
        // An entry of /sys/block needn't have a node of the same name in /dev: in a container
        // nodes may be absent, and sysfs writes a '/' in a device name as '!'. Such entries are
        // passed over, not counted as failures.
        if (!IdentifyPath(QFile::encodeName(QStringLiteral("/dev/") + name), &id) || !id.bBlockDevice)
            continue;
        QFile sizeFile(QStringLiteral("/sys/block/") + name + QStringLiteral("/size"));
        QVERIFY(sizeFile.open(QIODevice::ReadOnly));
        // Without a root argument the lookup goes to the machine's own sysfs, by the number that
        // stat() gave.
        const QByteArray text = DeviceIdentityText(id.rdev);
        // The newline put in front lets the pattern match a whole line even when size is the sole
        // one: "size=7\n" becomes "\nsize=7\n". It also keeps a longer key that ends in "size"
        // from matching. The size is expected last, as /sys/block lists whole devices and not
        // partitions.
        QVERIFY2(QByteArray('\n' + text).endsWith("\nsize=" + sizeFile.readAll().trimmed() + '\n'),
            qPrintable(name + QStringLiteral(": ") + QString::fromUtf8(text)));
        ++checked;
    }
    // With no device compared, a pass would prove nothing, so the test reports itself as skipped.
    if (checked == 0)
        QSKIP("no block device nodes in /dev");
}

QTEST_GUILESS_MAIN(TestSourceIdentity)
#include "tst_sourceidentity.moc"
