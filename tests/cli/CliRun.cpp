/*
 * Runs one command line against a fresh store with both output streams captured, and works out
 * from the objects of `list --json` which bytes and which file name an export should have.
 */
#include "CliRun.h"

#include "CCliApplication.h"
#include "Save/CSchedule.h"

#include <QDir>
#include <QJsonValue>
#include <QTextStream>

SCliResult RunCli(const QStringList& arguments, const QString& workDir)
{
    SCliResult result;
    QTextStream out(&result.strOut);
    QTextStream err(&result.strErr);
    CSchedule store;
    CCliApplication application(&store, out, err, false);
    result.iStatus = application.run(arguments);
    out.flush();
    err.flush();
    // Without this a -C among the arguments would leave later relative paths in its folder.
    QDir::setCurrent(workDir);
    return result;
}

QByteArray ExtentBytes(const QByteArray& image, const QJsonArray& extents)
{
    QByteArray bytes;
    for (const QJsonValue& extent : extents) {
        // JSON numbers arrive as doubles, which hold integers exactly up to 2^53. The end is
        // exclusive: [100, 250] takes mid(100, 150).
        const qint64 start = qint64(extent.toArray().at(0).toDouble());
        const qint64 end = qint64(extent.toArray().at(1).toDouble());
        bytes += image.mid(int(start), int(end - start));
    }
    return bytes;
}

QString FragmentFile(const QString& folder, const QJsonObject& fragment, const char* pExtension)
{
    char name[kFragmentFileNameSize];
    if (!BuildFragmentFileName(QDir(folder).absolutePath().toLocal8Bit().constData(),
            fragment.value(QStringLiteral("channel")).toInt(),
            quint32(fragment.value(QStringLiteral("start")).toDouble()),
            quint32(fragment.value(QStringLiteral("end")).toDouble()), fragment.value(QStringLiteral("id")).toInt(),
            name, sizeof name, pExtension))
        return QString();
    return QString::fromLocal8Bit(name);
}
