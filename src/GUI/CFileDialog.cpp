#include "CFileDialog.h"

#include <QFileDialog>
#include <QQueue>

namespace {

struct STestState
{
    bool bOn = false;
    QQueue<QStringList> answers;
    QList<CFileDialog::SRecord> records;
};

STestState& testState()
{
    static STestState state;
    return state;
}

} // namespace

QStringList CFileDialog::getOpenFileNames(
    QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    STestState& state = testState();
    if (!state.bOn)
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
    state.records.append({ caption, dir, filter, parent != nullptr });
    return state.answers.isEmpty() ? QStringList() : state.answers.dequeue();
}

QString CFileDialog::getExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    STestState& state = testState();
    if (!state.bOn)
        return QFileDialog::getExistingDirectory(
            parent, caption, dir, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    state.records.append({ caption, dir, QString(), parent != nullptr });
    const QStringList answer = state.answers.isEmpty() ? QStringList() : state.answers.dequeue();
    return answer.value(0);
}

QString CFileDialog::getSaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)
{
    STestState& state = testState();
    if (!state.bOn)
        return QFileDialog::getSaveFileName(parent, caption, dir, filter);
    state.records.append({ caption, dir, filter, parent != nullptr });
    const QStringList answer = state.answers.isEmpty() ? QStringList() : state.answers.dequeue();
    return answer.value(0);
}

void CFileDialog::mfSetTestMode(bool bOn)
{
    STestState& state = testState();
    state.bOn = bOn;
    state.answers.clear();
    state.records.clear();
}

void CFileDialog::mfQueuePaths(const QStringList& paths)
{
    testState().answers.enqueue(paths);
}

QList<CFileDialog::SRecord> CFileDialog::mfTakeRecords()
{
    QList<SRecord> records;
    records.swap(testState().records);
    return records;
}
