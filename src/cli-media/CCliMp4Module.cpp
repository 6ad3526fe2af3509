/*
 * Makes a new MP4 output per call, owned by the caller, and exports the module's C functions.
 */
#include "CCliMp4Module.h"

#include "CCliMp4Output.h"

std::unique_ptr<ICliMp4Output> CCliMp4Module::mfCreateMp4Output()
{
    return std::make_unique<CCliMp4Output>();
}

VISTREL_CLI_MODULE_EXPORTS(ICliMp4Module, CCliMp4Module, vistrel_cli_mp4_version, vistrel_cli_mp4)
