#pragma once

// Helpers shared by the fuzz targets: a failed check aborts with a message (libFuzzer keeps the input), a private
// working directory for the store files, and the largest allocation made while a check runs.

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>

namespace Fuzz {

// Prints what went wrong and aborts, so libFuzzer saves the input as a crash.
[[noreturn]] void fail(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));

inline void check(bool bOk, const char* pWhat)
{
    if (!bOk)
        fail("%s", pWhat);
}

// Makes a fresh temporary directory (in /dev/shm when it exists) the working directory, with "Save/" in it, and
// fixes the time zone the way the tests do. Called once per process.
void enterWorkDir(const char* pName);

// Writes bytes to a file of the working directory, replacing it.
bool writeFile(const char* pPath, const QByteArray& bytes);
qint64 fileSize(const char* pPath);

// Records the size of the largest single allocation between begin and end (AddressSanitizer's allocator hooks).
void beginAllocationWatch();
std::size_t endAllocationWatch();

} // namespace Fuzz

// The initialisation of a target that needs nothing but its working directory.
#define VISTREL_FUZZ_WORK_DIR(name)                                                                                    \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                                 \
    {                                                                                                                  \
        Fuzz::enterWorkDir(name);                                                                                      \
        return 0;                                                                                                      \
    }
