#pragma once

#include "device/GetTaskInfo.h"

#include <QList>
#include <QTextStream>

// Prints the disk and partition listing the source page shows.
class CDeviceListing
{
public:
    static void writeTable(const QList<SDiskInfo>& disks, QTextStream& out);
    // [{"name", "path", "size", "free", "volumes": [{"name", "path", "size", "free"}, ...]}, ...]
    static void writeJson(const QList<SDiskInfo>& disks, QTextStream& out);
};
