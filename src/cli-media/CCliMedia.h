#pragma once

#include "ICliMedia.h"

// The media module's one object: it makes the thumbnail makers and MP4 outputs vistrel-cli asks for.
class CCliMedia : public ICliMedia
{
public:
    ICliThumbnails* mfCreateThumbnails(CSchedule* pStore, const QString& strFolder) override;
    std::unique_ptr<ICliMp4Output> mfCreateMp4Output() override;
};
