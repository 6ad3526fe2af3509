#include "CCliApplication.h"
#include "Global.h"
#include "Save/CSchedule.h"
#include "device/OpenFileLimit.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // Before anything opens a file: a task may hold more sources than the default soft limit allows.
    RaiseOpenFileLimit();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vistrel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VISTREL_VERSION));
    qRegisterMetaType<SProgress>("SProgress");
    qRegisterMetaType<SShowInfo>("SShowInfo");

    QTextStream out(stdout);
    QTextStream err(stderr);
    CSchedule store;
    g_pSchedule = &store;
    CCliApplication cli(&store, out, err, isatty(STDERR_FILENO) == 1);
    return cli.run(application.arguments().mid(1));
}
