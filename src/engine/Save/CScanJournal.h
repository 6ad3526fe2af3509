#pragma once

#include "Global.h"
#include "Save/StoreRecords.h"

#include <QByteArray>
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
    bool bCamerasApart = false; // each camera's stream in fragments of its own (runs of earlier versions: one slot)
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

// Consecutive fragment ids, both ends included.
struct SFragmentIdRange
{
    qint32 iFirst = 0;
    qint32 iLast = 0;
};

// A file that an export, a merge or the export while scanning completed, as it was when it got its name.
struct SOutputRecord
{
    QString strPath; // absolute
    QString strFormat; // the file's extension: "WFS" (the raw stream) or "mp4"
    qint64 i64Size = 0;
    QByteArray sha256; // 64 lowercase hex digits
    quint32 uWritten = 0; // seconds since 1970 UTC
    QVector<SFragmentIdRange> fragments; // the ids it holds, ascending, apart
};

// The outputs a journal records: the last record of each path, since a file written again replaces the one before.
struct SJournalOutputs
{
    QVector<SOutputRecord> records; // in the order their paths were first recorded
    qint64 i64LeftOut = 0; // output lines passed over to keep within the budget
};

// The scan's journal: a side file "scanlog" beside the store files, one JSON object per line, appended as the
// scanner works: when a run starts (time, encoding version, time window, where it starts), for every read that
// failed (what was skipped), and when the run ends; and by every export, merge and export while scanning, for each
// file it completes (path, size, SHA-256, the fragments in it), from the window and the command line alike. It holds
// what the three store files do not: their layouts stay as they are. A new scan rotates it to "scanlogold" with the
// store files. Each line goes to the file in one appending write, so a crash loses nothing recorded before it and
// several processes sharing the store never mix their lines; writing it never holds up or fails a scan or an export.
//
// Reading it back is bounded whatever the file holds: at most kMaxLines lines, each of at most kMaxLineLength bytes
// (a longer one is passed over whole), and output records only up to a budget of their lines' bytes.
class CScanJournal
{
public:
    static constexpr const char* kFileName = "scanlog";
    // Lines kept when reading back; the rest of a longer journal is left unread.
    static constexpr int kMaxLines = 4000000;
    // Of one line, newline included: what one output line can need (a path of kMaxPathLength, escaped, with a
    // thousand ranges of ids) with room to spare.
    static constexpr qint64 kMaxLineLength = 64 * 1024;
    static constexpr int kMaxPathLength = 4096; // PATH_MAX
    // Bytes of output lines whose records are kept when reading back: some 900,000 exported files of ordinary path
    // lengths, and at most about 512 MiB of memory whatever the lines hold.
    static constexpr qint64 kOutputBudget = 256 * 1024 * 1024;

    // The journal in the store folder (CSchedule::mfGetFolder); an empty folder records nothing.
    explicit CScanJournal(const QString& folder);

    QString mfPath() const { return m_strPath; }

    bool mfRecordStart(qint32 iVideoType, const SExportInfo& settings, const SProgressInfo& resume);
    // A read of iAsked bytes at i64Offset that gave iResult; the scan goes on at i64Next.
    bool mfRecordUnreadable(qint32 iSource, qint64 i64Offset, int iAsked, int iResult, qint64 i64Next);
    bool mfRecordEnd(bool bFinished, const SDroppedCounts& dropped = SDroppedCounts());
    // A completed output. A record of more than a thousand ranges of ids takes several lines, each naming the file
    // in full. False when it cannot be appended (a store on a read-only medium) or its path is longer than
    // kMaxPathLength.
    bool mfRecordOutput(const SOutputRecord& record);

    // The record of a file completed now that holds the fragments ids.
    static SOutputRecord mfOutput(const QString& path, qint64 i64Size, const QByteArray& sha256, const QString& format,
        const QVector<qint32>& ids);
    // Sorted, without repeats, runs joined.
    static QVector<SFragmentIdRange> mfIdRanges(QVector<qint32> ids);

    // Bytes of output lines kept when reading back; kOutputBudget unless set (tests set a small one).
    void mfSetOutputBudget(qint64 i64Bytes) { m_i64OutputBudget = i64Bytes; }

    // Reads the journal back: the runs in order, and the unreadable areas per source in source order, overlapping
    // and adjacent ones joined (a resumed scan may fail at the same place again); with pOutputs, the recorded
    // outputs too. Lines that are not journal events, and records that do not hold what their event must, are
    // skipped. False, with the reason, when the file cannot be read (a scan older than journals).
    bool mfLoad(QVector<SScanRun>* pRuns, QVector<SUnreadableArea>* pAreas, QString* pError,
        SJournalOutputs* pOutputs = nullptr) const;

private:
    bool mfAppend(const QByteArray& line);

    QString m_strPath;
    qint64 m_i64OutputBudget = kOutputBudget;
};
