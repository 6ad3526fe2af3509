#pragma once

// The frame rate a recorder stream is shown or written at: the H.264 timing information's when it is plausible
// (1 to 120 per second), else the time-stamped header's frame-rate byte when that is (1 to 60), else 25 per second.
// streamFps is 0 when the stream has no timing information; iFpsByte is -1 when no time-stamped header was seen.
// The player paces pictures by it and the MP4 export times frames by it, so both agree on a recording's length.
double ChooseFrameRate(double streamFps, int iFpsByte);
