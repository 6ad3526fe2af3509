#pragma once

#include "CUiWizard.h"

// Stands in for the results page until it is built: the second page of the main window, with the slots the main
// window connects. It offers only the way back to the source page.
class ResultsPlaceholder : public CUiWizard
{
    Q_OBJECT

public:
    explicit ResultsPlaceholder(QWidget* parent = nullptr);

signals:
    void signalBackUi(void* pMessage);

public slots:
    void slotUpdataUi();
    void slotSetShowPos();
    void slotShowTheUi(void* pMessage);

private slots:
    void on_pushButton_clicked();
};
