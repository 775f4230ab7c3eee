#include "platform/writer_thread.h"

#include <system_error>

#ifdef __linux__
#include <sched.h>
#endif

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

void ThreadCondition::wake_all()
{
    condition_.notify_all();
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

unsigned processor_count()
{
#ifdef __linux__
    // The processors of the process's affinity, which a container or
    // taskset may make fewer than the machine's.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) {
            return static_cast<unsigned>(count);
        }
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}
