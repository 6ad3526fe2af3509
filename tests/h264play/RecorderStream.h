#pragma once

#include "H264Stream.h"

#include <QByteArray>

// A fixture stream wrapped into recorder frames the way a recorder writes them: key access units behind the
// time-stamped header, the others behind the plain one, each video frame followed by an audio marker frame.
struct SStreamDamage
{
    bool bGarbage = false; // noise with false headers between the frames
    int iTruncatedUnit = -1; // this unit's frame keeps its declared length but loses the second half of its payload
    int iFirstUnit = 0; // the units before it are left out, as when a recording is cut off at its start
};

QByteArray wrapRecorderStream(const H264Stream& stream, int iVersion, const SStreamDamage& damage = SStreamDamage());
