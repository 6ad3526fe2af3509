#pragma once

#include "CExportSession.h"
#include "Global.h"
#include "Save/CSchedule.h"
#include "export/COutputGuard.h"
#include "report/ReportText.h"

#include <QStringList>
#include <QTextStream>

struct SCommandHelp;

// vistrel-cli: a headless front end of the engine. It drives the same store, scanner and exporter as the
// desktop application and prepares the store exactly as the source page does.
//
// Exit status (ExitStatus.h): 0 success, 1 usage error, 2 runtime failure, 128 + the signal when interrupted (130 for
// Ctrl-C, 143 for SIGTERM, 129 for SIGHUP).
class CCliApplication
{
public:
    // The streams stay owned by the caller; bInteractive selects the single updating progress line.
    CCliApplication(CSchedule* pStore, QTextStream& out, QTextStream& err, bool bInteractive);

    // Arguments without the program name.
    int run(QStringList arguments);

    // The language of reports without --lang: the locale's Chinese for one that starts with "zh", else English.
    static ReportText::ELanguage localeLanguage();

private:
    int usageError(const QString& message);
    int failure(const QString& message);
    int scan(QStringList arguments);
    int resume(QStringList arguments);
    int list(const QStringList& arguments);
    int exportFragments(const QStringList& arguments);
    int merge(const QStringList& arguments);
    int devices(const QStringList& arguments);
    int report(const QStringList& arguments);
    int help(const QStringList& arguments);
    int index(QStringList arguments);

    // Leaves *pVideoType as it is when --wfs is not given.
    bool takeVideoType(QStringList& arguments, qint32* pVideoType, QString* pError);
    bool takeMinimumSize(QStringList& arguments, qint64* pBytes, QString* pError);
    bool takeTime(QStringList& arguments, const QString& option, quint32* pValue, QString* pError);
    bool takeValue(QStringList& arguments, const QString& option, QString* pValue, QString* pError);
    bool takeExportFormat(QStringList& arguments, CExportSession::EFormat* pFormat, QString* pError);
    bool parseIds(const QStringList& arguments, QVector<long>* pIds, QString* pError);
    bool openStoredScan(CSchedule::EOwnership ownership);
    void takeAcceptChangedSources(QStringList& arguments);
    COutputGuard storeGuard() const;

    const SCommandHelp* m_command = nullptr; // the command being run: its usage goes with a usage error
    CSchedule* m_store;
    QTextStream& m_out;
    QTextStream& m_err;
    bool m_interactive;
    bool m_acceptChanged = false; // --accept-changed-sources
};
