/*
 * Builds a scan's stored state on disk in a fixed order: image file, progress and task, fragments,
 * then the reading back. A step that fails ends the constructor with m_bValid still false, so
 * isValid() has to be checked before the rest is used. Later fragments go through add() on the
 * loaded source's reader, and fragment() attaches the loaded sources to what the store returns.
 */
#include "CImageStore.h"

#include "device/CIO.h"

#include <QDir>
#include <QFile>

#include <memory>

CImageStore::CImageStore(const QByteArray& image, const QVector<QVector<SExtent>>& fragments, bool bLoadTask)
    : m_image(image)
{
    QFile file(imagePath());
    // The folder change must come before mkpath, as "Save" is a relative path. It holds for the
    // whole process, and the destructor does not undo it.
    if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()) || !QDir().mkpath(QStringLiteral("Save"))
        || !file.open(QIODevice::WriteOnly) || file.write(m_image) != m_image.size() || !file.flush()
        || !m_store.mfOpen(QByteArray(), true))
        return;
    file.close();
    std::unique_ptr<CIO> reader(MOXfIOFactoryInterface(QFile::encodeName(imagePath()).constData()));
    if (!reader)
        return;
    SProgressInfo progress;
    progress.iSourceCount = 1;
    SSourceInfo task;
    task.pIO = reader.get();
    task.i64Size = m_image.size();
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
    QString error;
    // Without the task m_sources stays empty, and add() then returns -1.
    m_bValid = !bLoadTask || (m_sources.mfLoad(m_store, &loaded, false, &error) && m_sources.mfCount() == 1);
}

CImageStore::~CImageStore()
{
    m_store.mfClose();
}

FragmentPtr CImageStore::fragment(qint32 iId)
{
    FragmentPtr pFragment = m_store.mfGetFragmentById(iId);
    m_sources.mfAttach(pFragment.get());
    return pFragment;
}

QString CImageStore::imagePath() const
{
    return m_dir.filePath(QStringLiteral("source.img"));
}

qint32 CImageStore::add(const QVector<SExtent>& extents, quint32 uStartTime, quint32 uEndTime)
{
    if (m_sources.mfCount() == 0)
        return -1;
    SFragmentFileInfo fragment;
    fragment.pIO = m_sources.mfReader(0);
    fragment.uStartTime = uStartTime;
    fragment.uEndTime = uEndTime;
    for (const SExtent& extent : extents)
        fragment.i64Size += qMax<qint64>(0, extent.end - extent.start);
    fragment.pExtents = new QVector<SExtent>(extents);
    SFragmentFileInfo* items[] = { &fragment };
    // The id is counted here, not asked of the store: after three constructor fragments the first
    // add() returns 4. A failed save uses up no id, and one made directly through store() is not
    // counted.
    return m_store.mfSaveFragments(items, 1) ? ++m_iCount : -1;
}

bool CImageStore::mfSaveFragments(const QVector<QVector<SExtent>>& fragments)
{
    // Sized once and never grown, so the addresses collected in pointers stay valid until the
    // save.
    QVector<SFragmentFileInfo> items(fragments.size());
    QVector<SFragmentFileInfo*> pointers;
    for (int i = 0; i < fragments.size(); ++i) {
        SFragmentFileInfo& item = items[i];
        item.uStartTime = 1700000000u + quint32(i) * 60u;
        item.uEndTime = item.uStartTime + 59u;
        item.uFrameCount = 1;
        for (const SExtent& extent : fragments.at(i))
            item.i64Size += qMax<qint64>(0, extent.end - extent.start);
        item.pExtents = new QVector<SExtent>(fragments.at(i));
        item.iId = i + 1;
        pointers.append(&item);
    }
    m_iCount = fragments.size();
    return pointers.isEmpty() || m_store.mfSaveFragments(pointers.data(), unsigned(pointers.size()));
}
