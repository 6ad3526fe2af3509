#pragma once

#include "Global.h"
#include "Save/CScanJournal.h"
#include "Save/StoreRecords.h"
#include "report/ReportText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// A file an export, a merge or the export while scanning wrote: as the scan journal recorded it when it was
// completed, and as it is when the report is gathered. A file found by name in an export folder that the journal
// does not know is listed too, as found.
struct SReportFile
{
    enum EState {
        kUnchanged, // the size and the SHA-256 are what was recorded
        kChanged, // the size or the SHA-256 differ
        kMissing, // no file at the path any more
        kUnrecorded, // found in an export folder; nothing was recorded to compare it with
    };

    QString strPath; // absolute
    QString strFormat; // "WFS" (the raw stream) or "mp4"
    qint64 i64Size = 0; // as recorded, or as found
    QByteArray sha256; // hex digits, as recorded, or as found; empty when a found file could not be read
    quint32 uWritten = 0; // seconds since 1970 UTC; 0 for a file found but not recorded
    QVector<SFragmentIdRange> fragments; // the ids it holds
    EState state = kUnrecorded;
    qint64 i64SizeNow = -1; // -1 when missing
    QByteArray sha256Now; // empty when missing, of another size or unreadable

    // "unchanged", "changed", "missing" or "unrecorded": what the CSV and JSON reports say, in any language.
    QString mfStateName() const
    {
        switch (state) {
        case kUnchanged:
            return QStringLiteral("unchanged");
        case kChanged:
            return QStringLiteral("changed");
        case kMissing:
            return QStringLiteral("missing");
        case kUnrecorded:
            break;
        }
        return QStringLiteral("unrecorded");
    }
};

struct SReportFragment
{
    qint32 iId = 0;
    quint16 uChannel = 0;
    bool bIndexed = false; // the recorder's index describes it: uChannel is the index's camera
    quint32 uStartTime = 0; // seconds since 1970 UTC, 0 unknown
    quint32 uEndTime = 0;
    qint64 i64Size = 0;
    qint32 iSource = -1; // index in the task's sources; -1 when the record could not be read
    // What the record lists, -1 when it could not be read. The report may leave a list out to stay bounded
    // (CRecoveryReport): the count is kept, extents stays empty.
    qint32 iExtentCount = -1;
    QVector<SExtent> extents;
    QVector<qint32> files; // the exported files that hold it: indices in SRecoveryReport::files
    QString strThumbnail; // absolute path of thumb/<id>.jpg, empty when there is none

    bool mfExtentsLeftOut() const { return iExtentCount > extents.size(); }
};

struct SReportSource
{
    QString strPath;
    qint64 i64Size = 0;
    QVector<SExtent> extents;
};

// Everything a recovery report says about a stored scan: gathered by CRecoveryReport, written by CReportCsv,
// CReportJson and CReportHtml.
struct SRecoveryReport
{
    ReportText::ELanguage language = ReportText::kEnglish; // of the notes, and of the page written from it
    quint32 uGenerated = 0;
    QString strStoreFolder; // absolute
    SProgressInfo resume;
    QVector<SReportSource> sources;
    QVector<SScanRun> runs; // from the scan journal
    QVector<SUnreadableArea> unreadable;
    QVector<SReportFragment> fragments;
    QVector<SReportFile> files; // every exported file, once
    QStringList exportFolders; // searched for exported files by name, absolute
    QStringList notes; // what could not be read, and what the reader should know
};
