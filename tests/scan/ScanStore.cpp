/*
 * Gives a test a scan store in its own temporary folder and reads the stored fragments back in a
 * comparable form. The store is opened after the process's working directory has been switched to
 * that folder, so a later ScanStore or reopen() moves the directory for the whole process. Setup
 * failures are not thrown but collected in m_bValid, which a test checks first.
 */
#include "ScanStore.h"

#include "scan/CScanFragment.h"

#include <QDir>
#include <QFile>
#include <QTest>

bool operator==(const SStoredFragment& a, const SStoredFragment& b)
{
    if (a.uStartTime != b.uStartTime || a.uEndTime != b.uEndTime || a.i64Size != b.i64Size
        || a.extents.size() != b.extents.size())
        return false;
    // Extents are compared pairwise in stored order; the size check above keeps the index valid in
    // both lists.
    for (int i = 0; i < a.extents.size(); ++i) {
        if (a.extents[i].start != b.extents[i].start || a.extents[i].end != b.extents[i].end)
            return false;
    }
    return true;
}

char* toString(const SStoredFragment& fragment)
{
    QByteArray text = "{id " + QByteArray::number(fragment.iId) + ", time " + QByteArray::number(fragment.uStartTime)
        + "-" + QByteArray::number(fragment.uEndTime) + ", size " + QByteArray::number(fragment.i64Size) + ",";
    for (const SExtent& extent : fragment.extents)
        text += " [" + QByteArray::number(extent.start) + ", " + QByteArray::number(extent.end) + ")";
    // QTest frees this text with delete[], which matches the allocation made by qstrdup.
    return qstrdup(text.append('}').constData());
}

ScanStore::ScanStore()
{
    // The chain stops at the first failure, and its order matters: the relative folders must be
    // made after the directory switch and before the store opens.
    m_bValid = m_dir.isValid() && QDir::setCurrent(m_dir.path()) && QDir().mkpath(QStringLiteral("Save"))
        && QDir().mkpath(QStringLiteral("thumb")) && m_store.mfOpen(QByteArray(), true)
        && m_store.mfGetFileState() == 0;
}

ScanStore::ScanStore(const QString& copyOf)
{
    m_bValid = m_dir.isValid() && QDir().mkpath(m_dir.path() + QStringLiteral("/Save"));
    // Every file of the folder, as a crash leaves them: the store files and the scan's side files.
    const QDir save(copyOf + QStringLiteral("/Save"));
    // Once a copy has failed, the short circuit skips the remaining ones and the reopen below.
    for (const QString& name : save.entryList(QDir::Files))
        m_bValid = m_bValid && QFile::copy(save.filePath(name), m_dir.path() + QStringLiteral("/Save/") + name);
    m_bValid = m_bValid && reopen();
}

ScanStore::~ScanStore()
{
    // Closed while m_dir still exists, since QTemporaryDir removes the folder when the members are
    // destroyed afterwards.
    m_store.mfClose();
}

QVector<SStoredFragment> ScanStore::fragments()
{
    QVector<SStoredFragment> result;
    QList<SShowInfo>* pRows = m_store.mfLoadFragmentList();
    for (const SShowInfo& row : qAsConst(*pRows)) {
        const FragmentPtr pInfo = m_store.mfGetFragmentById(row.iId);
        SStoredFragment fragment;
        fragment.iId = row.iId;
        fragment.uStartTime = row.uStartTime;
        fragment.uEndTime = row.uEndTime;
        fragment.i64Size = row.i64Size;
        // A row without a fragment or an extent list is still returned, with empty extents, so a
        // comparison shows the gap.
        if (pInfo && pInfo->pExtents)
            fragment.extents = *pInfo->pExtents;
        result.append(fragment);
    }
    // The list belongs to this caller; the values were copied out above.
    delete pRows;
    return result;
}

bool ScanStore::reopen()
{
    m_store.mfClose();
    return QDir::setCurrent(m_dir.path()) && m_store.mfOpen(QByteArray(), false) && m_store.mfGetFileState() == 0;
}

QList<SSourceInfo*> sourcesOf(const QList<QPair<CIO*, qint64>>& readers)
{
    QList<SSourceInfo*> sources;
    for (const auto& reader : readers) {
        // Allocated with new and not freed here; the pIO readers remain the caller's objects.
        SSourceInfo* pSource = new SSourceInfo;
        pSource->pIO = reader.first;
        pSource->i64Size = reader.second;
        sources.append(pSource);
    }
    return sources;
}

bool runScan(CScanFragment& scanner)
{
    return scanner.mfStartScan() && scanner.mfWaitForRunEnd(120000);
}
