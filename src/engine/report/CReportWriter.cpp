/*
 * Runs one report at a time: mfStart stores the settings, and mfRun collects, writes and signals
 * on the worker thread.
 */
#include "report/CReportWriter.h"

#include "export/COutputGuard.h"
#include "report/CRecoveryReport.h"

CReportWriter::CReportWriter(CSchedule* pStore, QObject* parent)
    : CWorkerThread(parent)
    , m_store(pStore)
{
    setObjectName(QStringLiteral("report"));
}

CReportWriter::~CReportWriter()
{
    // Must happen here: the members mfRun uses are gone once this destructor ends.
    mfWaitForRunEnd();
}

bool CReportWriter::mfStart(
    const QStringList& exportFolders, CReportFile::EFormat format, const QString& path, ReportText::ELanguage language)
{
    // Test and claim are one step, so two callers cannot both start.
    if (m_bBusy.exchange(true))
        return false;
    m_exportFolders = exportFolders;
    m_format = format;
    m_strPath = path;
    m_language = language;
    // A run that has just signalled its end may still be on its way out: the start waits for it.
    mfStartRun();
    return true;
}

void CReportWriter::mfRun()
{
    SRecoveryReport report;
    CRecoveryReport collector(m_store);
    QString error;
    const COutputGuard guard = COutputGuard::mfForStore(m_store);
    bool bOk = collector.mfCollect(m_exportFolders, m_language, &report);
    if (!bOk)
        error = collector.mfLastError();
    else
        bOk = CReportFile::mfWrite(report, m_format, m_strPath, &guard, &error);
    // Cleared before the signal so its slot can start again; from here mfStart may overwrite the
    // settings.
    m_bBusy.store(false);
    emit signalReportOver(bOk, error);
}
