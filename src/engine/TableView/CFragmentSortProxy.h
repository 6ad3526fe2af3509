#pragma once

#include <QSortFilterProxyModel>
#include <QVector>

class CTableModel;

// Sorts the fragment table in exactly the order of its display texts compared as strings (channel 10 before 9,
// unknown start times first, sizes by value while they fit eight characters), without building the texts for the
// common cases: a sort of a million rows would otherwise format tens of millions of strings.
//
// A sort first ranks every source row by the sorted column on a compact array of keys, so the base class's sort
// compares two integers from one contiguous array instead of reaching into scattered records. Rows added after the
// ranking are compared directly; ties keep the same rank, so equal texts stay in source order as before.
// The source must be a CTableModel. Its rows only grow or are all removed, so ranks and the local start times of
// the name column are kept per source row and dropped when rows are removed or the model is reset.
class CFragmentSortProxy : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CFragmentSortProxy(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* sourceModel) override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool lessThan(const QModelIndex& source_left, const QModelIndex& source_right) const override;

private:
    // Negative, zero or positive as the two rows' texts in the column compare.
    int mfCompare(int iColumn, int iLeft, int iRight) const;
    void mfRankRows(int iColumn);
    int mfCompareChannel(int iLeft, int iRight) const;
    int mfCompareName(int iLeft, int iRight) const;
    int mfCompareSize(int iLeft, int iRight) const;
    // The start as local time counted as if it were UTC, so equal keys mean equal date texts; kUnknown for 0.
    qint64 mfLocalStart(int iRow) const;
    void mfDropCache();

    CTableModel* m_pTable = nullptr;
    mutable QVector<qint64> m_localStarts;
    QVector<int> m_ranks; // per source row, for m_iRankColumn
    int m_iRankColumn = -1;
};
