/*
 * Checks the fragment table set up by SetUpFragmentTable in its two roles, results page and merge
 * window, and the dragging of rows between them. A drag travels through the global
 * g_lstDragFragments: the source view fills it with its selected records and the target takes them
 * from there, while the mime data stays empty. Rows go from the results table to the merge table
 * as copies, and the other directions tested are refused. The list outlives a test function, so
 * tests that leave it filled clear it themselves.
 */
#include "TableView/CTableModel.h"
#include "support/BoolRows.h"
#include "table/DropTableView.h"
#include "table/FragmentTableSetup.h"

#include <QHeaderView>
#include <QMimeData>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

namespace {

// Start times grow with the id, so sorting by name orders the rows by id.
SShowInfo row(qint32 iId)
{
    SShowInfo info;
    info.iId = iId;
    info.i64Size = iId * 1024;
    info.uStartTime = 1600000000u + quint32(iId);
    info.uEndTime = info.uStartTime + 10;
    return info;
}

// Reads the source model and not the proxy, so the ids come in the order the records were added,
// whatever the view's sorting.
QList<qint32> ids(const DropTableView& view)
{
    QList<qint32> result;
    for (int i = 0; i < view.mfTableModel()->rowCount(); ++i)
        result.append(qint32(view.mfTableModel()->mfRecord(i).iId));
    return result;
}

} // namespace

// Stands in for an owner: receives the header clicks and owns the models.
class TableOwner : public QObject
{
    Q_OBJECT

public:
    explicit TableOwner(ETableOwner owner)
    {
        SetUpFragmentTable(&view, owner, this);
        view.resize(370, 300);
    }
    ~TableOwner() override
    {
        // Teardown goes from the outside in: the view lets go of the proxy, then the proxy is
        // deleted, then the model it reads from.
        view.setModel(nullptr);
        delete view.mfProxy();
        delete view.mfTableModel();
    }

    DropTableView view;
    QList<int> clicks;

public slots:
    void slotHeaderClicked(int i) { clicks.append(i); }
};

class TestDropTableView : public QObject
{
    Q_OBJECT

private slots:
    void configuration_data();
    void configuration();
    void dragsOutToMergeTable();
    void refusedDrops_data();
    void refusedDrops();
    void mouseDragCollectsSelectedRows();

private:
    // What a drag of the rows selected in pFrom dropped onto pTo does; true when the drop was accepted.
    static bool dragAndDrop(DropTableView* pFrom, DropTableView* pTo);
};

void TestDropTableView::configuration_data()
{
    addBoolRows("bMerge", "results page", "merge window");
}

void TestDropTableView::configuration()
{
    QFETCH(bool, bMerge);
    TableOwner owner(bMerge ? ETableOwner::kMergeWindow : ETableOwner::kResultsPage);
    DropTableView& view = owner.view;
    QVERIFY(view.mfTableModel());
    // The view shows the proxy, so row numbers in the view are proxy rows and can differ from
    // those of mfTableModel().
    QCOMPARE(view.model(), view.mfProxy());
    QCOMPARE(view.mfProxy()->sourceModel(), view.mfTableModel());
    QVERIFY(view.verticalHeader()->isHidden());
    QVERIFY(!view.showGrid());
    QCOMPARE(view.horizontalHeader()->height(), 35);
    QCOMPARE(view.columnWidth(0), 60);
    QCOMPARE(view.columnWidth(1), 190);
    QCOMPARE(view.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(view.selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(view.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(view.acceptDrops(), bMerge);
    QCOMPARE(view.horizontalHeader()->styleSheet().contains(QStringLiteral("TableHeaderBg.png")), !bMerge);
    QCOMPARE(view.mfProxy()->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("名称"));
    QSignalSpy clicked(view.horizontalHeader(), &QHeaderView::sectionClicked);
    // Emitting the header's own signal stands for a click; the recorded column shows that the
    // setup connected it to the owner's slot.
    emit view.horizontalHeader()->sectionClicked(2);
    QCOMPARE(owner.clicks, QList<int>({ 2 }));
}

bool TestDropTableView::dragAndDrop(DropTableView* pFrom, DropTableView* pTo)
{
    // The records must be collected before the events are sent, since the empty mime data carries
    // none.
    pFrom->mfBeginDrag();
    QMimeData mime;
    const QPoint at(20, 20);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // An item view receives drag events through its viewport, and sendEvent returns after they are
    // handled, so isAccepted() can be read at once.
    QCoreApplication::sendEvent(pTo->viewport(), &enter);
    bool bAccepted = false;
    // As in a real drag, a target that refuses the enter event never gets the drop.
    if (enter.isAccepted()) {
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pTo->viewport(), &drop);
        bAccepted = drop.isAccepted();
    }
    // Runs after a refusal too, so that each begun drag is also ended.
    pFrom->mfEndDrag();
    return bAccepted;
}

void TestDropTableView::dragsOutToMergeTable()
{
    TableOwner results(ETableOwner::kResultsPage);
    TableOwner merge(ETableOwner::kMergeWindow);
    results.view.mfTableModel()->mfAppendFragments({ row(1), row(2), row(3), row(4) });
    results.view.sortByColumn(1, Qt::DescendingOrder);
    // Shown rows 0 and 2 are ids 4 and 2 after the sort.
    results.view.selectRow(0);
    // Select adds to the selection, so the row chosen above stays selected.
    results.view.selectionModel()->select(
        results.view.model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    QVERIFY(dragAndDrop(&results.view, &merge.view));
    // The copies arrive in the order shown on screen, 4 before 2, not in source order.
    QCOMPARE(ids(merge.view), QList<qint32>({ 4, 2 }));
    // The drag copies: the results table still holds all four records.
    QCOMPARE(ids(results.view), QList<qint32>({ 1, 2, 3, 4 }));
    QVERIFY(g_lstDragFragments.isEmpty());
    QCOMPARE(merge.view.model()->rowCount(), 2);

    QVERIFY(dragAndDrop(&results.view, &merge.view));
    // A repeated drop adds the same records again; duplicates are not filtered out.
    QCOMPARE(ids(merge.view), QList<qint32>({ 4, 2, 4, 2 }));
    QCOMPARE(qint64(merge.view.mfTableModel()->mfRecord(0).i64Size), qint64(4 * 1024));
}

void TestDropTableView::refusedDrops_data()
{
    QTest::addColumn<bool>("bFromMerge");
    QTest::addColumn<bool>("bToMerge");
    QTest::newRow("within the results table") << false << false;
    QTest::newRow("within the merge table") << true << true;
    QTest::newRow("merge table back to results") << true << false;
}

void TestDropTableView::refusedDrops()
{
    QFETCH(bool, bFromMerge);
    QFETCH(bool, bToMerge);
    TableOwner results(ETableOwner::kResultsPage);
    TableOwner merge(ETableOwner::kMergeWindow);
    results.view.mfTableModel()->mfAppendFragments({ row(1), row(2) });
    merge.view.mfTableModel()->mfAppendFragments({ row(7), row(8) });
    DropTableView* pFrom = bFromMerge ? &merge.view : &results.view;
    DropTableView* pTo = bToMerge ? &merge.view : &results.view;
    // With everything selected, the refusal cannot come from an empty drag.
    pFrom->selectAll();
    QVERIFY(!dragAndDrop(pFrom, pTo));
    QCOMPARE(ids(results.view), QList<qint32>({ 1, 2 }));
    QCOMPARE(ids(merge.view), QList<qint32>({ 7, 8 }));

    // A drop that does not come from a fragment table changes nothing either.
    g_lstDragFragments = { row(9) };
    QMimeData mime;
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(merge.view.viewport(), &drop);
    QVERIFY(!drop.isAccepted());
    QCOMPARE(ids(merge.view), QList<qint32>({ 7, 8 }));
    g_lstDragFragments.clear();
}

void TestDropTableView::mouseDragCollectsSelectedRows()
{
    TableOwner results(ETableOwner::kResultsPage);
    results.view.mfTableModel()->mfAppendFragments({ row(1), row(2), row(3) });
    results.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&results.view));
    results.view.selectRow(1);
    // Leaving the view with the left button held starts the drag; the offscreen platform ends it at once, with
    // nobody taking the rows.
    QMouseEvent move(QEvent::MouseMove, QPointF(-10, 50), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // x = -10 lies left of the viewport. A move has no button of its own, so the held left button
    // is passed in the buttons state.
    QCoreApplication::sendEvent(results.view.viewport(), &move);
    // The one record is the selected row 1, id 2; it is still in the list after the drag and has
    // to be cleared below.
    QCOMPARE(g_lstDragFragments.size(), 1);
    QCOMPARE(g_lstDragFragments.at(0).iId, 2);
    QCOMPARE(ids(results.view), QList<qint32>({ 1, 2, 3 }));
    g_lstDragFragments.clear();
}

// The views are widgets and need a full application object, so the GUI-less main is not enough
// here.
QTEST_MAIN(TestDropTableView)
#include "tst_DropTableView.moc"
