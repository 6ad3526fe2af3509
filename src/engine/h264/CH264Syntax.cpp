/*
 * Reads just enough of an SPS, a PPS and a slice header to find a slice's frame_num. The ids tie a
 * slice to its PPS and that to its SPS; nothing is stored here, so the caller must keep the
 * results. mfReadSliceStart saves the bits behind the PPS id, and mfFrameNum cuts the number out
 * of them once the SPS is at hand. CBitReader goes on past the end with zeros, so what it read
 * counts only after ok() has been asked.
 */
#include "h264/CH264Syntax.h"

#include <QtAlgorithms>
#include <QtEndian>

namespace {

// The payload of a NAL unit (after its header byte) read bit by bit, emulation prevention bytes left out on the
// way. Reading past the end gives zero bits and marks the reader as overrun.
class CBitReader
{
public:
    CBitReader(const uchar* pUnit, int iLength)
        : m_pData(pUnit)
        , m_iEnd(iLength)
    {
    }

    quint32 bits(int iCount)
    {
        // Shifting a 64-bit word by 64 is undefined, and the loop in ue() asks for 0 bits when its
        // code is a single 1.
        if (iCount == 0)
            return 0;
        if (m_iAvailable < iCount)
            fill();
        // The word is zero below the bits in hand, so missing ones read as 0; raising the count
        // makes the subtraction end at 0, not below.
        if (m_iAvailable < iCount) {
            m_bOverrun = true;
            m_iAvailable = iCount;
        }
        const quint32 value = quint32(m_u64Bits >> (64 - iCount));
        m_u64Bits <<= iCount;
        m_iAvailable -= iCount;
        return value;
    }
    quint32 bit() { return bits(1); }
    // ue(v); values beyond 32 bits mark the reader as overrun. Most take one step: the leading zeros counted at once.
    quint32 ue()
    {
        if (m_iAvailable < 32)
            fill();
        // The code 00101 has two leading zeros, so it is 5 bits wide and gives 5 - 1 = 4. A code
        // wider than the bits in hand goes to the loop below.
        const int iLeading = m_u64Bits != 0 ? qCountLeadingZeroBits(m_u64Bits) : 64;
        if (iLeading < 32 && 2 * iLeading + 1 <= m_iAvailable) {
            const int iWidth = 2 * iLeading + 1;
            const quint32 value = quint32(m_u64Bits >> (64 - iWidth)) - 1;
            m_u64Bits <<= iWidth;
            m_iAvailable -= iWidth;
            return value;
        }
        int iZeros = 0;
        while (!m_bOverrun && bit() == 0) {
            if (++iZeros > 31) {
                m_bOverrun = true;
                return 0;
            }
        }
        return (quint32(1) << iZeros) - 1 + bits(iZeros);
    }
    qint32 se()
    {
        // Odd values are positive, even ones negative: 1, 2, 3, 4 become 1, -1, 2, -2.
        const quint32 value = ue();
        return (value & 1u) ? qint32((value + 1) / 2) : -qint32(value / 2);
    }
    bool ok() const { return !m_bOverrun; }
    // Bits left before the end of the unit, at most iMax; reads ahead as far as needed.
    int left(int iMax)
    {
        if (m_iAvailable < iMax)
            fill();
        return qMin(m_iAvailable, iMax);
    }

private:
    void fill()
    {
        // Eight bytes at once when none of them is zero: then none can be an emulation prevention byte.
        if (m_iAvailable == 0 && m_iZeros == 0 && m_iNext + 8 <= m_iEnd) {
            const quint64 u64Bytes = qFromBigEndian<quint64>(m_pData + m_iNext);
            const quint64 u64Low = 0x0101010101010101ull;
            if (((u64Bytes - u64Low) & ~u64Bytes & (u64Low << 7)) == 0) {
                m_u64Bits = u64Bytes;
                m_iAvailable = 64;
                m_iNext += 8;
                return;
            }
        }
        while (m_iAvailable <= 56 && m_iNext < m_iEnd) {
            const uchar byte = m_pData[m_iNext++];
            // 00 00 03 01 is delivered as 00 00 01; the zero count restarts after the dropped
            // byte.
            if (m_iZeros >= 2 && byte == 3) {
                m_iZeros = 0;
                continue;
            }
            m_iZeros = byte == 0 ? m_iZeros + 1 : 0;
            m_u64Bits |= quint64(byte) << (56 - m_iAvailable);
            m_iAvailable += 8;
        }
    }

    const uchar* m_pData;
    int m_iEnd;
    int m_iNext = 1; // the header byte is no payload
    int m_iZeros = 0;
    quint64 m_u64Bits = 0; // the next bits, left-aligned
    int m_iAvailable = 0;
    bool m_bOverrun = false;
};

bool hasChromaFormat(quint32 uProfile)
{
    switch (uProfile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
        return true;
    default:
        return false;
    }
}

void skipScalingList(CBitReader& reader, int iSize)
{
    // The values are followed only because they decide how many codes are present: once iNext is
    // 0, the rest of the list has none.
    qint32 iLast = 8;
    qint32 iNext = 8;
    for (int j = 0; j < iSize && reader.ok(); ++j) {
        if (iNext != 0)
            iNext = (iLast + reader.se() + 256) % 256;
        iLast = iNext == 0 ? iLast : iNext;
    }
}

} // namespace

bool CH264Syntax::mfReadSps(const uchar* pUnit, int iLength, int* pId, SH264Sps* pSps)
{
    CBitReader reader(pUnit, iLength);
    const quint32 uProfile = reader.bits(8);
    reader.bits(16); // constraint flags, level
    const quint32 uId = reader.ue();
    if (!reader.ok() || uId >= quint32(kSpsIds))
        return false;
    SH264Sps sps;
    if (hasChromaFormat(uProfile)) {
        const quint32 uChroma = reader.ue();
        if (uChroma == 3)
            sps.bSeparateColourPlane = reader.bit() != 0;
        reader.ue(); // bit depths
        reader.ue();
        reader.bit();
        if (reader.bit()) {
            for (int i = 0; i < (uChroma == 3 ? 12 : 8) && reader.ok(); ++i) {
                if (reader.bit())
                    skipScalingList(reader, i < 6 ? 16 : 64);
            }
        }
    }
    const quint32 uFrameNumBitsLess4 = reader.ue();
    const quint32 uOrderType = reader.ue();
    if (uOrderType == 0) {
        reader.ue();
    } else if (uOrderType == 1) {
        reader.bit();
        reader.se();
        reader.se();
        const quint32 uCycle = reader.ue();
        for (quint32 i = 0; i < uCycle && i < 256 && reader.ok(); ++i)
            reader.se();
    }
    reader.ue(); // reference frames
    sps.bGapsAllowed = reader.bit() != 0;
    // An SPS with a readable id but unusable later fields still returns true, with bKnown false,
    // so that mfFrameNum answers -1 for it.
    sps.bKnown = reader.ok() && uFrameNumBitsLess4 <= 12 && uOrderType <= 2;
    sps.iFrameNumBits = sps.bKnown ? int(uFrameNumBitsLess4) + 4 : 0;
    *pId = int(uId);
    *pSps = sps;
    return true;
}

bool CH264Syntax::mfReadPps(const uchar* pUnit, int iLength, int* pId, int* pSpsId)
{
    CBitReader reader(pUnit, iLength);
    const quint32 uId = reader.ue();
    const quint32 uSps = reader.ue();
    // An SPS id out of range does not reject the PPS; it is handed over as -1.
    if (!reader.ok() || uId >= quint32(kPpsIds))
        return false;
    *pId = int(uId);
    *pSpsId = uSps < quint32(kSpsIds) ? int(uSps) : -1;
    return true;
}

bool CH264Syntax::mfReadSliceStart(const uchar* pUnit, int iLength, SH264SliceStart* pStart)
{
    if (mfReadSliceStartShort(pUnit, iLength, pStart))
        return true;
    CBitReader reader(pUnit, iLength);
    reader.ue(); // first macroblock
    reader.ue(); // slice type
    const quint32 uPps = reader.ue();
    if (!reader.ok() || uPps >= quint32(kPpsIds))
        return false;
    pStart->iPps = int(uPps);
    // Fewer than 32 bits are moved to the top, 20 of them by 12; with none left the shift would be
    // 32, which is undefined.
    pStart->iBitsAfterPps = reader.left(32);
    pStart->uAfterPps
        = pStart->iBitsAfterPps > 0 ? reader.bits(pStart->iBitsAfterPps) << (32 - pStart->iBitsAfterPps) : 0;
    return true;
}

int CH264Syntax::mfFrameNum(const SH264SliceStart& start, const SH264Sps& sps)
{
    const int iSkip = sps.bSeparateColourPlane ? 2 : 0;
    if (!sps.bKnown || iSkip + sps.iFrameNumBits > start.iBitsAfterPps)
        return -1;
    // With a width of 4 and a colour plane, the bits 10 0101 lose their first two and give 5.
    // bKnown guarantees a width of at least 4, which keeps the right shift below 32.
    return int((start.uAfterPps << iSkip) >> (32 - sps.iFrameNumBits));
}
