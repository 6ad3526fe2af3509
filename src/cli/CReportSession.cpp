#include "cli/CReportSession.h"

#include "report/CRecoveryReport.h"
#include "report/CReportCsv.h"
#include "report/CReportHtml.h"
#include "report/CReportJson.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace {

void writeReport(const SRecoveryReport& report, const QString& format, const QString& baseFolder, QTextStream& out)
{
    if (format == QLatin1String("csv"))
        CReportCsv::mfWrite(report, out);
    else if (format == QLatin1String("html"))
        CReportHtml::mfWrite(report, baseFolder, out);
    else
        CReportJson::mfWrite(report, out);
    out.flush();
}

} // namespace

CReportSession::CReportSession(CSchedule* pStore, QTextStream& out)
    : m_store(pStore)
    , m_out(out)
{
}

bool CReportSession::run(const QString& format, const QString& outFile, const QStringList& exportDirs, QString* pError)
{
    SRecoveryReport report;
    CRecoveryReport collector(m_store);
    if (!collector.mfCollect(exportDirs, &report)) {
        *pError = QStringLiteral("cannot read the stored scan: %1").arg(collector.mfLastError());
        return false;
    }
    if (outFile.isEmpty()) {
        writeReport(report, format, QDir::currentPath(), m_out);
        return true;
    }
    QSaveFile file(outFile);
    if (!file.open(QIODevice::WriteOnly)) {
        *pError = QStringLiteral("cannot create %1: %2").arg(outFile, file.errorString());
        return false;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    writeReport(report, format, QFileInfo(outFile).absolutePath(), stream);
    if (stream.status() != QTextStream::Ok || !file.commit()) {
        *pError = QStringLiteral("cannot write %1: %2").arg(outFile, file.errorString());
        return false;
    }
    return true;
}
