#pragma once

#include "h264/CH264Nal.h"
#include "h264/CH264Syntax.h"

#include <array>

// Whether each picture of an H.264 stream follows on from the pictures before it, judged by its slice header's
// frame_num: in a stream that allows no gaps (its SPS says so), frame_num counts up by one after each reference
// picture. A picture whose frame_num jumps refers to pictures that never came: bytes in between were lost, or the
// pictures before it are another camera's, which the recorder's frames do not tell apart. No decoder can show it
// nor anything that refers to it until the next IDR picture. Pictures whose parameter sets were not seen, or
// whose stream allows gaps, are taken as following on. Another camera's pictures whose frame_num happens to
// continue the count cannot be told apart this way; and a picture that resets the count itself (with memory
// management operation 5, which few encoders use) is not recognised: the pictures after it wait
// for the next IDR picture.
class CH264FrameNumber
{
public:
    CH264FrameNumber();

    // Parameter sets as they come; one that cannot be read leaves its id unknown.
    void mfAddSps(const SNalUnit& unit);
    void mfAddPps(const SNalUnit& unit);
    // The first slice of the next picture. An IDR picture always follows on and restarts the count; any other
    // picture does when its frame_num continues the count, which it then carries on.
    bool mfFollowsOn(const SNalUnit& slice);

private:
    static constexpr int kNoPps = -1;

    std::array<SH264Sps, CH264Syntax::kSpsIds> m_sps;
    std::array<int, CH264Syntax::kPpsIds> m_ppsToSps; // the SPS id each PPS id names, or kNoPps
    int m_iPrevRefFrameNum = -1; // -1: no count running
    int m_iMaxFrameNum = 0;
};
