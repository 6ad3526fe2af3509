/*
 * Hands out a new thumbnail maker per call and keeps no pointer to it, and exports the module's C
 * functions.
 */
#include "CCliThumbnailModule.h"

#include "CCliThumbnails.h"

ICliThumbnails* CCliThumbnailModule::mfCreateThumbnails(CSchedule* pStore, const QString& strFolder)
{
    return new CCliThumbnails(pStore, strFolder);
}

VISTREL_CLI_MODULE_EXPORTS(
    ICliThumbnailModule, CCliThumbnailModule, vistrel_cli_thumbnails_version, vistrel_cli_thumbnails)
