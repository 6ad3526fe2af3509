#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// One NAL unit of an Annex-B byte stream, without its start code and trailing zero bytes.
struct SNalUnit
{
    const uchar* pData = nullptr;
    int iLength = 0;
    int iType = 0; // nal_unit_type, the low five bits of the first byte
};

// The Annex-B side of H.264 as recorders write it (NAL units behind 00 00 01 or 00 00 00 01) and what an MP4
// file wants instead: each NAL unit behind its length, and the parameter sets in an AVC decoder configuration
// record ("avcC").
class CH264Nal
{
public:
    enum EType { kSliceNonIdr = 1, kSliceIdr = 5, kSps = 7, kPps = 8 };

    // The NAL units of an access unit in order; bytes before the first start code are no unit. The units point
    // into pData.
    static QVector<SNalUnit> split(const uchar* pData, int iLength);
    // Slices of coded pictures: types 1 to 5.
    static bool isSlice(int iType) { return iType >= 1 && iType <= kSliceIdr; }
    // Offset of the next 00 00 01 at or after iFrom, or iLength.
    static int nextStartCode(const uchar* pData, int iFrom, int iLength);
    // Appends the unit behind a 4-byte big-endian length.
    static void appendLengthPrefixed(const SNalUnit& unit, QByteArray* pOut);
    // The configuration record for one SPS and the PPS that go with it, with 4-byte lengths; empty when the SPS is
    // too short to hold profile and level, or a unit exceeds the record's 16-bit lengths.
    static QByteArray decoderConfiguration(const QByteArray& sps, const QByteArray& pps);
};
