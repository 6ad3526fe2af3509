/*
 * Passes the calls of an export or merge straight to one CMp4FragmentOutput and returns its
 * answers unchanged. Nothing is checked, cached or locked on the way, so results, errors and
 * counts are those the inner output holds at the moment of the call.
 */
#include "CCliMp4Output.h"

void CCliMp4Output::mfSetGuard(const COutputGuard* pGuard)
{
    m_output.mfSetGuard(pGuard);
}

bool CCliMp4Output::mfExportToFolder(
    const SFragmentFileInfo& fragment, const QByteArray& folder, const std::atomic<bool>* pStop)
{
    // The stop flag goes on as a pointer, not as a value read here, so a change made by another
    // thread can still be seen while the export runs.
    return m_output.mfExportToFolder(fragment, folder, pStop);
}

bool CCliMp4Output::mfOpenFile(const QByteArray& path)
{
    return m_output.mfOpenFile(path);
}

bool CCliMp4Output::mfAppendFragment(const SFragmentFileInfo& fragment, const std::atomic<bool>* pStop)
{
    return m_output.mfAppendFragment(fragment, pStop);
}

bool CCliMp4Output::mfCloseFile(bool bComplete)
{
    return m_output.mfCloseFile(bComplete);
}

SWrittenFile CCliMp4Output::mfLastWritten() const
{
    return m_output.mfLastWritten();
}

QString CCliMp4Output::mfLastError() const
{
    return m_output.mfLastError();
}

bool CCliMp4Output::mfStopped() const
{
    return m_output.mfStopped();
}

const char* CCliMp4Output::mfExtension() const
{
    return m_output.mfExtension();
}

qint64 CCliMp4Output::mfWrittenFrames() const
{
    // Adds no lock: the interface lets any thread read the counts, so m_output itself must allow
    // that.
    return m_output.mfWrittenFrames();
}

qint64 CCliMp4Output::mfDroppedFrames() const
{
    return m_output.mfDroppedFrames();
}

qint64 CCliMp4Output::mfDroppedAudioFrames() const
{
    return m_output.mfDroppedAudioFrames();
}
