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

// The only symbols a module exports (everything else is hidden): versionName, which the program asks before anything
// else, and factoryName, the module's one Module object (an Interface), which lives as long as the process.
#define VISTREL_CLI_MODULE_EXPORTS(Interface, Module, versionName, factoryName)                                        \
    extern "C" Q_DECL_EXPORT const char* versionName()                                                                 \
    {                                                                                                                  \
        static const QByteArray version = CliModuleVersion(VISTREL_VERSION, Interface::kRevision);                     \
        return version.constData();                                                                                    \
    }                                                                                                                  \
    extern "C" Q_DECL_EXPORT Interface* factoryName()                                                                  \
    {                                                                                                                  \
        static Module module;                                                                                          \
        return &module;                                                                                                \
    }
