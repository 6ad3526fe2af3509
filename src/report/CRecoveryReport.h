#pragma once

#include "report/SRecoveryReport.h"

#include <QString>
#include <QStringList>

class CSchedule;

// Gathers the recovery report of the stored scan that a store has open: its sources (from the task, without
// opening them), the scan's runs and unreadable areas (from the scan journal), and every fragment with its
// record and extents. For each fragment the export folders are searched for the files an export of it would have
// written (".WFS" and ".mp4", named by BuildFragmentFileName), and each one found is hashed with SHA-256; a
// thumbnail "thumb/<id>.jpg" in the working directory is noted when present. What cannot be read becomes a note
// of the report rather than a failure, so that a damaged store still gets the report of what is left.
class CRecoveryReport
{
public:
    explicit CRecoveryReport(CSchedule* pStore);

    // False only when the store has no readable resume record (no stored scan open); the reason is in
    // mfLastError().
    bool mfCollect(const QStringList& exportFolders, SRecoveryReport* pReport);
    QString mfLastError() const { return m_strError; }

    // The SHA-256 of a file's bytes in hex digits; empty when it cannot be read.
    static QByteArray mfSha256(const QString& path);

private:
    void mfCollectJournal(SRecoveryReport* pReport);
    void mfCollectFragments(SRecoveryReport* pReport);
    void mfFindFiles(SReportFragment* pFragment, const QStringList& folders);

    CSchedule* m_store;
    QString m_strError;
};
