#include "CliRun.h"

#include "Save/CSchedule.h"
#include "cli/CCliApplication.h"

#include <QDir>
#include <QTextStream>

SCliResult RunCli(const QStringList& arguments, const QString& workDir)
{
    SCliResult result;
    QTextStream out(&result.strOut);
    QTextStream err(&result.strErr);
    CSchedule store;
    CCliApplication application(&store, out, err, false);
    result.iStatus = application.run(arguments);
    out.flush();
    err.flush();
    QDir::setCurrent(workDir);
    return result;
}
