/*
 * Keeps the parameter sets seen so far and compares each picture's frame_num with that of the last
 * reference picture. A slice names a PPS, the PPS an SPS, and the SPS gives the field's width, so
 * the sets must be added before the slice that relies on them.
 */
#include "CH264FrameNumber.h"

namespace {

// Parameter sets are read up to here; a slice header's frame_num lies well within its first bytes.
constexpr int kSpsBytes = 1024;
constexpr int kSliceHeaderBytes = 32;

} // namespace

CH264FrameNumber::CH264FrameNumber()
{
    m_ppsToSps.fill(kNoPps);
}

void CH264FrameNumber::mfAddSps(const SNalUnit& unit)
{
    int iId = 0;
    SH264Sps sps;
    if (CH264Syntax::mfReadSps(unit.pData, qMin(unit.iLength, kSpsBytes), &iId, &sps))
        m_sps[iId] = sps;
}

void CH264FrameNumber::mfAddPps(const SNalUnit& unit)
{
    int iId = 0;
    int iSps = 0;
    if (CH264Syntax::mfReadPps(unit.pData, qMin(unit.iLength, kSliceHeaderBytes), &iId, &iSps))
        m_ppsToSps[iId] = iSps < 0 ? kNoPps : iSps;
}

bool CH264FrameNumber::mfFollowsOn(const SNalUnit& slice)
{
    SH264SliceStart start;
    const bool bRead = CH264Syntax::mfReadSliceStart(slice.pData, qMin(slice.iLength, kSliceHeaderBytes), &start);
    const int iSps = bRead ? m_ppsToSps[start.iPps] : kNoPps;
    const SH264Sps* pSps = iSps == kNoPps ? nullptr : &m_sps[iSps];
    if (!pSps || !pSps->bKnown || pSps->bGapsAllowed) {
        m_iPrevRefFrameNum = -1;
        return true;
    }
    const int iFrameNum = CH264Syntax::mfFrameNum(start, *pSps);
    if (iFrameNum < 0) {
        m_iPrevRefFrameNum = -1;
        return true;
    }
    const bool bReference = (slice.pData[0] & 0x60) != 0;
    // With 4 bits the count wraps at 16: after 15, both 15 and 0 follow on.
    const bool bFollows = slice.iType == CH264Nal::kSliceIdr
        || (m_iPrevRefFrameNum >= 0 && m_iMaxFrameNum == (1 << pSps->iFrameNumBits)
            && (iFrameNum == m_iPrevRefFrameNum || iFrameNum == (m_iPrevRefFrameNum + 1) % m_iMaxFrameNum));
    if (!bFollows) {
        // With the count cleared, later non-IDR pictures judged by frame_num fail as well, until
        // an IDR picture restarts it.
        m_iPrevRefFrameNum = -1;
        return false;
    }
    m_iMaxFrameNum = 1 << pSps->iFrameNumBits;
    if (bReference)
        m_iPrevRefFrameNum = iFrameNum;
    return true;
}
