#pragma once

#include <QDialog>

namespace Ui {
class SelectVideoTypeD;
}

// Asks which encoding version the recorder wrote and stores the answer in g_iVideoType.
//
// A choice deletes the dialog on the next pass of the event loop; its destructor then emits signalStart, so the
// main window appears only once the dialog is gone. Closing the dialog without a choice (frame or Escape) ends the
// program: nothing else would ever show the main window.
class SelectVideoTypeD : public QDialog
{
    Q_OBJECT

public:
    explicit SelectVideoTypeD(QWidget* parent = nullptr);
    ~SelectVideoTypeD() override;

signals:
    void signalStart();

public slots:
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_pushButton_3_clicked();

private:
    void mfRetranslate();
    void mfChoose(int iVideoType);

    Ui::SelectVideoTypeD* ui;
    bool m_bChosen = false;
};
