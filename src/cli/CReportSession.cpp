#include "cli/CReportSession.h"

#include "export/COutputGuard.h"
#include "report/CRecoveryReport.h"
#include "report/CReportFile.h"

#include <QDir>

CReportSession::CReportSession(CSchedule* pStore, QTextStream& out)
    : m_store(pStore)
    , m_out(out)
{
}

bool CReportSession::run(const QString& format, const QString& outFile, const QStringList& exportDirs, QString* pError)
{
    CReportFile::EFormat kind = CReportFile::kJson;
    if (!CReportFile::mfFormatFromName(format, &kind)) {
        *pError = QStringLiteral("unknown report format '%1'").arg(format);
        return false;
    }
    SRecoveryReport report;
    CRecoveryReport collector(m_store);
    if (!collector.mfCollect(exportDirs, &report)) {
        *pError = QStringLiteral("cannot read the stored scan: %1").arg(collector.mfLastError());
        return false;
    }
    if (!outFile.isEmpty()) {
        const COutputGuard guard = COutputGuard::mfForStore(m_store);
        return CReportFile::mfWrite(report, kind, outFile, &guard, pError);
    }
    CReportFile::mfWrite(report, kind, QDir::currentPath(), m_out);
    return true;
}
