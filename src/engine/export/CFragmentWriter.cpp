/*
 * Copies the byte ranges of a fragment out of its source in aligned blocks and hands exactly the
 * wanted bytes to a consumer. mfExportToFolder builds the name, opens the file, lets
 * mfWriteFragment fill it and then commits or abandons it; mfWriteFragment and mfCopyExtent both
 * read through mfReadExtent. The buffer, the error and the stop flag are members that each public
 * operation reuses, so an object can serve only one call at a time.
 */
#include "export/CFragmentWriter.h"

#include "device/CIO.h"
#include "device/SystemErrorText.h"
#include "export/BuildFragmentFileName.h"
#include "export/COutputFile.h"

#include <algorithm>
#include <cerrno>

CFragmentWriter::CFragmentWriter(int iBlockSize, int iAlignment)
    : m_iBlockSize(iBlockSize)
    , m_iAlignment(iAlignment)
    , m_buffer(iBlockSize, '\0')
{
    // With a block that is a multiple of the alignment, every step in mfReadExtent stays aligned
    // and a rounded-up request still fits the buffer.
    Q_ASSERT(iAlignment > 0 && iBlockSize > 0 && iBlockSize % iAlignment == 0);
}

bool CFragmentWriter::mfWriteFragment(const SFragmentFileInfo& fragment, FILE* pFile, const std::atomic<bool>* pStop)
{
    m_error.clear();
    m_bStopped = false;
    // A fragment without an extent list succeeds and writes nothing, even when there is no file.
    if (!fragment.pExtents)
        return true;
    if (!pFile)
        return mfFail(QStringLiteral("no output file"));
    const Consumer toFile = [this, pFile](const char* pData, std::size_t uLength) {
        if (std::fwrite(pData, 1, uLength, pFile) == uLength)
            return true;
        return mfFail(QStringLiteral("writing %1 bytes failed: %2").arg(uLength).arg(SystemErrorText(errno)));
    };
    // A failing extent loses only its own rest: the bytes of the following extents are still worth having.
    bool bOk = true;
    for (const SExtent& extent : *fragment.pExtents) {
        if (!mfReadExtent(fragment.pIO, extent, toFile, pStop)) {
            if (m_bStopped)
                return false;
            // Remembered while the loop goes on, so one bad extent still makes the whole result
            // false.
            bOk = false;
        }
    }
    return bOk;
}

bool CFragmentWriter::mfExportToFolder(
    const SFragmentFileInfo& fragment, const QByteArray& folder, const std::atomic<bool>* pStop)
{
    // Cleared before anything can fail, so a failed call does not show the previous file's name or
    // record.
    m_error.clear();
    m_bStopped = false;
    m_fileName.clear();
    m_lastWritten = SWrittenFile();
    char name[kFragmentFileNameSize];
    if (!BuildFragmentFileName(folder.constData(), fragment.iChannel, fragment.uStartTime, fragment.uEndTime,
            fragment.iId, name, sizeof name)) {
        return mfFail(QStringLiteral("the file name does not fit in %1 bytes").arg(kFragmentFileNameSize));
    }
    m_fileName = QByteArray(name);
    m_file.mfSetGuard(m_pGuard);
    if (!m_file.mfOpen(m_fileName))
        return mfFail(m_file.mfLastError());
    if (!mfWriteFragment(fragment, m_file.mfFile(), pStop)) {
        // The reason is already in m_error, or the stop flag is set, so nothing is added here.
        m_file.mfAbandon();
        return false;
    }
    if (!m_file.mfCommit())
        return mfFail(m_file.mfLastError());
    m_lastWritten = m_file.mfWritten();
    return true;
}

bool CFragmentWriter::mfCopyExtent(
    CIO* pIO, const SExtent& extent, const Consumer& consumer, const std::atomic<bool>* pStop)
{
    // The reset is done here and not in mfReadExtent, which mfWriteFragment calls once per extent:
    // resetting there would lose the first extent's error.
    m_error.clear();
    m_bStopped = false;
    return mfReadExtent(pIO, extent, consumer, pStop);
}

bool CFragmentWriter::mfReadExtent(
    CIO* pIO, const SExtent& extent, const Consumer& consumer, const std::atomic<bool>* pStop)
{
    // An empty or reversed extent has nothing to read and succeeds, even without a reader.
    if (extent.end <= extent.start)
        return true;
    if (!pIO)
        return mfFail(QStringLiteral("no device reader for the extent %1-%2").arg(extent.start).arg(extent.end));
    // Must precede the rounding below: the remainder of a negative start is negative, which would
    // make i64Skip negative and point before the buffer.
    if (extent.start < 0)
        return mfFail(QStringLiteral("the extent %1-%2 starts before the source").arg(extent.start).arg(extent.end));
    char* pBuffer = m_buffer.data();
    // With an alignment of 512, a start of 1000 gives block 512 and 488 bytes to skip.
    qint64 i64Block = extent.start - extent.start % m_iAlignment;
    qint64 i64Skip = extent.start - i64Block; // bytes of the first block before the extent
    // Readers may rely on the seek that precedes an extent's reads, though every read names its offset.
    pIO->Seek(i64Block, 0);
    while (i64Block < extent.end) {
        if (pStop && pStop->load()) {
            m_bStopped = true;
            // Set directly, so "stopped" replaces an error kept from an earlier extent.
            m_error = QStringLiteral("stopped");
            return false;
        }
        // Bytes of this block up to the extent's end; the request is that, rounded up to the alignment.
        const int iNeeded = int(std::min<qint64>(extent.end - i64Block, m_iBlockSize));
        // For the extent 1000-3000 with blocks of 1024 and an alignment of 512, the reads are 1024
        // at 512, 1024 at 1536 and 512 at 2560. They deliver 536, 1024 and 440 bytes, together the
        // 2000 wanted.
        const int iRequest = std::min(m_iBlockSize, (iNeeded + m_iAlignment - 1) / m_iAlignment * m_iAlignment);
        const int iRead = pIO->ReadAt(pBuffer, iRequest, i64Block);
        if (iRead <= 0)
            return mfFail(QStringLiteral("reading %1 bytes at %2 gave %3").arg(iRequest).arg(i64Block).arg(iRead));
        // Drops the bytes that were read only to fill up the alignment.
        const qint64 i64Got = std::min(iRead, iNeeded);
        if (i64Got > i64Skip) {
            const std::size_t uCount = std::size_t(i64Got - i64Skip);
            // If the consumer has already noted its own reason, mfFail keeps that one.
            if (!consumer(pBuffer + i64Skip, uCount))
                return mfFail(QStringLiteral("%1 bytes read at %2 could not be written").arg(uCount).arg(i64Block));
        }
        // Tested after the consumer call, so the bytes that did arrive are kept. A read that falls
        // short only within the alignment padding is no failure.
        if (iRead < iNeeded) {
            return mfFail(QStringLiteral("reading %1 bytes at %2 gave only %3").arg(iRequest).arg(i64Block).arg(iRead));
        }
        i64Block += m_iBlockSize;
        // Only the first block can begin before the extent.
        i64Skip = 0;
    }
    return true;
}

bool CFragmentWriter::mfFail(const QString& reason)
{
    // The first reason wins, as later ones are often just its consequences. The constant false
    // lets callers fail in a single return.
    if (m_error.isEmpty())
        m_error = reason;
    return false;
}

QString CFragmentWriter::mfLastError() const
{
    return m_error;
}

bool CFragmentWriter::mfStopped() const
{
    return m_bStopped;
}

void CFragmentWriter::mfSetGuard(const COutputGuard* pGuard)
{
    m_pGuard = pGuard;
}

QByteArray CFragmentWriter::mfLastFileName() const
{
    return m_fileName;
}
