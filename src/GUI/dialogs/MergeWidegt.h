#pragma once

#include <QVector>
#include <QWidget>

#include <memory>

class CFragmentOutput;
class CSourceSet;
class CTableModel;
class DropTableView;
class ProgressDialog;
class QSortFilterProxyModel;

namespace Ui {
class MergeWidegt;
}

// The merge window: the user drops rows from the results table into its own table, orders them by a column, and
// Merge hands their ids in the shown order to the results page, which writes them one after another into one file.
// A frameless top-level window, moved with the left button; hidden until the results page shows it.
class MergeWidegt : public QWidget
{
    Q_OBJECT

public:
    explicit MergeWidegt(QWidget* parent = nullptr);
    ~MergeWidegt() override;

    void mfClearMergeList();
    // The results page's part of a merge: asks for the target file and, unless cancelled, starts the export with a
    // progress dialog, then empties and hides this window.
    // pOutput writes the file instead of the raw output (the dialog then offers files of its extension). Takes
    // ownership of qlpExportList and pOutput. The dialog, which deletes itself at the end, or null when cancelled.
    ProgressDialog* mfStartMergeExport(
        QWidget* pDialogParent, const QVector<long>& exportList, std::unique_ptr<CFragmentOutput> pOutput = nullptr);

    DropTableView* mfTable() const { return m_pTable; }
    // The task's readers a merge reads through.
    void mfSetSources(const CSourceSet* pSources) { m_pSources = pSources; }

signals:
    // The ids of the merge list in the shown order; the receiver owns the list.
    void signalStartMerge(QVector<long> ids);

public slots:
    void slotHeaderClicked(int i);

private slots:
    void on_Merge_clicked();
    void on_Close_clicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui::MergeWidegt* m_pUi;
    DropTableView* m_pTable;
    CTableModel* m_pModel;
    QSortFilterProxyModel* m_pProxy;
    const CSourceSet* m_pSources = nullptr;
};
