#pragma once

#include <QObject>
#include <QTextStream>
#include <QVector>

class CSchedule;

// One export or merge of the command-line tool through the same worker the results page starts.
class CExportSession : public QObject
{
    Q_OBJECT

public:
    CExportSession(CSchedule* pStore, QTextStream& out, QTextStream& err);

    // ids empty: every stored fragment. iMode 1 writes one file per fragment into target, 0 all into the file
    // target. Returns the exit status: 0 when every fragment was written, 2 otherwise.
    int run(QVector<long> ids, const QString& target, int iMode);

private:
    CSchedule* m_store;
    QTextStream& m_out;
    QTextStream& m_err;
};
