#pragma once

#include "CliModuleVersion.h"
#include "ICliMp4Output.h"

#include <memory>

// What vistrel-cli takes from its MP4 module (vistrel-cli-mp4.so) when an export or merge writes MP4 files: the MP4
// output (libavformat). Built and exported as the thumbnail module is (ICliThumbnailModule), under its own names.
class ICliMp4Module
{
public:
    static constexpr const char* kVersionSymbol = "vistrel_cli_mp4_version";
    static constexpr const char* kFactorySymbol = "vistrel_cli_mp4";
    // Raised whenever these interfaces or what crosses them change, so that a module built against others is refused.
    static constexpr int kRevision = 3;

    virtual ~ICliMp4Module() = default;

    // An MP4 output for an export worker (CExportFiles::mfSetOutput).
    virtual std::unique_ptr<ICliMp4Output> mfCreateMp4Output() = 0;
};
