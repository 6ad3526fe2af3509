#pragma once

#include <QList>
#include <QStringList>

class QWidget;

// The program's file dialogs, with a seam through which tests give the paths a user would pick.
class CFileDialog
{
public:
    struct SRecord
    {
        QString strCaption;
        QString strDir;
        QString strFilter;
        bool bHasParent = false;
    };

    static QStringList getOpenFileNames(
        QWidget* parent, const QString& caption, const QString& dir, const QString& filter);
    // Folders only, links not resolved. Empty when cancelled.
    static QString getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir);
    static QString getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter);

    // Test seam: while set, the next dialogs are not shown; each takes the next queued answer (an empty list,
    // as a cancelled dialog gives, when the queue is empty; the first path for the one-path dialogs) and is recorded.
    static void mfSetTestMode(bool bOn);
    static void mfQueuePaths(const QStringList& paths);
    static QList<SRecord> mfTakeRecords();
};
