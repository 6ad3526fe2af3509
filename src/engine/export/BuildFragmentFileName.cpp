/*
 * Formats an exported fragment's path into the caller's buffer, in one of two forms depending on
 * whether the start time is known, and treats a name that was cut short as a failure.
 */
#include "export/BuildFragmentFileName.h"

#include <cstdio>
#include <ctime>

bool BuildFragmentFileName(const char* pFolder, int iChannel, quint32 uStart, quint32 uEnd, int iId, char* szOut,
    std::size_t iOutSize, const char* pExtension)
{
    if (!szOut || iOutSize == 0)
        return false;
    const char* folder = pFolder ? pFolder : "";
    const char* extension = pExtension ? pExtension : kRawFileExtension;
    int written;
    if (uStart != 0) {
        const time_t start = time_t(quint64(uStart));
        struct tm local;
        if (!localtime_r(&start, &local)) {
            szOut[0] = '\0';
            return false;
        }
        // The unsigned difference is read as signed, so an end of 90 after a start of 100 shows as
        // -10.
        const qint32 duration = qint32(uEnd - uStart);
        written = std::snprintf(szOut, iOutSize, "%s/(Channel%02d)%04d-%02d-%02d %02dh%02dm%02ds(%ds)%d.%s", folder,
            iChannel, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
            duration, iId, extension);
    } else {
        written = std::snprintf(
            szOut, iOutSize, "%s/(Channel%02d)---------- --h--m--d(-s)%d.%s", folder, iChannel, iId, extension);
    }
    // snprintf returns the length the whole name needs without its zero, so 1024 for a 1024-byte
    // buffer already means a lost character.
    if (written < 0 || std::size_t(written) >= iOutSize) {
        szOut[0] = '\0';
        return false;
    }
    return true;
}
