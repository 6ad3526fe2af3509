#pragma once

#include "Global.h"

#include <QAbstractTableModel>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVector>

// The three-column fragment table: channel, name (start time, duration, id) and size.
//
// Rows added one by one with mfAddFragment stay hidden until slotUpdate announces them together, so a scan that
// reports thousands of fragments costs one insertion per refresh. The records sit in one contiguous vector and data()
// formats into a static buffer, so a table of a million rows needs no allocation per shown cell beyond its text.
// A row's tooltip is its thumbnail (an HTML image of thumb/<id>.jpg) once that file exists: the one role that
// looks at the disk, and only when a tooltip is asked for. The channel's tooltip says above it whether the
// recorder's index describes the fragment (the channel is then the index's camera).
// Interface thread only; the mutex orders the model's own changing operations.
class CTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum EColumn { kChannel = 0, kName = 1, kSize = 2, kColumnCount = 3 };

    explicit CTableModel(QObject* parent = nullptr);
    ~CTableModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Announces records that exist but are not shown yet: row must be the shown count and the rows must exist.
    // It adds no records.
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    void mfAddFragment(SShowInfo sShowInfo);
    // Appends and shows at once, in one insertion (together with any rows still hidden).
    void mfAppendFragments(const QList<SShowInfo>& lstFragments);
    void mfClear();
    // The header's texts changed language: the views ask again.
    void mfRetranslate();
    // The folder of the rows' thumbnails (absolute); empty, the default, shows none.
    void mfSetThumbnailFolder(const QString& strFolder) { m_strThumbnailFolder = strFolder; }

    // The record behind a source row; row must be below rowCount().
    const SShowInfo& mfRecord(int iRow) const { return m_records.at(iRow); }

    // The cell texts, also used by the sort proxy to compare where it cannot avoid them.
    static int mfFormatChannel(const SShowInfo& record, char* szOut, int iSize);
    static int mfFormatSize(const SShowInfo& record, char* szOut, int iSize);

public slots:
    void slotUpdate();

private:
    void mfShowAll();
    QVariant mfThumbnailTip(const SShowInfo& record) const;
    QString mfChannelTip(const SShowInfo& record) const;

    QVector<SShowInfo> m_records;
    qint32 m_iShown = 0;
    QMutex m_lock;
    QString m_strThumbnailFolder;
};
