#include "CCliMedia.h"

#include "CCliMp4Output.h"
#include "CCliThumbnails.h"

ICliThumbnails* CCliMedia::mfCreateThumbnails(CSchedule* pStore, const QString& strFolder)
{
    return new CCliThumbnails(pStore, strFolder);
}

std::unique_ptr<ICliMp4Output> CCliMedia::mfCreateMp4Output()
{
    return std::make_unique<CCliMp4Output>();
}

// The module's only exported symbols (everything else is hidden): the program asks the version before anything else.
extern "C" Q_DECL_EXPORT const char* vistrel_cli_media_version()
{
    static const QByteArray version = ICliMedia::mfVersion(VISTREL_VERSION);
    return version.constData();
}

extern "C" Q_DECL_EXPORT ICliMedia* vistrel_cli_media()
{
    static CCliMedia media;
    return &media;
}
