#pragma once

#include "Global.h"
#include "Save/StoreRecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

#include <functional>

// A source as the task records it, without a reader.
struct SStoredSource
{
    QByteArray path; // the device path, 8-bit text
    qint64 i64Size = 0;
    QVector<SExtent> extents;
    QByteArray identity; // the device identity digest recorded with the task; empty for files and older stores
};

// The readers of a stored task's sources, by source number. The store records where fragments lie and nothing
// about readers; whoever reads a fragment's bytes (scanner, export, player, thumbnails) gets its reader here.
//
// Filled and cleared on one thread while nothing reads through it; in between, its readers serve every thread
// at once (CIO::ReadAt is a positioned read).
class CSourceSet
{
public:
    CSourceSet() = default;
    ~CSourceSet();
    CSourceSet(const CSourceSet&) = delete;
    CSourceSet& operator=(const CSourceSet&) = delete;

    // The task the store holds (CSchedule::mfLoadTask), each source opened read-only. A source whose size or device
    // identity differs from the recorded one is refused unless bAcceptChanged (each accepted change is logged).
    // False with the reason, and the set empty.
    bool mfLoad(CSchedule& store, SProgressInfo* pResume, bool bAcceptChanged, QString* pError);
    bool mfOpen(const QVector<SStoredSource>& stored, bool bAcceptChanged, QString* pError);
    // As mfLoad, but a source that cannot be read (gone, or changed and not accepted) keeps no reader while the
    // others are opened: what lies on them can still be exported. False with the first source's reason when one
    // was left out (or, with an empty set, when the task could not be read).
    bool mfLoadAvailable(CSchedule& store, SProgressInfo* pResume, bool bAcceptChanged, QString* pError);
    // How a source is opened: MOXfIOFactoryInterface unless set (a test seam for readers that fail on purpose).
    using Opener = std::function<CIO*(const QByteArray& path, QString* pReason)>;
    void mfSetOpener(Opener opener) { m_opener = std::move(opener); }
    // True when the last load refused a source because it changed (not because it could not be opened).
    bool mfChanged() const { return m_bChanged; }
    void mfClear();
    int mfCount() const { return m_sources.size(); }
    // Null for a number outside the task.
    CIO* mfReader(int iIndex) const;
    // The sources by number, each with its reader, size and extents.
    const QVector<SSourceInfo>& mfSources() const { return m_sources; }
    // The sources as the scanner walks them: new nodes it takes (CScanFragment::mfSetScanTask); the readers stay
    // the set's.
    QList<SSourceInfo*> mfNewScanNodes() const;
    // Gives a fragment the reader of its source number; one from outside the task gets none.
    void mfAttach(SFragmentFileInfo* pFragment) const;

private:
    QVector<SSourceInfo> m_sources;
    // Opens one source; null with the reason (and m_bChanged set for a changed one).
    CIO* mfOpenOne(int iIndex, const SStoredSource& source, bool bAcceptChanged, QString* pError);

    bool m_bChanged = false;
    Opener m_opener;
};
