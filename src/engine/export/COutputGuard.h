#pragma once

#include "device/SourceIdentity.h"

#include <QByteArray>
#include <QString>
#include <QVector>

class CSchedule;

// Says whether an output may be written at a path: never over a source of the task (by any name: a symlink, a hard
// link, a relative path), never into the scan store's folders or over one of their files, never onto a device node.
// Every writer of exported files, merges and reports asks it before creating a file and again before renaming one
// into place, so that nothing a user types can turn an output into a write to the evidence or the store.
// Built on the thread that uses it; afterwards its checks only read, so one guard may serve several threads.
class COutputGuard
{
public:
    // The sources of the store's task, the store folder and the thumbnail folder beside it.
    static COutputGuard mfForStore(CSchedule* pStore);

    void mfAddSource(const QByteArray& path);
    // The folder and everything in it, by whatever name, are off limits to outputs. bByIdentity: its files are
    // also known by device and inode, so a hard link to one elsewhere is refused too; it costs a stat per file,
    // which the thumbnail folder (one picture per fragment, of our own making) is spared.
    void mfAddProtectedFolder(const QString& folder, bool bByIdentity = true);

    // A file to be created or replaced at path. False with the conflict named.
    bool mfCheckFile(const QByteArray& path, QString* pReason) const;
    // A folder that files are to be created in. False when it is (or lies in) a protected folder.
    bool mfCheckFolder(const QString& folder, QString* pReason) const;

private:
    struct SSource
    {
        QByteArray path; // absolute
        SFileIdentity identity;
        bool bIdentified = false;
    };
    struct SFolder
    {
        QString canonical; // empty when the folder does not exist yet
        QString absolute;
        QVector<SFileIdentity> files; // what it holds, so hard links to its files are seen too
    };

    bool mfOutsideProtectedFolders(const QString& folder, QString* pReason) const;

    QVector<SSource> m_sources;
    QVector<SFolder> m_folders;
};
