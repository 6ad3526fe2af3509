/*
 * Maps a format name to a format and writes a report in it. The path overload opens a COutputFile,
 * lets the stream overload pick the writer, and commits only after stream and file report no
 * error; a failure after the opening discards the output.
 */
#include "report/CReportFile.h"

#include "report/CReportCsv.h"
#include "report/CReportHtml.h"
#include "report/CReportJson.h"

#include "export/COutputFile.h"

#include <QFile>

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

bool CReportFile::mfWrite(
    const SRecoveryReport& report, EFormat format, const QString& path, const COutputGuard* pGuard, QString* pError)
{
    COutputFile output(pGuard);
    if (!output.mfOpen(QFile::encodeName(path))) {
        *pError = output.mfLastError();
        return false;
    }
    QFile file;
    // The handle belongs to output; DontCloseHandle lets close() flush and leave it open for the
    // commit.
    file.open(output.mfFile(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    mfWrite(report, format, stream);
    // Closed before the errors are looked at, since buffered bytes may be written only here and
    // fail then, on a full disk for instance.
    file.close();
    if (stream.status() != QTextStream::Ok || file.error() != QFileDevice::NoError) {
        *pError = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        output.mfDiscard();
        return false;
    }
    if (!output.mfCommit()) {
        *pError = output.mfLastError();
        output.mfDiscard();
        return false;
    }
    return true;
}

void CReportFile::mfWrite(const SRecoveryReport& report, EFormat format, QTextStream& out)
{
    switch (format) {
    case kCsv:
        CReportCsv::mfWrite(report, out);
        break;
    case kJson:
        CReportJson::mfWrite(report, out);
        break;
    case kHtml:
        CReportHtml::mfWrite(report, out);
        break;
    }
    // Moves buffered text to the device, so the caller's status check covers it.
    out.flush();
}
