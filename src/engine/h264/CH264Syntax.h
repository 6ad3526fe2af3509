#pragma once

#include <QtEndian>
#include <QtGlobal>

#include <array>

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

// Two ue(v) numbers that together take at most the eight bits of a byte, by that byte: the bits they take, and the
// second number; a width of 0 where they do not fit.
struct SH264UePair
{
    quint8 uWidth = 0;
    quint8 uSecond = 0;
};

inline constexpr std::array<SH264UePair, 256> H264UePairs()
{
    std::array<SH264UePair, 256> pairs {};
    for (int iByte = 0; iByte < 256; ++iByte) {
        int iAt = 0;
        quint32 uValue = 0;
        bool bFits = true;
        for (int k = 0; k < 2 && bFits; ++k) {
            int iZeros = 0;
            while (iAt + iZeros < 8 && (iByte & (0x80 >> (iAt + iZeros))) == 0)
                ++iZeros;
            const int iWidth = 2 * iZeros + 1;
            bFits = iAt + iWidth <= 8;
            if (bFits) {
                uValue = (quint32(iByte) >> (8 - iAt - iWidth)) & ((1u << iWidth) - 1);
                iAt += iWidth;
            }
        }
        if (bFits)
            pairs[size_t(iByte)] = SH264UePair { quint8(iAt), quint8(uValue - 1) };
    }
    return pairs;
}

// Made by the compiler: read for every picture of a scan, so without the guard a function's static would need.
inline constexpr std::array<SH264UePair, 256> kH264UePairs = H264UePairs();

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
    // The same for most slice headers, in a few steps where the scanner reads one for every picture: eight bytes
    // without a zero among them (so no emulation prevention byte) hold the three numbers and the 32 bits after them,
    // and a slice that begins a picture (first_mb_in_slice 0, one bit) with a slice type and PPS id that take one
    // byte together is read with one look into a table. False, with nothing read, for any other slice.
    static bool mfReadSliceStartShort(const uchar* pUnit, int iLength, SH264SliceStart* pStart);
    // The slice's frame_num under the SPS its PPS names; -1 when that SPS is unknown or the unit ends before it.
    static int mfFrameNum(const SH264SliceStart& start, const SH264Sps& sps);
};

inline bool CH264Syntax::mfReadSliceStartShort(const uchar* pUnit, int iLength, SH264SliceStart* pStart)
{
    if (iLength < 9)
        return false;
    const quint64 u64Word = qFromBigEndian<quint64>(pUnit + 1);
    const quint64 u64Low = 0x0101010101010101ull;
    const SH264UePair& pair = kH264UePairs[size_t((u64Word >> 55) & 0xFF)];
    if (((u64Word - u64Low) & ~u64Word & (u64Low << 7)) != 0 || (u64Word >> 63) == 0 || pair.uWidth == 0)
        return false;
    pStart->iPps = pair.uSecond;
    pStart->iBitsAfterPps = 32;
    pStart->uAfterPps = quint32((u64Word << (1 + pair.uWidth)) >> 32);
    return true;
}
