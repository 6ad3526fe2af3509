/*
 * Steps the due time by whole periods, so small delays do not add up.
 */
#include "CFramePacer.h"

namespace {

constexpr int kLateFrames = 3;

} // namespace

void CFramePacer::setFps(double fps)
{
    m_fps = fps;
}

CFramePacer::Clock::time_point CFramePacer::nextDue(Clock::time_point now)
{
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_fps));
    // At 25 fps, last due 1000 ms: now 1120 gives 1040, now 1121 restarts at 1121.
    if (!m_bStarted || m_due + period * kLateFrames < now)
        m_due = now;
    else
        m_due += period;
    m_bStarted = true;
    return m_due;
}

void CFramePacer::reset()
{
    m_bStarted = false;
}
