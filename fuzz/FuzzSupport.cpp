#include "FuzzSupport.h"

#include <QDir>

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_bWatching { false };
std::atomic<std::size_t> g_uLargest { 0 };

void onMalloc(const volatile void*, std::size_t uSize)
{
    if (!g_bWatching.load(std::memory_order_relaxed))
        return;
    std::size_t uSeen = g_uLargest.load(std::memory_order_relaxed);
    while (uSize > uSeen && !g_uLargest.compare_exchange_weak(uSeen, uSize, std::memory_order_relaxed)) { }
}

void onFree(const volatile void*)
{
}

QByteArray g_workDir;

void removeWorkDir()
{
    QDir(QString::fromLocal8Bit(g_workDir)).removeRecursively();
}

} // namespace

namespace Fuzz {

void fail(const char* pFormat, ...)
{
    va_list args;
    va_start(args, pFormat);
    std::fprintf(stderr, "fuzz check failed: ");
    std::vfprintf(stderr, pFormat, args);
    std::fprintf(stderr, "\n");
    va_end(args);
    std::abort();
}

void enterWorkDir(const char* pName)
{
    // The time stamps of frames are local times; the tests fix this zone too (no daylight saving, so mktime does
    // not depend on the calls before it).
    setenv("TZ", "CST-8", 1);
    tzset();
    const char* pBase = std::getenv("VISTREL_FUZZ_TMP");
    if (!pBase)
        pBase = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    g_workDir = QByteArray(pBase) + "/vistrel-" + pName + "-XXXXXX";
    if (!mkdtemp(g_workDir.data()) || chdir(g_workDir.constData()) != 0 || mkdir("Save", 0755) != 0)
        fail("cannot make a working directory under %s", pBase);
    // libFuzzer ends a time-limited run with exit(); a crash leaves the folder for a look.
    std::atexit(removeWorkDir);
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
}

bool writeFile(const char* pPath, const QByteArray& bytes)
{
    FILE* pFile = std::fopen(pPath, "wb");
    if (!pFile)
        return false;
    const bool bOk = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), pFile) == size_t(bytes.size());
    return std::fclose(pFile) == 0 && bOk;
}

qint64 fileSize(const char* pPath)
{
    struct stat st;
    return stat(pPath, &st) == 0 ? qint64(st.st_size) : -1;
}

void beginAllocationWatch()
{
    g_uLargest = 0;
    g_bWatching = true;
}

std::size_t endAllocationWatch()
{
    g_bWatching = false;
    return g_uLargest.load();
}

} // namespace Fuzz
