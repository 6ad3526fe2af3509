#pragma once

#include "Global.h"

#include <QDialog>

namespace Ui {
class SetExportInfo;
}

// The scan settings: a window of recording times, the least size a kept fragment has (fixed, or the minimum that
// grows with every fragment kept), whether each camera's stream is kept apart and, optionally, a folder every kept
// fragment is written into while the scan runs.
// The dialog holds the settings for the run; the results page copies them into the scanner before every start.
class SetExportInfo : public QDialog
{
    Q_OBJECT

public:
    explicit SetExportInfo(QWidget* parent = nullptr);
    ~SetExportInfo() override;

    const SExportInfo& mfGetExportInfo() const { return m_exportInfo; }
    // The settings that differ from a plain scan (a time window, export while scanning, a fixed minimum, cameras
    // not kept apart), said in one line; empty when there are none.
    static QString mfDescribe(const SExportInfo& info);
    // Shows the settings a stored scan runs with; they are what mfGetExportInfo gives until the user changes them.
    void mfSetExportInfo(const SExportInfo& info);

protected:
    void changeEvent(QEvent* event) override;

signals:
    // The user took the dialog's settings (either button).
    void signalAccepted();

private slots:
    // "限制保存": the time window only; export while scanning off.
    void on_pushButton_clicked();
    // "扫描中导出": the time window and a folder for export while scanning.
    void on_pushButton_2_clicked();

private:
    // Reads the editors; false, after telling the user, when the end lies before the start.
    bool mfReadWindow(quint32& uStart, quint32& uEnd);
    void mfShowSettings();
    void mfAccept(quint32 uStart, quint32 uEnd, bool bExport);

    Ui::SetExportInfo* m_pUi;
    SExportInfo m_exportInfo;
    qint64 m_i64ShownMinimum = 0; // the fixed minimum the field was last set from, in bytes
    int m_iShownKiB = 0; // what the field then showed; 0 unchecked
};
