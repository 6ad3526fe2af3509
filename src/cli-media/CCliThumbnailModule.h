#pragma once

#include "ICliThumbnailModule.h"

// The thumbnail module's one object: it makes the thumbnail makers vistrel-cli asks for.
class CCliThumbnailModule : public ICliThumbnailModule
{
public:
    ICliThumbnails* mfCreateThumbnails(CSchedule* pStore, const QString& strFolder) override;
};
