/*
 * Builds the store on disk step by step: the source file, the task, the fragments, then the
 * fragment list and, if asked, the task read back. A step that fails returns early with m_bValid
 * still false, so tests must check isValid() before they use the store.
 */
#include "PlayStore.h"

#include "device/CIO.h"
#include "export/ExportTestSupport.h"

#include <QDir>

#include <memory>

PlayStore::PlayStore(const QByteArray& source, const QVector<QVector<SExtent>>& fragments, bool bLoadTask)
    : m_source(source)
{
    // "Save" is a relative path, so the working directory has to be changed first.
    if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()) || !QDir().mkpath(QStringLiteral("Save"))
        || !ExportTest::writeFile(sourcePath(), m_source) || !m_store.mfOpen(QByteArray(), true))
        return;
    // The task points at this reader, so it must live until mfSaveTask() has returned.
    std::unique_ptr<CIO> reader(MOXfIOFactoryInterface(QFile::encodeName(sourcePath()).constData()));
    if (!reader)
        return;
    SProgressInfo progress;
    progress.iSourceCount = 1;
    SSourceInfo task;
    task.pIO = reader.get();
    task.i64Size = m_source.size();
    if (!m_store.mfSaveProgress(progress) || !m_store.mfSaveTask({ &task }))
        return;
    reader->Close();
    reader.reset();
    if (!mfSaveFragments(fragments))
        return;
    std::unique_ptr<QList<SShowInfo>> rows(m_store.mfLoadFragmentList());
    if (!rows || rows->size() != fragments.size())
        return;
    SProgressInfo loaded;
    m_bValid = !bLoadTask || (m_store.mfLoadTask(loaded, m_sources) && m_sources.size() == 1);
}

PlayStore::~PlayStore()
{
    // Closed before the readers are deleted, since the store's fragments read through them.
    m_store.mfClose();
    for (SSourceInfo* pSource : qAsConst(m_sources)) {
        delete pSource->pIO;
        delete pSource;
    }
}

QString PlayStore::sourcePath() const
{
    return m_dir.filePath(QStringLiteral("source.img"));
}

bool PlayStore::mfSaveFragments(const QVector<QVector<SExtent>>& fragments)
{
    // Sized up front, so the addresses collected in pointers stay valid.
    QVector<SFragmentFileInfo> items(fragments.size());
    QVector<SFragmentFileInfo*> pointers;
    for (int i = 0; i < fragments.size(); ++i) {
        SFragmentFileInfo& item = items[i];
        item.uStartTime = 1700000000u + quint32(i) * 60u;
        item.uEndTime = item.uStartTime + 59u;
        item.uFrameCount = 1;
        // Empty and reversed extents add nothing: { 0, 100 } and { 900, 200 } give 100, not -600.
        for (const SExtent& extent : fragments.at(i))
            item.i64Size += qMax<qint64>(0, extent.end - extent.start);
        item.pExtents = new QVector<SExtent>(fragments.at(i));
        item.iId = i + 1;
        pointers.append(&item);
    }
    return pointers.isEmpty() || m_store.mfSaveFragments(pointers.data(), unsigned(pointers.size()));
}
