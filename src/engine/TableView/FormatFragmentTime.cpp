/*
 * Prints into the caller's buffer, using one dashed placeholder both for a zero start and for one
 * localtime_r cannot convert.
 */
#include "TableView/FormatFragmentTime.h"

#include <cstdio>
#include <ctime>

int FormatFragmentTime(quint32 uStart, quint32 uEnd, int iId, char* szOut, std::size_t iSize)
{
    if (uStart == 0)
        return std::snprintf(szOut, iSize, "---------- --:--:--(-s)%d", iId);
    const time_t start = time_t(quint64(uStart));
    struct tm local;
    if (!localtime_r(&start, &local))
        return std::snprintf(szOut, iSize, "---------- --:--:--(-s)%d", iId);
    // The unsigned difference is read as signed: start 100, end 95 prints (-5s).
    return std::snprintf(szOut, iSize, "%04d-%02d-%02d %02d:%02d:%02d(%ds)%d", local.tm_year + 1900, local.tm_mon + 1,
        local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, qint32(uEnd - uStart), iId);
}
