#pragma once

#include "export/BuildFragmentFileName.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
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

// The bytes of image that extents (as `list --json` gives them: [start, end] pairs) cover, in order.
QByteArray ExtentBytes(const QByteArray& image, const QJsonArray& extents);
// Where an export into folder puts the fragment of `list --json`; empty when the name does not fit.
QString FragmentFile(const QString& folder, const QJsonObject& fragment, const char* pExtension = kRawFileExtension);
