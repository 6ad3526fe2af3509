#pragma once

// On-disk records of the scan store. All integers little-endian, fields packed without alignment.

#include <QtGlobal>

#pragma pack(push, 1)

// The resume record at offset 0 of "task".
struct SProgressInfo
{
    qint32 iSourcesDone = 0; // sources finished completely
    qint64 i64ResumeOffset = 0; // where the scan of the current source goes on
    qint32 iSourceCount = 0;
};

// One source of the task, followed in "task" by iExtentCount extents of 16 bytes.
struct SSourceRecord
{
    qint64 i64Size;
    char szDevPath[992]; // zero-terminated, at most 991 characters
    qint32 iExtentCount;
    // What the kernel said identified the device when the task was made (zero for files, and in older stores):
    // uIdentityTag is kIdentityTag when identity holds a digest.
    quint32 uIdentityTag;
    char identity[16];
};

// One index record of "fragment_1"; the fragment with id k lies at (k - 1) * 48.
struct SFragmentRecord
{
    quint32 uStartTime;
    quint32 uEndTime;
    quint16 uChannel;
    qint32 iSourceIndex;
    qint64 i64Size;
    qint64 i64ExtentOffset; // in "fragment_2"
    qint32 iExtentBytes; // 16 x extent count
    quint8 uFlags; // kFragmentIndexed; zero in stores of earlier versions
    char reserved[13];
};

#pragma pack(pop)

static_assert(sizeof(SProgressInfo) == 16, "resume record layout");
static_assert(sizeof(SSourceRecord) == 1024, "source record layout");
static_assert(sizeof(SFragmentRecord) == 48, "fragment record layout");

// uFlags: the recorder's index describes the whole fragment.
constexpr quint8 kFragmentIndexed = 0x01;

// "VID1": the source record carries a device identity digest.
constexpr quint32 kIdentityTag = 0x31444956u;

namespace StoreLimits {
constexpr int kMaxSourceExtents = 64;
constexpr int kMaxDevPathLength = 991;
constexpr qint32 kMaxSourceCount = 65535;
}
