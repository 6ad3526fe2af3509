#pragma once

#include "report/CReportFile.h"
#include "report/ReportText.h"
#include "worker/CWorkerThread.h"

#include <QString>
#include <QStringList>

#include <atomic>

class CSchedule;

// Gathers and writes one recovery report at a time on a thread of its own: collecting hashes every exported file
// again, which may take minutes, and a window must stay responsive meanwhile. The store stays open and in use
// while a report is written; the owner waits for the end (the destructor does) before closing it.
class CReportWriter : public CWorkerThread
{
    Q_OBJECT

public:
    explicit CReportWriter(CSchedule* pStore, QObject* parent = nullptr);
    // Waits for a report still being written.
    ~CReportWriter() override;

    // Starts writing the report of the store's scan to path, in the language given; false (nothing started) while
    // one is still written.
    bool mfStart(const QStringList& exportFolders, CReportFile::EFormat format, const QString& path,
        ReportText::ELanguage language);
    // Until the end is signalled; a new report may be started from the slot of that signal.
    bool mfBusy() const { return m_bBusy.load(); }

signals:
    // From the worker thread, once the file is complete or has failed; strError says why it failed.
    void signalReportOver(bool bOk, QString strError);

protected:
    void mfRun() override;

private:
    CSchedule* m_store;
    // Written before the start and read by the worker only: the start is the hand-over.
    QStringList m_exportFolders;
    CReportFile::EFormat m_format = CReportFile::kHtml;
    QString m_strPath;
    ReportText::ELanguage m_language = ReportText::kEnglish;
    std::atomic<bool> m_bBusy { false };
};
