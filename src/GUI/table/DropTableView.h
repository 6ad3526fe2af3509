#pragma once

#include "Global.h"

#include <QList>
#include <QString>
#include <QTableView>

class CTableModel;
class QSortFilterProxyModel;

// The rows of the drag in progress, from the view where it started to the view where it is dropped.
extern QList<SShowInfo> g_lstDragFragments;

// The fragment table's view. Rows are dragged out of one view and dropped into another (results table to merge
// window); the payload travels in g_lstDragFragments, not in the mime data, and a drop appends copies of it.
class DropTableView : public QTableView
{
    Q_OBJECT

public:
    explicit DropTableView(QWidget* parent = nullptr);

    // Set by the owner right after construction; neither is owned by the view.
    void mfSetModels(CTableModel* pTableModel, QSortFilterProxyModel* pProxy);
    CTableModel* mfTableModel() const { return m_pTableModel; }
    QSortFilterProxyModel* mfProxy() const { return m_pProxy; }

    // Fills g_lstDragFragments with the selected rows and marks this view as the source of the drag; the mouse
    // handler calls it before running the drag, mfEndDrag after.
    void mfBeginDrag();
    void mfEndDrag();

    void clear();
    // Shown in the middle of an empty table, so that a drop target says what it is for.
    void mfSetPlaceholder(const QString& text);
    const QString& mfPlaceholder() const { return m_strPlaceholder; }

protected:
    // The model lives in the engine, where no LanguageChange arrives: the view passes it on.
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Whether this view takes drops and the drag comes from another fragment table.
    bool mfAcceptsDrag(const QDropEvent* event) const;
    void mfRunDrag();

    CTableModel* m_pTableModel = nullptr;
    QSortFilterProxyModel* m_pProxy = nullptr;
    QString m_strPlaceholder;
};
