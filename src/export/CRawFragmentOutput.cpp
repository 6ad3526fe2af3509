/*
 * Writes fragments through m_writer, either into a folder or appended to one file that this class
 * opens and closes itself. For one file the order is mfOpenFile, mfAppendFragment as often as
 * needed, then mfCloseFile. m_bFileCall notes whether the last call was an open or close or went
 * to the writer, which decides whose error text and stop state are reported.
 */
#include "export/CRawFragmentOutput.h"

#include "export/BuildFragmentFileName.h"

#include <cerrno>
#include <cstring>

namespace {

QString fileError(const char* pAction, const QByteArray& path)
{
    return QStringLiteral("cannot %1 %2: %3")
        .arg(QLatin1String(pAction), QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

CRawFragmentOutput::CRawFragmentOutput(int iBlockSize)
    : m_writer(iBlockSize, iBlockSize)
{
}

CRawFragmentOutput::~CRawFragmentOutput()
{
    if (m_pFile)
        std::fclose(m_pFile);
}

bool CRawFragmentOutput::mfExportToFolder(
    const SFragmentFileInfo& fragment, const QByteArray& folder, const std::atomic<bool>* pStop)
{
    m_bFileCall = false;
    return m_writer.mfExportToFolder(fragment, folder, pStop);
}

bool CRawFragmentOutput::mfOpenFile(const QByteArray& path)
{
    // Ends a file still open from an earlier call, whose handle would be lost when m_pFile is
    // overwritten.
    mfCloseFile();
    m_bFileCall = true;
    m_strFileError.clear();
    m_path = path;
    m_pFile = std::fopen(path.constData(), "wb");
    if (!m_pFile) {
        m_strFileError = fileError("create", path);
        return false;
    }
    std::setvbuf(m_pFile, nullptr, _IONBF, 0); // a failing write shows at the fragment that made it
    return true;
}

bool CRawFragmentOutput::mfAppendFragment(const SFragmentFileInfo& fragment, const std::atomic<bool>* pStop)
{
    m_bFileCall = false;
    return m_writer.mfWriteFragment(fragment, m_pFile, pStop);
}

bool CRawFragmentOutput::mfCloseFile()
{
    // From here mfLastError and mfStopped answer for the close, so read an append's error or stop
    // state before closing.
    m_bFileCall = true;
    m_strFileError.clear();
    if (!m_pFile)
        return true;
    const bool bClosed = std::fclose(m_pFile) == 0;
    // fclose gives up the stream even when it fails, so the pointer is dropped either way and the
    // destructor cannot close it twice.
    m_pFile = nullptr;
    if (!bClosed)
        m_strFileError = fileError("close", m_path);
    return bClosed;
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
    return !m_bFileCall && m_writer.mfStopped();
}
