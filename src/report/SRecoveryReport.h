#pragma once

#include "Global.h"
#include "Save/CScanJournal.h"
#include "Save/StoreRecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// An exported file found for a fragment.
struct SReportFile
{
    QString strPath; // absolute
    QString strFormat; // "WFS" (the raw stream) or "mp4"
    qint64 i64Size = 0;
    QByteArray sha256; // hex digits; empty when the file could not be read
};

struct SReportFragment
{
    qint32 iId = 0;
    quint16 uChannel = 0;
    quint32 uStartTime = 0; // seconds since 1970 UTC, 0 unknown
    quint32 uEndTime = 0;
    qint64 i64Size = 0;
    qint32 iSource = -1; // index in the task's sources; -1 when the record could not be read
    // What the record lists, -1 when it could not be read. The report may leave a list out to stay bounded
    // (CRecoveryReport): the count is kept, extents stays empty.
    qint32 iExtentCount = -1;
    QVector<SExtent> extents;
    QVector<SReportFile> files;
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
    quint32 uGenerated = 0;
    QString strStoreFolder; // absolute
    SProgressInfo resume;
    QVector<SReportSource> sources;
    QVector<SScanRun> runs; // from the scan journal
    QVector<SUnreadableArea> unreadable;
    QVector<SReportFragment> fragments;
    QStringList exportFolders; // searched for exported files, absolute
    QStringList notes; // what could not be read, and what the reader should know
};
