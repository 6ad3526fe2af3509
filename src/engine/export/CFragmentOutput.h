#pragma once

#include "Global.h"
#include "export/COutputFile.h"

#include <QByteArray>
#include <QString>

#include <atomic>

class COutputGuard;

// How an export worker writes fragments into files: the recorder's raw stream (CRawFragmentOutput, the default) or
// a playable container made from it (the MP4 output of the media library). The worker only counts and reports;
// what goes into the files is the output's business. One output serves one worker thread at a time.
class CFragmentOutput
{
public:
    virtual ~CFragmentOutput() = default;

    // Checks every file the output creates or renames into place (COutputFile); none when null. The guard must
    // outlive the output's use of it.
    virtual void mfSetGuard(const COutputGuard* pGuard) = 0;

    // Per-fragment mode: writes the fragment into a file of its own in folder, named by BuildFragmentFileName with
    // the output's extension, replacing a file of that name once it is complete. False on any failure or a stop;
    // what was written then is left as "<name>.partial" or not at all.
    virtual bool mfExportToFolder(
        const SFragmentFileInfo& fragment, const QByteArray& folder, const std::atomic<bool>* pStop)
        = 0;

    // Single-file mode: creates the one file every appended fragment goes into, as "<path>.partial".
    virtual bool mfOpenFile(const QByteArray& path) = 0;
    // Appends the fragment to the open file. False when not all of it could be written, or on a stop.
    virtual bool mfAppendFragment(const SFragmentFileInfo& fragment, const std::atomic<bool>* pStop) = 0;
    // Ends the file. bComplete: everything asked for went in, and the file takes its name (replacing a file there);
    // otherwise it stays "<path>.partial". False when the file may not hold what the appends reported written.
    virtual bool mfCloseFile(bool bComplete) = 0;

    // The file the last call completed under its name (a successful mfExportToFolder, or mfCloseFile with
    // bComplete), with its size and SHA-256 as written; an empty path after any other call.
    virtual SWrittenFile mfLastWritten() const = 0;
    // Why the last call failed (its first failure); empty after a success.
    virtual QString mfLastError() const = 0;
    // True when the last call ended because of the stop request rather than a failure.
    virtual bool mfStopped() const = 0;
    // The extension of the files written, without the dot: what names and file dialogs use.
    virtual const char* mfExtension() const = 0;
};
