#include "platform/writer_thread.h"

#include <system_error>

void ThreadLock::lock()
{
    mutex_.lock();
}

void ThreadLock::unlock()
{
    mutex_.unlock();
}

void ThreadCondition::wait(ThreadLock& lock)
{
    // The lock stays held by the caller: the guard only lends it for the wait.
    std::unique_lock<std::mutex> held(lock.mutex_, std::adopt_lock);
    condition_.wait(held);
    static_cast<void>(held.release());
}

void ThreadCondition::wake_one()
{
    condition_.notify_one();
}

JoinableThread::~JoinableThread()
{
    join();
}

bool JoinableThread::start(Entry entry, void* argument)
{
    try {
        thread_ = std::thread(entry, argument);
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool JoinableThread::started() const
{
    return thread_.joinable();
}

void JoinableThread::join()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}
