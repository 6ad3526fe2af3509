#include "table/FragmentTableSetup.h"

#include "TableView/CFragmentSortProxy.h"
#include "TableView/CTableModel.h"
#include "table/DropTableView.h"

#include <QHeaderView>

void SetUpFragmentTable(DropTableView* pView, ETableOwner owner, QObject* pHeaderReceiver)
{
    CTableModel* pModel = new CTableModel;
    CFragmentSortProxy* pProxy = new CFragmentSortProxy;
    pProxy->setSourceModel(pModel);
    pView->mfSetModels(pModel, pProxy);

    pView->setStyleSheet(QStringLiteral("QTableView{background-color:transparent;border:0;}"));
    pView->setModel(pProxy);
    pView->setShowGrid(false);
    // Names run to the fragment's id at their end: keep both ends in sight (the tooltip has it whole).
    pView->setTextElideMode(Qt::ElideMiddle);
    QHeaderView* pHeader = pView->horizontalHeader();
    pHeader->setFixedHeight(35);
    pView->setColumnWidth(CTableModel::kChannel, 60);
    pView->setColumnWidth(CTableModel::kName, 190);
    pView->verticalHeader()->hide();
    pView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pView->setSelectionBehavior(QAbstractItemView::SelectRows);
    pHeader->setDefaultAlignment(Qt::AlignCenter);
    // The order shown by the header's arrow; none until the user sorts.
    pHeader->setSortIndicatorShown(true);
    pHeader->setSortIndicator(-1, Qt::DescendingOrder);
    if (owner == ETableOwner::kResultsPage) {
        pHeader->setStyleSheet(QStringLiteral(
            "QHeaderView,QHeaderView::section{background-color: transparent;border-image:url(:/Templet/ScanUi/image/"
            "Templet/ScanUi/TableHeaderBg.png) repeat;height:40px;color:black;text-align:center}"));
        pView->setAcceptDrops(false);
    } else {
        // Without a border rule a transparent section is drawn natively, black, hiding its black text.
        pHeader->setStyleSheet(QStringLiteral(
            "QHeaderView,QHeaderView::section{background-color: transparent;border:0;height:40px;color:black;"
            "text-align:center}"));
        pView->setAcceptDrops(true);
    }
    QObject::connect(pHeader, SIGNAL(sectionClicked(int)), pHeaderReceiver, SLOT(slotHeaderClicked(int)));
}
