#include "worker/CWorkerThread.h"

#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Runs until stopped. Its flags are plain members: the owner reads them after the end without a lock, which
// ThreadSanitizer accepts only if the end is a real hand-over.
class CCountingWorker : public CWorkerThread
{
public:
    ~CCountingWorker() override { mfStopRun(); }

    std::atomic<int> m_iStarted { 0 };
    bool m_bSawStopAtStart = false;
    bool m_bWoken = false;

protected:
    void mfRun() override
    {
        m_bSawStopAtStart = mfStopRequested();
        ++m_iStarted;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!mfStopRequested())
            m_changed.wait_for(lock, std::chrono::seconds(60));
        m_bWoken = true;
    }
    // Without it the run would sleep its full minute after a stop request.
    void mfWakeForStop() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

} // namespace

class tst_CWorkerThread : public QObject
{
    Q_OBJECT

private slots:
    // A worker never started: waiting and stopping return at once, and it is not active.
    void neverStarted()
    {
        CCountingWorker worker;
        QVERIFY(!worker.mfRunActive());
        worker.mfWaitForRunEnd();
        worker.mfStopRun();
        QVERIFY(!worker.mfRunActive());
    }

    // A stop ends the run through its wake-up; a new start clears the request, and what a run wrote is the
    // owner's after the wait.
    void stopWakesAndRestartClears()
    {
        CCountingWorker worker;
        for (int iRun = 0; iRun < 3; ++iRun) {
            worker.mfStartRun();
            QVERIFY(worker.mfRunActive());
            QTRY_COMPARE(worker.m_iStarted.load(), iRun + 1);
            worker.mfStopRun();
            QVERIFY(!worker.mfRunActive());
            QVERIFY(worker.mfStopRequested());
            QVERIFY(worker.m_bWoken);
            QVERIFY(!worker.m_bSawStopAtStart);
            worker.m_bWoken = false;
        }
    }

    // Deleting a running worker stops it first.
    void destroyWhileRunning()
    {
        auto* pWorker = new CCountingWorker;
        pWorker->mfStartRun();
        delete pWorker;
    }
};

QTEST_GUILESS_MAIN(tst_CWorkerThread)
#include "tst_CWorkerThread.moc"
