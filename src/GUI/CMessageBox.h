#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

// Every information box of the program goes through here, so tests can answer it.
//
// In test mode no box is shown: each call is recorded and answered with the next queued answer, or with the
// default button when none is queued (the first of the buttons when there is no default).
class CMessageBox
{
public:
    struct SRecord
    {
        QString strTitle;
        QString strText;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        bool bHasParent = false;
    };

    static QMessageBox::StandardButton information(QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Test seam.
    static void mfSetTestMode(bool bOn);
    static void mfQueueAnswer(QMessageBox::StandardButton answer);
    static QList<SRecord> mfTakeRecords();
};
