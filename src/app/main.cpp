#include "CLanguage.h"
#include "Global.h"
#include "MainWindow.h"
#include "device/OpenFileLimit.h"
#include "shell/AppSetup.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Before anything opens a file: a task may hold more sources than the default soft limit allows.
    RaiseOpenFileLimit();
    QApplication* app = new QApplication(argc, argv);
    InitGuiResources();
    InstallFontFallbacks();
    CLanguage::mfInstall(CLanguage::mfStartLanguage());
    MainWindow* window = new MainWindow();

    qRegisterMetaType<SProgress>("SProgress");
    qRegisterMetaType<SShowInfo>("SShowInfo");

    const int result = app->exec();
    delete window;
    delete app;
    return result;
}
