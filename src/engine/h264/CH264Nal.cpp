#include "h264/CH264Nal.h"

namespace {

constexpr int kMaxRecordUnit = 0xFFFF;

void appendUnit16(const QByteArray& unit, QByteArray* pOut)
{
    pOut->append(char(unit.size() >> 8));
    pOut->append(char(unit.size() & 0xFF));
    pOut->append(unit);
}

} // namespace

int CH264Nal::nextStartCode(const uchar* p, int i, int iLength)
{
    for (; i + 3 <= iLength; ++i) {
        if (p[i + 2] > 1) {
            i += 2; // neither of the next two positions can start one
            continue;
        }
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
            return i;
    }
    return iLength;
}

QVector<SNalUnit> CH264Nal::split(const uchar* pData, int iLength)
{
    QVector<SNalUnit> units;
    int start = nextStartCode(pData, 0, iLength);
    while (start < iLength) {
        const int begin = start + 3;
        const int next = nextStartCode(pData, begin, iLength);
        int end = next;
        // The zero in front of a 4-byte start code, and any trailing_zero_8bits, belong to no unit.
        while (end > begin && pData[end - 1] == 0)
            --end;
        if (end > begin)
            units.append({ pData + begin, end - begin, pData[begin] & 0x1F });
        start = next;
    }
    return units;
}

void CH264Nal::appendLengthPrefixed(const SNalUnit& unit, QByteArray* pOut)
{
    const quint32 uLength = quint32(unit.iLength);
    const char length[4]
        = { char(uLength >> 24), char(uLength >> 16 & 0xFF), char(uLength >> 8 & 0xFF), char(uLength & 0xFF) };
    pOut->append(length, 4);
    pOut->append(reinterpret_cast<const char*>(unit.pData), unit.iLength);
}

QByteArray CH264Nal::decoderConfiguration(const QByteArray& sps, const QByteArray& pps)
{
    if (sps.size() < 4 || pps.isEmpty() || sps.size() > kMaxRecordUnit || pps.size() > kMaxRecordUnit)
        return QByteArray();
    QByteArray record;
    record.append(char(1)); // configurationVersion
    record.append(sps.mid(1, 3)); // profile_idc, constraint flags, level_idc
    record.append(char(0xFF)); // reserved bits, lengthSizeMinusOne = 3
    record.append(char(0xE1)); // reserved bits, one SPS
    appendUnit16(sps, &record);
    record.append(char(1)); // one PPS
    appendUnit16(pps, &record);
    return record;
}
