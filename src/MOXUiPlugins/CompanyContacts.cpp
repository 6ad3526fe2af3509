/*
 * Builds a row of three help texts that are fixed at construction. The labels belong to the panel
 * as its children, and no pointers to them are kept because nothing changes them later.
 */
#include "MOXUiPlugins/CompanyContacts.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

QLabel* contactLabel(const QString& text, QWidget* parent)
{
    QLabel* label = new QLabel(text, parent);
    // Lets users select the text with the mouse, to copy the address for instance.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

CompanyContacts::CompanyContacts(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CompanyContacts"));
    setStyleSheet(QStringLiteral("QLabel{color:rgb(167, 193, 230); font-size:12px;}"));
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(16);
    layout->addWidget(contactLabel(QString::fromUtf8("技术支持"), this));
    layout->addWidget(contactLabel(QString::fromUtf8("邮箱：support@example.com"), this));
    layout->addWidget(contactLabel(QString::fromUtf8("使用说明见 README.md"), this));
    // Takes the spare width, so the labels stay at the left.
    layout->addStretch(1);
}
