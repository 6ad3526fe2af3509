#pragma once

#include <QtGlobal>

// What an SPS says that following frame_num needs: the field's width and the two flags around it.
struct SH264Sps
{
    bool bKnown = false;
    int iFrameNumBits = 0; // 4 to 16
    bool bSeparateColourPlane = false; // a colour_plane_id comes before frame_num
    bool bGapsAllowed = false;
};

// The start of a slice header up to frame_num, which can only be cut out once the SPS is known: the PPS the slice
// names, and the bits that follow that id.
struct SH264SliceStart
{
    int iPps = 0;
    quint32 uAfterPps = 0; // the next bits, most significant first
    int iBitsAfterPps = 0; // how many of them the unit holds, at most 32
};

// Reads the few H.264 syntax elements that tell one picture's place in its stream, from NAL units as CH264Nal cuts
// them (the unit's first byte is its header). Emulation prevention bytes are skipped as the bits are read, so
// nothing is copied; a unit is read no further than the length given.
class CH264Syntax
{
public:
    static constexpr int kSpsIds = 32;
    static constexpr int kPpsIds = 256;

    // False when the unit is too short or its id or sizes are out of range.
    static bool mfReadSps(const uchar* pUnit, int iLength, int* pId, SH264Sps* pSps);
    static bool mfReadPps(const uchar* pUnit, int iLength, int* pId, int* pSpsId);
    // A slice of type 1 to 5: first_mb_in_slice, slice_type and pic_parameter_set_id, then the bits after them.
    static bool mfReadSliceStart(const uchar* pUnit, int iLength, SH264SliceStart* pStart);
    // The slice's frame_num under the SPS its PPS names; -1 when that SPS is unknown or the unit ends before it.
    static int mfFrameNum(const SH264SliceStart& start, const SH264Sps& sps);
};
