/*
 * Shows Qt's file dialogs or, in test mode, answers from a queue without showing anything. The
 * three getters share one static state: with the switch off they pass their arguments to
 * QFileDialog, with it on they record the request and then take one answer. Test mode has to be
 * set before paths are queued, because setting it empties the queue.
 */
#include "CFileDialog.h"

#include <QFileDialog>
#include <QQueue>

namespace {

struct SDialogTestState
{
    bool bOn = false;
    QQueue<QStringList> answers;
    QList<CFileDialog::SRecord> records;
};

SDialogTestState& dialogTestState()
{
    static SDialogTestState state;
    return state;
}

} // namespace

QStringList CFileDialog::getOpenFileNames(
    QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    SDialogTestState& state = dialogTestState();
    if (!state.bOn)
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
    // The parent is kept only as a yes or no, so a record holds no pointer to a widget that may be
    // gone when it is read.
    state.records.append({ caption, dir, filter, parent != nullptr });
    return state.answers.isEmpty() ? QStringList() : state.answers.dequeue();
}

QString CFileDialog::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    SDialogTestState& state = dialogTestState();
    if (!state.bOn)
        return QFileDialog::getExistingDirectory(
            parent, caption, dir, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    state.records.append({ caption, dir, QString(), parent != nullptr });
    const QStringList answer = state.answers.isEmpty() ? QStringList() : state.answers.dequeue();
    // value(0) turns an empty list into an empty string, the same result as a cancelled dialog. A
    // queued { a, b } gives a, and b goes with its entry.
    return answer.value(0);
}

QString CFileDialog::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    SDialogTestState& state = dialogTestState();
    if (!state.bOn)
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    state.records.append({ caption, dir, filter, parent != nullptr });
    const QStringList answer = state.answers.isEmpty() ? QStringList() : state.answers.dequeue();
    return answer.value(0);
}

void CFileDialog::mfSetTestMode(bool bOn)
{
    SDialogTestState& state = dialogTestState();
    state.bOn = bOn;
    // Emptied whichever way the switch goes, so leftovers of one test cannot reach the next.
    state.answers.clear();
    state.records.clear();
}

void CFileDialog::mfQueuePaths(const QStringList& paths)
{
    dialogTestState().answers.enqueue(paths);
}

QList<CFileDialog::SRecord> CFileDialog::mfTakeRecords()
{
    QList<SRecord> records;
    records.swap(dialogTestState().records);
    return records;
}
