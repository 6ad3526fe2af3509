#pragma once

#include "report/SRecoveryReport.h"
#include "scan/CScanFragment.h"

#include <QSet>
#include <QString>
#include <QStringList>

class CSchedule;

// Gathers the recovery report of the stored scan that a store has open: its sources (from the task, without
// opening them), the scan's runs, unreadable areas and the files exports wrote (from the scan journal), and every
// fragment with its record and extents. Every recorded file is looked at again: missing, changed (another size or
// SHA-256) or unchanged. The export folders given are searched for files an export of each fragment would have
// written (".WFS" and ".mp4", named by BuildFragmentFileName): one the journal does not know is listed as found,
// with its SHA-256 now; one it knows is not listed twice. A thumbnail "thumb/<id>.jpg" in the working directory is
// noted when present. What cannot be read becomes a note of the report rather than a failure, so that a damaged
// store still gets the report of what is left. The notes are in the language asked for.
//
// What the report holds stays bounded whatever the store's records and the journal claim: an extent list longer
// than kMaxFragmentExtents, and any list that would take the report past its budget, is left out (the fragment is
// still listed, with its extent count); the journal is read within its own bounds (CScanJournal); an exported file
// is named beside at most kFileLinkBudget fragments in all. A note says how many and why.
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
    // Fragments named beside the exported files that hold them, in all: 64 MiB of indices; every fragment of a
    // million exported one by one and merged four times over.
    static constexpr qint64 kFileLinkBudget = 16 * 1024 * 1024;

    explicit CRecoveryReport(CSchedule* pStore);

    // Extents kept in all from now on; kExtentBudget unless set (tests set a small one).
    void mfSetExtentBudget(qint64 i64Extents) { m_i64ExtentBudget = i64Extents; }

    // False only when the store has no readable resume record (no stored scan open); the reason is in
    // mfLastError().
    bool mfCollect(const QStringList& exportFolders, ReportText::ELanguage language, SRecoveryReport* pReport);
    QString mfLastError() const { return m_strError; }

private:
    void mfCollectJournal(SRecoveryReport* pReport, SJournalOutputs* pOutputs);
    void mfCollectFragments(SRecoveryReport* pReport);
    void mfCheckRecordedFiles(const SJournalOutputs& outputs, SRecoveryReport* pReport);
    void mfFindFiles(SRecoveryReport* pReport);
    void mfLinkFiles(SRecoveryReport* pReport);
    QString mfText(ReportText::EText id) const { return ReportText::text(id, m_language); }

    CSchedule* m_store;
    qint64 m_i64ExtentBudget = kExtentBudget;
    ReportText::ELanguage m_language = ReportText::kEnglish;
    QSet<QString> m_listedFiles; // canonical paths of the files in the report
    QString m_strError;
};
