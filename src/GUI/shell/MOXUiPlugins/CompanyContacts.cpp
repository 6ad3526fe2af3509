/*
 * Shows three lines of help text in a row whose wording follows the interface language. The
 * constructor creates the labels empty and lays them out, then mfRetranslate fills them. A
 * LanguageChange event runs the same method again, so the texts are set in one place only.
 */
#include "shell/MOXUiPlugins/CompanyContacts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace {

QLabel* contactLabel(QWidget* parent)
{
    QLabel* label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

CompanyContacts::CompanyContacts(QWidget* parent)
    : QWidget(parent)
    , m_pSupport(contactLabel(this))
    , m_pMail(contactLabel(this))
    , m_pManual(contactLabel(this))
{
    setObjectName(QStringLiteral("CompanyContacts"));
    setStyleSheet(QStringLiteral("QLabel{color:rgb(167, 193, 230); font-size:12px;}"));
    QHBoxLayout* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(16);
    layout->addWidget(m_pSupport);
    layout->addWidget(m_pMail);
    layout->addWidget(m_pManual);
    // The stretch takes the spare width and keeps the labels at the left.
    layout->addStretch(1);
    mfRetranslate();
}

void CompanyContacts::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        mfRetranslate();
    QWidget::changeEvent(event);
}

void CompanyContacts::mfRetranslate()
{
    m_pSupport->setText(tr("技术支持"));
    // The address is put in after translation, so translators handle only the text around %1.
    m_pMail->setText(tr("邮箱：%1").arg(QStringLiteral("support@example.com")));
    m_pManual->setText(tr("使用说明见 README.md"));
}
