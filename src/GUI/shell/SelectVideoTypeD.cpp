/*
 * Lets the user pick one of three encoding versions and records the pick as a number for the whole
 * program. Each button's slot passes its number to mfChoose, which sets the flag that both the
 * destructor and reject consult. That flag decides whether the dialog's end starts the program's
 * work or quits it.
 */
#include "shell/SelectVideoTypeD.h"
#include "ui_SelectVideoTypeD.h"

#include "Global.h"

#include <QCoreApplication>
#include <QEvent>

SelectVideoTypeD::SelectVideoTypeD(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::SelectVideoTypeD)
{
    ui->setupUi(this);
    mfRetranslate();
}

void SelectVideoTypeD::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        // Has to follow retranslateUi, which puts the form's own texts back on the widgets.
        mfRetranslate();
    }
    QDialog::changeEvent(event);
}

void SelectVideoTypeD::mfRetranslate()
{
    ui->label->setText(tr("WFS存在多种编码版本，请选择相应的版本"));
    ui->pushButton->setText(tr("0.4版"));
    ui->pushButton_2->setText(tr("0.3版"));
    ui->pushButton_3->setText(tr("0.2版"));
}

SelectVideoTypeD::~SelectVideoTypeD()
{
    if (m_bChosen)
        emit signalStart();
    delete ui;
}

void SelectVideoTypeD::reject()
{
    QDialog::reject();
    // Queued, so the quit is handled by the event loop after this call has returned.
    if (!m_bChosen)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void SelectVideoTypeD::on_pushButton_clicked()
{
    mfChoose(9);
}

void SelectVideoTypeD::on_pushButton_2_clicked()
{
    mfChoose(8);
}

void SelectVideoTypeD::on_pushButton_3_clicked()
{
    mfChoose(7);
}

void SelectVideoTypeD::mfChoose(int iVideoType)
{
    // Deletion is deferred, so a second click can still arrive; the first choice stands.
    if (m_bChosen)
        return;
    m_bChosen = true;
    g_iVideoType = iVideoType;
    deleteLater();
}
