/*
 * Adapts CMp4FragmentOutput to the ICliMp4Output interface by holding one and forwarding to it, so
 * callers need only the abstract type and its virtual calls.
 */
#pragma once

#include "CMp4FragmentOutput.h"
#include "ICliMp4Output.h"

// The MP4 output behind the MP4 module's interface: everything is CMp4FragmentOutput's own.
class CCliMp4Output : public ICliMp4Output
{
public:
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

    qint64 mfWrittenFrames() const override;
    qint64 mfDroppedFrames() const override;
    qint64 mfDroppedAudioFrames() const override;

private:
    // Held by value, so it lives exactly as long as the wrapper, and the last error and the counts
    // belong to this one output.
    CMp4FragmentOutput m_output;
};
