/*
 * Tries each rate in turn with inclusive bounds: (130, 15) gives 15, (0, -1) gives 25, and a NaN
 * falls through.
 */
#include "stream/ChooseFrameRate.h"

namespace {

constexpr double kDefaultFps = 25;
constexpr double kMaxStreamFps = 120;
constexpr int kMaxHeaderFps = 60;

} // namespace

double ChooseFrameRate(double streamFps, int iFpsByte)
{
    if (streamFps >= 1 && streamFps <= kMaxStreamFps)
        return streamFps;
    if (iFpsByte >= 1 && iFpsByte <= kMaxHeaderFps)
        return iFpsByte;
    return kDefaultFps;
}
