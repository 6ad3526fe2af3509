/*
 * Stores a scan in three files: the task file holds the resume record and the sources, fragment_1
 * one fixed-size record per fragment, and fragment_2 the extent lists those records point to.
 * Saving scrambles a record and its list and appends them; reading goes through one cache per
 * fragment file, which holds the bytes already unscrambled. A store must be opened before it is
 * read or written, and m_lock guards its files, caches and append offsets. A failed write sets a
 * flag that refuses further fragments and resume records until the store is opened again. Failure
 * reasons are kept per thread, so a caller asks for them on the thread whose call failed.
 */
#include "Save/CSchedule.h"

#include "Save/CScanCheckpoint.h"
#include "Save/CScanJournal.h"
#include "Save/CScanSettings.h"
#include "Save/WriteLogLine.h"
#include "device/CIO.h"
#include "device/OpenFileLimit.h"
#include "device/SourceIdentity.h"
#include "device/SystemErrorText.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Each thread's reasons by store. A store removes its entry of the thread that destroys it; an entry another thread
// left is overwritten before it is read again, since every failure sets the reason before it returns.
QHash<const CSchedule*, QString>& threadErrors()
{
    // The map belongs to the calling thread, so it needs no lock.
    thread_local QHash<const CSchedule*, QString> errors;
    return errors;
}

constexpr int kCacheSize = 1024 * 1024;
// Records are written as the memory images of these structs, so a change to a struct's layout
// makes existing stores unreadable.
constexpr qint64 kRecordSize = sizeof(SFragmentRecord);
constexpr qint64 kExtentSize = sizeof(SExtent);
constexpr qint64 kProgressSize = sizeof(SProgressInfo);
constexpr qint64 kSourceRecordSize = sizeof(SSourceRecord);
constexpr int kMaxIdsPerRequest = 1000000;
// A scan cuts a fragment at 8,192 extents (128 KiB of list); a longer list comes from damage, or from noise scanned
// by an earlier version, and reading it must not be able to take unbounded memory.
constexpr qint32 kMaxExtentListBytes = 64 * 1024 * 1024;
// The extent lists one request for many fragments may hold at once; the caller asks again for the ids left.
constexpr qint64 kMaxBatchExtentBytes = 64 * 1024 * 1024;

const char kTaskName[] = "task";
const char kIndexName[] = "fragment_1";
const char kExtentName[] = "fragment_2";

// Counts a file that is not open, or that cannot be measured, as empty. This moves the file
// position, which does no harm because mfReadAt and mfWriteAt seek before each access.
qint64 fileSize(FILE* pFile)
{
    if (!pFile || fseeko(pFile, 0, SEEK_END) != 0)
        return 0;
    const off_t size = ftello(pFile);
    return size < 0 ? 0 : qint64(size);
}

// Takes the pointer by reference and clears it, so closing twice does nothing. A failed fclose
// still ends the stream, hence the pointer is cleared in that case too.
void closeFile(FILE*& pFile, const char* pName)
{
    if (!pFile)
        return;
    if (std::fclose(pFile) != 0)
        WriteLogLine("close:%s (%s)", pName, std::strerror(errno));
    pFile = nullptr;
}

QByteArray storePath(const QString& folder, const char* pName)
{
    return QFile::encodeName(folder + QLatin1String(pName));
}

// A new scan keeps one generation of the previous files: "<path>old".
void rotateToBackup(const QByteArray& path)
{
    // "task" becomes "taskold"; the backup before it is removed first, as some platforms do not
    // rename onto an existing file.
    const QByteArray backup = path + "old";
    std::remove(backup.constData());
    std::rename(path.constData(), backup.constData());
    // After a successful rename nothing is left here to remove. After a failed one the old file
    // must still go, since the journal is appended to and would mix the runs of two scans.
    std::remove(path.constData());
}

// iSourcesDone may equal iSourceCount, which is a finished scan. A negative count cannot pass,
// because the first two conditions together require it to be at least 0.
bool progressValid(const SProgressInfo& info)
{
    return info.iSourcesDone >= 0 && info.iSourcesDone <= info.iSourceCount
        && info.iSourceCount <= StoreLimits::kMaxSourceCount && info.i64ResumeOffset >= 0;
}

// Needs the record in plain form, so it has to be called before the record is scrambled.
SShowInfo showInfo(qint32 iId, const SFragmentRecord& record)
{
    SShowInfo row;
    row.iId = iId;
    row.i64Size = record.i64Size;
    row.uChannel = record.uChannel;
    row.uStartTime = record.uStartTime;
    row.uEndTime = record.uEndTime;
    row.bIndexed = (record.uFlags & kFragmentIndexed) != 0;
    return row;
}

// Moves the start of a read window up to the next multiple of 16, where the scrambler's blocks begin.
qint64 alignUp16(qint64 i64Offset)
{
    // 17 becomes 32, while 32 stays 32.
    return (i64Offset + 15) & ~qint64(15);
}

// True when the whole range lies in the cached window. With 64 bytes cached from 1024, 32 bytes at
// 1056 end exactly at 1088 and are covered; 32 bytes at 1072 are not. A window of 0 bytes covers
// no range of positive length.
bool covers(qint64 i64CacheOffset, qint64 i64CacheCount, qint64 i64Offset, qint64 i64Length)
{
    return i64Offset >= i64CacheOffset && i64Offset + i64Length <= i64CacheOffset + i64CacheCount;
}

} // namespace

CSchedule::CSchedule(QObject* parent)
    : QObject(parent)
    , m_strFolder(QStringLiteral("./Save/"))
{
    // The contents stay undefined until a read fills them; iCount tells how many bytes are valid.
    m_indexCache.data = QByteArray(kCacheSize, Qt::Uninitialized);
    m_extentCache.data = QByteArray(kCacheSize, Qt::Uninitialized);
}

CSchedule::~CSchedule()
{
    mfClose();
    threadErrors().remove(this);
}

// Returns false only when the ownership asked for cannot be had. Store files that could not be
// opened still give true, so a caller that needs them must look at mfGetFileState afterwards.
bool CSchedule::mfOpen(const QByteArray& name, bool bNewScan, EOwnership ownership)
{
    Q_UNUSED(name)
    std::lock_guard<std::mutex> locker(m_lock);
    // The files of an earlier open are closed before its ownership is given up, so no other
    // process takes the store while they are still in use here.
    mfCloseFiles();
    m_storeLock.mfRelease();
    // Owned before anything is touched: a second writer must not rotate or append to what another process holds.
    // Without the folder there is nothing to own, and nothing opens.
    if (bNewScan)
        ownership = kOwnAlone;
    if (ownership != kOwnNothing && QFileInfo(m_strFolder).isDir()
        && !m_storeLock.mfAcquire(m_strFolder, ownership == kOwnAlone ? CStoreLock::kExclusive : CStoreLock::kShared)) {
        mfSetError(m_storeLock.mfLastError());
        return false;
    }
    const QByteArray taskPath = storePath(m_strFolder, kTaskName);
    const QByteArray indexPath = storePath(m_strFolder, kIndexName);
    const QByteArray extentPath = storePath(m_strFolder, kExtentName);
    // Readers open the files read-only: a store on a read-only medium can still be listed, reported and exported.
    const char* mode = bNewScan ? "wb+" : ownership == kOwnAlone ? "rb+" : "rb";
    if (bNewScan) {
        rotateToBackup(taskPath);
        rotateToBackup(indexPath);
        rotateToBackup(extentPath);
        // The side files describe the same scan as the store files and move with them; left in
        // place, they would be read as belonging to the new scan.
        rotateToBackup(storePath(m_strFolder, CScanJournal::kFileName));
        rotateToBackup(storePath(m_strFolder, CScanSettings::kFileName));
        rotateToBackup(storePath(m_strFolder, CScanCheckpoint::kFileName));
    }
    // Neither "rb" nor "rb+" creates a file, so a missing one leaves a null pointer that the later
    // calls test for.
    m_pIndexFile = std::fopen(indexPath.constData(), mode);
    m_pExtentFile = std::fopen(extentPath.constData(), mode);
    m_pTaskFile = std::fopen(taskPath.constData(), mode);
    // Unbuffered: a write that fails (a full disk) fails in the call that makes it, before the fragment is
    // counted and announced, and nothing written is left in memory for a crash to lose.
    for (FILE* pFile : { m_pIndexFile, m_pExtentFile, m_pTaskFile }) {
        if (pFile)
            std::setvbuf(pFile, nullptr, _IONBF, 0);
    }
    // Has to come before mfFindStoredRecords, which checks the last record's extent list against
    // this size.
    m_i64ExtentFileSize = fileSize(m_pExtentFile);
    // Opening is what lifts the refusal to write after a failure.
    m_bWriteFailed = false;
    // Listing sets them again; finding them now keeps a save without a listing from overwriting stored records.
    mfFindStoredRecords();
    return true;
}

// Refuses after a failed write, because a resume record that moved on past a fragment that was not
// stored would make the next run skip it.
bool CSchedule::mfSaveProgress(const SProgressInfo& info)
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (m_bWriteFailed) {
        mfRefuseWrite();
        return false;
    }
    return mfWriteProgress(info) && mfFlushFile(m_pTaskFile, kTaskName);
}

bool CSchedule::mfLoadProgress(SProgressInfo& info)
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (!m_pTaskFile) {
        mfSetError(QStringLiteral("The task file is not open."));
        return false;
    }
    // Read into a local first, so info keeps its value when the record is short or invalid.
    SProgressInfo stored;
    if (mfReadAt(m_pTaskFile, 0, &stored, kProgressSize) != kProgressSize) {
        mfSetError(QStringLiteral("The task file has no complete resume record."));
        return false;
    }
    if (!progressValid(stored)) {
        mfSetError(QStringLiteral("The resume record is invalid (%1 of %2 sources done, resume offset %3).")
                       .arg(stored.iSourcesDone)
                       .arg(stored.iSourceCount)
                       .arg(stored.i64ResumeOffset));
        return false;
    }
    info = stored;
    return true;
}

// Checks the sources without touching the store files and reports the first problem found.
// mfWriteSource relies on the limits tested here, as it copies the device path into a fixed field
// without a check of its own.
bool CSchedule::mfCheckTask(const QList<SSourceInfo*>& sources)
{
    if (sources.size() > StoreLimits::kMaxSourceCount) {
        mfSetError(QStringLiteral("A task holds at most %1 sources, not %2.")
                       .arg(StoreLimits::kMaxSourceCount)
                       .arg(sources.size()));
        return false;
    }
    QString reason;
    if (!CheckSourceCount(sources.size(), &reason)) {
        mfSetError(reason);
        return false;
    }
    QVector<SFileIdentity> identities(sources.size());
    QVector<bool> identified(sources.size(), false);
    for (int i = 0; i < sources.size(); ++i) {
        const SSourceInfo* source = sources.at(i);
        QString problem;
        // The order matters: the branches after this one dereference the source and its pIO.
        if (!source || !source->pIO)
            problem = QStringLiteral("it has no device reader");
        else if (source->i64Size <= 0)
            problem = QStringLiteral("its size %1 is not positive").arg(source->i64Size);
        else if (source->extents.size() > StoreLimits::kMaxSourceExtents)
            problem = QStringLiteral("it has %1 extents, at most %2 can be stored")
                          .arg(source->extents.size())
                          .arg(StoreLimits::kMaxSourceExtents);
        else if (source->pIO->DevPath().size() > StoreLimits::kMaxDevPathLength)
            problem = QStringLiteral("its device path has %1 bytes, at most %2 can be stored")
                          .arg(source->pIO->DevPath().size())
                          .arg(StoreLimits::kMaxDevPathLength);
        else if (source->pIO->DevPath().isEmpty() || source->pIO->DevPath().contains('\0'))
            problem = QStringLiteral("its device path is empty or holds a zero byte");
        if (!problem.isEmpty()) {
            mfSetError(QStringLiteral("Source %1 cannot be stored: %2.").arg(i + 1).arg(problem));
            return false;
        }
        // One disk scanned twice finds every fragment twice. A path stat() cannot follow (one it opened through a
        // name too long for it) has no identity and is compared with nothing.
        identified[i] = IdentifyPath(source->pIO->DevPath(), &identities[i]);
        // Comparing with the earlier sources alone covers each pair once: the third source is
        // compared with the first and the second.
        for (int j = 0; j < i; ++j) {
            if (identified.at(i) && identified.at(j) && SameObject(identities.at(i), identities.at(j))) {
                mfSetError(QStringLiteral("Sources %1 (%2) and %3 (%4) are the same %5.")
                               .arg(j + 1)
                               .arg(QFile::decodeName(sources.at(j)->pIO->DevPath()))
                               .arg(i + 1)
                               .arg(QFile::decodeName(source->pIO->DevPath()),
                                   identities.at(i).bBlockDevice ? QStringLiteral("device") : QStringLiteral("file")));
                return false;
            }
        }
    }
    return true;
}

bool CSchedule::mfCreateTask(const QByteArray& name, const QList<SSourceInfo*>& sources, const SScanSettings& settings)
{
    // Every check comes before the rotation: a refused scan leaves the stored one and its backups as they were.
    if (!mfCheckTask(sources) || !mfOpen(name, true))
        return false;
    // mfOpen succeeds even if a file could not be created, so that case is caught here, before
    // anything is written.
    if (mfGetFileState()) {
        mfSetError(QStringLiteral("The store files cannot be created in %1 (code %2).")
                       .arg(QFileInfo(m_strFolder).absoluteFilePath())
                       .arg(int(mfGetFileState())));
        return false;
    }
    SProgressInfo fresh;
    fresh.iSourceCount = sources.size();
    // The settings first: a task that exists always has them.
    return mfSaveSettings(settings) && mfSaveProgress(fresh) && mfSaveTask(sources);
}

// Works on the side file alone and needs neither the open store files nor m_lock.
bool CSchedule::mfSaveSettings(const SScanSettings& settings)
{
    QString error;
    if (CScanSettings::mfSave(m_strFolder, settings, &error))
        return true;
    mfSetError(error);
    return false;
}

// False is no failure here: *pSettings is filled in either case, and *pNote says what stood in for
// the missing file.
bool CSchedule::mfLoadSettings(SScanSettings* pSettings, QString* pNote)
{
    return CScanSettings::mfLoad(m_strFolder, pSettings, pNote);
}

// Writes the resume record as well, with nothing but the source count set, so calling this for a
// running scan would discard its progress.
bool CSchedule::mfSaveTask(const QList<SSourceInfo*>& sources)
{
    // Everything is checked before anything is written: a task is stored whole or not at all.
    if (!mfCheckTask(sources))
        return false;

    std::lock_guard<std::mutex> locker(m_lock);
    SProgressInfo progress;
    progress.iSourceCount = sources.size();
    if (!mfWriteProgress(progress))
        return false;
    // The sources follow the resume record without an index: each source record is followed
    // directly by its extents.
    qint64 position = kProgressSize;
    for (const SSourceInfo* source : sources) {
        if (!mfWriteSource(*source, position))
            return false;
        // An extent takes 16 bytes, so a source with 2 extents moves the position on by its record
        // and 32 bytes.
        position += kSourceRecordSize + kExtentSize * source->extents.size();
    }
    return mfFlushFile(m_pTaskFile, kTaskName);
}

// *pSources is appended to only when everything could be read; info may already hold the stored
// resume record when false is returned.
bool CSchedule::mfLoadTask(SProgressInfo& info, QVector<SStoredSource>* pSources)
{
    QVector<SStoredSource> sources;
    if (!mfGetTaskRecords(&info, &sources))
        return false;
    QString reason;
    if (!CheckSourceCount(info.iSourceCount, &reason)) {
        mfSetError(reason);
        return false;
    }
    // Corrects info in memory; the task file keeps the older record until the next mfSaveProgress.
    mfCatchUpWithLastFragment(info, sources);
    *pSources += sources;
    return true;
}

// The scanner saves a fragment and then the resume record behind it. A crash between the two leaves a record that
// points before the last stored fragment, and going on from there would find that fragment a second time. No frame
// lies between a fragment's last extent and the frame that closed it, so behind that extent the scan goes on
// exactly as it would have.
void CSchedule::mfCatchUpWithLastFragment(SProgressInfo& info, const QVector<SStoredSource>& sources)
{
    std::lock_guard<std::mutex> locker(m_lock);
    // The append offset lies behind the last record, so the number of records before it is also
    // the last fragment's id, as ids start at 1.
    const qint64 records = m_i64IndexWriteOffset / kRecordSize;
    SFragmentRecord last;
    // Whatever keeps the last fragment from being read leaves info unchanged, and the scan goes on
    // from the stored resume record.
    if (records < 1 || !mfReadFragmentRecord(qint32(records), last) || !mfExtentListStored(last))
        return;
    std::unique_ptr<QVector<SExtent>> extents(mfReadExtents(qint32(records), last));
    const int source = last.iSourceIndex;
    if (!extents || extents->isEmpty() || source < 0 || source >= sources.size())
        return;
    const qint64 end = extents->last().end;
    // The position is only ever moved forward. With source 1 at offset 5000 stored, a last
    // fragment ending at 7000 in source 1 moves it to 7000, while one ending at 4000, or lying in
    // source 0, changes nothing.
    if (source < info.iSourcesDone || (source == info.iSourcesDone && end <= info.i64ResumeOffset))
        return;
    // A fragment that reaches the end of its source finishes it: if source 1 is 7000 bytes long,
    // an end of 7000 gives source 2 at offset 0.
    const bool sourceDone = end >= sources.at(source).i64Size;
    info.iSourcesDone = sourceDone ? source + 1 : source;
    info.i64ResumeOffset = sourceDone ? 0 : end;
}

// Gives the resume record as it is stored, without catching up with the last fragment. When a
// source cannot be read, those before it have already been appended to *pSources.
bool CSchedule::mfGetTaskRecords(SProgressInfo* pResume, QVector<SStoredSource>* pSources)
{
    if (!mfLoadProgress(*pResume))
        return false;
    qint64 position = kProgressSize;
    for (int i = 0; i < pResume->iSourceCount; ++i) {
        SStoredSource source;
        // Moves position past what it read. Since extent lists differ in length, a source can only
        // be found by reading all those before it.
        if (!mfReadSource(i, position, &source))
            return false;
        pSources->append(source);
    }
    return true;
}

// Takes over the extent list of each item and deletes it whether or not the item was saved; the
// items themselves stay with the caller. Null items are skipped, and one that cannot be stored
// does not keep the later ones from being tried.
bool CSchedule::mfSaveFragments(SFragmentFileInfo** items, unsigned int uCount)
{
    bool ok = true;
    for (unsigned int i = 0; items && i < uCount; ++i) {
        SFragmentFileInfo* item = items[i];
        if (!item)
            continue;
        SShowInfo row;
        bool saved;
        {
            // Held for the append alone and released before the signal: a directly connected slot
            // may call back into the store, and locking this mutex again on the same thread would
            // deadlock.
            std::lock_guard<std::mutex> locker(m_lock);
            saved = m_bWriteFailed ? mfRefuseWrite() : mfAppendFragment(*item, row);
        }
        // mfAppendFragment may have scrambled the list in place, so it must not be read any more.
        delete item->pExtents;
        item->pExtents = nullptr;
        if (saved)
            emit signalFindFragment(row);
        else
            ok = false;
    }
    std::lock_guard<std::mutex> locker(m_lock);
    // Both results are taken before they are combined, so fragment_2 is flushed even if flushing
    // fragment_1 fails.
    const bool indexFlushed = mfFlushFile(m_pIndexFile, kIndexName);
    const bool extentsFlushed = mfFlushFile(m_pExtentFile, kExtentName);
    return ok && indexFlushed && extentsFlushed;
}

// The caller owns the returned list, which is empty rather than null when there is nothing to
// read. The end is fixed at the start: fragments saved meanwhile are not in the list, but
// signalFindFragment announces them.
QList<SShowInfo>* CSchedule::mfLoadFragmentList()
{
    QList<SShowInfo>* rows = new QList<SShowInfo>;
    qint64 end;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        // Sets the append offsets from the files again besides counting the records, hence the
        // lock.
        end = mfFindStoredRecords() * kRecordSize;
    }
    rows->reserve(int(qMin<qint64>(end / kRecordSize, kMaxIdsPerRequest)));
    // Chunk by chunk, so saving and loading by ids go on between the chunks.
    qint64 offset = 0;
    while (offset < end) {
        std::lock_guard<std::mutex> locker(m_lock);
        SCache& cache = m_indexCache;
        // The lock was free between two chunks, so another call may have moved the cache; offset
        // and count are set anew each time. They stay correct afterwards, so reads by id can use
        // the last chunk.
        cache.i64Offset = offset;
        cache.iCount = int(mfReadAt(m_pIndexFile, offset, cache.data.data(), qMin<qint64>(kCacheSize, end - offset)));
        m_scrambler.mfUnscramble(cache.data.data(), cache.iCount);
        // Cuts off a record split by the end of the buffer; the next chunk starts with it. If a
        // record took 48 bytes, a full buffer of 1,048,576 would keep 1,048,560, which is 21,845
        // records.
        const int kept = cache.iCount - cache.iCount % int(kRecordSize);
        // Less than one record means a failed or short read. The offset would not move any more,
        // so the loop has to end here.
        if (kept < kRecordSize)
            break;
        const char* data = cache.data.constData();
        SFragmentRecord record;
        for (int at = 0; at < kept; at += int(kRecordSize)) {
            // Copied out because the byte buffer need not be aligned for the struct.
            std::memcpy(&record, data + at, sizeof record);
            // The record at offset 0 has id 1.
            rows->append(showInfo(qint32((offset + at) / kRecordSize + 1), record));
        }
        offset += kept;
    }
    return rows;
}

// Returns null, with the reason set, when the record or its extent list cannot be read. The
// fragment gets an extent list of its own, independent of the cache.
FragmentPtr CSchedule::mfGetFragmentById(qint32 iId)
{
    if (iId < 1) {
        mfSetError(QStringLiteral("There is no fragment %1: ids start at 1.").arg(iId));
        return nullptr;
    }
    std::lock_guard<std::mutex> locker(m_lock);
    SFragmentRecord record;
    if (!mfReadFragmentRecord(iId, record))
        return nullptr;
    QVector<SExtent>* extents = mfReadExtents(iId, record);
    if (!extents)
        return nullptr;
    FragmentPtr fragment(new SFragmentFileInfo);
    fragment->uStartTime = record.uStartTime;
    fragment->uEndTime = record.uEndTime;
    // The store keeps no frame count, so a loaded fragment has 0.
    fragment->uFrameCount = 0;
    fragment->i64Size = record.i64Size;
    fragment->iChannel = record.uChannel;
    fragment->bIndexed = (record.uFlags & kFragmentIndexed) != 0;
    fragment->pExtents = extents;
    fragment->iId = iId;
    fragment->iSourceIndex = record.iSourceIndex;
    return fragment;
}

// Without pExtents it only tests that the list lies within fragment_2, which saves reading it.
// *pRecord is already filled when a damaged list makes this return false.
bool CSchedule::mfGetFragmentRecord(qint32 iId, SFragmentRecord* pRecord, QVector<SExtent>* pExtents)
{
    if (iId < 1)
        return false;
    std::lock_guard<std::mutex> locker(m_lock);
    if (!mfReadFragmentRecord(iId, *pRecord))
        return false;
    if (!pExtents) {
        if (mfExtentListStored(*pRecord))
            return true;
        mfSetError(QStringLiteral("Fragment %1 has a damaged extent list.").arg(iId));
        return false;
    }
    std::unique_ptr<QVector<SExtent>> extents(mfReadExtents(iId, *pRecord));
    if (!extents)
        return false;
    *pExtents = *extents;
    return true;
}

// *pTaken counts the ids dealt with from the front of ids, including those that gave no fragment,
// so the caller goes on at that index. The result keeps the order of ids and leaves out what could
// not be read, so it can be shorter than *pTaken.
std::vector<FragmentPtr> CSchedule::mfGetFragmentsByIds(const QVector<long>& ids, int* pTaken)
{
    if (pTaken)
        *pTaken = 0;
    std::vector<FragmentPtr> fragments;
    if (ids.isEmpty())
        return fragments;
    // Descending ids: the caches fill backwards from there, so neighbouring records cost one read, whatever order
    // the ids come in.
    int count = qMin(ids.size(), kMaxIdsPerRequest);
    std::vector<std::pair<long, int>> order;
    order.reserve(size_t(count));
    // Each id is paired with its place in the request, which restores the caller's order after
    // sorting.
    for (int i = 0; i < count; ++i)
        order.emplace_back(ids.at(i), i);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    count = mfIdsWithinBudget(order, count);
    if (pTaken)
        *pTaken = count;

    // One slot for each id taken; an id that cannot be loaded leaves its slot null.
    std::vector<FragmentPtr> byPosition(static_cast<size_t>(count));
    for (const auto& [id, position] : order) {
        // order still holds the ids cut off by the budget, and the position test passes over them.
        // The range is tested before the cast because long can be wider than 32 bits.
        if (position < count && id >= 1 && id <= std::numeric_limits<qint32>::max())
            byPosition[size_t(position)] = mfGetFragmentById(qint32(id));
    }
    fragments.reserve(byPosition.size());
    for (FragmentPtr& fragment : byPosition) {
        if (fragment)
            fragments.push_back(std::move(fragment));
    }
    return fragments;
}

// Returns how many ids from the front of the request fit the memory budget. The records are read
// in descending id order for the cache's sake, but their sizes are added up in the order of the
// request, since the caller continues from a position in it.
int CSchedule::mfIdsWithinBudget(const std::vector<std::pair<long, int>>& order, int iCount)
{
    std::vector<qint32> bytes(size_t(iCount), 0);
    {
        std::lock_guard<std::mutex> locker(m_lock);
        for (const auto& [id, position] : order) {
            SFragmentRecord record;
            // An id without a readable record or a stored list counts as 0 bytes, as nothing will
            // be loaded for it.
            if (id >= 1 && id <= std::numeric_limits<qint32>::max() && mfReadFragmentRecord(qint32(id), record)
                && mfExtentListStored(record))
                bytes[size_t(position)] = record.iExtentBytes;
        }
    }
    qint64 total = 0;
    for (int i = 0; i < iCount; ++i) {
        total += bytes[size_t(i)];
        // Three lists of 30 MiB give 2, since the third brings the total to 90 MiB. The first id
        // is taken whatever its size; otherwise a caller asking again for the rest would never get
        // on.
        if (total > kMaxBatchExtentBytes && i > 0)
            return i;
    }
    return iCount;
}

// Ownership is given up last, when no file is open here any more.
void CSchedule::mfClose()
{
    std::lock_guard<std::mutex> locker(m_lock);
    mfCloseFiles();
    m_storeLock.mfRelease();
}

// The flags name the files that are not open, so an empty value means that all three are.
CSchedule::StoreFiles CSchedule::mfGetFileState()
{
    std::lock_guard<std::mutex> locker(m_lock);
    StoreFiles missing;
    missing.setFlag(kTaskFile, !m_pTaskFile);
    missing.setFlag(kIndexFile, !m_pIndexFile);
    missing.setFlag(kExtentFile, !m_pExtentFile);
    return missing;
}

// Reads an atomic, so it can be asked without waiting for a save that holds m_lock.
bool CSchedule::mfWriteFailed() const
{
    return m_bWriteFailed.load();
}

// Looking up a store without an entry creates an empty one, so a thread on which nothing has
// failed gets an empty reason.
QString& CSchedule::mfThreadError() const
{
    return threadErrors()[this];
}

QString CSchedule::mfLastError() const
{
    return mfThreadError();
}

// Has a lock of its own because mfRefuseWrite calls it while m_lock is held. Unlike mfLastError,
// it gives the same text on all threads.
QString CSchedule::mfWriteFailure() const
{
    std::lock_guard<std::mutex> locker(m_errorLock);
    return m_strWriteFailure;
}

void CSchedule::mfSetError(const QString& reason)
{
    mfThreadError() = reason;
}

void CSchedule::mfNoteWriteFailure(const QString& reason)
{
    mfSetError(reason);
    // Only the first failure since opening keeps its text as the store's reason; later ones,
    // mostly consequences of it, set just the calling thread's reason.
    if (m_bWriteFailed.exchange(true))
        return;
    std::lock_guard<std::mutex> locker(m_errorLock);
    m_strWriteFailure = reason;
}

// Returns false in every case, so it can stand in for the result of the write it replaces.
bool CSchedule::mfRefuseWrite()
{
    mfSetError(QStringLiteral("Nothing more is written to the store since a write failed: %1").arg(mfWriteFailure()));
    return false;
}

// Makes the cache hold the given range, after which the caller copies from data at i64Offset minus
// the cache's own offset. m_lock must be held until that copy is done, and iLength must not exceed
// kCacheSize.
bool CSchedule::mfReadBuf(SCache& cache, FILE* pFile, qint64 i64Offset, int iLength)
{
    if (covers(cache.i64Offset, cache.iCount, i64Offset, iLength))
        return true;
    // Walking down (as loading by descending ids does), the window ends at the range so the next ones hit.
    qint64 start = i64Offset;
    // Asked for 48 bytes at 2,097,104 with the cache starting behind them, the window begins at
    // 2,097,152 - 1,048,576 = 1,048,576 and ends with the range. Rounding the start up keeps the
    // end of the range inside the window; rounding down could cut it off. Near the start of the
    // file the window begins at 0.
    if (i64Offset < cache.i64Offset)
        start = qMax<qint64>(0, alignUp16(i64Offset + iLength - kCacheSize));
    // The old contents are given up here, and offset and count are set together, so they describe
    // the buffer even if the read comes back short.
    cache.i64Offset = start;
    cache.iCount = int(mfReadAt(pFile, start, cache.data.data(), kCacheSize));
    // Done once for the whole window, so later hits copy plain bytes.
    m_scrambler.mfUnscramble(cache.data.data(), cache.iCount);
    if (covers(cache.i64Offset, cache.iCount, i64Offset, iLength))
        return true;
    WriteLogLine("readbuf:%lld,%d (%lld, %d)", static_cast<long long>(i64Offset), iLength,
        static_cast<long long>(cache.i64Offset), cache.iCount);
    mfSetError(
        QStringLiteral("The store holds no complete data for %1 bytes at offset %2.").arg(iLength).arg(i64Offset));
    return false;
}

// Returns the bytes read, fewer at the end of the file and 0 when nothing can be read; callers
// compare the count with what they need. The bytes come as they lie in the file, still scrambled
// for the two fragment files.
qint64 CSchedule::mfReadAt(FILE* pFile, qint64 i64Offset, void* pData, qint64 i64Length)
{
    if (!pFile || i64Offset < 0 || i64Length <= 0 || fseeko(pFile, off_t(i64Offset), SEEK_SET) != 0)
        return 0;
    const size_t got = std::fread(pData, 1, size_t(i64Length), pFile);
    // Clears the end-of-file and error marks, so a short read does not affect later use of the
    // stream.
    clearerr(pFile);
    return qint64(got);
}

// A failure here, including a file that is not open, stops all later saves of fragments and
// progress.
bool CSchedule::mfWriteAt(FILE* pFile, const char* pName, qint64 i64Offset, const void* pData, qint64 i64Length)
{
    if (!pFile) {
        mfNoteWriteFailure(QStringLiteral("The store file %1 is not open.").arg(QLatin1String(pName)));
        return false;
    }
    // fwrite may fail without setting errno; cleared beforehand, it cannot report the code of some
    // earlier call, and EIO stands in below.
    errno = 0;
    if (i64Offset >= 0 && fseeko(pFile, off_t(i64Offset), SEEK_SET) == 0
        && std::fwrite(pData, 1, size_t(i64Length), pFile) == size_t(i64Length))
        return true;
    // Kept at once, since the calls that follow may change errno.
    const int error = errno ? errno : EIO;
    clearerr(pFile);
    WriteLogLine("write:%s,%lld,%lld (%s)", pName, static_cast<long long>(i64Offset), static_cast<long long>(i64Length),
        std::strerror(error));
    mfNoteWriteFailure(QStringLiteral("Writing %1 bytes at offset %2 of %3 failed: %4")
                           .arg(i64Length)
                           .arg(i64Offset)
                           .arg(QLatin1String(pName), SystemErrorText(error)));
    return false;
}

// The streams are unbuffered, so a failed write normally shows up in mfWriteAt already. A file
// that is not open sets the reason here but does not stop later writes.
bool CSchedule::mfFlushFile(FILE* pFile, const char* pName)
{
    if (!pFile) {
        mfSetError(QStringLiteral("The store file %1 is not open.").arg(QLatin1String(pName)));
        return false;
    }
    if (std::fflush(pFile) == 0)
        return true;
    const int error = errno;
    clearerr(pFile);
    WriteLogLine("flush:%s (%s)", pName, std::strerror(error));
    mfNoteWriteFailure(QStringLiteral("Writing %1 failed: %2").arg(QLatin1String(pName), SystemErrorText(error)));
    if (pFile == m_pExtentFile)
        m_i64ExtentFileSize = fileSize(pFile);
    return false;
}

bool CSchedule::mfWriteProgress(const SProgressInfo& info)
{
    // Tested here so that a missing task file gives an error without marking the store as failed,
    // which mfWriteAt would do.
    if (!m_pTaskFile) {
        mfSetError(QStringLiteral("The task file is not open."));
        return false;
    }
    return mfWriteAt(m_pTaskFile, kTaskName, 0, &info, kProgressSize);
}

bool CSchedule::mfWriteSource(const SSourceInfo& source, qint64 i64Position)
{
    SSourceRecord record;
    // Zeroing the whole record terminates the path, leaves the identity tag unset for a source
    // without an identity and keeps stray memory out of padding bytes.
    std::memset(&record, 0, sizeof record);
    record.i64Size = source.i64Size;
    const QByteArray path = source.pIO->DevPath();
    std::memcpy(record.szDevPath, path.constData(), size_t(path.size()));
    record.iExtentCount = source.extents.size();
    // The tag is what marks the identity as present when the record is read back. The copy takes
    // the full size of the field, so a non-empty identity must be at least that long.
    const QByteArray identity = BlockDeviceIdentity(path);
    if (!identity.isEmpty()) {
        record.uIdentityTag = kIdentityTag;
        std::memcpy(record.identity, identity.constData(), sizeof record.identity);
    }
    // Task data is written as it is, without the scrambler, and mfReadSource reads it the same
    // way.
    return mfWriteAt(m_pTaskFile, kTaskName, i64Position, &record, kSourceRecordSize)
        && (source.extents.isEmpty()
            || mfWriteAt(m_pTaskFile, kTaskName, i64Position + kSourceRecordSize, source.extents.constData(),
                kExtentSize * source.extents.size()));
}

// Writes the index record, then the extent list, and moves the append offsets only when both are
// in the files. Needs m_lock; row is set only on success.
bool CSchedule::mfAppendFragment(SFragmentFileInfo& item, SShowInfo& row)
{
    const qint64 count = item.pExtents ? item.pExtents->size() : 0;
    const qint64 nextId = m_i64IndexWriteOffset / kRecordSize + 1;
    // Both values are 64-bit here, so the test itself cannot overflow. At 16 bytes each,
    // 134,217,727 extents still fit a qint32 byte count and one more does not. Nothing has been
    // written yet, so this refusal leaves the store usable for other fragments.
    if (count * kExtentSize > std::numeric_limits<qint32>::max() || nextId > std::numeric_limits<qint32>::max()) {
        WriteLogLine("save:%lld extents at id %lld do not fit the store", static_cast<long long>(count),
            static_cast<long long>(nextId));
        mfSetError(QStringLiteral("A fragment with %1 extents cannot be stored as id %2.").arg(count).arg(nextId));
        return false;
    }
    const qint32 bytes = qint32(count * kExtentSize);
    SFragmentRecord record;
    std::memset(&record, 0, sizeof record);
    record.uStartTime = item.uStartTime;
    record.uEndTime = item.uEndTime;
    record.uChannel = quint16(item.iChannel);
    record.uFlags = item.bIndexed ? kFragmentIndexed : 0;
    record.iSourceIndex = item.iSourceIndex;
    record.i64Size = item.i64Size;
    record.i64ExtentOffset = m_i64ExtentWriteOffset;
    record.iExtentBytes = bytes;
    // Taken now because the record is scrambled in place next.
    const SShowInfo shown = showInfo(qint32(nextId), record);

    m_scrambler.mfScramble(&record, kRecordSize);
    const bool indexWritten = mfWriteAt(m_pIndexFile, kIndexName, m_i64IndexWriteOffset, &record, kRecordSize);
    // Comes before the result is looked at: even a failed write may have changed part of the range
    // in the file.
    mfInvalidate(m_indexCache, m_i64IndexWriteOffset, kRecordSize);
    if (!indexWritten)
        return false;
    if (bytes > 0) {
        // The list is released after the write, so it is scrambled where it lies.
        SExtent* extents = item.pExtents->data();
        m_scrambler.mfScramble(extents, bytes);
        const bool written = mfWriteAt(m_pExtentFile, kExtentName, m_i64ExtentWriteOffset, extents, bytes);
        mfInvalidate(m_extentCache, m_i64ExtentWriteOffset, bytes);
        if (!written) {
            // The offsets stay: the next fragment takes this record's place.
            m_i64ExtentFileSize = fileSize(m_pExtentFile);
            return false;
        }
    }
    // Moving the offsets is what makes the fragment part of the store; until then a new save would
    // overwrite it.
    m_i64IndexWriteOffset += kRecordSize;
    m_i64ExtentWriteOffset += bytes;
    // The file can be longer than the append offset when leftovers of a crash lie behind it, so
    // its size never shrinks here.
    m_i64ExtentFileSize = qMax(m_i64ExtentFileSize, m_i64ExtentWriteOffset);
    row = shown;
    return true;
}

// Needs m_lock and an id of at least 1. An id behind the last record fails in mfReadBuf, which
// finds no bytes for it.
bool CSchedule::mfReadFragmentRecord(qint32 iId, SFragmentRecord& record)
{
    // Widened before multiplying, as a 32-bit product could overflow for high ids.
    const qint64 offset = (qint64(iId) - 1) * kRecordSize;
    if (!mfReadBuf(m_indexCache, m_pIndexFile, offset, int(kRecordSize)))
        return false;
    std::memcpy(&record, m_indexCache.data.constData() + (offset - m_indexCache.i64Offset), sizeof record);
    return true;
}

// Tests where the list lies, not what it holds. Subtracting from the file size instead of adding
// to the offset keeps a damaged, huge offset from overflowing. With 160 bytes in the file, a list
// of 48 bytes may start at 112 but not at 128.
bool CSchedule::mfExtentListStored(const SFragmentRecord& record) const
{
    return record.iExtentBytes >= 0 && record.iExtentBytes % kExtentSize == 0 && record.i64ExtentOffset >= 0
        && record.i64ExtentOffset % kExtentSize == 0
        && record.i64ExtentOffset <= m_i64ExtentFileSize - record.iExtentBytes;
}

// Returns a new vector that the caller must delete, or null with the reason set; a fragment
// without extents gives an empty vector, not null. Size and place are checked before allocating,
// so a damaged record cannot ask for unbounded memory. Needs m_lock.
QVector<SExtent>* CSchedule::mfReadExtents(qint32 iId, const SFragmentRecord& record)
{
    if (record.iExtentBytes > kMaxExtentListBytes) {
        WriteLogLine("fragment %d: extent list of %d bytes is over the limit of %d", iId, record.iExtentBytes,
            kMaxExtentListBytes);
        mfSetError(QStringLiteral("Fragment %1 has an extent list of %2 bytes, more than the %3 a fragment may have.")
                       .arg(iId)
                       .arg(record.iExtentBytes)
                       .arg(kMaxExtentListBytes));
        return nullptr;
    }
    if (!mfExtentListStored(record)) {
        WriteLogLine("fragment %d: extent list of %d bytes at %lld does not lie in fragment_2 (%lld bytes)", iId,
            record.iExtentBytes, static_cast<long long>(record.i64ExtentOffset),
            static_cast<long long>(m_i64ExtentFileSize));
        mfSetError(QStringLiteral("Fragment %1 has a damaged extent list.").arg(iId));
        return nullptr;
    }
    const int bytes = record.iExtentBytes;
    QVector<SExtent>* extents = new QVector<SExtent>(bytes / int(kExtentSize));
    if (bytes == 0)
        return extents;
    // mfReadBuf can only serve ranges that fit the cache.
    if (bytes <= kCacheSize) {
        if (!mfReadBuf(m_extentCache, m_pExtentFile, record.i64ExtentOffset, bytes)) {
            delete extents;
            return nullptr;
        }
        std::memcpy(extents->data(),
            m_extentCache.data.constData() + (record.i64ExtentOffset - m_extentCache.i64Offset), size_t(bytes));
        return extents;
    }
    // Longer than the cache: read directly. The size was checked against the file above.
    const qint64 got = mfReadAt(m_pExtentFile, record.i64ExtentOffset, extents->data(), bytes);
    if (got != bytes) {
        WriteLogLine("readbuf:%lld,%d (%lld, %lld)", static_cast<long long>(record.i64ExtentOffset), bytes,
            static_cast<long long>(record.i64ExtentOffset), static_cast<long long>(got));
        mfSetError(QStringLiteral("The extent list of fragment %1 could not be read completely.").arg(iId));
        delete extents;
        return nullptr;
    }
    // The cache path returns plain bytes, but a direct read has to be unscrambled here.
    m_scrambler.mfUnscramble(extents->data(), bytes);
    return extents;
}

// Counts the usable records and sets both append offsets from what the files hold. Needs m_lock.
// The division drops an incomplete record at the end: a file of three and a half records counts as
// three.
qint64 CSchedule::mfFindStoredRecords()
{
    // Ids are 32-bit: records beyond that are not reachable.
    qint64 records = qMin<qint64>(fileSize(m_pIndexFile) / kRecordSize, std::numeric_limits<qint32>::max());
    SFragmentRecord last;
    bool haveLast = records > 0 && mfReadFragmentRecord(qint32(records), last);
    // A crash between the two writes of a save leaves a last record whose extent list never reached the file:
    // it is dropped, so the next saved fragment takes its place and id.
    if (haveLast && m_pExtentFile && !mfExtentListStored(last)) {
        // Only the count goes down; the file is not cut. The record before it is then read, since
        // its list decides where the next one goes.
        --records;
        haveLast = records > 0 && mfReadFragmentRecord(qint32(records), last);
    }
    // The next record thus overwrites a dropped or incomplete one.
    m_i64IndexWriteOffset = records * kRecordSize;
    // Behind the last record's list, which overwrites only a crash leftover; a damaged last record says nothing
    // about where the lists end, so the next list goes behind all of fragment_2 instead, at a block start.
    if (haveLast && mfExtentListStored(last))
        m_i64ExtentWriteOffset = last.i64ExtentOffset + last.iExtentBytes;
    else
        m_i64ExtentWriteOffset = records > 0 ? alignUp16(m_i64ExtentFileSize) : 0;
    return records;
}

// Leaves the ownership of the store to the caller, which has to hold m_lock.
void CSchedule::mfCloseFiles()
{
    closeFile(m_pIndexFile, kIndexName);
    closeFile(m_pExtentFile, kExtentName);
    closeFile(m_pTaskFile, kTaskName);
    // Emptied so that bytes of the old files cannot answer reads after another store is opened.
    m_indexCache.iCount = 0;
    m_extentCache.iCount = 0;
    m_i64ExtentFileSize = 0;
}

// Empties the cache if the written range overlaps it. With bytes 0 to 1023 cached, a write at 1000
// empties it, while an append at 1024 leaves it valid.
void CSchedule::mfInvalidate(SCache& cache, qint64 i64Offset, qint64 i64Length)
{
    if (i64Offset < cache.i64Offset + cache.iCount && cache.i64Offset < i64Offset + i64Length)
        cache.iCount = 0;
}

// Locks m_lock for each read by itself, so the caller must not hold it. On success i64Position
// points behind the source's extents; after a failure it may already have moved past the record.
bool CSchedule::mfReadSource(int iIndex, qint64& i64Position, SStoredSource* pSource)
{
    const int number = iIndex + 1;
    SSourceRecord record;
    qint64 got;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        got = mfReadAt(m_pTaskFile, i64Position, &record, kSourceRecordSize);
    }
    if (got != kSourceRecordSize) {
        mfSetError(QStringLiteral("The task file ends inside the record of source %1.").arg(number));
        return false;
    }
    i64Position += kSourceRecordSize;
    if (record.i64Size <= 0) {
        mfSetError(QStringLiteral("Source %1 has the invalid size %2.").arg(number).arg(record.i64Size));
        return false;
    }
    // Checked before the count sizes the vector below, so a damaged record cannot cause a huge
    // allocation.
    if (record.iExtentCount < 0 || record.iExtentCount > StoreLimits::kMaxSourceExtents) {
        mfSetError(QStringLiteral("Source %1 has %2 extents, outside 0 to %3.")
                       .arg(number)
                       .arg(record.iExtentCount)
                       .arg(StoreLimits::kMaxSourceExtents));
        return false;
    }
    // QByteArray copies up to the first zero byte, so without one in the field it would read
    // beyond it.
    if (!std::memchr(record.szDevPath, '\0', sizeof record.szDevPath)) {
        mfSetError(QStringLiteral("The device path of source %1 is not terminated.").arg(number));
        return false;
    }
    pSource->path = QByteArray(record.szDevPath);
    pSource->i64Size = record.i64Size;
    // Without the tag the bytes in the identity field mean nothing, and the identity stays empty.
    pSource->identity
        = record.uIdentityTag == kIdentityTag ? QByteArray(record.identity, sizeof record.identity) : QByteArray();
    pSource->extents.resize(record.iExtentCount);
    if (!pSource->extents.isEmpty()) {
        const qint64 bytes = kExtentSize * pSource->extents.size();
        {
            std::lock_guard<std::mutex> locker(m_lock);
            got = mfReadAt(m_pTaskFile, i64Position, pSource->extents.data(), bytes);
        }
        if (got != bytes) {
            mfSetError(QStringLiteral("The task file ends inside the extents of source %1.").arg(number));
            return false;
        }
        i64Position += got;
    }
    return true;
}
