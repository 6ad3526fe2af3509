#pragma once

#include <condition_variable>
#include <mutex>

// A counting semaphore whose count never exceeds 1: releases that arrive while nobody waits collapse into one.
//
// Built on std:: primitives so that ThreadSanitizer sees the hand-over between the releasing and the waiting
// thread (QSemaphore's waits happen inside the uninstrumented Qt library, and it has no maximum count).
class CWakeSemaphore
{
public:
    void mfAcquire();
    void mfRelease();

private:
    std::mutex m_lock;
    std::condition_variable m_released;
    int m_iCount = 0; // 0 or 1, guarded by m_lock
};
