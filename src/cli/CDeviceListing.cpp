/*
 * Prints a list of disks with their volumes, as indented text or as one JSON array. Both forms
 * walk the same two levels, and the JSON form builds disks and volumes with the same helper.
 */
#include "CDeviceListing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Names are decoded as UTF-8, paths in the local 8-bit encoding.
QJsonObject entryObject(const QByteArray& name, const QByteArray& path, qint64 size, qint64 free)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), QString::fromUtf8(name));
    object.insert(QStringLiteral("path"), QString::fromLocal8Bit(path));
    // JSON numbers are doubles here, which hold byte counts exactly up to 2^53.
    object.insert(QStringLiteral("size"), double(size));
    object.insert(QStringLiteral("free"), double(free));
    return object;
}

// Divides by 2^30 and keeps three decimals: 1610612736 bytes give "1.500G".
QString gibibytes(qint64 bytes)
{
    return QString::asprintf("%0.3lfG", double(bytes) / double(1ll << 30));
}

} // namespace

void CDeviceListing::writeTable(const QList<SDiskInfo>& disks, QTextStream& out)
{
    for (const SDiskInfo& disk : disks) {
        // The group entry is the only one without a node; its name is the window's, in Chinese.
        if (disk.path.isEmpty())
            out << "other partitions";
        else
            out << QString::fromUtf8(disk.name) << "  " << QString::fromLocal8Bit(disk.path) << "  "
                << gibibytes(disk.size);
        out << '\n';
        // Runs for the group entry too, so its partitions appear indented under it.
        for (const SVolumeInfo& volume : disk.volumes) {
            out << "    " << QString::fromUtf8(volume.name) << "  " << QString::fromLocal8Bit(volume.path) << "  "
                << gibibytes(volume.size) << "  free " << gibibytes(volume.free) << '\n';
        }
    }
}

// The group entry keeps its own name and an empty path here, unlike in the table.
void CDeviceListing::writeJson(const QList<SDiskInfo>& disks, QTextStream& out)
{
    QJsonArray array;
    for (const SDiskInfo& disk : disks) {
        QJsonObject object = entryObject(disk.name, disk.path, disk.size, disk.free);
        QJsonArray volumes;
        for (const SVolumeInfo& volume : disk.volumes)
            volumes.append(entryObject(volume.name, volume.path, volume.size, volume.free));
        object.insert(QStringLiteral("volumes"), volumes);
        array.append(object);
    }
    out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}
