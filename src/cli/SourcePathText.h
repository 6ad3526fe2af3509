#pragma once

#include <QDir>
#include <QString>

// A source path as a failure names it: a relative one with the path it was taken for (after -C, from that folder).
inline QString SourcePathText(const QString& path)
{
    if (path.isEmpty() || !QDir::isRelativePath(path))
        return path;
    return QStringLiteral("%1 (%2)").arg(path, QDir::current().absoluteFilePath(path));
}
