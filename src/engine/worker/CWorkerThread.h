#pragma once

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

// A thread that runs one job at a time, owned and driven by one thread (the interface thread, or the command
// line's main thread): started with mfStartRun, asked to stop with mfRequestStop, waited for with mfWaitForRunEnd.
// The end of a run is a flag under a mutex, which ThreadSanitizer sees (QThread::wait goes through code it does
// not follow): whatever the run wrote before it ended is visible to the owner after the wait. Signals a run emits
// come before its end, so an owner that has seen the end may delete the object.
// A subclass implements mfRun and ends it soon after mfStopRequested turns true; its destructor calls mfStopRun,
// since the run uses the subclass's members.
class CWorkerThread : public QThread
{
    Q_OBJECT

public:
    explicit CWorkerThread(QObject* parent = nullptr);
    ~CWorkerThread() override;

    // Waits for the end of the run before (if any), clears the stop request and starts a new run.
    void mfStartRun(QThread::Priority priority = QThread::InheritPriority);
    // Any thread; the run sees it at its next check. mfStopRequested stays true until the next start.
    void mfRequestStop();
    // Returns once the run started last has ended (at once when none was started).
    void mfWaitForRunEnd();
    // The same, giving up after i64TimeoutMs: false then, with the run still going.
    bool mfWaitForRunEnd(qint64 i64TimeoutMs);
    // Requests the stop and waits for the end.
    void mfStopRun();
    // Started and not yet ended.
    bool mfRunActive() const { return m_bRunActive.load(std::memory_order_acquire); }
    bool mfStopRequested() const { return m_bStopRequested.load(std::memory_order_acquire); }

protected:
    virtual void mfRun() = 0;
    // Called by mfRequestStop after the flag is set: a run asleep on a condition of its own is woken here.
    virtual void mfWakeForStop() { }
    // The flag itself, for code below that takes a stop flag.
    const std::atomic<bool>* mfStopFlag() const { return &m_bStopRequested; }
    // True at most once per interval on the run's thread: how often a run pushes its progress.
    bool mfProgressDue(qint64 i64IntervalMs);

private:
    void run() final;

    std::atomic<bool> m_bStopRequested { false };
    std::atomic<bool> m_bRunActive { false };
    std::mutex m_endMutex;
    std::condition_variable m_endChanged;
    bool m_bRunEnded = true; // guarded by m_endMutex
    QElapsedTimer m_progressClock; // the run's thread only
};
