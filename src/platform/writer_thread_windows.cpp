#include "platform/writer_thread.h"

#include <cstdint>
#include <process.h>
#include <windows.h>

namespace {

// The slim lock and the condition variable are each one pointer that
// starts at zero, which the header keeps as `void*`.
static_assert(sizeof(SRWLOCK) == sizeof(void*));
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*));

// Returns the slim lock that the word at `state` holds.
PSRWLOCK system_lock(void** state)
{
    return reinterpret_cast<PSRWLOCK>(state);
}

// Returns the condition variable that the word at `state` holds.
PCONDITION_VARIABLE system_condition(void** state)
{
    return reinterpret_cast<PCONDITION_VARIABLE>(state);
}

} // namespace

void ThreadLock::lock()
{
    AcquireSRWLockExclusive(system_lock(&state_));
}

void ThreadLock::unlock()
{
    ReleaseSRWLockExclusive(system_lock(&state_));
}

void ThreadCondition::wait(ThreadLock& lock)
{
    // Without a time limit the wait ends only when woken (or spuriously),
    // so its result says nothing the caller's own test does not.
    static_cast<void>(SleepConditionVariableSRW(system_condition(&state_),
                                                system_lock(&lock.state_), INFINITE, 0));
}

void ThreadCondition::wake_one()
{
    WakeConditionVariable(system_condition(&state_));
}

void ThreadCondition::wake_all()
{
    WakeAllConditionVariable(system_condition(&state_));
}

JoinableThread::~JoinableThread()
{
    join();
}

unsigned __stdcall JoinableThread::run(void* thread)
{
    const JoinableThread& self = *static_cast<const JoinableThread*>(thread);
    self.entry_(self.argument_);
    return 0;
}

bool JoinableThread::start(Entry entry, void* argument)
{
    entry_ = entry;
    argument_ = argument;
    // The C runtime's own start, rather than CreateThread, so that the
    // runtime's per-thread state (errno among it) is made and freed with
    // the thread.
    const std::uintptr_t handle =
        _beginthreadex(nullptr, 0, &JoinableThread::run, this, 0, nullptr);
    handle_ = reinterpret_cast<void*>(handle);
    return handle_ != nullptr;
}

bool JoinableThread::started() const
{
    return handle_ != nullptr;
}

void JoinableThread::join()
{
    if (handle_ == nullptr) {
        return;
    }
    // Waiting on the thread's own handle is one call into the system per
    // thread, not per wake-up.
    static_cast<void>(WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE));
    static_cast<void>(CloseHandle(static_cast<HANDLE>(handle_)));
    handle_ = nullptr;
}

unsigned processor_count()
{
    // The processors of the process's affinity mask, else the system's.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) {
            ++count;
        }
        return count;
    }
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<unsigned>(info.dwNumberOfProcessors) : 1;
}
