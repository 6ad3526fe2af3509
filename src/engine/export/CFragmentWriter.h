#pragma once

#include "Global.h"
#include "export/COutputFile.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdio>
#include <functional>

class COutputGuard;

// Copies a fragment's bytes, extent by extent in list order, from its source into a file.
//
// The one implementation of that copy: the export worker uses it with 102,400-byte blocks aligned to 102,400, the
// scanner's export while scanning with 1 MiB blocks aligned to 512. Every read starts at a multiple of the alignment
// and asks for a multiple of it, as raw devices want. The buffer is allocated once per writer; one writer serves one
// thread at a time.
class CFragmentWriter
{
public:
    // Takes the bytes read: false when they could not be taken, which ends the copy of that extent.
    using Consumer = std::function<bool(const char* pData, std::size_t uLength)>;

    // iBlockSize must be a positive multiple of iAlignment.
    CFragmentWriter(int iBlockSize, int iAlignment);

    // Appends the fragment's extents in order to pFile. True only when every byte of every non-empty extent was
    // written; empty or inverted extents are skipped. A failed read or write skips the rest of that extent and the
    // copy goes on with the next one. A stop request (checked before every block) ends the copy after the current
    // block and gives false with mfStopped() true; the file keeps what was written.
    bool mfWriteFragment(const SFragmentFileInfo& fragment, FILE* pFile, const std::atomic<bool>* pStop = nullptr);
    // Writes the fragment into folder/BuildFragmentFileName(...) as a COutputFile: the file appears under its name,
    // replacing a file there, only once it is complete; an incomplete one is left as "<name>.partial". False on
    // any failure: the name does not fit or is refused by the guard, the file cannot be created, a read or write
    // fails, or a stop request.
    bool mfExportToFolder(
        const SFragmentFileInfo& fragment, const QByteArray& folder, const std::atomic<bool>* pStop = nullptr);

    // Reads one extent in the writer's aligned blocks and hands its bytes, in order, to consumer. True when every
    // byte was read and taken; an empty or inverted extent gives true at once. Stops as mfWriteFragment does.
    bool mfCopyExtent(CIO* pIO, const SExtent& extent, const Consumer& consumer, const std::atomic<bool>* pStop);

    // Why the last call failed (its first failure); empty after a success.
    QString mfLastError() const;
    // True when the last call ended because of the stop request rather than a failure.
    bool mfStopped() const;
    // Checks every file mfExportToFolder creates; none when null (the default). The guard must outlive the writer's
    // use of it.
    void mfSetGuard(const COutputGuard* pGuard);
    // The file name the last mfExportToFolder built (empty when it did not fit).
    QByteArray mfLastFileName() const;
    // The file the last mfExportToFolder completed, with its size and digest; empty path when it failed.
    const SWrittenFile& mfLastWritten() const { return m_lastWritten; }

private:
    bool mfReadExtent(CIO* pIO, const SExtent& extent, const Consumer& consumer, const std::atomic<bool>* pStop);
    bool mfFail(const QString& reason);

    int m_iBlockSize;
    int m_iAlignment;
    QByteArray m_buffer;
    QString m_error;
    bool m_bStopped = false;
    QByteArray m_fileName;
    COutputFile m_file; // of mfExportToFolder, one file after another
    SWrittenFile m_lastWritten;
    const COutputGuard* m_pGuard = nullptr;
};
