#pragma once

#include "worker/CWorkerThread.h"

#include <functional>

// One more thread of the thumbnail maker's: its run is the maker's work, which decides when it ends (the maker
// starts it within its own run and waits for it before that run ends).
class CThumbnailWorker : public CWorkerThread
{
    Q_OBJECT

public:
    explicit CThumbnailWorker(std::function<void()> work, QObject* parent = nullptr);
    ~CThumbnailWorker() override;

protected:
    void mfRun() override { m_work(); }

private:
    const std::function<void()> m_work;
};
