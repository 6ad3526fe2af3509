#pragma once

#include "Global.h"
#include "Save/CSchedule.h"
#include "Save/CSourceSet.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>
#include <QVector>

// A scan store in a temporary working directory, prepared the way the source page and the results page leave it:
// one file source holding the given bytes, the task written, the given fragments saved (ids 1, 2, ..., a minute
// each from 1700000000), then the list and, unless told otherwise, the task loaded back into a source set whose
// readers serve the fragments. The working directory is the store's folder while it lives.
class CImageStore
{
public:
    explicit CImageStore(
        const QByteArray& image, const QVector<QVector<SExtent>>& fragments = {}, bool bLoadTask = true);
    ~CImageStore();
    CImageStore(const CImageStore&) = delete;
    CImageStore& operator=(const CImageStore&) = delete;

    bool isValid() const { return m_bValid; }
    // Saves the next fragment as the scanner does, on the loaded task's reader; its id, or -1.
    qint32 add(const QVector<SExtent>& extents, quint32 uStartTime = 0, quint32 uEndTime = 0);

    CSchedule& store() { return m_store; }
    const CSourceSet& sources() const { return m_sources; }
    // The stored fragment with its source's reader, or null.
    FragmentPtr fragment(qint32 iId);
    const QByteArray& image() const { return m_image; }
    QByteArray bytes(qint64 i64Start, qint64 i64End) const
    {
        return m_image.mid(int(i64Start), int(i64End - i64Start));
    }
    QString imagePath() const;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private:
    bool mfSaveFragments(const QVector<QVector<SExtent>>& fragments);

    QTemporaryDir m_dir;
    CSchedule m_store;
    QByteArray m_image;
    CSourceSet m_sources; // loaded from the task: their readers serve the fragments
    qint32 m_iCount = 0;
    bool m_bValid = false;
};
