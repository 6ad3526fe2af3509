/*
 * Refuses output paths that would land on a source or inside a protected folder. Sources and
 * folders are collected first, by path and, where it can be had, by file identity; the checks then
 * only read those lists, so an entry counts only for checks made after it was added. A file check
 * goes from folder containment to source names to the identity of what already lies at the path,
 * and stops at the first conflict, whose text goes into the reason.
 */
#include "export/COutputGuard.h"

#include "Save/CSchedule.h"
#include "thumbnail/ThumbnailFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

QString canonicalFolder(const QString& folder)
{
    // Empty when the folder does not exist, so callers have to test for that.
    return QFileInfo(folder).canonicalFilePath();
}

bool within(const QString& path, const QString& folder)
{
    // The slash keeps "/data/store2" from counting as inside "/data/store". An empty folder would
    // leave "/" as the prefix and match every absolute path.
    return !folder.isEmpty() && (path == folder || path.startsWith(folder + QLatin1Char('/')));
}

QString shownPath(const QByteArray& path)
{
    return QFile::decodeName(path);
}

} // namespace

COutputGuard COutputGuard::mfForStore(CSchedule* pStore)
{
    COutputGuard guard;
    if (!pStore)
        return guard;
    guard.mfAddProtectedFolder(pStore->mfGetFolder());
    guard.mfAddProtectedFolder(ThumbnailFolder(), false);
    SProgressInfo resume;
    QVector<SStoredSource> sources;
    // Sources read before a damaged record still count.
    pStore->mfGetTaskRecords(&resume, &sources);
    for (const SStoredSource& source : qAsConst(sources))
        guard.mfAddSource(source.path);
    return guard;
}

void COutputGuard::mfAddSource(const QByteArray& path)
{
    SSource source;
    source.path = QFile::encodeName(QFileInfo(QFile::decodeName(path)).absoluteFilePath());
    QString reason;
    // A source that cannot be identified stays in the list and is then matched by its path alone.
    source.bIdentified = IdentifyPath(path, &source.identity, &reason);
    m_sources.append(source);
}

void COutputGuard::mfAddProtectedFolder(const QString& folder, bool bByIdentity)
{
    SFolder entry;
    entry.absolute = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    entry.canonical = canonicalFolder(folder);
    // With bByIdentity false the loop body never runs. The iterator does not descend into
    // subfolders, and files created later are covered by the folder's path only.
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System); bByIdentity && it.hasNext();) {
        SFileIdentity identity;
        if (IdentifyPath(QFile::encodeName(it.next()), &identity))
            entry.files.append(identity);
    }
    m_folders.append(entry);
}

bool COutputGuard::mfCheckFile(const QByteArray& path, QString* pReason) const
{
    const QFileInfo info(QFile::decodeName(path));
    const QByteArray absolute = QFile::encodeName(info.absoluteFilePath());
    // The parent is resolved rather than the file, which need not exist yet; a linked folder
    // leading into the store is seen this way.
    const QString folder = canonicalFolder(info.absolutePath());
    if (!folder.isEmpty() && !mfOutsideProtectedFolders(folder, pReason))
        return false;
    const QString resolved = info.canonicalFilePath(); // empty when nothing is there (or a dangling link)
    if (!resolved.isEmpty() && !mfOutsideProtectedFolders(QFileInfo(resolved).absolutePath(), pReason))
        return false;
    for (const SSource& source : m_sources) {
        if (source.path == absolute) {
            *pReason = QStringLiteral("%1 is a source of this scan").arg(shownPath(path));
            return false;
        }
    }
    SFileIdentity identity;
    QString ignored;
    // With nothing identifiable at the path, the name and folder checks above decide alone.
    if (!IdentifyPath(absolute, &identity, &ignored))
        return true;
    if (identity.bBlockDevice || identity.bCharDevice) {
        *pReason = QStringLiteral("%1 is a device node, not a file").arg(shownPath(path));
        return false;
    }
    if (identity.bDirectory) {
        *pReason = QStringLiteral("%1 is a folder").arg(shownPath(path));
        return false;
    }
    for (const SSource& source : m_sources) {
        if (source.bIdentified && SameObject(identity, source.identity)) {
            *pReason = QStringLiteral("%1 is the source %2 of this scan").arg(shownPath(path), shownPath(source.path));
            return false;
        }
    }
    for (const SFolder& protectedFolder : m_folders) {
        for (const SFileIdentity& file : protectedFolder.files) {
            if (SameObject(identity, file)) {
                *pReason = QStringLiteral("%1 is a file of %2").arg(shownPath(path), protectedFolder.absolute);
                return false;
            }
        }
    }
    return true;
}

bool COutputGuard::mfCheckFolder(const QString& folder, QString* pReason) const
{
    // A folder still to be created has no canonical path, so its cleaned one is compared:
    // "/a/store/../out" becomes "/a/out".
    const QString canonical = canonicalFolder(folder);
    return mfOutsideProtectedFolders(
        canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical, pReason);
}

bool COutputGuard::mfOutsideProtectedFolders(const QString& folder, QString* pReason) const
{
    for (const SFolder& protectedFolder : m_folders) {
        // The absolute form still matches when the protected folder did not exist as it was added
        // and its canonical form is empty.
        if (within(folder, protectedFolder.canonical) || within(folder, protectedFolder.absolute)) {
            *pReason = QStringLiteral("%1 lies in the scan store's folder %2").arg(folder, protectedFolder.absolute);
            return false;
        }
    }
    return true;
}
