/*
 * Builds a page with a centred note and one button, which closes the store and asks for the next
 * page through signalBackUi.
 */
#include "GUI/BodyUI/ResultsPlaceholder.h"

#include "Global.h"
#include "Save/CSchedule.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ResultsPlaceholder::ResultsPlaceholder(QWidget* parent)
    : CUiWizard(parent)
{
    setObjectName(QStringLiteral("ResultsPlaceholder"));
    setStyleSheet(QStringLiteral("QLabel{color:rgb(167, 193, 230); font-size:16px;}"));
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    QLabel* note = new QLabel(QString::fromUtf8("扫描结果页面将在后续版本提供。"), this);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);
    QPushButton* back = new QPushButton(QString::fromUtf8("返回首页"), this);
    // connectSlotsByName matches this name with on_pushButton_clicked, so the name must be set,
    // and the button be a child of the page, before that call.
    back->setObjectName(QStringLiteral("pushButton"));
    layout->addWidget(back, 0, Qt::AlignCenter);
    layout->addStretch(1);
    QMetaObject::connectSlotsByName(this);

    mfJoinPageList();
    connect(this, &ResultsPlaceholder::signalBackUi, this, &CUiWizard::slotWantGotoNext);
    connect(this, &CUiWizard::signalShowTheUi, this, &ResultsPlaceholder::slotShowTheUi);
}

void ResultsPlaceholder::slotUpdataUi()
{
}

void ResultsPlaceholder::slotSetShowPos()
{
}

void ResultsPlaceholder::slotShowTheUi(void*)
{
}

void ResultsPlaceholder::on_pushButton_clicked()
{
    // Leaving a scan closes the store, as the results page does.
    if (g_pSchedule)
        g_pSchedule->mfClose();
    // Emitted last: slotWantGotoNext runs inside this call, so the store is already closed when
    // the page changes.
    emit signalBackUi(nullptr);
}
