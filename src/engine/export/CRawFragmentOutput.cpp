/*
 * Exports raw fragments either as one file each, through the writer's own output file, or one
 * after another into a single file held here. The single file is opened, appended to and closed in
 * that order, and gets its name only when closed as complete. A flag set by these calls tells the
 * error and stop queries which object to answer for.
 */
#include "export/CRawFragmentOutput.h"

#include "export/BuildFragmentFileName.h"

CRawFragmentOutput::CRawFragmentOutput(int iBlockSize)
    : m_writer(iBlockSize, iBlockSize)
{
}

void CRawFragmentOutput::mfSetGuard(const COutputGuard* pGuard)
{
    m_writer.mfSetGuard(pGuard);
    m_file.mfSetGuard(pGuard);
}

bool CRawFragmentOutput::mfExportToFolder(
    const SFragmentFileInfo& fragment, const QByteArray& folder, const std::atomic<bool>* pStop)
{
    m_bFileCall = false;
    const bool bOk = m_writer.mfExportToFolder(fragment, folder, pStop);
    m_lastWritten = bOk ? m_writer.mfLastWritten() : SWrittenFile();
    return bOk;
}

bool CRawFragmentOutput::mfOpenFile(const QByteArray& path)
{
    // Must come first: it abandons a file still open and resets the state set below.
    mfCloseFile(false);
    m_bFileCall = true;
    m_lastWritten = SWrittenFile();
    m_strFileError.clear();
    if (m_file.mfOpen(path))
        return true;
    m_strFileError = m_file.mfLastError();
    return false;
}

bool CRawFragmentOutput::mfAppendFragment(const SFragmentFileInfo& fragment, const std::atomic<bool>* pStop)
{
    m_bFileCall = false;
    m_lastWritten = SWrittenFile();
    // Needs a successful mfOpenFile before it, since mfFile() is null while nothing is open.
    return m_writer.mfWriteFragment(fragment, m_file.mfFile(), pStop);
}

bool CRawFragmentOutput::mfCloseFile(bool bComplete)
{
    m_bFileCall = true;
    m_strFileError.clear();
    m_lastWritten = SWrittenFile();
    // A second close therefore succeeds too, but mfLastWritten() is empty after it.
    if (!m_file.mfIsOpen())
        return true;
    if (!bComplete) {
        m_file.mfAbandon();
        return true;
    }
    if (m_file.mfCommit()) {
        m_lastWritten = m_file.mfWritten();
        return true;
    }
    m_strFileError = m_file.mfLastError();
    return false;
}

SWrittenFile CRawFragmentOutput::mfLastWritten() const
{
    return m_lastWritten;
}

QString CRawFragmentOutput::mfLastError() const
{
    return m_bFileCall ? m_strFileError : m_writer.mfLastError();
}

const char* CRawFragmentOutput::mfExtension() const
{
    return kRawFileExtension;
}

bool CRawFragmentOutput::mfStopped() const
{
    // The writer keeps its stop flag from the last copy, which says nothing about a later open or
    // close.
    return !m_bFileCall && m_writer.mfStopped();
}
