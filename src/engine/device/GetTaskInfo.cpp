#include "device/GetTaskInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <blkid/blkid.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

const char kOtherGroupName[] = "其他分区";
constexpr qint64 kSectorBytes = 512; // sysfs counts sizes in 512-byte sectors whatever the logical block size
constexpr qint64 kMaxSysFileBytes = 4096;

// Block device kinds in listing order. The patterns follow the kernel's names exactly, so that eMMC boot areas
// (mmcblk0boot0), hidden NVMe multipath paths (nvme0c0n1), optical drives and RAM disks are not taken for disks.
struct SKind
{
    const char* pattern;
    bool disk; // false: a volume of its own that belongs to no disk (the group entry)
};

const SKind kKinds[] = {
    { "^sd[a-z]+$", true },
    { "^nvme\\d+n\\d+$", true },
    { "^vd[a-z]+$", true },
    { "^xvd[a-z]+$", true },
    { "^mmcblk\\d+$", true },
    { "^loop\\d+$", true },
    { "^dm-\\d+$", false },
    { "^md(_d)?\\d+$", false },
};
constexpr int kKindCount = int(sizeof(kKinds) / sizeof(kKinds[0]));

struct SMountEntry
{
    QByteArray devNumber; // "major:minor"
    QString source;
    QString canonicalSource;
    QByteArray mountPoint;
};

struct SContext
{
    QString blockDir;
    QString devRoot;
    QList<SMountEntry> mounts;
};

int kindOf(const QString& name)
{
    static const QList<QRegularExpression> patterns = [] {
        QList<QRegularExpression> list;
        for (const SKind& kind : kKinds)
            list.append(QRegularExpression(QLatin1String(kind.pattern)));
        return list;
    }();
    for (int i = 0; i < kKindCount; ++i) {
        if (patterns.at(i).match(name).hasMatch())
            return i;
    }
    return -1;
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

QStringList splitRuns(const QString& name)
{
    QStringList runs;
    for (int i = 0; i < name.size();) {
        int end = i + 1;
        while (end < name.size() && isDigit(name.at(end)) == isDigit(name.at(i)))
            ++end;
        runs.append(name.mid(i, end - i));
        i = end;
    }
    return runs;
}

QString withoutLeadingZeros(const QString& digits)
{
    int start = 0;
    while (start + 1 < digits.size() && digits.at(start) == QLatin1Char('0'))
        ++start;
    return digits.mid(start);
}

// Natural order: digit runs by value, letter runs by length first (sdz before sdaa, as the kernel counts).
bool naturalLess(const QString& a, const QString& b)
{
    const QStringList runsA = splitRuns(a);
    const QStringList runsB = splitRuns(b);
    for (int i = 0; i < runsA.size() && i < runsB.size(); ++i) {
        QString x = runsA.at(i);
        QString y = runsB.at(i);
        if (isDigit(x.at(0)) && isDigit(y.at(0))) {
            x = withoutLeadingZeros(x);
            y = withoutLeadingZeros(y);
        }
        if (x.size() != y.size())
            return x.size() < y.size();
        if (x != y)
            return x < y;
    }
    return runsA.size() < runsB.size();
}

bool readSysFile(const QString& path, QByteArray* pText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *pText = file.read(kMaxSysFileBytes).trimmed();
    return true;
}

QByteArray readSysText(const QString& path)
{
    QByteArray text;
    readSysFile(path, &text);
    return text;
}

// Bytes of a block device from its sysfs "size"; 0 when absent, unreadable or out of range.
qint64 sysfsBytes(const QString& dir)
{
    bool ok = false;
    const qint64 sectors = readSysText(dir + QLatin1String("/size")).toLongLong(&ok);
    if (!ok || sectors <= 0 || sectors > std::numeric_limits<qint64>::max() / kSectorBytes)
        return 0;
    return sectors * kSectorBytes;
}

bool isOctalEscape(const QByteArray& field, int at)
{
    if (field.at(at) != '\\' || at + 3 >= field.size())
        return false;
    for (int i = at + 1; i <= at + 3; ++i) {
        if (field.at(i) < '0' || field.at(i) > '7')
            return false;
    }
    return field.at(at + 1) <= '3';
}

// The kernel escapes blanks, tabs, newlines and backslashes in mountinfo fields as \ooo.
QByteArray unescapeMountField(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (isOctalEscape(field, i)) {
            out.append(char(field.mid(i + 1, 3).toInt(nullptr, 8)));
            i += 3;
        } else {
            out.append(field.at(i));
        }
    }
    return out;
}

QList<SMountEntry> readMountTable(const QString& procRoot)
{
    QList<SMountEntry> table;
    QFile file(procRoot + QLatin1String("/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return table;
    while (!file.atEnd()) {
        const QList<QByteArray> fields = file.readLine().trimmed().split(' ');
        const int separator = fields.indexOf("-", 6);
        if (fields.size() < 7 || separator < 0 || separator + 2 >= fields.size())
            continue;
        SMountEntry entry;
        entry.devNumber = fields.at(2);
        entry.mountPoint = unescapeMountField(fields.at(4));
        entry.source = QFile::decodeName(unescapeMountField(fields.at(separator + 2)));
        if (entry.source.startsWith(QLatin1Char('/')))
            entry.canonicalSource = QFileInfo(entry.source).canonicalFilePath();
        table.append(entry);
    }
    return table;
}

// Matched by device number first; by the device path where the mount reports another number (btrfs, for one).
QByteArray mountPointOf(const SContext& context, const QByteArray& devNumber, const QString& devPath)
{
    const QString canonicalPath = QFileInfo(devPath).canonicalFilePath();
    for (const SMountEntry& entry : context.mounts) {
        if (!devNumber.isEmpty() && entry.devNumber == devNumber)
            return entry.mountPoint;
    }
    for (const SMountEntry& entry : context.mounts) {
        if (entry.source == devPath || (!canonicalPath.isEmpty() && entry.canonicalSource == canonicalPath))
            return entry.mountPoint;
    }
    return QByteArray();
}

// All free bytes of the file system, not only those available to this user.
qint64 freeBytes(const QByteArray& mountPoint)
{
    struct statvfs info;
    if (mountPoint.isEmpty() || statvfs(mountPoint.constData(), &info) != 0)
        return 0;
    return qint64(info.f_bfree) * qint64(info.f_frsize);
}

QByteArray probeLabel(const QByteArray& devPath)
{
    blkid_probe probe = blkid_new_probe_from_filename(devPath.constData());
    if (!probe)
        return QByteArray();
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_LABEL);
    QByteArray label;
    const char* value = nullptr;
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "LABEL", &value, nullptr) == 0 && value)
        label = QByteArray(value);
    blkid_free_probe(probe);
    return label;
}

QString devPathOf(const SContext& context, const QString& name)
{
    return context.devRoot + QLatin1Char('/') + name;
}

// Why this process cannot open the device node for reading; empty when it can.
QString accessProblem(const QString& devPath)
{
    if (::access(QFile::encodeName(devPath).constData(), R_OK) == 0)
        return QString();
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A volume from its sysfs directory; false when it has no size or no device node.
bool readVolume(const SContext& context, const QString& dir, const QString& name, SVolumeInfo* pVolume)
{
    const QString devPath = devPathOf(context, name);
    const qint64 size = sysfsBytes(dir);
    if (size <= 0 || !QFileInfo::exists(devPath))
        return false;
    pVolume->path = QFile::encodeName(devPath);
    pVolume->name = probeLabel(pVolume->path) + '(' + name.toUtf8() + ')';
    pVolume->size = size;
    pVolume->free = freeBytes(mountPointOf(context, readSysText(dir + QLatin1String("/dev")), devPath));
    pVolume->bReadOnly = readSysText(dir + QLatin1String("/ro")) == "1";
    pVolume->strAccess = accessProblem(devPath);
    return true;
}

// Partitions are the subdirectories carrying a "partition" file with their number; listed in that number's order.
QList<SVolumeInfo> partitionsOf(const SContext& context, const QString& deviceDir)
{
    QList<QPair<qint64, QString>> found;
    const QStringList entries = QDir(deviceDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QByteArray number;
        if (readSysFile(deviceDir + QLatin1Char('/') + entry + QLatin1String("/partition"), &number))
            found.append({ number.toLongLong(), entry });
    }
    std::sort(found.begin(), found.end(), [](const QPair<qint64, QString>& a, const QPair<qint64, QString>& b) {
        return a.first != b.first ? a.first < b.first : naturalLess(a.second, b.second);
    });
    QList<SVolumeInfo> volumes;
    for (const auto& partition : found) {
        SVolumeInfo volume;
        if (readVolume(context, deviceDir + QLatin1Char('/') + partition.second, partition.second, &volume))
            volumes.append(volume);
    }
    return volumes;
}

// Block devices of the kinds we know, in listing order: by kind, then natural order within the kind.
QStringList orderedDevices(const QString& blockDir)
{
    QStringList names = QDir(blockDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    names.erase(
        std::remove_if(names.begin(), names.end(), [](const QString& name) { return kindOf(name) < 0; }), names.end());
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int kindA = kindOf(a);
        const int kindB = kindOf(b);
        return kindA != kindB ? kindA < kindB : naturalLess(a, b);
    });
    return names;
}

// An unattached loop device is no disk at all, so it takes no number.
bool isDiskCandidate(const QString& dir, const QString& name)
{
    if (!name.startsWith(QLatin1String("loop")))
        return true;
    return !readSysText(dir + QLatin1String("/loop/backing_file")).isEmpty();
}

bool readDisk(const SContext& context, const QString& dir, const QString& name, int number, SDiskInfo* pDisk)
{
    const QString devPath = devPathOf(context, name);
    const qint64 size = sysfsBytes(dir);
    if (size <= 0 || !QFileInfo::exists(devPath))
        return false;
    const bool removable = readSysText(dir + QLatin1String("/removable")) == "1";
    pDisk->name = (removable ? QByteArrayLiteral("Removable:") : QByteArrayLiteral("PhysicalMedia:"))
        + QByteArray::number(number);
    pDisk->path = QFile::encodeName(devPath);
    pDisk->size = size;
    pDisk->free = 0;
    pDisk->bReadOnly = readSysText(dir + QLatin1String("/ro")) == "1";
    pDisk->strAccess = accessProblem(devPath);
    return true;
}

} // namespace

GetTaskInfo::GetTaskInfo(QObject* parent)
    : QObject(parent)
{
}

void GetTaskInfo::mfSetRoots(const QString& sysRoot, const QString& procRoot, const QString& devRoot)
{
    m_sysRoot = sysRoot;
    m_procRoot = procRoot;
    m_devRoot = devRoot;
}

QList<SDiskInfo> GetTaskInfo::mfGetDiskInfo() const
{
    SContext context;
    context.blockDir = m_sysRoot + QLatin1String("/block");
    context.devRoot = m_devRoot;
    context.mounts = readMountTable(m_procRoot);

    QList<SDiskInfo> result;
    SDiskInfo group;
    group.name = QByteArray(kOtherGroupName);
    int number = 0;
    for (const QString& name : orderedDevices(context.blockDir)) {
        const QString dir = context.blockDir + QLatin1Char('/') + name;
        if (kKinds[kindOf(name)].disk) {
            if (!isDiskCandidate(dir, name))
                continue;
            SDiskInfo disk;
            if (readDisk(context, dir, name, number++, &disk)) {
                disk.volumes = partitionsOf(context, dir);
                result.append(disk);
                continue;
            }
        } else {
            SVolumeInfo volume;
            if (readVolume(context, dir, name, &volume))
                group.volumes.append(volume);
        }
        group.volumes += partitionsOf(context, dir);
    }
    result.append(group);
    return result;
}
