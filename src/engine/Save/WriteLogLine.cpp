/*
 * Formats a time stamp and the caller's message into one buffer sized beforehand, then appends it
 * to the log as a single line. A message that cannot be formatted leaves a line with the stamp
 * alone.
 */
#include "Save/WriteLogLine.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

// asctime form without its trailing newline, e.g. "Thu Dec 17 08:05:09 2026".
void formatLocalTime(std::time_t now, char* pOut, size_t size)
{
    std::tm local;
    char text[64];
    if (!localtime_r(&now, &local) || !asctime_r(&local, text)) {
        std::snprintf(pOut, size, "?");
        return;
    }
    text[std::strcspn(text, "\n")] = '\0';
    std::snprintf(pOut, size, "%s", text);
}

} // namespace

int WriteLogLine(const char* format, ...)
{
    const std::time_t now = std::time(nullptr);
    FILE* file = std::fopen("rozuzav.log", "a+");
    if (!file)
        return 0;
    char stamp[64];
    formatLocalTime(now, stamp, sizeof stamp);

    // The whole line goes out in one write, so lines of concurrent callers do not interleave.
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring the message uses up an argument list, so it works on a copy and args stays fresh
    // for the real formatting.
    va_copy(copy, args);
    const int messageLength = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    const int stampLength = int(std::strlen(stamp)) + 2;
    // A 24-character stamp with its brackets takes 26, a 5-character message 5, and the newline
    // and terminator 2: 33 bytes.
    std::vector<char> line(size_t(stampLength + (messageLength > 0 ? messageLength : 0) + 2));
    std::snprintf(line.data(), line.size(), "[%s]", stamp);
    if (messageLength > 0)
        std::vsnprintf(line.data() + stampLength, line.size() - size_t(stampLength), format, args);
    va_end(args);
    std::strcat(line.data(), "\n");

    std::fputs(line.data(), file);
    std::fflush(file);
    return std::fclose(file);
}
