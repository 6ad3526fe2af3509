#pragma once

#include "CUiWizard.h"
#include "Global.h"
#include "device/DiskInfo.h"

#include <QList>

#include <functional>

namespace Ui {
class SelectUi;
}

class GetTaskInfo;

// The source page: lists disks and volumes or takes files, prepares the store for a new scan, or reopens the
// stored one, and then hands over to the results page with a null message.
//
// Every source is opened before the store is touched: if one cannot be opened the user is told which and why,
// and nothing is started, so the previous scan stays in the store untouched.
class SelectUi : public CUiWizard
{
    Q_OBJECT

public:
    explicit SelectUi(QWidget* parent = nullptr);
    ~SelectUi() override;

    // Test seam: where the disk list comes from (the machine's, through GetTaskInfo, unless set).
    void mfSetDiskLister(std::function<QList<SDiskInfo>()> lister);

signals:
    void signalSelectTast(void* pMessage);

public slots:
    void slotInit(void* pMessage);

private slots:
    void on_SelectDisk_clicked();
    void on_SelectFile_clicked();
    void on_StartScan_clicked();
    void on_SelectSaveFile_clicked();

private:
    void mfFillTree();
    // Readers for the checked tree items, in display order; false (the user told, nothing kept) if one fails.
    bool mfCollectCheckedSources(QList<SSourceInfo*>& sources);
    bool mfCollectFileSources(const QStringList& paths, QList<SSourceInfo*>& sources);
    // Opens one source; false after telling the user why it cannot be scanned.
    bool mfAddSource(
        const QString& label, const QByteArray& path, qint64 i64Size, bool bWholeRange, QList<SSourceInfo*>& sources);
    // Prepares the store, records the task and hands over to the results page. Takes the sources.
    void mfStartNewScan(QList<SSourceInfo*>& sources);
    // False after telling the user, before anything is opened, when so many sources cannot be open at once.
    bool mfSourceCountFits(int iCount);
    void mfReportFileState();

    Ui::SelectUi* ui;
    GetTaskInfo* taskInfo;
    QList<SDiskInfo> diskList;
    std::function<QList<SDiskInfo>()> m_listDisks;
};
