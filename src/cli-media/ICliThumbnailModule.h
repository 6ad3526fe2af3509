#pragma once

#include "CliModuleVersion.h"
#include "ICliThumbnails.h"

#include <QString>

class CSchedule;

// What vistrel-cli takes from its thumbnail module (vistrel-cli-thumbnails.so) when a scan makes thumbnails: the
// thumbnail maker (QtGui, libavcodec, libswscale, no libavformat). The module carries its own copy of what it uses
// of the engine and exports two C functions: kVersionSymbol, the version it was built as (CliModuleVersion with
// kRevision), and kFactorySymbol, its one ICliThumbnailModule, which lives as long as the process.
class ICliThumbnailModule
{
public:
    static constexpr const char* kVersionSymbol = "vistrel_cli_thumbnails_version";
    static constexpr const char* kFactorySymbol = "vistrel_cli_thumbnails";
    // Raised whenever these interfaces or what crosses them change, so that a module built against others is refused.
    static constexpr int kRevision = 3;

    virtual ~ICliThumbnailModule() = default;

    // A thumbnail maker of the store's fragments into strFolder, for a scan session to take (mfSetCompanion).
    virtual ICliThumbnails* mfCreateThumbnails(CSchedule* pStore, const QString& strFolder) = 0;
};
