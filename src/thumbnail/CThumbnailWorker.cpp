/*
 * Runs a handed-in function as a thread's work.
 */
#include "CThumbnailWorker.h"

CThumbnailWorker::CThumbnailWorker(std::function<void()> work, QObject* parent)
    : CWorkerThread(parent)
    , m_work(std::move(work))
{
    setObjectName(QStringLiteral("thumbnails"));
}

CThumbnailWorker::~CThumbnailWorker()
{
    // The run uses m_work, which is destroyed after this body.
    mfStopRun();
}
