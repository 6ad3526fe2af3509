/*
 * Puts the merge window through what a user does with it: rows are dragged in from a results
 * table, the header is clicked to sort, and the buttons are pressed. Pressing Merge only signals
 * the ids in shown order; the test then passes them to mfStartMergeExport, which asks for a file,
 * runs the export behind a progress dialog and leaves a message box. File dialogs and message
 * boxes run in test mode, so paths are queued before the call that asks for them, and what was
 * asked is read back as records.
 */
#include "FragmentStoreFixture.h"

#include "CFileDialog.h"
#include "CMessageBox.h"
#include "TableView/CTableModel.h"
#include "dialogs/MergeWidegt.h"
#include "dialogs/ProgressDialog.h"
#include "export/CExportFiles.h"
#include "export/CRawFragmentOutput.h"
#include "table/DropTableView.h"
#include "table/FragmentTableSetup.h"

#include <QDir>
#include <QHeaderView>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTest>

namespace {

const quint32 kTime = 1600000000;

// The results table as its page sets it up, with the rows A, B and C; C starts last, B first.
class CResultsTable : public QObject
{
    Q_OBJECT

public:
    CResultsTable()
    {
        SetUpFragmentTable(&view, ETableOwner::kResultsPage, this);
        // The start times break the id order: latest first gives 3, 1, 2, which is neither the
        // order of insertion nor its reverse, so a sort that did nothing would show.
        view.mfTableModel()->mfAppendFragments(
            { row(1, 2000, kTime + 100), row(2, 3000, kTime), row(3, 4000, kTime + 200) });
    }
    ~CResultsTable() override
    {
        // A Qt view does not own its model, so both are deleted here. The view, a member, outlives
        // this body and must let go first; the proxy goes before the table model it reads from.
        view.setModel(nullptr);
        delete view.mfProxy();
        delete view.mfTableModel();
    }

    // Drags the shown row iRow onto the merge window's table.
    bool dragRowTo(int iRow, MergeWidegt& merge)
    {
        view.selectRow(iRow);
        view.mfBeginDrag();
        // The mime data stays empty: the row travels by the selection and the
        // mfBeginDrag/mfEndDrag pair, which must enclose both events. They go to the viewport,
        // where Qt's item views receive drag and drop.
        QMimeData mime;
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(merge.mfTable()->viewport(), &enter);
        QDropEvent drop(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(merge.mfTable()->viewport(), &drop);
        view.mfEndDrag();
        return drop.isAccepted();
    }

    DropTableView view;

public slots:
    void slotHeaderClicked(int) { }

private:
    static SShowInfo row(qint32 iId, qint64 i64Size, quint32 uStart)
    {
        SShowInfo info;
        info.iId = iId;
        info.i64Size = i64Size;
        info.uStartTime = uStart;
        info.uEndTime = uStart + 1;
        return info;
    }
};

// Finds a button by object name, not by its label. The name must exist: findChild gives null
// otherwise, and callers use the result unchecked.
QPushButton* button(MergeWidegt& merge, const char* pName)
{
    return merge.findChild<QPushButton*>(QLatin1String(pName));
}

} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each test
// and around each row of a _data table.
class TestMergeWidegt : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void window();
    void emptyListDoesNothing();
    void shownOrderIsMergeOrder();
    void cancelledSaveKeepsRows();
    void typedNameGetsTheExtension_data();
    void typedNameGetsTheExtension();
    void closeEmptiesAndHides();
};

void TestMergeWidegt::init()
{
    CMessageBox::mfSetTestMode(true);
    CFileDialog::mfSetTestMode(true);
}

// Runs after a failed check too, since that only returns from the test function; test mode
// therefore does not carry over into the next test.
void TestMergeWidegt::cleanup()
{
    CMessageBox::mfSetTestMode(false);
    CFileDialog::mfSetTestMode(false);
}

void TestMergeWidegt::window()
{
    MergeWidegt merge;
    QVERIFY(!merge.isVisible());
    QVERIFY(merge.windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(merge.windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(merge.windowTitle(), QStringLiteral("Merge"));
    QCOMPARE(merge.size(), QSize(370, 400));
    QCOMPARE(button(merge, "Merge")->text(), QString::fromUtf8("合并"));
    QVERIFY(merge.mfTable()->acceptDrops());
    QCOMPARE(merge.mfTable()->parentWidget(), merge.findChild<QWidget*>(QStringLiteral("widget_2")));
    QCOMPARE(merge.mfTable()->model()->rowCount(), 0);
    // The empty list says what it is for.
    QVERIFY(merge.mfTable()->mfPlaceholder().contains(QString::fromUtf8("拖到这里")));

    merge.show();
    QVERIFY(QTest::qWaitForWindowExposed(&merge));
    const QPoint start = merge.pos();
    QWidget* pHead = merge.findChild<QWidget*>(QStringLiteral("widget"));
    QTest::mousePress(pHead, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    // Built by hand to say that the left button is held during the move. From the press at (50,
    // 10) to (80, 30) is (30, 20), the distance the window must travel.
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 30), pHead->mapToGlobal(QPoint(80, 30)), Qt::NoButton,
        Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(pHead, &move);
    QCOMPARE(merge.pos(), start + QPoint(30, 20));
}

void TestMergeWidegt::emptyListDoesNothing()
{
    MergeWidegt merge;
    QSignalSpy started(&merge, &MergeWidegt::signalStartMerge);
    button(merge, "Merge")->click();
    QCOMPARE(started.count(), 0);
    QVERIFY(CFileDialog::mfTakeRecords().isEmpty());
}

void TestMergeWidegt::shownOrderIsMergeOrder()
{
    CFragmentStoreFixture fixture;
    QVERIFY(fixture.setUp());
    // Arguments are start and end offsets, and ids count from 1, so these fragments match the ids
    // and sizes of the rows in CResultsTable.
    QCOMPARE(fixture.add(0, 2000), 1); // A
    QCOMPARE(fixture.add(2000, 5000), 2); // B
    QCOMPARE(fixture.add(5000, 9000), 3); // C
    CResultsTable results;
    MergeWidegt merge;
    merge.show();
    for (int i = 0; i < 3; ++i)
        QVERIFY(results.dragRowTo(i, merge));
    // The header's indicator stands at descending: by name that is C, A, B.
    emit merge.mfTable()->horizontalHeader()->sectionClicked(1);

    QVector<long> ids;
    connect(&merge, &MergeWidegt::signalStartMerge, this, [&ids](const QVector<long>& started) { ids = started; });
    button(merge, "Merge")->click();
    // Latest start first: C at +200, A at +100, B at +0.
    QCOMPARE(ids, QVector<long>({ 3, 1, 2 }));
    // The press alone neither hides nor empties the window; that waits until a file has been
    // chosen, so a cancelled dialog loses no rows.
    QVERIFY(merge.isVisible());
    QCOMPARE(merge.mfTable()->model()->rowCount(), 3);

    const QString target = fixture.path(QStringLiteral("merged.WFS"));
    CFileDialog::mfQueuePaths({ target });
    merge.mfSetSources(fixture.sources());
    // The dialog deletes itself when the export is over. QPointer then turns null, which is the
    // sign that the box and the file can be looked at.
    QPointer<ProgressDialog> dialog = merge.mfStartMergeExport(nullptr, ids);
    QVERIFY(dialog);
    QVERIFY(!merge.isVisible());
    QCOMPARE(merge.mfTable()->model()->rowCount(), 0);
    const QList<CFileDialog::SRecord> asked = CFileDialog::mfTakeRecords();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).strCaption, QString::fromUtf8("保存"));
    QCOMPARE(asked.at(0).strDir, QDir::homePath());
    QCOMPARE(asked.at(0).strFilter, QStringLiteral("Video files(*.WFS)"));
    QTRY_VERIFY(dialog.isNull());
    // value(0) yields a default record when no box came, so the comparison fails instead of
    // indexing an empty list.
    QCOMPARE(CMessageBox::mfTakeRecords().value(0).strText, QString::fromUtf8("成功"));
    QFile merged(target);
    QVERIFY(merged.open(QIODevice::ReadOnly));
    // The fragments follow each other in the order of the ids, 3, 1, 2, not by their place in the
    // source: 4000, 2000, then 3000 bytes.
    QCOMPARE(merged.readAll(), fixture.bytes(5000, 9000) + fixture.bytes(0, 2000) + fixture.bytes(2000, 5000));

    merge.show();
    QCOMPARE(merge.mfTable()->model()->rowCount(), 0);
}

void TestMergeWidegt::cancelledSaveKeepsRows()
{
    CResultsTable results;
    MergeWidegt merge;
    merge.show();
    QVERIFY(results.dragRowTo(0, merge));
    QVERIFY(results.dragRowTo(0, merge));
    QVector<long> ids;
    connect(&merge, &MergeWidegt::signalStartMerge, this, [&ids](const QVector<long>& started) { ids = started; });
    button(merge, "Merge")->click();
    // The same row dropped twice stands twice.
    QCOMPARE(ids, QVector<long>({ 1, 1 }));
    // The output handed over goes with the cancelled merge (LeakSanitizer watches).
    QVERIFY(!merge.mfStartMergeExport(nullptr, ids, std::make_unique<CRawFragmentOutput>(CExportFiles::kBlockSize)));
    // No path was queued, which counts as cancelling: the dialog was asked for once, no progress
    // dialog came back, no exporter is left and both rows still stand.
    QCOMPARE(CFileDialog::mfTakeRecords().size(), 1);
    QCOMPARE(g_iExporterCount.load(), 0);
    QVERIFY(merge.isVisible());
    QCOMPARE(merge.mfTable()->model()->rowCount(), 2);
}

void TestMergeWidegt::typedNameGetsTheExtension_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // The extension is compared without regard to case and appended, never substituted: merged.wfs
    // stays as typed, while merged.avi becomes merged.avi.WFS.
    QTest::newRow("no extension") << QStringLiteral("merged") << QStringLiteral("merged.WFS");
    QTest::newRow("the extension in other case") << QStringLiteral("merged.wfs") << QStringLiteral("merged.wfs");
    QTest::newRow("another extension") << QStringLiteral("merged.avi") << QStringLiteral("merged.avi.WFS");
}

// The save dialog's filter names the extension; a name typed without it gets it.
void TestMergeWidegt::typedNameGetsTheExtension()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    CFragmentStoreFixture fixture;
    QVERIFY(fixture.setUp());
    QCOMPARE(fixture.add(0, 2000), 1);
    MergeWidegt merge;
    merge.mfSetSources(fixture.sources());
    CFileDialog::mfQueuePaths({ fixture.path(typed) });
    // Nothing was dropped into this window: the fragments merged are those of the ids passed in,
    // not the rows of its table.
    QPointer<ProgressDialog> dialog = merge.mfStartMergeExport(nullptr, { 1 });
    QVERIFY(dialog);
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(CMessageBox::mfTakeRecords().value(0).strText, QString::fromUtf8("成功"));
    QFile merged(fixture.path(written));
    QVERIFY2(merged.open(QIODevice::ReadOnly), qPrintable(written));
    QCOMPARE(merged.readAll(), fixture.bytes(0, 2000));
    // Where the name was extended, no file may be left under the name as typed.
    if (typed != written)
        QVERIFY(!QFile::exists(fixture.path(typed)));
}

void TestMergeWidegt::closeEmptiesAndHides()
{
    CResultsTable results;
    MergeWidegt merge;
    merge.show();
    QVERIFY(results.dragRowTo(1, merge));
    button(merge, "Close")->click();
    QVERIFY(!merge.isVisible());
    QCOMPARE(merge.mfTable()->model()->rowCount(), 0);
    // Dropped rows are copies: emptying the merge list takes nothing from the results table.
    QCOMPARE(results.view.model()->rowCount(), 3);
}

QTEST_MAIN(TestMergeWidegt)
#include "tst_mergewidegt.moc"
