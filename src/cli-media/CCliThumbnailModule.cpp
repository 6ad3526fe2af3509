#include "CCliThumbnailModule.h"

#include "CCliThumbnails.h"

ICliThumbnails* CCliThumbnailModule::mfCreateThumbnails(CSchedule* pStore, const QString& strFolder)
{
    return new CCliThumbnails(pStore, strFolder);
}

// The module's only exported symbols (everything else is hidden): the program asks the version before anything else.
extern "C" Q_DECL_EXPORT const char* vistrel_cli_thumbnails_version()
{
    static const QByteArray version = CliModuleVersion(VISTREL_VERSION, ICliThumbnailModule::kRevision);
    return version.constData();
}

extern "C" Q_DECL_EXPORT ICliThumbnailModule* vistrel_cli_thumbnails()
{
    static CCliThumbnailModule module;
    return &module;
}
