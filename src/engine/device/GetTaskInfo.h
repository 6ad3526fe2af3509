#pragma once

#include "device/DiskInfo.h"

#include <QObject>
#include <QString>

// Lists the machine's whole disks and their volumes from sysfs, for the source page to show as a tree.
//
// Disks are the /sys/block entries named like a disk (sd*, nvme*n*, vd*, xvd*, mmcblk*, and loop* with a backing
// file), ordered by kind in that order and within a kind in natural order (sda … sdz, sdaa; nvme0n1, nvme1n1).
// Each such candidate takes the next number in that order; a candidate with size 0 or without its device node is
// left out but keeps its number, so the names of the others do not shift with it. Its partitions, if they can be
// listed themselves, go to the group entry, as do device-mapper and md devices. The group entry comes last, always.
//
// Nothing is cached: every call reads sysfs, the mount table and the labels afresh. A device that cannot be read is
// left out silently; a device node that exists but cannot be opened is still listed (with an empty label), so that
// starting a scan on it can tell the user why it fails.
class GetTaskInfo : public QObject
{
    Q_OBJECT

public:
    explicit GetTaskInfo(QObject* parent = nullptr);

    // Roots of sysfs, procfs and the device nodes; "/sys", "/proc" and "/dev" unless set (tests use a fixture tree).
    void mfSetRoots(const QString& sysRoot, const QString& procRoot, const QString& devRoot);

    QList<SDiskInfo> mfGetDiskInfo() const;

private:
    QString m_sysRoot = QStringLiteral("/sys");
    QString m_procRoot = QStringLiteral("/proc");
    QString m_devRoot = QStringLiteral("/dev");
};
