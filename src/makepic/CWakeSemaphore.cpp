/*
 * Blocks a waiting thread until a release is stored, and uses up that release on waking.
 */
#include "CWakeSemaphore.h"

void CWakeSemaphore::mfAcquire()
{
    std::unique_lock<std::mutex> locker(m_lock);
    m_released.wait(locker, [this] { return m_iCount > 0; });
    m_iCount = 0;
}

void CWakeSemaphore::mfRelease()
{
    {
        std::lock_guard<std::mutex> locker(m_lock);
        m_iCount = 1;
    }
    m_released.notify_one();
}
