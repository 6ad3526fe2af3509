#pragma once

#include <QString>

class QWidget;

// The folders the user last chose, by what they were chosen for, kept across sessions in the user's settings
// (QSettings), so that every dialog starts where the work is; the home folder until one is chosen, or when the one
// remembered is gone.
class CRecentFolders
{
public:
    enum EKind { kSources, kExports, kReports };

    static QString mfFolder(EKind kind);
    // path: the folder chosen, or a file chosen in it.
    static void mfRemember(EKind kind, const QString& path);
    // The folder dialog started at the recent folder of kind; the choice is remembered. Empty when cancelled.
    static QString mfChooseFolder(QWidget* pParent, const QString& caption, EKind kind);
};
