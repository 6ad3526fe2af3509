/*
 * Keeps one folder per kind in the user's settings and starts dialogs there. Reading falls back to
 * the home folder without changing the stored value, so a folder that is back later is used again.
 */
#include "CRecentFolders.h"

#include "CFileDialog.h"
#include "UserSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

QString key(CRecentFolders::EKind kind)
{
    switch (kind) {
    case CRecentFolders::kSources:
        return QStringLiteral("folders/sources");
    case CRecentFolders::kExports:
        return QStringLiteral("folders/exports");
    case CRecentFolders::kReports:
        break;
    }
    return QStringLiteral("folders/reports");
}

} // namespace

QString CRecentFolders::mfFolder(EKind kind)
{
    const QString folder = UserSettings().value(key(kind)).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void CRecentFolders::mfRemember(EKind kind, const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo chosen(path);
    // A path that is not an existing folder counts as a file, so a save target not yet written
    // works too: /a/b/c.mp4 stores /a/b.
    UserSettings().setValue(key(kind), chosen.isDir() ? chosen.absoluteFilePath() : chosen.absolutePath());
}

QString CRecentFolders::mfChooseFolder(QWidget* pParent, const QString& caption, EKind kind)
{
    const QString folder = CFileDialog::getExistingDirectory(pParent, caption, mfFolder(kind));
    if (!folder.isEmpty())
        mfRemember(kind, folder);
    return folder;
}
