#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// What Debian's sha256sum says of a file: the digest an export's record must agree with, taken by another program.
inline QByteArray sha256sum(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("sha256sum"), { path });
    process.waitForFinished(60000);
    return process.readAllStandardOutput().left(64);
}
