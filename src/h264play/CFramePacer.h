#pragma once

#include <chrono>

// When each picture is due on screen: one frame period after the previous one, at the stream's rate
// (ChooseFrameRate). A decoder that falls behind by more than a few periods starts afresh from now
// instead of rushing the late pictures through.
class CFramePacer
{
public:
    using Clock = std::chrono::steady_clock;

    void setFps(double fps);
    double fps() const { return m_fps; }
    Clock::time_point nextDue(Clock::time_point now);
    void reset();

private:
    double m_fps = 25;
    bool m_bStarted = false;
    Clock::time_point m_due;
};
