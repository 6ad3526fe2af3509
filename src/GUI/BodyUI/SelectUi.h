#pragma once

#include "Global.h"
#include "device/DiskInfo.h"
#include "session/CScanSession.h"
#include "shell/CUiWizard.h"

#include <QHash>
#include <QList>

#include <functional>

namespace Ui {
class SelectUi;
}

class CRecorderIndex;
class GetTaskInfo;
class QTreeWidgetItem;

// The source page: lists disks and volumes or takes files, prepares the store for a new scan, or reopens the
// stored one, and then hands over to the results page with a null message.
//
// Every source is opened before the store is touched: if one cannot be opened the user is told which and why,
// and nothing is started, so the previous scan stays in the store untouched.
class SetExportInfo;

class SelectUi : public CUiWizard
{
    Q_OBJECT

public:
    explicit SelectUi(QWidget* parent = nullptr);
    ~SelectUi() override;

    // The scan settings dialog the results page shows too; a new scan starts with what it holds.
    void mfSetSettingsDialog(SetExportInfo* pSettings);
    // Test seam: where the disk list comes from (the machine's, through GetTaskInfo, unless set).
    void mfSetDiskLister(std::function<QList<SDiskInfo>()> lister);
    // What the recorder's index of a source says, in one line for the source page: version, cameras, recordings and
    // their first and last time, or that there is none or it cannot be used.
    static QString mfIndexSummary(const CRecorderIndex& index);

protected:
    void changeEvent(QEvent* event) override;

signals:
    void signalSelectTast(void* pMessage);

public slots:
    void slotInit(void* pMessage);

private slots:
    void on_SelectDisk_clicked();
    void on_SelectFile_clicked();
    void on_StartScan_clicked();
    void on_SelectSaveFile_clicked();
    void on_ScanSettings_clicked();
    // The language switch where the header's right end is: applied at once and remembered.
    void on_LanguageChinese_clicked();
    void on_LanguageEnglish_clicked();
    void mfShowSettings();

private:
    void mfRetranslate();
    void mfFillTree();
    // Device paths of the checked tree items in display order, with the names the user knows them by.
    void mfCollectCheckedSources(QList<CScanSession::SSourceRequest>& sources, QStringList& labels) const;
    // Prepares the store and records the task (CScanSession) and hands over to the results page; else tells the
    // user why the scan did not start, naming the source by its label.
    void mfStartNewScan(const QList<CScanSession::SSourceRequest>& sources, const QStringList& labels);
    void mfReportFileState();
    // Below the disk tree: the index of the disk or partition the user last chose or checked, read once per path.
    void mfShowIndexOf(QTreeWidgetItem* item);

    Ui::SelectUi* ui;
    GetTaskInfo* taskInfo;
    QList<SDiskInfo> diskList;
    std::function<QList<SDiskInfo>()> m_listDisks;
    SetExportInfo* m_pSettings = nullptr;
    QHash<QString, QPair<QString, QString>> m_indexSummaries; // by device path: the line and its tooltip
};
