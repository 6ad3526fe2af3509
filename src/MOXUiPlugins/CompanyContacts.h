#pragma once

#include <QWidget>

// The footer panel: where users find help. Plain labels on the footer image.
class CompanyContacts : public QWidget
{
    Q_OBJECT

public:
    explicit CompanyContacts(QWidget* parent = nullptr);
};
