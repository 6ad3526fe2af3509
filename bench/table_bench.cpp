// Seconds for the fragment table at scale: one insertion of 1,000,000 rows into a shown results table, a sort of
// each column through its proxy, and a refresh that reveals 1,000,000 rows added one by one.
#include "TableView/CTableModel.h"
#include "table/DropTableView.h"
#include "table/FragmentTableSetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSortFilterProxyModel>

#include <cstdio>

namespace {

const int kRows = 1000000;

QList<SShowInfo> makeRows()
{
    // The fixed seed gives the same rows in every run, so times can be compared between runs.
    QRandomGenerator random(42);
    QList<SShowInfo> rows;
    rows.reserve(kRows);
    for (int i = 1; i <= kRows; ++i) {
        SShowInfo info;
        info.iId = i;
        info.i64Size = qint64(random.bounded(200000000u));
        info.uChannel = quint16(random.bounded(16u));
        // Every 50th row gets start time 0, and its end time then falls between 0 and 3599.
        info.uStartTime = i % 50 == 0 ? 0 : 1500000000u + random.bounded(100000000u);
        info.uEndTime = info.uStartTime + random.bounded(3600u);
        rows.append(info);
    }
    return rows;
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

// Stands in as the owner that the table setup asks for; its slot is empty, so it adds no work of
// its own to the times. Q_OBJECT in a .cpp file is why table_bench.moc is included at the end.
class BenchOwner : public QObject
{
    Q_OBJECT

public slots:
    void slotHeaderClicked(int) { }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QList<SShowInfo> rows = makeRows();
    BenchOwner owner;
    DropTableView view;
    SetUpFragmentTable(&view, ETableOwner::kResultsPage, &owner);
    view.resize(370, 500);
    view.show();
    // Handles the events of showing the window now, so they do not count towards the first
    // measurement.
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    view.mfTableModel()->mfAppendFragments(rows);
    // Run before the time is read, so that layout and painting posted by the insertion are counted
    // too.
    QApplication::processEvents();
    std::printf("append %d rows in one insertion: %.3f s\n", kRows, seconds(timer));

    const char* names[] = { "channel", "name", "size" };
    // Six sorts in all; each one starts from the order the previous one left behind.
    for (int column = 0; column < 3; ++column) {
        for (Qt::SortOrder order : { Qt::DescendingOrder, Qt::AscendingOrder }) {
            timer.restart();
            view.sortByColumn(column, order);
            QApplication::processEvents();
            std::printf("sort by %s %s: %.3f s\n", names[column],
                order == Qt::AscendingOrder ? "ascending" : "descending", seconds(timer));
        }
    }

    view.mfTableModel()->mfClear();
    // Column -1 returns the proxy to the source order. Without it the refresh timed below would
    // also include sorting the new rows.
    view.sortByColumn(-1, Qt::AscendingOrder);
    view.mfProxy()->sort(-1);
    for (const SShowInfo& info : rows)
        view.mfTableModel()->mfAddFragment(info);
    // Restarted only after the loop, so adding the rows is not timed, just the update that reveals
    // them.
    timer.restart();
    view.mfTableModel()->slotUpdate();
    QApplication::processEvents();
    std::printf("reveal %d added rows in one refresh: %.3f s\n", kRows, seconds(timer));

    timer.restart();
    view.mfTableModel()->mfClear();
    QApplication::processEvents();
    std::printf("clear %d rows: %.3f s\n", kRows, seconds(timer));

    // The view lets go of the proxy first, and the proxy is deleted before the table model it
    // reads from.
    view.setModel(nullptr);
    delete view.mfProxy();
    delete view.mfTableModel();
    return 0;
}

#include "table_bench.moc"
