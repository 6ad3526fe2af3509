#include "worker/CWorkerThread.h"

CWorkerThread::CWorkerThread(QObject* parent)
    : QThread(parent)
{
}

CWorkerThread::~CWorkerThread()
{
    // A subclass has stopped its run already; this only keeps QThread from being destroyed while running.
    mfStopRun();
}

void CWorkerThread::mfStartRun(QThread::Priority priority)
{
    mfWaitForRunEnd();
    m_bStopRequested.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> lock(m_endMutex);
        m_bRunEnded = false;
    }
    m_bRunActive.store(true, std::memory_order_release);
    start(priority);
}

void CWorkerThread::mfRequestStop()
{
    m_bStopRequested.store(true, std::memory_order_release);
    mfWakeForStop();
}

void CWorkerThread::mfWaitForRunEnd()
{
    {
        std::unique_lock<std::mutex> lock(m_endMutex);
        m_endChanged.wait(lock, [this] { return m_bRunEnded; });
    }
    // The run is over; the thread itself finishes right after, so that it can be started again or destroyed.
    wait();
}

bool CWorkerThread::mfWaitForRunEnd(qint64 i64TimeoutMs)
{
    {
        std::unique_lock<std::mutex> lock(m_endMutex);
        if (!m_endChanged.wait_for(lock, std::chrono::milliseconds(i64TimeoutMs), [this] { return m_bRunEnded; }))
            return false;
    }
    wait();
    return true;
}

void CWorkerThread::mfStopRun()
{
    mfRequestStop();
    mfWaitForRunEnd();
}

bool CWorkerThread::mfProgressDue(qint64 i64IntervalMs)
{
    if (m_progressClock.isValid() && m_progressClock.elapsed() < i64IntervalMs)
        return false;
    m_progressClock.start();
    return true;
}

void CWorkerThread::run()
{
    m_progressClock.invalidate();
    mfRun();
    m_bRunActive.store(false, std::memory_order_release);
    // Notified under the lock: the waiter may destroy the object as soon as it sees the flag.
    std::lock_guard<std::mutex> lock(m_endMutex);
    m_bRunEnded = true;
    m_endChanged.notify_all();
}
