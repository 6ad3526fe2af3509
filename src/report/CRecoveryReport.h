#pragma once

#include "report/SRecoveryReport.h"
#include "scan/CScanFragment.h"

#include <QString>
#include <QStringList>

class CSchedule;

// Gathers the recovery report of the stored scan that a store has open: its sources (from the task, without
// opening them), the scan's runs and unreadable areas (from the scan journal), and every fragment with its
// record and extents. For each fragment the export folders are searched for the files an export of it would have
// written (".WFS" and ".mp4", named by BuildFragmentFileName), and each one found is hashed with SHA-256; a
// thumbnail "thumb/<id>.jpg" in the working directory is noted when present. What cannot be read becomes a note
// of the report rather than a failure, so that a damaged store still gets the report of what is left.
//
// What the report holds stays bounded whatever the store's records claim: an extent list longer than
// kMaxFragmentExtents, and any list that would take the report past its budget, is left out (the fragment is still
// listed, with its extent count), and a note says how many and why.
class CRecoveryReport
{
public:
    // Where a scan cuts a fragment; only a store that an earlier version wrote from noise holds longer lists, and
    // such a list says nothing a reader could use.
    static constexpr qint32 kMaxFragmentExtents = CScanFragment::kMaxFragmentExtents;
    // The extents one report keeps in all: 16 Mi, 256 MiB. Far above a real store, whose layouts have about one
    // extent per 2 MiB block (this many cover 32 TiB), yet a bound when damaged records point many fragments at
    // the same long list.
    static constexpr qint64 kExtentBudget = 16 * 1024 * 1024;

    explicit CRecoveryReport(CSchedule* pStore);

    // Extents kept in all from now on; kExtentBudget unless set (tests set a small one).
    void mfSetExtentBudget(qint64 i64Extents) { m_i64ExtentBudget = i64Extents; }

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
    qint64 m_i64ExtentBudget = kExtentBudget;
    QString m_strError;
};
