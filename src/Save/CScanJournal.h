#pragma once

#include "Global.h"
#include "Save/StoreRecords.h"

#include <QString>
#include <QVector>

// Fragments a run closed and did not keep: below the minimum size, outside the time window, or of a single time
// stamp (no duration).
struct SDroppedCounts
{
    qint64 i64Small = 0;
    qint64 i64Window = 0;
    qint64 i64Instant = 0;
};

// One run of the scanner as the journal recorded it.
struct SScanRun
{
    quint32 uStarted = 0; // seconds since 1970 UTC
    quint32 uEnded = 0; // 0: no end recorded (the program ended during the run)
    bool bFinished = false; // the run went through every source
    qint32 iVideoType = 0; // g_iVideoType when the run started: 7, 8 or 9 (WFS 0.2, 0.3, 0.4)
    quint32 uWindowStart = 1; // the time window fragments were kept in
    quint32 uWindowEnd = 0xFFFFFFFFu;
    qint32 iSourcesDone = 0; // where the run started (the resume record)
    qint64 i64ResumeOffset = 0;
    bool bDroppedKnown = false; // the end was recorded with the counts below (journals of earlier versions lack them)
    SDroppedCounts dropped;
};

// An area of a source that the scanner did not read: after a read that yielded nothing it goes on 22 MiB further,
// after a short read at the end of that read's chunk.
struct SUnreadableArea
{
    qint32 iSource = 0; // index in the task's source list
    qint64 i64Start = 0;
    qint64 i64End = 0; // excluded
};

// The scan's journal: a side file "scanlog" beside the store files, one JSON object per line, appended as the
// scanner works: when a run starts (time, encoding version, time window, where it starts), for every read that
// failed (what was skipped), and when the run ends. It holds what the three store files do not: their layouts stay
// as they are. A new scan rotates it to "scanlogold" with the store files. Appends go to the file at once, so a
// crash loses nothing recorded before it; writing it never holds up or fails a scan.
class CScanJournal
{
public:
    static constexpr const char* kFileName = "scanlog";
    // Lines kept when reading back; the rest of a longer journal is left unread.
    static constexpr int kMaxLines = 4000000;

    // The journal in the store folder (CSchedule::mfGetFolder); an empty folder records nothing.
    explicit CScanJournal(const QString& folder);

    QString mfPath() const { return m_strPath; }

    bool mfRecordStart(qint32 iVideoType, const SExportInfo& settings, const SProgressInfo& resume);
    // A read of iAsked bytes at i64Offset that gave iResult; the scan goes on at i64Next.
    bool mfRecordUnreadable(qint32 iSource, qint64 i64Offset, int iAsked, int iResult, qint64 i64Next);
    bool mfRecordEnd(bool bFinished, const SDroppedCounts& dropped = SDroppedCounts());

    // Reads the journal back: the runs in order, and the unreadable areas per source in source order, overlapping
    // and adjacent ones joined (a resumed scan may fail at the same place again). Lines that are not journal
    // events are skipped. False, with the reason, when the file cannot be read (a scan older than journals).
    bool mfLoad(QVector<SScanRun>* pRuns, QVector<SUnreadableArea>* pAreas, QString* pError) const;

private:
    bool mfAppend(const QByteArray& line);

    QString m_strPath;
};
