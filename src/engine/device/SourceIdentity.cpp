/*
 * Finds out which object a path leads to and condenses what sysfs says about a block device into a
 * short digest. BlockDeviceIdentity chains the steps: stat() gives the device number, the number
 * leads to a sysfs folder, the values there become a text, and the text is hashed. An empty array
 * from any step is passed on and means "no identity". The order and spelling of the lines go into
 * the hash, so changing either changes the digests, and those kept earlier no longer match.
 */
#include "device/SourceIdentity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr qint64 kMaxBackingFileBytes = 4096; // a backing file's path may be as long as PATH_MAX

// The disk's files that tell one disk from another, in the order they are written.
const char* const kDiskKeys[] = {
    "device/model",
    "device/serial",
    "device/wwid",
    "wwid",
    "serial",
    "device/vendor",
    "loop/backing_file",
    "loop/offset",
    "dm/uuid",
    "dm/name",
    "md/uuid",
};

// A missing or unreadable file gives the same empty value as an empty one, so callers need no
// separate error path.
QByteArray readSysValue(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(kMaxBackingFileBytes).trimmed();
}

void appendLine(QByteArray* pText, const char* key, QByteArray value)
{
    // Backslashes go first; the other way round, the backslash of a freshly written \n would
    // itself be doubled.
    value.replace('\\', "\\\\").replace('\n', "\\n");
    pText->append(key).append('=').append(value).append('\n');
}

void appendIfPresent(QByteArray* pText, const QString& dir, const char* key)
{
    const QByteArray value = readSysValue(dir + QLatin1Char('/') + QLatin1String(key));
    if (!value.isEmpty())
        appendLine(pText, key, value);
}

} // namespace

bool IdentifyPath(const QByteArray& path, SFileIdentity* pId, QString* pReason)
{
    struct stat st;
    if (stat(path.constData(), &st) != 0) {
        if (pReason)
            *pReason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    SFileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.bBlockDevice = S_ISBLK(st.st_mode);
    id.bCharDevice = S_ISCHR(st.st_mode);
    id.bRegular = S_ISREG(st.st_mode);
    id.bDirectory = S_ISDIR(st.st_mode);
    id.rdev = id.bBlockDevice ? quint64(st.st_rdev) : 0;
    *pId = id;
    return true;
}

bool SameObject(const SFileIdentity& a, const SFileIdentity& b)
{
    // Two nodes of one disk are separate inodes, so only the device number shows they match. When
    // just one side is a block device the result is false, even if device and inode agree.
    if (a.bBlockDevice || b.bBlockDevice)
        return a.bBlockDevice && b.bBlockDevice && a.rdev == b.rdev;
    return a.device == b.device && a.inode == b.inode;
}

QByteArray DeviceIdentityText(quint64 rdev, const QString& sysRoot)
{
    // Device number 8:1, for example, is looked up as /sys/dev/block/8:1.
    const QString entry = sysRoot + QLatin1String("/dev/block/") + QString::number(major(rdev)) + QLatin1Char(':')
        + QString::number(minor(rdev));
    // Resolved, so that the parent of a partition is its disk's folder and not /sys/dev/block.
    QString diskDir = QFileInfo(entry).canonicalFilePath();
    if (diskDir.isEmpty())
        return QByteArray();

    QByteArray text;
    const QByteArray partition = readSysValue(diskDir + QLatin1String("/partition"));
    // Only a partition's folder has this file, so it decides whether to climb to the parent.
    if (!partition.isEmpty()) {
        appendLine(&text, "partition", partition);
        appendLine(&text, "partition_start", readSysValue(diskDir + QLatin1String("/start")));
        appendLine(&text, "partition_size", readSysValue(diskDir + QLatin1String("/size")));
        // From .../sda/sda1 to .../sda: the keys and the size below are then the whole disk's.
        diskDir = QFileInfo(diskDir).path();
    }
    for (const char* key : kDiskKeys)
        appendIfPresent(&text, diskDir, key);
    // Written even when the value is empty, unlike the keys above, so an existing device always
    // yields some text.
    appendLine(&text, "size", readSysValue(diskDir + QLatin1String("/size")));
    return text;
}

QByteArray DeviceIdentityDigest(const QByteArray& text)
{
    if (text.isEmpty())
        return QByteArray();
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).left(kDeviceIdentityDigestBytes);
}

QByteArray BlockDeviceIdentity(const QByteArray& path)
{
    SFileIdentity identity;
    if (!IdentifyPath(path, &identity) || !identity.bBlockDevice)
        return QByteArray();
    return DeviceIdentityDigest(DeviceIdentityText(identity.rdev));
}
