#pragma once

#include <QList>
#include <QWidget>

// A page of the main window that hands over to the next page of the process-wide page list.
//
// Every page joins the list once, in construction order, and leaves it when destroyed, so the list never holds a
// dangling page (tests build and destroy several windows in one process). The next page is the one after this
// page's position in the list, wrapping round to the first.
class CUiWizard : public QWidget
{
    Q_OBJECT

public:
    explicit CUiWizard(QWidget* parent = nullptr);
    ~CUiWizard() override;

    // Construction order number of this page in the process: 0 for the first page built.
    int mfPageIndex() const;
    // The message handed to this page when it was last shown; null before that and after leaving it.
    void* mfMessage() const;

signals:
    void signalShowTheUi(void* pMessage);

public slots:
    void slotWantGotoNext(void* pMessage);

protected:
    // Joins the process-wide page list; a page calls it once, from its own constructor.
    void mfJoinPageList();

private:
    int pageIndex;
    void* message = nullptr;
};
