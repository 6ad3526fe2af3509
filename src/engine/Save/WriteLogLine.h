#pragma once

// Appends one line "[<local time in asctime form>]<message>" to "rozuzav.log" in the working directory.
// Opens and closes the file on every call, so it may be called from any thread. Returns the result of closing the
// file, or 0 when it cannot be opened (the line is then lost).
int WriteLogLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
