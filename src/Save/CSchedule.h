#pragma once

#include "Global.h"
#include "Save/StoreRecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVector>

#include <cstdio>

// The scan store: the task with its resume record, and every kept fragment, in three files under "./Save/".
//
// It derives from QThread only for its signals; the thread never runs, so every operation runs on its caller's
// thread. The scanner saves, export workers and the interface load, all at once: the file lock serialises every
// positioning of a store file with the read or write that follows it.
// Operations that can fail return false (or null) and leave a reason in mfLastError().
class CSchedule : public QThread
{
    Q_OBJECT

public:
    explicit CSchedule(QObject* parent = nullptr);
    ~CSchedule() override;

    void mfSetDataBaseName(const QByteArray& name);
    // Opens "task", "fragment_1" and "fragment_2"; a new scan first rotates the old files to backups ("...old").
    // Always true; mfGetFileState tells which files are missing.
    bool mfOpen(const QByteArray& name, bool bNewScan);
    // Writes and flushes the resume record; false when the task file is closed or the write fails.
    bool mfSaveProgress(const SProgressInfo& info);
    bool mfLoadProgress(SProgressInfo& info);
    // Writes a new task. Refuses (false, nothing written) a source with more than 64 extents or a longer path.
    bool mfSaveTask(const QList<SSourceInfo*>& sources);
    // Reads the task back, opening a fresh reader per stored path; appends the sources to the given list.
    bool mfLoadTask(SProgressInfo& info, QList<SSourceInfo*>& sources);
    // Appends the fragments, takes their extent lists and emits signalFindFragment for each.
    // False when a write failed (the diagnostic log has a line).
    bool mfSaveFragments(SFragmentFileInfo** items, unsigned int uCount);
    QList<SShowInfo>* mfLoadFragmentList();
    SFragmentFileInfo* mfGetFragmentById(qint32 iId);
    QVector<SFragmentFileInfo*>* mfGetFragmentsByIds(const QVector<long>& ids);
    void mfClose();
    // Bit mask of the files that are not open: 1 task, 2 fragment_1, 4 fragment_2.
    int mfGetFileState();

    QString mfLastError() const;

signals:
    void signalFindFragment(SShowInfo info);

protected:
    void run() override { }

private:
    struct SCache
    {
        QByteArray data; // 1 MiB, allocated once
        qint32 iCount = 0;
        qint64 i64Offset = 0;
    };

    bool mfReadBuf(SCache& cache, FILE* pFile, qint64 i64Offset, int iLength);

    // Implementation details are free; the public operations above are what other code relies on.
};
