#pragma once

#include "export/CExportFiles.h"

#include <QObject>
#include <QTextStream>
#include <QVector>

class CSchedule;

// One export or merge of the command-line tool through the same worker the results page starts.
class CExportSession : public QObject
{
    Q_OBJECT

public:
    // What the files hold: the recorder's raw stream (".WFS"), or its video as MP4 (".mp4").
    enum EFormat { kRaw, kMp4 };

    CExportSession(CSchedule* pStore, QTextStream& out, QTextStream& err);

    // ids empty: every stored fragment. kPerFragment writes one file per fragment into the folder target,
    // kSingleFile all into the file target. SIGINT, SIGTERM or SIGHUP stop it after the file being written. Returns the
    // exit status: 0 when every fragment was written, 128 + the signal when interrupted (130 for Ctrl-C), 2 otherwise
    // (a merge target refused by the guard included, and MP4 without the MP4 module).
    int run(QVector<long> ids, const QString& target, CExportFiles::EMode mode, EFormat format = kRaw);
    // Reads sources that are not what was scanned (the user's explicit choice).
    void setAcceptChangedSources(bool bAccept) { m_acceptChanged = bAccept; }

private:
    CSchedule* m_store;
    QTextStream& m_out;
    QTextStream& m_err;
    bool m_acceptChanged = false;
};
