#pragma once

#include "ICliMp4Module.h"

// The MP4 module's one object: it makes the MP4 outputs vistrel-cli asks for.
class CCliMp4Module : public ICliMp4Module
{
public:
    std::unique_ptr<ICliMp4Output> mfCreateMp4Output() override;
};
