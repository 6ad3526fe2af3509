#pragma once

#include "report/CReportFile.h"
#include "report/ReportText.h"

#include <QStringList>
#include <QTextStream>

class CSchedule;

// The recovery report of the command-line tool: gathered from the open store (CRecoveryReport) and written in one
// of the formats to a file, replaced only once the whole report is written, or to standard output.
class CReportSession
{
public:
    CReportSession(CSchedule* pStore, QTextStream& out);

    // An empty outFile writes to standard output. False with the reason.
    bool run(CReportFile::EFormat format, ReportText::ELanguage language, const QString& outFile,
        const QStringList& exportDirs, QString* pError);

private:
    CSchedule* m_store;
    QTextStream& m_out;
};
