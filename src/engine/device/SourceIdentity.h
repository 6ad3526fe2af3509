#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Which object a source path leads to, so that one disk given twice (a node and a symlink to it, an image and a hard
// link to it) is noticed, and what the kernel says about a block device, so that a device path which now leads to
// another disk is noticed too: a re-plugged disk often comes back under another name, and another disk under its.

// What stat() says about the object at a path.
struct SFileIdentity
{
    quint64 device = 0; // st_dev: the file system that holds the object
    quint64 inode = 0;
    quint64 rdev = 0; // st_rdev of a block device, its device number; 0 for anything else
    bool bBlockDevice = false;
    bool bCharDevice = false;
    bool bRegular = false;
    bool bDirectory = false;
};

// Bytes of DeviceIdentityDigest(); the store keeps them in the reserved field of a source record.
constexpr int kDeviceIdentityDigestBytes = 16;

// Fills *pId for the object path leads to, following symlinks. False when it cannot be looked at, with the system's
// reason in *pReason when given (for example "No such file or directory"); *pId is then left as it was.
bool IdentifyPath(const QByteArray& path, SFileIdentity* pId, QString* pReason = nullptr);

// Two block devices are the same when their device numbers are, whatever nodes lead to them; anything else when
// device and inode are. A block device and anything else never are.
bool SameObject(const SFileIdentity& a, const SFileIdentity& b);

// What sysfs says identifies the block device rdev (st_rdev), as "key=value\n" lines with trimmed values; empty when
// sysRoot/dev/block/MAJ:MIN does not exist. Kernel names and device numbers are left out, since they change when a
// disk is plugged in again. For a partition the lines "partition", "partition_start" and "partition_size" come first
// (its number, first sector and size in sectors), then those of its disk. A disk's lines are, of those files that
// hold something: device/model, device/serial, device/wwid, wwid, serial, device/vendor, loop/backing_file,
// loop/offset, dm/uuid, dm/name, md/uuid; keys are those paths relative to the disk's sysfs folder. The line "size"
// (512-byte sectors) is always there, so the text is never empty for an existing device. Newlines and backslashes
// in a value are written as \n and \\, so that every key stays on a line of its own.
QByteArray DeviceIdentityText(quint64 rdev, const QString& sysRoot = QStringLiteral("/sys"));

// The first kDeviceIdentityDigestBytes bytes of the SHA-256 of text; empty for empty text.
QByteArray DeviceIdentityDigest(const QByteArray& text);

// The digest of what the kernel says identifies the block device at path (DeviceIdentityText of its device number);
// empty for anything that is not a block device, or cannot be looked at.
QByteArray BlockDeviceIdentity(const QByteArray& path);
