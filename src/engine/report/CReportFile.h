#pragma once

#include "report/SRecoveryReport.h"

#include <QIODevice>
#include <QString>
#include <QTextStream>

class COutputGuard;

// A recovery report written in one of its formats: to a file, which is replaced only once the whole report is in
// it (COutputFile, checked by the guard), or to a stream. This, with CRecoveryReport::mfCollect before it, is all a
// front end calls; neither needs the interface thread, and collecting reads every exported file whole to hash it
// again, so a window runs both on a worker.
class CReportFile
{
public:
    enum EFormat { kCsv, kJson, kHtml };

    // "csv", "json", "html" (or "htm"), in any case; false for anything else.
    static bool mfFormatFromName(const QString& name, EFormat* pFormat);
    static bool mfWrite(const SRecoveryReport& report, EFormat format, const QString& path, const COutputGuard* pGuard,
        QString* pError);
    static void mfWrite(const SRecoveryReport& report, EFormat format, QTextStream& out);
};
