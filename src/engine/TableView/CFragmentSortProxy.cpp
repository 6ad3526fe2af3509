/*
 * Sorts the rows of a CTableModel by integer ranks that reproduce the order of the cell texts.
 * sort() has mfRankRows give each source row a rank for the chosen column, and only then starts
 * the base class's sort, which asks lessThan about pairs of rows. lessThan reads the ranks where
 * they cover both rows and otherwise falls back to mfCompare, which must give the same order. The
 * ranks and the cached local start times are indexed by source row, so mfDropCache empties them
 * before rows are removed or the model is reset.
 */
#include "TableView/CFragmentSortProxy.h"

#include "TableView/CTableModel.h"
#include "TableView/FormatFragmentTime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <numeric>
#include <vector>

namespace {

// Local keys near 1970 can be negative, so the markers lie outside every real key; unknown sorts lowest.
const qint64 kUnknown = std::numeric_limits<qint64>::min();
const qint64 kNotComputed = std::numeric_limits<qint64>::max();
// Sizes below this many thousandths of a MiB print as eight characters "dddd.ddd".
const qint64 kEightCharacterMillis = 10000000;

int compareTexts(const char* szLeft, const char* szRight)
{
    return std::strcmp(szLeft, szRight);
}

template <typename T> int compareValues(T left, T right)
{
    return left < right ? -1 : (right < left ? 1 : 0);
}

// The size in thousandths of a MiB as "%.3f" rounds it: to nearest, ties to even; -1 when the text would not have
// the eight-character form, where only the text itself tells the order.
qint64 sizeMillis(qint64 i64Size)
{
    // size / 2^20 * 1000 = size * 125 / 2^17, exact in 128 bits.
    if (i64Size < 0)
        return -1;
    // For 1048576 bytes the quotient is exactly 1000, for "0001.000". A tie goes to the even
    // neighbour: 65536 bytes make 62.5 and stay 62, while 196608 bytes make 187.5 and become 188.
    const unsigned __int128 scaled = static_cast<unsigned __int128>(i64Size) * 125u;
    quint64 quotient = quint64(scaled >> 17);
    const quint64 remainder = quint64(scaled & 0x1FFFFu);
    if (remainder > 0x10000u || (remainder == 0x10000u && (quotient & 1u)))
        ++quotient;
    // From 10000.000 on the number has nine characters, and fixed-width comparison no longer
    // matches numeric order.
    return quotient < quint64(kEightCharacterMillis) ? qint64(quotient) : -1;
}

// The order of the channel texts "0" ... "65535" as strings, as a rank per channel.
const QVector<int>& channelRanks()
{
    // Built once, on first use. The sorted texts begin "0", "1", "10", "100", so channel 10 gets
    // rank 2 and comes before channel 9.
    static const QVector<int> ranks = [] {
        QVector<int> channels(65536);
        std::iota(channels.begin(), channels.end(), 0);
        std::sort(channels.begin(), channels.end(),
            [](int a, int b) { return QByteArray::number(a) < QByteArray::number(b); });
        QVector<int> result(65536);
        for (int i = 0; i < channels.size(); ++i)
            result[channels[i]] = i;
        return result;
    }();
    return ranks;
}

// A row's sort key paired with its source row, so the rank found after sorting can be written back
// to the right place.
struct SRowKey
{
    qint64 key;
    int row;
};

} // namespace

CFragmentSortProxy::CFragmentSortProxy(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

void CFragmentSortProxy::setSourceModel(QAbstractItemModel* sourceModel)
{
    if (m_pTable)
        disconnect(m_pTable, nullptr, this, nullptr);
    mfDropCache();
    m_pTable = qobject_cast<CTableModel*>(sourceModel);
    Q_ASSERT(m_pTable || !sourceModel);
    if (m_pTable) {
        // Connected before the base class's own handlers, so a re-sort after the change sees a fresh cache.
        connect(m_pTable, &QAbstractItemModel::rowsAboutToBeRemoved, this, &CFragmentSortProxy::mfDropCache);
        connect(m_pTable, &QAbstractItemModel::modelAboutToBeReset, this, &CFragmentSortProxy::mfDropCache);
    }
    QSortFilterProxyModel::setSourceModel(sourceModel);
}

void CFragmentSortProxy::sort(int column, Qt::SortOrder order)
{
    // Must come first: the base class calls lessThan while it sorts, and would otherwise compare
    // row by row.
    mfRankRows(column);
    QSortFilterProxyModel::sort(column, order);
}

bool CFragmentSortProxy::lessThan(const QModelIndex& source_left, const QModelIndex& source_right) const
{
    const int iColumn = source_left.column();
    if (!m_pTable || iColumn != source_right.column() || iColumn < 0 || iColumn >= CTableModel::kColumnCount)
        return QSortFilterProxyModel::lessThan(source_left, source_right);
    const int iLeft = source_left.row();
    const int iRight = source_right.row();
    // Ranks hold for one column and for the rows present when they were made; a row added since
    // then lies past the end of m_ranks.
    if (iColumn == m_iRankColumn && iLeft < m_ranks.size() && iRight < m_ranks.size())
        return m_ranks.at(iLeft) < m_ranks.at(iRight);
    return mfCompare(iColumn, iLeft, iRight) < 0;
}

int CFragmentSortProxy::mfCompare(int iColumn, int iLeft, int iRight) const
{
    switch (iColumn) {
    case CTableModel::kChannel:
        return mfCompareChannel(iLeft, iRight);
    case CTableModel::kName:
        return mfCompareName(iLeft, iRight);
    default:
        return mfCompareSize(iLeft, iRight);
    }
}

void CFragmentSortProxy::mfRankRows(int iColumn)
{
    if (!m_pTable || iColumn < 0 || iColumn >= CTableModel::kColumnCount) {
        m_ranks.clear();
        m_iRankColumn = -1;
        return;
    }
    const int iRows = m_pTable->rowCount();
    // Ranks do not depend on the sort direction, so turning the order round on an unchanged table
    // reuses them. The row count is enough to notice a change, as rows are only appended or
    // dropped through mfDropCache.
    if (iColumn == m_iRankColumn && m_ranks.size() == iRows)
        return;
    std::vector<SRowKey> keys(std::size_t(qMax(iRows, 0)));
    for (int i = 0; i < iRows; ++i) {
        const SShowInfo& record = m_pTable->mfRecord(i);
        if (iColumn == CTableModel::kChannel)
            keys[std::size_t(i)] = { channelRanks().at(record.uChannel), i };
        else if (iColumn == CTableModel::kName)
            keys[std::size_t(i)] = { mfLocalStart(i), i };
        else
            keys[std::size_t(i)] = { sizeMillis(record.i64Size), i };
    }
    // Size keys of -1 and equal name keys are settled by the texts; every other pair by the key alone.
    const auto compare = [this, iColumn](const SRowKey& a, const SRowKey& b) {
        // One size key of -1 is enough to need the texts: "10000.000MB" sorts below "9999.000MB"
        // although it is the larger size.
        const bool bKeyDecides = a.key != b.key && (iColumn != CTableModel::kSize || (a.key >= 0 && b.key >= 0));
        if (bKeyDecides || iColumn == CTableModel::kChannel)
            return compareValues(a.key, b.key);
        return mfCompare(iColumn, a.row, b.row);
    };
    std::sort(keys.begin(), keys.end(), [&](const SRowKey& a, const SRowKey& b) { return compare(a, b) < 0; });
    m_ranks.resize(iRows);
    int iRank = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The rank rises only where the neighbours differ, so sorted keys 5, 5, 8 get ranks 0, 0,
        // 1. The order std::sort leaves equal keys in therefore does not matter.
        if (i > 0 && compare(keys[i - 1], keys[i]) != 0)
            ++iRank;
        m_ranks[keys[i].row] = iRank;
    }
    m_iRankColumn = iColumn;
}

int CFragmentSortProxy::mfCompareChannel(int iLeft, int iRight) const
{
    char szLeft[16];
    char szRight[16];
    CTableModel::mfFormatChannel(m_pTable->mfRecord(iLeft), szLeft, sizeof szLeft);
    CTableModel::mfFormatChannel(m_pTable->mfRecord(iRight), szRight, sizeof szRight);
    return compareTexts(szLeft, szRight);
}

int CFragmentSortProxy::mfCompareName(int iLeft, int iRight) const
{
    const qint64 left = mfLocalStart(iLeft);
    const qint64 right = mfLocalStart(iRight);
    // "----------" sorts below any digit; equal date texts leave the "(<duration>s)<id>" tail to decide.
    if (left != right)
        return compareValues(left, right);
    const SShowInfo& recordLeft = m_pTable->mfRecord(iLeft);
    const SShowInfo& recordRight = m_pTable->mfRecord(iRight);
    char szLeft[48];
    char szRight[48];
    // Both starts are unknown here, so the texts share their dashes and differ at most in the id,
    // which is compared as a string: 10 before 9.
    if (left == kUnknown) {
        std::snprintf(szLeft, sizeof szLeft, "%d", int(recordLeft.iId));
        std::snprintf(szRight, sizeof szRight, "%d", int(recordRight.iId));
    } else {
        // Compared as text, "(10s)7" comes before "(9s)3". The signed cast turns an end of 95 with
        // a start of 100 into "(-5s)".
        std::snprintf(
            szLeft, sizeof szLeft, "(%ds)%d", qint32(recordLeft.uEndTime - recordLeft.uStartTime), int(recordLeft.iId));
        std::snprintf(szRight, sizeof szRight, "(%ds)%d", qint32(recordRight.uEndTime - recordRight.uStartTime),
            int(recordRight.iId));
    }
    return compareTexts(szLeft, szRight);
}

int CFragmentSortProxy::mfCompareSize(int iLeft, int iRight) const
{
    const SShowInfo& recordLeft = m_pTable->mfRecord(iLeft);
    const SShowInfo& recordRight = m_pTable->mfRecord(iRight);
    const qint64 left = sizeMillis(recordLeft.i64Size);
    const qint64 right = sizeMillis(recordRight.i64Size);
    // Both numbers are zero-padded to the same width here, so numeric order and text order agree.
    if (left >= 0 && right >= 0)
        return compareValues(left, right);
    char szLeft[48];
    char szRight[48];
    CTableModel::mfFormatSize(recordLeft, szLeft, sizeof szLeft);
    CTableModel::mfFormatSize(recordRight, szRight, sizeof szRight);
    return compareTexts(szLeft, szRight);
}

qint64 CFragmentSortProxy::mfLocalStart(int iRow) const
{
    // Grows to the table's whole row count at once, so filling the keys row by row does not resize
    // the cache each time. The new entries are marked as not computed.
    if (iRow >= m_localStarts.size()) {
        const int iOld = m_localStarts.size();
        m_localStarts.resize(qMax(iRow + 1, m_pTable->rowCount()));
        std::fill(m_localStarts.begin() + iOld, m_localStarts.end(), kNotComputed);
    }
    // Taken after the resize, which could have moved the array; writing through it stores the
    // result for the next call.
    qint64& key = m_localStarts[iRow];
    if (key != kNotComputed)
        return key;
    const quint32 uStart = m_pTable->mfRecord(iRow).uStartTime;
    // Stored beforehand, so a failed conversion is remembered as unknown too.
    key = kUnknown;
    if (uStart != 0) {
        const time_t start = time_t(quint64(uStart));
        struct tm local;
        // A start of 1000 at an offset of 3600 gives 4600. When clocks go back an hour, two starts
        // an hour apart can share a key, just as they share a date text.
        if (localtime_r(&start, &local))
            key = qint64(uStart) + qint64(local.tm_gmtoff);
    }
    return key;
}

void CFragmentSortProxy::mfDropCache()
{
    m_localStarts.clear();
    m_ranks.clear();
    // No valid column equals -1, so the next mfRankRows has to rebuild the ranks.
    m_iRankColumn = -1;
}
