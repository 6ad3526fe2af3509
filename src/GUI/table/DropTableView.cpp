/*
 * Moves fragment rows between two table views of the same process. Dragging out of the source view
 * copies the selected records into a shared list and runs the drag; the target checks that the
 * drag came from another such view, appends the list to its model and empties it. A shared pointer
 * to the source view is set only while a drag runs. The view also forwards language changes to its
 * model and paints a hint over an empty table.
 */
#include "table/DropTableView.h"

#include "TableView/CTableModel.h"

#include <QDrag>
#include <QDropEvent>
#include <QEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSortFilterProxyModel>

QList<SShowInfo> g_lstDragFragments;

namespace {

// The view a drag of ours started from. Stands in for the event's source where the platform does not carry one.
QPointer<DropTableView> g_pDragSource;

} // namespace

DropTableView::DropTableView(QWidget* parent)
    : QTableView(parent)
{
}

void DropTableView::mfSetModels(CTableModel* pTableModel, QSortFilterProxyModel* pProxy)
{
    m_pTableModel = pTableModel;
    m_pProxy = pProxy;
}

void DropTableView::mfBeginDrag()
{
    // A cancelled drag leaves its rows in the list; they must not join the new ones.
    g_lstDragFragments.clear();
    g_pDragSource = this;
    if (!m_pTableModel || !m_pProxy || !selectionModel())
        return;
    // One selected index per column: every third stands for one row.
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    // Relies on whole rows being selected, which SetUpFragmentTable arranges with SelectRows. With
    // three columns, two selected rows give six indexes, and 0 and 3 are used.
    for (int i = 0; i < indexes.size(); i += CTableModel::kColumnCount) {
        // The selection is in the proxy's sorted order while records are looked up by model row.
        // An index that maps to nothing has row -1 and is skipped.
        const int iRow = m_pProxy->mapToSource(indexes.at(i)).row();
        if (iRow >= 0 && iRow < m_pTableModel->rowCount())
            g_lstDragFragments.append(m_pTableModel->mfRecord(iRow));
    }
}

void DropTableView::mfEndDrag()
{
    // Leaves the mark alone if another view has since become the source.
    if (g_pDragSource == this)
        g_pDragSource = nullptr;
}

void DropTableView::clear()
{
    if (m_pTableModel)
        m_pTableModel->mfClear();
}

void DropTableView::mouseMoveEvent(QMouseEvent* event)
{
    // Inside the view a left drag extends the selection; the row drag starts only once the pointer
    // leaves the view's rectangle.
    if ((event->buttons() & Qt::LeftButton) && !QRect(0, 0, width(), height()).contains(event->pos()))
        mfRunDrag();
    QTableView::mouseMoveEvent(event);
}

void DropTableView::dragEnterEvent(QDragEnterEvent* event)
{
    if (!mfAcceptsDrag(event))
        return;
    // accept() takes the action set here, whatever action the source proposed.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropTableView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!mfAcceptsDrag(event))
        return;
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropTableView::dropEvent(QDropEvent* event)
{
    if (!mfAcceptsDrag(event) || g_lstDragFragments.isEmpty() || !m_pTableModel)
        return;
    m_pTableModel->mfAppendFragments(g_lstDragFragments);
    // Emptied after use, so the same rows cannot be appended a second time.
    g_lstDragFragments.clear();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

bool DropTableView::mfAcceptsDrag(const QDropEvent* event) const
{
    // The results table refuses drops; an event that reaches it anyway changes nothing.
    if (!acceptDrops())
        return false;
    QObject* pSource = event->source();
    // Outside a drag of ours this pointer is null, so a drag without a known source is refused.
    if (!pSource)
        pSource = g_pDragSource.data();
    const DropTableView* pView = qobject_cast<const DropTableView*>(pSource);
    return pView && pView != this;
}

void DropTableView::mfRunDrag()
{
    mfBeginDrag();
    QDrag* pDrag = new QDrag(this);
    pDrag->setMimeData(new QMimeData);
    // Blocks until the drop or cancellation, so the target's dropEvent runs while the list and
    // source mark are still set.
    pDrag->exec(Qt::CopyAction);
    mfEndDrag();
}

void DropTableView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange && m_pTableModel)
        m_pTableModel->mfRetranslate();
    QTableView::changeEvent(event);
}

void DropTableView::mfSetPlaceholder(const QString& text)
{
    m_strPlaceholder = text;
    viewport()->update();
}

void DropTableView::paintEvent(QPaintEvent* event)
{
    // The table paints first, so that the hint lies on top.
    QTableView::paintEvent(event);
    if (m_strPlaceholder.isEmpty() || !model() || model()->rowCount() > 0)
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(12, 0, -12, 0), Qt::AlignCenter | Qt::TextWordWrap, m_strPlaceholder);
}
