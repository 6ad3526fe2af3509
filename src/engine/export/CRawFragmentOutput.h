#pragma once

#include "export/CFragmentOutput.h"
#include "export/CFragmentWriter.h"
#include "export/COutputFile.h"

// The recorder's raw stream: a fragment's extents copied byte for byte, in aligned blocks of iBlockSize, into
// ".WFS" files or one after another into a single file.
class CRawFragmentOutput : public CFragmentOutput
{
public:
    explicit CRawFragmentOutput(int iBlockSize);

    void mfSetGuard(const COutputGuard* pGuard) override;
    bool mfExportToFolder(
        const SFragmentFileInfo& fragment, const QByteArray& folder, const std::atomic<bool>* pStop) override;
    bool mfOpenFile(const QByteArray& path) override;
    bool mfAppendFragment(const SFragmentFileInfo& fragment, const std::atomic<bool>* pStop) override;
    bool mfCloseFile(bool bComplete) override;
    SWrittenFile mfLastWritten() const override;
    QString mfLastError() const override;
    bool mfStopped() const override;
    const char* mfExtension() const override;

private:
    CFragmentWriter m_writer;
    COutputFile m_file;
    bool m_bFileCall = false; // the last call opened or closed the single file: its error is m_strFileError
    QString m_strFileError;
    SWrittenFile m_lastWritten;
};
