#pragma once

// Records that travel between the subsystems, and the few process-wide settings.

#include <QMetaType>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <atomic>
#include <memory>

class CIO;
class CSchedule;
class CSourceSet;

// A byte range on a source, end excluded. The same 16 bytes, little-endian, are its stored form.
struct SExtent
{
    qint64 start = 0;
    qint64 end = 0;
};
static_assert(sizeof(SExtent) == 16, "SExtent is stored as 16 bytes");

// One found fragment. The record owns its extent list; the reader is borrowed.
struct SFragmentFileInfo
{
    CIO* pIO = nullptr;
    quint32 uStartTime = 0; // seconds since 1970 UTC, 0 = unknown
    quint32 uEndTime = 0;
    quint32 uFrameCount = 0; // not stored: 0 in records read back from the store
    qint64 i64Size = 0;
    qint32 iChannel = 0;
    QVector<SExtent>* pExtents = nullptr;
    qint32 iId = 0;
    qint32 iSourceIndex = 0; // the task's source the extents lie on; pIO is its reader (CSourceSet::mfAttach)
    bool bIndexed = false; // the recorder's index describes every frame of it (iChannel is then its camera)
};

// A fragment read back from the store, owned with its extent list.
struct SFragmentDeleter
{
    void operator()(SFragmentFileInfo* pFragment) const
    {
        if (pFragment)
            delete pFragment->pExtents;
        delete pFragment;
    }
};
using FragmentPtr = std::unique_ptr<SFragmentFileInfo, SFragmentDeleter>;

// The scanner's per-channel accumulator: the first seven fields of SFragmentFileInfo. Free when uFrameCount is 0.
struct SChannelSlot
{
    CIO* pIO = nullptr;
    quint32 uStartTime = 0;
    quint32 uEndTime = 0;
    quint32 uFrameCount = 0;
    qint64 i64Size = 0;
    qint32 iChannel = 0;
    QVector<SExtent>* pExtents = nullptr;
};

#pragma pack(push, 1)
// One table row, sent by value through queued signals.
struct SShowInfo
{
    qint32 iId = 0;
    qint64 i64Size = 0;
    quint16 uChannel = 0;
    quint32 uStartTime = 0;
    quint32 uEndTime = 0;
    bool bIndexed = false; // the recorder's index describes it: uChannel is the index's camera
};
#pragma pack(pop)
static_assert(sizeof(SShowInfo) == 23, "SShowInfo is packed");

struct SProgress
{
    qint32 iElapsed = 0; // seconds
    qint32 iTotal = 0; // estimated seconds for the whole operation
    double dFraction = 0.0;
    qint64 i64Bytes = 0; // read by this run (a scan); what a rate is measured on
    qint64 i64ElapsedMs = 0; // the worker's own time, pauses left out
};

// One scan source. The scanner uses only the reader and the size; the extents travel with the stored task.
struct SSourceInfo
{
    CIO* pIO = nullptr;
    qint64 i64Size = 0;
    QVector<SExtent> extents;
};

// Scan and export settings. Not packed: it is never stored, and a packed QString member would be misaligned.
struct SExportInfo
{
    quint32 uStartTime = 1; // earliest time a kept fragment may end at
    quint32 uEndTime = 0xFFFFFFFFu; // latest time a kept fragment may start at
    bool bExport = false; // export every kept fragment while scanning
    QString strFolder;
    qint64 i64FixedMinimum = 0; // bytes a kept fragment must hold at least; 0: the growing minimum of g_iMinSizeStep
    // Each camera's stream in fragments of its own (CScanFragment); false: one slot gathers every frame, as scans
    // did before cameras were told apart.
    bool bCamerasApart = true;
};

// Encoding-version code: 7 (WFS 0.2), 8 (0.3), 9 (0.4). Written by the interface, read by the scanner.
extern std::atomic<qint32> g_iVideoType;
// The one scan store of the application.
extern CSchedule* g_pSchedule;
// The minimum size of a kept fragment is this step times 1,024 bytes; it only grows.
extern std::atomic<qint32> g_iMinSizeStep;

Q_DECLARE_METATYPE(SProgress)
Q_DECLARE_METATYPE(SShowInfo)
