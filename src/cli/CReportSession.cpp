/*
 * Collects the recovery report from the store and passes it to CReportFile, for a named file or
 * the stream given at construction.
 */
#include "CReportSession.h"

#include "export/COutputGuard.h"
#include "report/CRecoveryReport.h"

CReportSession::CReportSession(CSchedule* pStore, QTextStream& out)
    : m_store(pStore)
    , m_out(out)
{
}

bool CReportSession::run(CReportFile::EFormat format, ReportText::ELanguage language, const QString& outFile,
    const QStringList& exportDirs, QString* pError)
{
    SRecoveryReport report;
    CRecoveryReport collector(m_store);
    // Collecting comes first, so a failure here returns before anything is written to outFile or
    // the stream.
    if (!collector.mfCollect(exportDirs, language, &report)) {
        *pError = QStringLiteral("cannot read the stored scan: %1").arg(collector.mfLastError());
        return false;
    }
    if (!outFile.isEmpty()) {
        const COutputGuard guard = COutputGuard::mfForStore(m_store);
        return CReportFile::mfWrite(report, format, outFile, &guard, pError);
    }
    CReportFile::mfWrite(report, format, m_out);
    return true;
}
