/*
 * Shows an information box or, in test mode, records the call and returns an answer at once, so
 * that no event loop waits for a user. Box calls and the test functions meet in one static state.
 * Switching the mode empties both queue and records, so answers are queued after it.
 */
#include "CMessageBox.h"

#include <QQueue>

namespace {

struct SMessageTestState
{
    bool bOn = false;
    QQueue<QMessageBox::StandardButton> answers;
    QList<CMessageBox::SRecord> records;
};

SMessageTestState& messageTestState()
{
    static SMessageTestState state;
    return state;
}

QMessageBox::StandardButton firstButton(QMessageBox::StandardButtons buttons)
{
    // Tests the flag bits from the lowest up, so "first" means the smallest value, not the order
    // written: No | Yes gives Yes (0x4000) before No (0x10000).
    for (unsigned int bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons.testFlag(QMessageBox::StandardButton(bit)))
            return QMessageBox::StandardButton(bit);
    }
    return QMessageBox::NoButton;
}

} // namespace

QMessageBox::StandardButton CMessageBox::information(QWidget* parent, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    SMessageTestState& state = messageTestState();
    if (!state.bOn)
        return QMessageBox::information(parent, title, text, buttons, defaultButton);
    state.records.append({ title, text, buttons, defaultButton, parent != nullptr });
    // A queued answer is returned as it is, without a check that the box offers that button.
    if (!state.answers.isEmpty())
        return state.answers.dequeue();
    return defaultButton != QMessageBox::NoButton ? defaultButton : firstButton(buttons);
}

void CMessageBox::mfSetTestMode(bool bOn)
{
    SMessageTestState& state = messageTestState();
    state.bOn = bOn;
    state.answers.clear();
    state.records.clear();
}

void CMessageBox::mfQueueAnswer(QMessageBox::StandardButton answer)
{
    messageTestState().answers.enqueue(answer);
}

QList<CMessageBox::SRecord> CMessageBox::mfTakeRecords()
{
    QList<SRecord> records;
    records.swap(messageTestState().records);
    return records;
}
