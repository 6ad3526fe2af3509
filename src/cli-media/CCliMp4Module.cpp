#include "CCliMp4Module.h"

#include "CCliMp4Output.h"

std::unique_ptr<ICliMp4Output> CCliMp4Module::mfCreateMp4Output()
{
    return std::make_unique<CCliMp4Output>();
}

// The module's only exported symbols (everything else is hidden): the program asks the version before anything else.
extern "C" Q_DECL_EXPORT const char* vistrel_cli_mp4_version()
{
    static const QByteArray version = CliModuleVersion(VISTREL_VERSION, ICliMp4Module::kRevision);
    return version.constData();
}

extern "C" Q_DECL_EXPORT ICliMp4Module* vistrel_cli_mp4()
{
    static CCliMp4Module module;
    return &module;
}
