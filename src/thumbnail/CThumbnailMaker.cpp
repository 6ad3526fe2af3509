#include "CThumbnailMaker.h"

#include "CKeyFrameThumbnail.h"
#include "CThumbnailWorker.h"
#include "Save/CSchedule.h"
#include "Save/CSourceSet.h"
#include "Save/WriteLogLine.h"
#include "thumbnail/ThumbnailFile.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryFile>

#include <memory>

namespace {

// Where a named temporary file is used (file systems without unnamed ones), its name begins so.
const char kTemporaryPrefix[] = ".thumbnail-";

} // namespace

CThumbnailMaker::CThumbnailMaker(CSchedule* pStore, const QString& strFolder, QObject* parent)
    : CWorkerThread(parent)
    , m_pStore(pStore)
    , m_strFolder(strFolder)
{
    setObjectName(QStringLiteral("thumbnails"));
    for (int i = 1; i < mfThreadCount(); ++i)
        m_helpers.emplace_back(new CThumbnailWorker([this] { mfWork(); }));
}

int CThumbnailMaker::mfThreadCount()
{
    return qBound(1, QThread::idealThreadCount() - 1, 5);
}

CThumbnailMaker::~CThumbnailMaker()
{
    mfStop();
}

void CThumbnailMaker::mfAddFragment(qint32 iId)
{
    if (iId < 1)
        return;
    bool bWidened = false;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_queue.size() < size_t(kQueueLimit)) {
            m_queue.push_back(iId);
        } else {
            ++m_iDropped;
            mfWiden(iId, iId);
            bWidened = true;
        }
    }
    // One new id, one worker: waking them all for it costs the scanner's thread a wake-up of each. A wider range may
    // hold work for all.
    if (bWidened)
        m_wake.notify_all();
    else
        m_wake.notify_one();
}

void CThumbnailMaker::mfAddStored(qint32 iCount)
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_iStaleAbove = qMax(iCount, 0);
        if (iCount > 0)
            mfWiden(1, iCount);
    }
    m_wake.notify_all();
}

void CThumbnailMaker::mfStart()
{
    if (mfRunActive())
        return;
    QThread::Priority priority;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_bFinish = false;
        priority = m_bScanRunning ? QThread::IdlePriority : QThread::NormalPriority;
    }
    // A worker that has left its run may not have ended yet: the start waits for it.
    mfWaitForRunEnd();
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_failedIds.clear();
    }
    mfStartRun(priority);
}

void CThumbnailMaker::mfBeginTask(const CSourceSet* pSources, qint32 iStored)
{
    mfSetSources(pSources);
    mfAddStored(iStored);
    mfStart();
}

void CThumbnailMaker::mfStop()
{
    mfStopRun();
    std::lock_guard<std::mutex> locker(m_lock);
    m_queue.clear();
    m_iRangeFrom = 1;
    m_iRangeTo = 0;
    m_iStaleAbove = -1;
    m_bFinish = false;
    m_held.clear();
    m_i64Held = 0;
}

void CThumbnailMaker::mfFragmentStart(qint32 iId, const QByteArray& bytes, bool bWhole)
{
    std::lock_guard<std::mutex> locker(m_lock);
    if (m_i64Held + bytes.size() > kHeldLimit) {
        ++m_iHeldRefused;
        return;
    }
    SHeldStart& held = m_held[iId];
    m_i64Held += bytes.size() - held.bytes.size();
    held = SHeldStart { bytes, bWhole };
}

void CThumbnailMaker::mfEndTask()
{
    mfFinishKept();
    mfStop();
    WriteLogLine("thumbnails: %d made, %d of them from the scan's bytes; %d fragments read from the source for "
                 "theirs (%lld bytes); %d kept starts over the limit",
        int(m_iMade.load()), int(m_iFromScan.load()), int(m_iSourceReads.load()),
        static_cast<long long>(m_i64SourceBytes.load()), int(m_iHeldRefused.load()));
}

void CThumbnailMaker::mfWakeForStop()
{
    // Under the lock: a worker that has just found the flag clear is already waiting, and is woken.
    std::lock_guard<std::mutex> locker(m_lock);
    m_wake.notify_all();
}

// The idle class (SCHED_IDLE on Linux): on a machine whose cores the scan keeps busy the thumbnails wait instead of
// slowing it. A lock of the store that the worker holds is held for a cache fill only, and a scanner waiting for it
// leaves its core to the worker. Without a scan the worker is not held back, since in the idle class any busy
// program would starve it; but a thread needs privileges to leave that class, so a new worker takes over, at normal
// priority, once the one in hand has finished its thumbnail.
void CThumbnailMaker::mfSetScanRunning(bool bRunning)
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        if (m_bScanRunning == bRunning)
            return;
        m_bScanRunning = bRunning;
        if (!mfRunActive())
            return;
        if (bRunning) {
            setPriority(QThread::IdlePriority);
            for (const std::unique_ptr<CThumbnailWorker>& pHelper : m_helpers) {
                if (pHelper->mfRunActive())
                    pHelper->setPriority(QThread::IdlePriority);
            }
            return;
        }
        m_bRestart = true;
        m_wake.notify_all();
    }
    mfWaitForRunEnd();
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_bRestart = false;
    }
    mfStartRun(QThread::NormalPriority);
}

// What the scan handed over costs no read: it is made before the task ends, even after an interruption, so that a
// resume need not read it. The other ids wait for the next visit, which walks the stored ids for missing files.
void CThumbnailMaker::mfFinishKept()
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        std::deque<qint32> kept;
        for (qint32 iId : m_queue) {
            if (m_held.contains(iId))
                kept.push_back(iId);
        }
        m_queue.swap(kept);
        m_iRangeFrom = 1;
        m_iRangeTo = 0;
    }
    if (mfFinish())
        mfWaitForRunEnd();
}

bool CThumbnailMaker::mfFinish()
{
    mfSetScanRunning(false);
    std::lock_guard<std::mutex> locker(m_lock);
    m_bFinish = true;
    m_wake.notify_all();
    // Read under the lock: a worker still running cannot have passed its last look at the finish request.
    return mfRunActive();
}

void CThumbnailMaker::mfRun()
{
    qint32 iStaleAbove;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        iStaleAbove = m_iStaleAbove;
        m_iStaleAbove = -1;
    }
    if (iStaleAbove >= 0)
        mfRemoveStale(iStaleAbove);
    {
        // Under the lock, so that a switch to the idle class finds every helper that runs.
        std::lock_guard<std::mutex> locker(m_lock);
        const QThread::Priority priority = m_bScanRunning ? QThread::IdlePriority : QThread::NormalPriority;
        for (const std::unique_ptr<CThumbnailWorker>& pHelper : m_helpers)
            pHelper->mfStartRun(priority);
    }
    mfWork();
    // The helpers end as this run does: stopped, restarted, or nothing left once finishing.
    for (const std::unique_ptr<CThumbnailWorker>& pHelper : m_helpers)
        pHelper->mfWaitForRunEnd();
    bool bDone;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        bDone = m_bFinish && !mfStopRequested() && !m_bRestart;
    }
    // Before the end: an owner that has seen the end may delete this object.
    if (bDone)
        emit signalFinished();
}

void CThumbnailMaker::mfWork()
{
    // Made here, so the decoder lives on the thread that uses it.
    CKeyFrameThumbnail renderer;
    for (qint32 iId = mfNextId(); iId > 0; iId = mfNextId())
        mfMake(iId, &renderer);
}

// New ids first, so the thumbnails of what the scan finds now come at once; stored ones while nothing new waits.
// 0 when the worker is to end.
qint32 CThumbnailMaker::mfNextId()
{
    std::unique_lock<std::mutex> locker(m_lock);
    for (;;) {
        if (mfStopRequested() || m_bRestart)
            return 0;
        if (!m_queue.empty()) {
            const qint32 iId = m_queue.front();
            m_queue.pop_front();
            return iId;
        }
        if (m_iRangeFrom <= m_iRangeTo)
            return m_iRangeFrom++;
        if (m_bFinish)
            return 0;
        m_wake.wait(locker);
    }
}

void CThumbnailMaker::mfMake(qint32 iId, CKeyFrameThumbnail* pRenderer)
{
    SHeldStart held;
    {
        std::lock_guard<std::mutex> locker(m_lock);
        const auto found = m_held.find(iId);
        if (found != m_held.end()) {
            held = found.value();
            m_i64Held -= held.bytes.size();
            m_held.erase(found);
        }
        if (m_failedIds.contains(iId) || m_busyIds.contains(iId))
            return;
        m_busyIds.insert(iId);
    }
    QString reason;
    const bool bFailed = !mfMakeFile(iId, held, pRenderer, &reason);
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_busyIds.remove(iId);
        if (bFailed)
            m_failedIds.insert(iId);
    }
    if (!bFailed)
        return;
    ++m_iFailed;
    WriteLogLine("thumbnail %d: %s", int(iId), reason.toLocal8Bit().constData());
}

// False, with the reason, when no thumbnail could be made; true when one was, or was there already, or a stop cut
// it short.
bool CThumbnailMaker::mfMakeFile(qint32 iId, const SHeldStart& held, CKeyFrameThumbnail* pRenderer, QString* pReason)
{
    const QString strPath = ThumbnailFilePath(m_strFolder, iId);
    // An empty file is what a power failure can leave of a picture whose data had not reached the disk yet.
    const QFileInfo existing(strPath);
    if (existing.exists() && (existing.size() > 0 || !QFile::remove(strPath)))
        return true;
    QImage picture;
    if (!held.bytes.isEmpty()) {
        picture = pRenderer->mfRenderBytes(held.bytes);
        // The whole fragment gives no picture: reading it again would not either.
        if (picture.isNull() && held.bWhole) {
            *pReason = pRenderer->mfLastError();
            return false;
        }
    }
    const bool bFromScan = !picture.isNull();
    if (!bFromScan) {
        picture = mfReadPicture(iId, pRenderer, pReason);
        if (pRenderer->mfStopped())
            return true;
        if (picture.isNull())
            return false;
    }
    if (!mfSave(picture, strPath, pReason))
        return false;
    ++m_iMade;
    if (bFromScan)
        ++m_iFromScan;
    emit signalThumbnailReady(iId);
    return true;
}

// The picture from the fragment's start read from the source; null with the reason.
QImage CThumbnailMaker::mfReadPicture(qint32 iId, CKeyFrameThumbnail* pRenderer, QString* pReason)
{
    const FragmentPtr pFragment = m_pStore ? m_pStore->mfGetFragmentById(iId) : nullptr;
    if (pFragment && m_pSources)
        m_pSources->mfAttach(pFragment.get());
    if (!pFragment) {
        *pReason = QStringLiteral("the fragment cannot be read from the store: %1")
                       .arg(m_pStore ? m_pStore->mfLastError() : QStringLiteral("there is no store"));
        return QImage();
    }
    if (!pFragment->pIO) {
        *pReason = QStringLiteral("its source is not open");
        return QImage();
    }
    ++m_iSourceReads;
    const QImage picture = pRenderer->mfRender(*pFragment, mfStopFlag());
    m_i64SourceBytes += pRenderer->mfBytesTaken();
    if (picture.isNull())
        *pReason = pRenderer->mfLastError();
    return picture;
}

// Written into a file without a name in the folder, which gets its name once it is complete: a reader never sees
// half a picture, and a crash leaves nothing behind. Not synced to the disk: a thumbnail is made again when lost,
// and a sync per picture would cost more than the picture.
bool CThumbnailMaker::mfSave(const QImage& picture, const QString& strPath, QString* pError) const
{
    if (!QDir().mkpath(m_strFolder)) {
        *pError = QStringLiteral("cannot create the folder %1").arg(m_strFolder);
        return false;
    }
    QTemporaryFile file(m_strFolder + QLatin1String("/") + QLatin1String(kTemporaryPrefix) + QStringLiteral("XXXXXX"));
    if (!file.open()) {
        *pError = QStringLiteral("cannot create a file in %1: %2").arg(m_strFolder, file.errorString());
        return false;
    }
    // Readable as any other output (temporary files are the owner's only): reports and browsers show them.
    file.setPermissions(
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    QImageWriter writer(&file, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(picture) || !file.flush()) {
        *pError = QStringLiteral("cannot write %1: %2").arg(strPath, writer.errorString());
        return false;
    }
    // Never over an existing file: one that appeared meanwhile was made from the same fragment.
    if (!file.rename(strPath)) {
        *pError = QStringLiteral("cannot name %1: %2").arg(strPath, file.errorString());
        return false;
    }
    // The renamed file is the thumbnail now, no longer the temporary one to remove.
    file.setAutoRemove(false);
    return true;
}

void CThumbnailMaker::mfRemoveStale(qint32 iAbove)
{
    const QDir folder(m_strFolder);
    int iRemoved = 0;
    const QStringList names = folder.entryList(
        { QStringLiteral("*.jpg"), QLatin1String(kTemporaryPrefix) + QLatin1Char('*') }, QDir::Files | QDir::Hidden);
    for (const QString& strName : names) {
        const bool bStale
            = strName.startsWith(QLatin1String(kTemporaryPrefix)) || ThumbnailIdFromFileName(strName) > iAbove;
        if (bStale && QFile::remove(folder.filePath(strName)))
            ++iRemoved;
    }
    if (iRemoved > 0)
        WriteLogLine("thumbnails: %d left from an earlier scan removed", iRemoved);
}

// Guarded by m_lock.
void CThumbnailMaker::mfWiden(qint32 iFrom, qint32 iTo)
{
    if (m_iRangeFrom > m_iRangeTo) {
        m_iRangeFrom = iFrom;
        m_iRangeTo = iTo;
        return;
    }
    m_iRangeFrom = qMin(m_iRangeFrom, iFrom);
    m_iRangeTo = qMax(m_iRangeTo, iTo);
}
