#pragma once

#include "Global.h"
#include "Save/CSchedule.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>
#include <QVector>

// A scan store in a temporary working directory, prepared the way the source page and the results page leave it:
// one file source holding the given bytes, the task written, fragments saved with the given extent lists (ids 1, 2,
// ...), then the list and, unless told otherwise, the task loaded back so that the store hands out fragments with open
// readers.
class PlayStore
{
public:
    PlayStore(const QByteArray& source, const QVector<QVector<SExtent>>& fragments, bool bLoadTask = true);
    ~PlayStore();
    PlayStore(const PlayStore&) = delete;
    PlayStore& operator=(const PlayStore&) = delete;

    bool isValid() const { return m_bValid; }
    CSchedule& store() { return m_store; }
    QString sourcePath() const;
    const QByteArray& source() const { return m_source; }

private:
    bool mfSaveFragments(const QVector<QVector<SExtent>>& fragments);

    QTemporaryDir m_dir;
    CSchedule m_store;
    QByteArray m_source;
    QList<SSourceInfo*> m_sources; // loaded from the task: their readers serve the fragments
    bool m_bValid = false;
};
