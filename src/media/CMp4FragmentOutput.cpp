/*
 * Pumps a fragment's extents block by block through the recorder frame parser into the MP4 writer.
 * Either mfExportToFolder makes a file for one fragment, or mfOpenFile, a series of
 * mfAppendFragment calls and mfCloseFile build a shared one. These calls first clear the error,
 * the stop flag and the last-written record, so the getters speak of the latest call. The frame
 * totals run on across files, fed by the growth of the writer's per-file counters.
 */
#include "CMp4FragmentOutput.h"

#include "export/BuildFragmentFileName.h"

CMp4FragmentOutput::CMp4FragmentOutput(int iBlockSize)
    : m_reader(iBlockSize, iBlockSize)
{
}

bool CMp4FragmentOutput::mfExportToFolder(
    const SFragmentFileInfo& fragment, const QByteArray& folder, const std::atomic<bool>* pStop)
{
    m_strError.clear();
    m_bStopped = false;
    m_lastWritten = SWrittenFile();
    char name[kFragmentFileNameSize];
    if (!BuildFragmentFileName(folder.constData(), fragment.iChannel, fragment.uStartTime, fragment.uEndTime,
            fragment.iId, name, sizeof name, mfExtension())) {
        return mfFail(QStringLiteral("the file name does not fit in %1 bytes").arg(kFragmentFileNameSize));
    }
    if (!m_writer.mfOpen(QByteArray(name)))
        return mfFail(m_writer.mfLastError());
    const bool bWritten = mfWriteFragment(fragment, pStop) && !m_bStopped;
    // Runs after a stop or a read error too, since the open file still has to be finished or
    // discarded.
    const bool bClosed = mfClose(bWritten);
    return bWritten && bClosed;
}

bool CMp4FragmentOutput::mfOpenFile(const QByteArray& path)
{
    m_strError.clear();
    m_bStopped = false;
    m_lastWritten = SWrittenFile();
    if (m_writer.mfOpen(path))
        return true;
    return mfFail(m_writer.mfLastError());
}

bool CMp4FragmentOutput::mfAppendFragment(const SFragmentFileInfo& fragment, const std::atomic<bool>* pStop)
{
    m_strError.clear();
    m_bStopped = false;
    m_lastWritten = SWrittenFile();
    if (!m_writer.mfIsOpen())
        return mfFail(QStringLiteral("no output file"));
    // The writer counts over the whole shared file, so only a change across this call shows that
    // this fragment added video.
    const qint64 i64Before = m_writer.mfWrittenFrames();
    const bool bWritten = mfWriteFragment(fragment, pStop);
    // A refused recording leaves the count unchanged as well, so this test comes first: it reports
    // the picture size rather than a missing key frame.
    if (bWritten && !m_writer.mfRecordingRefusal().isEmpty())
        return mfFail(m_writer.mfRecordingRefusal());
    if (bWritten && m_writer.mfWrittenFrames() == i64Before)
        return mfFail(QStringLiteral("no H.264 key frame in the fragment: none of its video could be written"));
    return bWritten;
}

bool CMp4FragmentOutput::mfCloseFile(bool bComplete)
{
    m_strError.clear();
    m_bStopped = false;
    m_lastWritten = SWrittenFile();
    return mfClose(bComplete);
}

void CMp4FragmentOutput::mfSetGuard(const COutputGuard* pGuard)
{
    m_writer.mfSetGuard(pGuard);
}

SWrittenFile CMp4FragmentOutput::mfLastWritten() const
{
    return m_lastWritten;
}

QString CMp4FragmentOutput::mfLastError() const
{
    return m_strError;
}

const char* CMp4FragmentOutput::mfExtension() const
{
    return kMp4FileExtension;
}

bool CMp4FragmentOutput::mfStopped() const
{
    return m_bStopped;
}

// Reads every extent into the parser and writes out the frames. A failed extent loses its own rest, as in the raw
// export, and the video waits for the next key frame behind it.
bool CMp4FragmentOutput::mfWriteFragment(const SFragmentFileInfo& fragment, const std::atomic<bool>* pStop)
{
    m_parser.reset();
    m_writer.mfBeginRecording(fragment.uStartTime);
    if (!fragment.pExtents)
        return true;
    bool bOk = true;
    // Tells a failure of the writer from one of the reader: the consumer can only answer false,
    // and both end in a failed mfCopyExtent.
    bool bWriteFailed = false;
    const CFragmentWriter::Consumer toParser = [this, &bWriteFailed](const char* pData, std::size_t uLength) {
        m_parser.append(reinterpret_cast<const uchar*>(pData), int(uLength));
        bWriteFailed = !mfTakeFrames();
        return !bWriteFailed;
    };
    for (const SExtent& extent : *fragment.pExtents) {
        if (m_reader.mfCopyExtent(fragment.pIO, extent, toParser, pStop))
            continue;
        if (bWriteFailed)
            return mfFail(m_writer.mfLastError());
        if (m_reader.mfStopped()) {
            m_bStopped = true;
            return false;
        }
        // The later extents are still read, but the result stays false and the first reason is the
        // one kept.
        bOk = mfFail(m_reader.mfLastError());
        // The start of a frame cut off by the failure must not be joined to bytes of the next
        // extent.
        m_parser.reset();
        m_writer.mfNoteGap();
    }
    return bOk;
}

bool CMp4FragmentOutput::mfTakeFrames()
{
    SRecorderFrame frame;
    while (m_parser.next(&frame)) {
        if (!frame.bVideo) {
            ++m_i64DroppedAudio;
            continue;
        }
        if (!m_writer.mfAddVideoFrame(frame.pPayload, frame.iPayloadLength, frame.iFpsByte))
            return false;
    }
    const qint64 i64Written = m_writer.mfWrittenFrames();
    const qint64 i64Dropped = m_writer.mfDroppedFrames();
    // Only the growth since the last block is added: with 40 frames already counted and 43 written
    // now, the total rises by 3.
    m_i64WrittenFrames += i64Written - m_i64CountedWritten;
    m_i64DroppedFrames += i64Dropped - m_i64CountedDropped;
    m_i64CountedWritten = i64Written;
    m_i64CountedDropped = i64Dropped;
    return true;
}

bool CMp4FragmentOutput::mfClose(bool bComplete)
{
    const bool bClosed = m_writer.mfClose(bComplete);
    m_lastWritten = m_writer.mfWritten();
    // The writer counts from zero again in its next file; with the old baselines the first
    // difference would be negative.
    m_i64CountedWritten = 0;
    m_i64CountedDropped = 0;
    if (!bClosed)
        return mfFail(m_writer.mfLastError());
    return true;
}

bool CMp4FragmentOutput::mfFail(const QString& reason)
{
    if (m_strError.isEmpty())
        m_strError = reason;
    return false;
}
