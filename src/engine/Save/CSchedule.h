#pragma once

#include "Global.h"
#include "Save/CScanSettings.h"
#include "Save/CScrambler.h"
#include "Save/CSourceSet.h"
#include "Save/CStoreLock.h"
#include "Save/StoreRecords.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

// The scan store: the task with its resume record, and every kept fragment, in three files under "./Save/".
//
// Every operation runs on its caller's thread. The scanner saves, export workers and the interface load, all at once:
// the file lock serialises every positioning of a store file with the read or write that follows it. Operations that
// can fail return false (or null) and leave a reason in mfLastError() for the thread that called them: no thread
// sees the reason of another's failure.
class CSchedule : public QObject
{
    Q_OBJECT

public:
    // How an opened store is held against other processes: alone by what writes it (scans), shared by what reads
    // it (export, merge, report), not at all by a quick listing, which may look at a store while a scan runs.
    enum EOwnership { kOwnAlone, kOwnShared, kOwnNothing };
    // The store's three files, as bits.
    enum EStoreFile { kTaskFile = 1, kIndexFile = 2, kExtentFile = 4 };
    Q_DECLARE_FLAGS(StoreFiles, EStoreFile)

    explicit CSchedule(QObject* parent = nullptr);
    ~CSchedule() override;

    // Opens "task", "fragment_1" and "fragment_2"; a new scan first rotates the old files to backups ("...old").
    // The store folder is locked first (CStoreLock) until mfClose, as ownership says (a new scan always owns it
    // alone); only an owner alone opens the files for writing. False, with nothing opened or rotated, when another
    // process holds the store in a way that excludes this; else true, and mfGetFileState tells which files are missing.
    bool mfOpen(const QByteArray& name, bool bNewScan, EOwnership ownership = kOwnAlone);
    // Whether a task may be stored: at most 65,535 sources, as many as may be open at once, each with a reader, a
    // positive size, at most 64 extents and a device path that fits, and no object given twice (by another name,
    // a symlink or a hard link). False with the reason.
    bool mfCheckTask(const QList<SSourceInfo*>& sources);
    // A new scan of sources: checks the task, then opens the store as a new scan (locked alone, old files rotated
    // to backups) and records the scan settings, the fresh resume record and the task. A refused task leaves the
    // store untouched.
    bool mfCreateTask(const QByteArray& name, const QList<SSourceInfo*>& sources, const SScanSettings& settings);
    // The settings the stored scan runs with (CScanSettings): replaced whole; false with the reason.
    bool mfSaveSettings(const SScanSettings& settings);
    // True when the store has its own; else *pNote says where they came from (an earlier version's store).
    bool mfLoadSettings(SScanSettings* pSettings, QString* pNote);
    // Writes and flushes the resume record; false when the task file is closed, the write fails or an earlier write
    // failed (mfWriteFailed).
    bool mfSaveProgress(const SProgressInfo& info);
    bool mfLoadProgress(SProgressInfo& info);
    // Writes a new task, with each block device's identity. Refuses (false, nothing written) what mfCheckTask does.
    bool mfSaveTask(const QList<SSourceInfo*>& sources);
    // Reads the task back: the resume record and the sources as recorded, appended to *pSources (CSourceSet opens
    // them). A resume record that lies before the last stored fragment (a crash between the two saves) is moved
    // behind it. A task with more sources than may be open at once is refused.
    bool mfLoadTask(SProgressInfo& info, QVector<SStoredSource>* pSources);
    // The resume record and the sources of the task exactly as stored: what a report shows. False (with the
    // sources read before the fault kept) as mfLoadTask fails.
    bool mfGetTaskRecords(SProgressInfo* pResume, QVector<SStoredSource>* pSources);
    // Where the store files lie ("./Save/"); the scan's side files (CScanJournal) lie beside them.
    QString mfGetFolder() const { return m_strFolder; }
    // Appends the fragments, takes their extent lists and emits signalFindFragment for each one written.
    // False when a write failed (the diagnostic log has a line) or an earlier one had: nothing more is written then.
    bool mfSaveFragments(SFragmentFileInfo** items, unsigned int uCount);
    // Rows of all stored fragments; sets where the next one is written. A last record whose extent list never
    // reached "fragment_2" (a crash between the two writes of a save) is dropped, and the next save replaces it.
    QList<SShowInfo>* mfLoadFragmentList();
    FragmentPtr mfGetFragmentById(qint32 iId);
    // The stored record and extent list of one fragment, without readers: what a listing needs while the sources
    // are not opened. False when either cannot be read. With pExtents null, the record alone (its list checked to
    // lie in "fragment_2", not read): what decides whether a list is worth reading.
    bool mfGetFragmentRecord(qint32 iId, SFragmentRecord* pRecord, QVector<SExtent>* pExtents);
    // The fragments of the first ids of the list, in its order, ids that cannot be loaded left out; empty when none
    // can. It takes at most 1,000,000 ids, and fewer when their extent lists would exceed 64 MiB together (at least
    // one): *pTaken says how many, and the caller asks again for the rest.
    std::vector<FragmentPtr> mfGetFragmentsByIds(const QVector<long>& ids, int* pTaken = nullptr);
    void mfClose();
    // The files that are not open ("task", "fragment_1", "fragment_2"); none once a store is open.
    StoreFiles mfGetFileState();

    // Why the calling thread's last failed operation on this store failed.
    QString mfLastError() const;
    // Why the first failed write failed, whichever thread wrote: a fact of the store, for every thread to tell.
    QString mfWriteFailure() const;
    // True once a write to the store files failed (a full disk, an I/O error) since they were opened. From then on
    // the store refuses fragments and resume records, so that what it holds stays the part of the scan that its
    // resume record covers: resumed after the cause is removed, the scan finds the refused fragments again.
    bool mfWriteFailed() const;

signals:
    void signalFindFragment(SShowInfo info);

private:
    struct SCache
    {
        QByteArray data; // 1 MiB, allocated once
        qint32 iCount = 0;
        qint64 i64Offset = 0;
    };

    // All helpers below expect m_lock to be held by the caller.
    bool mfReadBuf(SCache& cache, FILE* pFile, qint64 i64Offset, int iLength);
    qint64 mfReadAt(FILE* pFile, qint64 i64Offset, void* pData, qint64 i64Length);
    bool mfWriteAt(FILE* pFile, const char* pName, qint64 i64Offset, const void* pData, qint64 i64Length);
    bool mfFlushFile(FILE* pFile, const char* pName);
    bool mfWriteProgress(const SProgressInfo& info);
    bool mfWriteSource(const SSourceInfo& source, qint64 i64Position);
    bool mfAppendFragment(SFragmentFileInfo& item, SShowInfo& row);
    bool mfReadFragmentRecord(qint32 iId, SFragmentRecord& record);
    // How many of the first iCount ids one request takes, given as (id, position in the request) in the order they
    // are best read in (it takes the lock itself).
    int mfIdsWithinBudget(const std::vector<std::pair<long, int>>& order, int iCount);
    QVector<SExtent>* mfReadExtents(qint32 iId, const SFragmentRecord& record);
    bool mfExtentListStored(const SFragmentRecord& record) const;
    qint64 mfFindStoredRecords();
    void mfCloseFiles();
    void mfInvalidate(SCache& cache, qint64 i64Offset, qint64 i64Length);

    bool mfReadSource(int iIndex, qint64& i64Position, SStoredSource* pSource);
    void mfCatchUpWithLastFragment(SProgressInfo& info, const QVector<SStoredSource>& sources);
    void mfSetError(const QString& reason);
    // The calling thread's reason for this store.
    QString& mfThreadError() const;
    // Keeps the first failure's reason for the refusals that follow it.
    void mfNoteWriteFailure(const QString& reason);
    bool mfRefuseWrite();

    CScrambler m_scrambler;
    FILE* m_pTaskFile = nullptr;
    FILE* m_pIndexFile = nullptr; // "fragment_1"
    FILE* m_pExtentFile = nullptr; // "fragment_2"
    // Guarded by m_lock, like everything below except the error text.
    qint64 m_i64IndexWriteOffset = 0;
    qint64 m_i64ExtentWriteOffset = 0;
    // Bytes in "fragment_2", kept up to date so checking a record against it costs no system call.
    qint64 m_i64ExtentFileSize = 0;
    const QString m_strFolder;
    // std::mutex rather than QMutex: ThreadSanitizer must see every hand-over of the lock, and QMutex's contended
    // path runs inside the (uninstrumented) Qt library.
    std::mutex m_lock;
    SCache m_indexCache;
    SCache m_extentCache;

    std::atomic<bool> m_bWriteFailed { false };
    CStoreLock m_storeLock; // guarded by m_lock

    mutable std::mutex m_errorLock;
    QString m_strWriteFailure; // why the first failed write failed
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CSchedule::StoreFiles)
