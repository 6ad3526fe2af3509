/*
 * Holds the fragment records and shows them as a three-column table, formatting each cell when a
 * view asks for it. Records and visible rows are counted apart: mfAddFragment only appends to
 * m_records, and slotUpdate later raises m_iShown to take in what has gathered, while
 * mfAppendFragments does both in one call. Both reach insertRows through mfShowAll, which tells
 * the views. m_records may therefore run ahead of m_iShown but should never fall behind it.
 */
#include "TableView/CTableModel.h"

#include "TableView/FormatFragmentTime.h"
#include "thumbnail/ThumbnailFile.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QUrl>

#include <cstdio>

namespace {

// Interface thread only: the cell text is formatted here and turned into the returned string at once.
char g_szCellText[64];

const double kMiB = 1048576.0;

} // namespace

CTableModel::CTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

CTableModel::~CTableModel()
{
    mfClear();
}

int CTableModel::rowCount(const QModelIndex& parent) const
{
    // A table: no index has children.
    if (parent.isValid())
        return 0;
    if (m_records.size() < m_iShown)
        qDebug() << "CTableModel: shown rows exceed records:" << m_iShown;
    return m_iShown;
}

int CTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CTableModel::data(const QModelIndex& index, int role) const
{
    // Rows from m_iShown on may already have a record, but views have not been told of them, so
    // they yield nothing.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !index.isValid() || index.model() != this
        || index.row() < 0 || index.row() >= m_iShown || index.row() >= m_records.size())
        return QVariant();
    const SShowInfo& record = m_records.at(index.row());
    if (role == Qt::ToolTipRole && index.column() == kChannel)
        return mfChannelTip(record);
    if (role == Qt::ToolTipRole && index.column() != kName)
        return mfThumbnailTip(record);
    int iLength = -1;
    switch (index.column()) {
    case kChannel:
        iLength = mfFormatChannel(record, g_szCellText, sizeof g_szCellText);
        break;
    case kName:
        iLength = FormatFragmentTime(record.uStartTime, record.uEndTime, record.iId, g_szCellText, sizeof g_szCellText);
        break;
    case kSize:
        iLength = mfFormatSize(record, g_szCellText, sizeof g_szCellText);
        break;
    default:
        return QVariant();
    }
    if (iLength < 0)
        return QVariant();
    // snprintf returns the length the whole text would need; if that were 70, only the 63
    // characters that fit would be read.
    const QString text = QString::fromLatin1(g_szCellText, qMin(iLength, int(sizeof g_szCellText) - 1));
    // The name whole, above the thumbnail when there is one: the cell may show it elided.
    if (role == Qt::ToolTipRole) {
        const QString picture = mfThumbnailTip(record).toString();
        // Both parts go into one arg call, so a "%20" in the picture's address is not mistaken for
        // a place marker.
        return picture.isEmpty() ? text : QStringLiteral("<p>%1</p>%2").arg(text.toHtmlEscaped(), picture);
    }
    return text;
}

QVariant CTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QVariant();
    // A header's first click sorts newest, largest, highest first; each click after it turns the order round.
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::DescendingOrder);
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case kChannel:
        return tr("通道");
    case kName:
        return tr("名称");
    case kSize:
        return tr("大小");
    default:
        return QVariant();
    }
}

// Reveals records already in m_records rather than creating empty ones, and only directly after
// the last shown row: with 10 records and 7 shown, row must be 7 and count at most 3.
bool CTableModel::insertRows(int row, int count, const QModelIndex& parent)
{
    // The shown count rises between begin and end, so listeners of rowsInserted already see the new rows.
    if (count <= 0 || row < 0 || parent.isValid() || row != m_iShown || count > m_records.size() - m_iShown)
        return false;
    beginInsertRows(parent, row, row + count - 1);
    m_iShown = row + count;
    endInsertRows();
    return true;
}

void CTableModel::mfRetranslate()
{
    // headerData translates on every request, so making the views ask again is enough.
    emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
}

void CTableModel::mfAddFragment(SShowInfo sShowInfo)
{
    // No signal is sent here; the record stays hidden until the next mfShowAll.
    QMutexLocker locker(&m_lock);
    m_records.append(sShowInfo);
}

void CTableModel::slotUpdate()
{
    if (m_iShown == m_records.size())
        return;
    QMutexLocker locker(&m_lock);
    // Directly connected listeners of the insert signals run inside this call, while m_lock is
    // held.
    mfShowAll();
}

void CTableModel::mfAppendFragments(const QList<SShowInfo>& lstFragments)
{
    if (lstFragments.isEmpty())
        return;
    QMutexLocker locker(&m_lock);
    m_records.reserve(m_records.size() + lstFragments.size());
    for (const SShowInfo& record : lstFragments)
        m_records.append(record);
    // Also reveals records that mfAddFragment had left waiting, since it shows everything up to
    // the end of m_records.
    mfShowAll();
}

void CTableModel::mfClear()
{
    QMutexLocker locker(&m_lock);
    if (m_iShown > 0) {
        // The signal goes out while the records still exist; CFragmentSortProxy drops its per-row
        // caches on it.
        beginRemoveRows(QModelIndex(), 0, m_iShown - 1);
        m_records.clear();
        m_iShown = 0;
        endRemoveRows();
    }
    // Needed when nothing was shown: records still waiting are dropped without a signal, as no
    // view knew of them.
    m_records.clear();
    m_records.squeeze();
}

int CTableModel::mfFormatChannel(const SShowInfo& record, char* szOut, int iSize)
{
    return std::snprintf(szOut, std::size_t(iSize), "%u", unsigned(record.uChannel));
}

int CTableModel::mfFormatSize(const SShowInfo& record, char* szOut, int iSize)
{
    // The width of 8 includes the point, so 1572864 bytes give "0001.500MB". sizeMillis in
    // CFragmentSortProxy.cpp relies on this width and rounding, so the two must change together.
    return std::snprintf(szOut, std::size_t(iSize), "%08.3fMB", double(record.i64Size) / kMiB);
}

QVariant CTableModel::mfThumbnailTip(const SShowInfo& record) const
{
    if (m_strThumbnailFolder.isEmpty())
        return QVariant();
    const QString strPath = ThumbnailFilePath(m_strThumbnailFolder, record.iId);
    if (!QFileInfo::exists(strPath))
        return QVariant();
    // Percent-encoded and escaped: the working directory's name may hold anything.
    const QString strUrl = QUrl::fromLocalFile(strPath).toString(QUrl::FullyEncoded);
    return QString(QStringLiteral("<img src=\"") + strUrl.toHtmlEscaped() + QStringLiteral("\">"));
}

QString CTableModel::mfChannelTip(const SShowInfo& record) const
{
    const QString note = record.bIndexed ? tr("录像机索引记载此片段：通道 %1 即其摄像机号").arg(record.uChannel)
                                         : tr("录像机索引未记载此片段（无索引、索引损坏，或是被覆盖、删除的录像）");
    // The thumbnail is appended after arg has run, which keeps the percent signs of its address
    // out of the substitution.
    return QStringLiteral("<p>%1</p>").arg(note.toHtmlEscaped()) + mfThumbnailTip(record).toString();
}

void CTableModel::mfShowAll()
{
    // Both callers hold m_lock. With no record waiting the count is 0, and insertRows returns
    // without a signal.
    insertRows(m_iShown, m_records.size() - m_iShown);
}
