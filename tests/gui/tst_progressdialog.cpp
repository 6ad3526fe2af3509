/*
 * Checks the progress dialog in three respects: how a fraction becomes a bar width and a text,
 * that two exports run side by side, and what the closing message says for each outcome. Every
 * dialog brings its own exporter, which needs its sources before mfStartExport. When the export
 * ends, the dialog deletes itself and leaves one message box, so the tests wait for a QPointer to
 * turn null before they read the box records, the exporter count and the folder.
 */
#include "FragmentStoreFixture.h"

#include "CMessageBox.h"
#include "dialogs/ProgressDialog.h"
#include "export/CExportFiles.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

namespace {

QVector<long> idList(std::initializer_list<long> ids)
{
    return QVector<long>(ids);
}

} // namespace

class TestProgressDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void bar_data();
    void bar();
    void twoExportsTwoDialogs();
    void outcome_data();
    void outcome();
};

void TestProgressDialog::init()
{
    CMessageBox::mfSetTestMode(true);
}

void TestProgressDialog::cleanup()
{
    CMessageBox::mfSetTestMode(false);
}

void TestProgressDialog::bar_data()
{
    QTest::addColumn<double>("dFraction");
    QTest::addColumn<int>("iWidth");
    QTest::addColumn<QString>("strText");
    // The width is 20 plus the fraction of 309 pixels, cut to a whole number: 0.5 gives 154.5 + 20
    // = 174.5, shown as 174, and 0.425 gives 151.325, shown as 151. Fractions above 1 count as 1,
    // so the bar ends at 329 of the dialog's 349 pixels.
    QTest::newRow("0") << 0.0 << 20 << QStringLiteral("0.0%");
    QTest::newRow("0.5 of 309 pixels") << 0.5 << 174 << QStringLiteral("50.0%");
    QTest::newRow("0.425") << 0.425 << 151 << QStringLiteral("42.5%");
    QTest::newRow("1") << 1.0 << 329 << QStringLiteral("100.0%");
    QTest::newRow("1.5 is full") << 1.5 << 329 << QStringLiteral("100.0%");
}

void TestProgressDialog::bar()
{
    QFETCH(double, dFraction);
    QFETCH(int, iWidth);
    QFETCH(QString, strText);
    // Can live on the stack because no export is started; the tests that start one use new, as the
    // dialog then deletes itself. It is visible without a call to show().
    ProgressDialog dialog;
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(dialog.width(), 349);
    QCOMPARE(dialog.windowTitle(), QString::fromUtf8("导出"));
    QLabel* pText = dialog.findChild<QLabel*>(QStringLiteral("pro"));
    QWidget* pBar = dialog.findChild<QWidget*>(QStringLiteral("widget_2"));
    QVERIFY(pText && pBar);
    // Until the first progress arrives the text is empty, not "0.0%".
    QVERIFY(pText->text().isEmpty());
    SProgress progress;
    progress.dFraction = dFraction;
    dialog.slotShowProgress(progress);
    QCoreApplication::processEvents();
    QCOMPARE(pBar->width(), iWidth);
    QCOMPARE(pBar->height(), 13);
    QCOMPARE(pText->text(), strText);
}

void TestProgressDialog::twoExportsTwoDialogs()
{
    CFragmentStoreFixture fixture;
    QVERIFY(fixture.setUp());
    QCOMPARE(fixture.add(0, 2000), 1);
    QCOMPARE(fixture.add(2000, 5000), 2);
    // The folder has to exist beforehand: the export does not create it, as the "folder gone" row
    // below shows.
    QVERIFY(QDir().mkpath(fixture.path(QStringLiteral("out"))));
    QPointer<ProgressDialog> first = new ProgressDialog;
    QPointer<ProgressDialog> second = new ProgressDialog;
    QVERIFY(first->mfGetExporter() != second->mfGetExporter());
    // Exactly two also means that no exporter of an earlier test is still alive.
    QCOMPARE(g_iExporterCount.load(), 2);
    first->mfGetExporter()->mfSetSources(fixture.sources());
    second->mfGetExporter()->mfSetSources(fixture.sources());
    QVERIFY(first->mfGetExporter()->mfStartExport(
        idList({ 1 }), fixture.path(QStringLiteral("out")), CExportFiles::kPerFragment));
    QVERIFY(second->mfGetExporter()->mfStartExport(
        idList({ 2 }), fixture.path(QStringLiteral("out")), CExportFiles::kPerFragment));
    // Either export may finish first, so both are awaited, and the boxes are checked alike without
    // regard to their order.
    QTRY_VERIFY(first.isNull() && second.isNull());
    QCOMPARE(g_iExporterCount.load(), 0);
    const QList<CMessageBox::SRecord> boxes = CMessageBox::mfTakeRecords();
    QCOMPARE(boxes.size(), 2);
    for (const CMessageBox::SRecord& box : boxes) {
        QCOMPARE(box.strTitle, QString::fromUtf8("提示 "));
        QCOMPARE(box.strText, QString::fromUtf8("成功"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(!box.bHasParent);
    }
    QCOMPARE(QDir(fixture.path(QStringLiteral("out"))).entryList(QDir::Files).size(), 2);
}

// Success is claimed only when every fragment was written; a store that yields nothing is a failure, and the
// dialog still goes away so the results page can be left.
void TestProgressDialog::outcome_data()
{
    QTest::addColumn<QVector<long>>("ids");
    QTest::addColumn<bool>("bFolderExists");
    QTest::addColumn<QString>("strText");
    QTest::addColumn<QString>("strReasons"); // what follows the first line; empty: nothing follows
    // The fixture stores only ids 1 and 2, so 998 and 999 stand for fragments that cannot be read.
    // With one readable id the message counts both kinds; with none it is a sentence of its own,
    // without counts.
    QTest::newRow("all written") << QVector<long>({ 1, 2 }) << true << QString::fromUtf8("成功") << QString();
    QTest::newRow("one not in the store")
        << QVector<long>({ 1, 999 }) << true << QString::fromUtf8("导出结束：1 个片段未能写入，1 个片段已写入。")
        << QString();
    // Each fragment's reason, as the worker gives it.
    QTest::newRow("folder gone") << QVector<long>({ 1, 2 }) << false
                                 << QString::fromUtf8("导出结束：2 个片段未能写入，0 个片段已写入。")
                                 << QString::fromUtf8("\n原因：\nfragment 1: cannot create ");
    QTest::newRow("store yields nothing")
        << QVector<long>({ 998, 999 }) << true
        << QString::fromUtf8("导出失败：扫描记录中读不到要导出的片段，没有写入任何文件。") << QString();
}

void TestProgressDialog::outcome()
{
    QFETCH(QVector<long>, ids);
    QFETCH(bool, bFolderExists);
    QFETCH(QString, strText);
    QFETCH(QString, strReasons);
    CFragmentStoreFixture fixture;
    QVERIFY(fixture.setUp());
    QCOMPARE(fixture.add(0, 2000), 1);
    QCOMPARE(fixture.add(2000, 5000), 2);
    const QString folder = fixture.path(QStringLiteral("out"));
    if (bFolderExists)
        QVERIFY(QDir().mkpath(folder));
    QPointer<ProgressDialog> dialog = new ProgressDialog;
    dialog->mfGetExporter()->mfSetSources(fixture.sources());
    // The start succeeds even with a missing folder or unknown ids; such failures show only in the
    // box at the end.
    QVERIFY(dialog->mfGetExporter()->mfStartExport(ids, folder, CExportFiles::kPerFragment));
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(g_iExporterCount.load(), 0);
    const QList<CMessageBox::SRecord> boxes = CMessageBox::mfTakeRecords();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).strTitle, QString::fromUtf8("提示 "));
    const QString text = boxes.at(0).strText;
    // With no reasons expected the whole text must match, which proves that nothing follows the
    // first line.
    if (strReasons.isEmpty()) {
        QCOMPARE(text, strText);
        return;
    }
    // Only the beginning is compared: what comes after "cannot create " is left open. The second
    // fragment's reason is looked for separately, since each failed fragment gets its own line.
    QVERIFY2(text.startsWith(strText + strReasons), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\nfragment 2: cannot create ")), qPrintable(text));
}

QTEST_MAIN(TestProgressDialog)
#include "tst_progressdialog.moc"
