#pragma once

#include "Global.h"

#include <QDialog>

class CExportFiles;

namespace Ui {
class ProgressDialog;
}

// The small frameless window of one export or merge. It owns the export thread, shows its progress as a bar and a
// percentage, stops it from its close button, and when the thread ends tells the user how it went and deletes
// itself, which also ends the export thread and lets the results page be left again.
class ProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProgressDialog(QWidget* parent = nullptr);
    ~ProgressDialog() override;

    // The export thread; the owner connects its refresh to it and starts it.
    CExportFiles* mfGetExporter() const { return m_pExporter; }

public slots:
    void slotShowProgress(SProgress sProgress);
    void slotExportIsOver();
    // false: the store yielded nothing for the list, so nothing was exported.
    void slotShowLoseOrSuccess(bool bSuccess);

private slots:
    void on_pushButton_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    QString mfOutcomeText() const;
    void mfFinish(const QString& text);

    Ui::ProgressDialog* m_pUi;
    CExportFiles* m_pExporter;
    int m_iFullLength = -1; // the bar's full length, measured at the first update
    bool m_bStopAsked = false;
    bool m_bFinished = false;
};
