#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

// One volume (a partition, or a device-mapper / md device) as the source page lists it.
struct SVolumeInfo
{
    QByteArray name; // UTF-8: "%s(%s)" from the label and the kernel device name, e.g. DATA(sdb1) or (sdb1)
    QByteArray path; // the device node handed to the device reader, e.g. /dev/sdb1
    qint64 size = 0; // bytes
    qint64 free = 0; // all free bytes of the mounted file system, 0 when not mounted
    bool bReadOnly = false; // the kernel's "ro": the device refuses writes
    QString strAccess; // why this process cannot read the device node (the system's reason); empty when it can
};

// One whole disk, or the closing group entry "其他分区" (empty path, sizes 0) of volumes that sit on no listed disk.
struct SDiskInfo
{
    QByteArray name; // "PhysicalMedia:%d" or "Removable:%d"
    QByteArray path;
    qint64 size = 0;
    qint64 free = 0; // always 0 for a disk
    QList<SVolumeInfo> volumes;
    bool bReadOnly = false;
    QString strAccess;
};
