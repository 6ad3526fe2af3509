#pragma once

#include <QWidget>

class QLabel;

// The footer panel: where users find help. Plain labels on the footer image.
class CompanyContacts : public QWidget
{
    Q_OBJECT

public:
    explicit CompanyContacts(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void mfRetranslate();

    QLabel* m_pSupport;
    QLabel* m_pMail;
    QLabel* m_pManual;
};
