#pragma once

#include "export/CFragmentOutput.h"

// The MP4 output of an export, with the counts the command line prints after it. The counts can be read from any
// thread.
class ICliMp4Output : public CFragmentOutput
{
public:
    // Video frames written, video frames dropped for want of a key frame before them, audio frames left out.
    virtual qint64 mfWrittenFrames() const = 0;
    virtual qint64 mfDroppedFrames() const = 0;
    virtual qint64 mfDroppedAudioFrames() const = 0;
};
