#include "media/CH264FrameNumber.h"

#include <QByteArray>

namespace {

// The first bytes of a NAL unit's payload with the emulation prevention bytes taken out, read bit by bit.
// Reading past the end gives zero bits and marks the reader as overrun.
class SBitReader
{
public:
    SBitReader(const SNalUnit& unit, int iMaxBytes)
    {
        const int iEnd = qMin(unit.iLength, iMaxBytes);
        int iZeros = 0;
        for (int i = 1; i < iEnd; ++i) {
            const uchar byte = unit.pData[i];
            if (iZeros >= 2 && byte == 3) {
                iZeros = 0;
                continue;
            }
            iZeros = byte == 0 ? iZeros + 1 : 0;
            m_bytes.append(char(byte));
        }
    }

    quint32 bits(int iCount)
    {
        quint32 value = 0;
        for (int i = 0; i < iCount; ++i)
            value = (value << 1) | bit();
        return value;
    }
    quint32 bit()
    {
        if (m_iBit >= m_bytes.size() * 8) {
            m_bOverrun = true;
            return 0;
        }
        const quint32 value = (uchar(m_bytes.at(m_iBit / 8)) >> (7 - m_iBit % 8)) & 1u;
        ++m_iBit;
        return value;
    }
    // ue(v); values beyond 32 bits mark the reader as overrun.
    quint32 ue()
    {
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
        const quint32 value = ue();
        return (value & 1u) ? qint32((value + 1) / 2) : -qint32(value / 2);
    }
    bool ok() const { return !m_bOverrun; }

private:
    QByteArray m_bytes;
    int m_iBit = 0;
    bool m_bOverrun = false;
};

// Parameter sets are read up to here; a slice header's frame_num lies well within its first bytes.
constexpr int kSpsBytes = 1024;
constexpr int kSliceHeaderBytes = 32;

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

void skipScalingList(SBitReader& reader, int iSize)
{
    qint32 iLast = 8;
    qint32 iNext = 8;
    for (int j = 0; j < iSize && reader.ok(); ++j) {
        if (iNext != 0)
            iNext = (iLast + reader.se() + 256) % 256;
        iLast = iNext == 0 ? iLast : iNext;
    }
}

} // namespace

CH264FrameNumber::CH264FrameNumber()
{
    m_ppsToSps.fill(kNoPps);
}

void CH264FrameNumber::mfAddSps(const SNalUnit& unit)
{
    SBitReader reader(unit, kSpsBytes);
    const quint32 uProfile = reader.bits(8);
    reader.bits(16); // constraint flags, level
    const quint32 uId = reader.ue();
    if (!reader.ok() || uId >= m_sps.size())
        return;
    SSps sps;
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
    sps.bKnown = reader.ok() && uFrameNumBitsLess4 <= 12 && uOrderType <= 2;
    sps.iFrameNumBits = sps.bKnown ? int(uFrameNumBitsLess4) + 4 : 0;
    m_sps[uId] = sps;
}

void CH264FrameNumber::mfAddPps(const SNalUnit& unit)
{
    SBitReader reader(unit, kSliceHeaderBytes);
    const quint32 uId = reader.ue();
    const quint32 uSps = reader.ue();
    if (reader.ok() && uId < m_ppsToSps.size())
        m_ppsToSps[uId] = uSps < m_sps.size() ? int(uSps) : kNoPps;
}

bool CH264FrameNumber::mfFollowsOn(const SNalUnit& slice)
{
    SBitReader reader(slice, kSliceHeaderBytes);
    reader.ue(); // first macroblock
    reader.ue(); // slice type
    const quint32 uPps = reader.ue();
    const int iSps = reader.ok() && uPps < m_ppsToSps.size() ? m_ppsToSps[uPps] : kNoPps;
    const SSps* pSps = iSps == kNoPps ? nullptr : &m_sps[iSps];
    if (!pSps || !pSps->bKnown || pSps->bGapsAllowed) {
        m_iPrevRefFrameNum = -1;
        return true;
    }
    if (pSps->bSeparateColourPlane)
        reader.bits(2);
    const int iFrameNum = int(reader.bits(pSps->iFrameNumBits));
    if (!reader.ok()) {
        m_iPrevRefFrameNum = -1;
        return true;
    }
    const bool bReference = (slice.pData[0] & 0x60) != 0;
    const bool bFollows = slice.iType == CH264Nal::kSliceIdr
        || (m_iPrevRefFrameNum >= 0 && m_iMaxFrameNum == (1 << pSps->iFrameNumBits)
            && (iFrameNum == m_iPrevRefFrameNum || iFrameNum == (m_iPrevRefFrameNum + 1) % m_iMaxFrameNum));
    if (!bFollows) {
        m_iPrevRefFrameNum = -1;
        return false;
    }
    m_iMaxFrameNum = 1 << pSps->iFrameNumBits;
    if (bReference)
        m_iPrevRefFrameNum = iFrameNum;
    return true;
}
