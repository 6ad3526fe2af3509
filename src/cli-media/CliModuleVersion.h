#pragma once

#include <QByteArray>

// What a module of the program version pProgram, built against interfaces of revision iRevision, gives as its
// version: module and program must match exactly, or the program refuses the module.
inline QByteArray CliModuleVersion(const char* pProgram, int iRevision)
{
    QByteArray version(pProgram);
    version += '/';
    version += QByteArray::number(iRevision);
    return version;
}
