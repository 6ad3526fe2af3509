/*
 * Puts a CThumbnailMaker behind the ICliThumbnails interface, so a scan session can drive it as
 * its companion and the command line can wait for it and read its counts.
 */
#pragma once

#include "CThumbnailMaker.h"
#include "ICliThumbnails.h"

// The thumbnail maker behind the thumbnail module's interface: everything is the maker's own.
class CCliThumbnails : public ICliThumbnails
{
public:
    CCliThumbnails(CSchedule* pStore, const QString& strFolder);

    void mfBeginTask(const CSourceSet* pSources, qint32 iStored) override;
    void mfFragmentStart(qint32 iId, const QByteArray& bytes, bool bWhole) override;
    void mfFragmentSaved(qint32 iId) override;
    void mfSetScanRunning(bool bRunning) override;
    void mfEndTask() override;
    bool mfFinish(QEventLoop* pLoop) override;
    qint32 mfMadeCount() const override;
    qint32 mfFailedCount() const override;

private:
    // Built with the constructor's store and folder and destroyed with this object.
    CThumbnailMaker m_maker;
};
