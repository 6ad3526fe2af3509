#pragma once

#include "CMp4Writer.h"
#include "export/CFragmentOutput.h"
#include "export/CFragmentWriter.h"
#include "stream/CRecorderFrameParser.h"

#include <atomic>

// Fragments exported as playable MP4 files instead of the raw recorder stream: the fragment's bytes are read as
// the raw export reads them, cut into recorder frames with their headers stripped (the player's parser), and the
// H.264 frames remuxed by CMp4Writer. Per-fragment files are named as the raw ones with the extension ".mp4"; a
// single file holds the fragments one after another on one time line, as one continuous video.
//
// The audio marker frames are left out: their headers name no codec, so no player could be told how to decode
// them. A fragment counts as written when its bytes were all read and its video went into the file; frames before
// its first key frame cannot be decoded and are dropped without making it fail. Give it to CExportFiles with
// mfSetOutput; the counts can be read from any thread.
class CMp4FragmentOutput : public CFragmentOutput
{
public:
    explicit CMp4FragmentOutput(int iBlockSize = kDefaultBlockSize);

    static constexpr int kDefaultBlockSize = 102400;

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

    // Video frames written into the files, video frames dropped for want of a key frame before them, and audio
    // marker frames left out, over every call so far.
    qint64 mfWrittenFrames() const { return m_i64WrittenFrames.load(); }
    qint64 mfDroppedFrames() const { return m_i64DroppedFrames.load(); }
    qint64 mfDroppedAudioFrames() const { return m_i64DroppedAudio.load(); }

private:
    bool mfWriteFragment(const SFragmentFileInfo& fragment, const std::atomic<bool>* pStop);
    bool mfTakeFrames();
    bool mfClose(bool bComplete);
    bool mfFail(const QString& reason);

    CFragmentWriter m_reader;
    CRecorderFrameParser m_parser;
    CMp4Writer m_writer;
    QString m_strError;
    bool m_bStopped = false;
    SWrittenFile m_lastWritten;
    std::atomic<qint64> m_i64WrittenFrames { 0 };
    std::atomic<qint64> m_i64DroppedFrames { 0 };
    std::atomic<qint64> m_i64DroppedAudio { 0 };
    qint64 m_i64CountedWritten = 0; // of the open file, already added to the totals
    qint64 m_i64CountedDropped = 0;
};
