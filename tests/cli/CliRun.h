#pragma once

#include <QString>
#include <QStringList>

// One command of vistrel-cli run in-process, as the executable runs it: a store of its own, the output streams
// captured. The working directory is set back to workDir afterwards (-C changes it).
struct SCliResult
{
    int iStatus = -1;
    QString strOut;
    QString strErr;
};

SCliResult RunCli(const QStringList& arguments, const QString& workDir);
