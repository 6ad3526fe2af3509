/*
 * Turns a format name into a format and writes the report to a file or an open stream. The file
 * version wraps the stream version, which passes the work to the CSV, JSON or HTML writer.
 */
#include "report/CReportFile.h"

#include "report/CReportCsv.h"
#include "report/CReportHtml.h"
#include "report/CReportJson.h"

#include <QFileInfo>
#include <QSaveFile>

// Case does not matter; for an unknown name *pFormat stays untouched.
bool CReportFile::mfFormatFromName(const QString& name, EFormat* pFormat)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("csv"))
        *pFormat = kCsv;
    else if (lower == QLatin1String("json"))
        *pFormat = kJson;
    else if (lower == QLatin1String("html") || lower == QLatin1String("htm"))
        *pFormat = kHtml;
    else
        return false;
    return true;
}

bool CReportFile::mfWrite(const SRecoveryReport& report, EFormat format, const QString& path, QString* pError)
{
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // report leaves an earlier one intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *pError = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    mfWrite(report, format, QFileInfo(path).absolutePath(), stream);
    if (stream.status() != QTextStream::Ok || !file.commit()) {
        *pError = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

void CReportFile::mfWrite(const SRecoveryReport& report, EFormat format, const QString& baseFolder, QTextStream& out)
{
    switch (format) {
    case kCsv:
        CReportCsv::mfWrite(report, out);
        break;
    case kJson:
        CReportJson::mfWrite(report, out);
        break;
    case kHtml:
        CReportHtml::mfWrite(report, baseFolder, out);
        break;
    }
    // The stream buffers text; without this flush, commit could run before the last part reached
    // the file.
    out.flush();
}
