// What a writer thread and the thread that feeds it wait and wake with: a
// lock, a condition waited for under it, and a thread that runs one function
// to its end. On Windows they are the system's user-mode slim lock and
// condition variable (Windows Vista and later), which take and wake without
// a kernel object while no thread has to sleep, and a thread of the C
// runtime; the POSIX threads of mingw-w64 make a kernel semaphore or event
// of every wait and wake, which Wine serves from another process. Elsewhere
// they are the standard library's.
#pragma once

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

// A lock that one thread holds at a time; usable with std::lock_guard and
// std::unique_lock.
class ThreadLock {
  public:
    ThreadLock() = default;
    ThreadLock(const ThreadLock&) = delete;
    ThreadLock& operator=(const ThreadLock&) = delete;
    ThreadLock(ThreadLock&&) = delete;
    ThreadLock& operator=(ThreadLock&&) = delete;
    ~ThreadLock() = default;

    // Waits until no other thread holds the lock, then holds it.
    void lock();
    // Lets go of the lock, which this thread holds.
    void unlock();

  private:
    friend class ThreadCondition;
#ifdef _WIN32
    // An SRWLOCK, which is one pointer, zero while nobody holds it; kept
    // opaque so that this header needs no <windows.h>.
    void* state_ = nullptr;
#else
    std::mutex mutex_;
#endif
};

// A condition that threads holding a ThreadLock sleep on until another wakes
// them. A sleeper may also wake without being woken: it tests its condition
// again after every wait.
class ThreadCondition {
  public:
    ThreadCondition() = default;
    ThreadCondition(const ThreadCondition&) = delete;
    ThreadCondition& operator=(const ThreadCondition&) = delete;
    ThreadCondition(ThreadCondition&&) = delete;
    ThreadCondition& operator=(ThreadCondition&&) = delete;
    ~ThreadCondition() = default;

    // Lets go of `lock`, which the calling thread holds, sleeps until woken
    // and holds `lock` again before it returns.
    void wait(ThreadLock& lock);
    // Wakes one thread sleeping on the condition, if any sleeps.
    void wake_one();
    // Wakes every thread sleeping on the condition.
    void wake_all();

  private:
#ifdef _WIN32
    // A CONDITION_VARIABLE, one pointer, zero when nobody sleeps on it.
    void* state_ = nullptr;
#else
    std::condition_variable condition_;
#endif
};

// A thread that runs one function and is joined by its owner. Neither
// copied nor moved: a starting thread reads its function from the object.
class JoinableThread {
  public:
    // The function a thread runs, with the argument given to `start`.
    using Entry = void (*)(void* argument);

    JoinableThread() = default;
    JoinableThread(const JoinableThread&) = delete;
    JoinableThread& operator=(const JoinableThread&) = delete;
    JoinableThread(JoinableThread&&) = delete;
    JoinableThread& operator=(JoinableThread&&) = delete;
    // Waits for a thread still running, as `join` does.
    ~JoinableThread();

    // Starts a thread that runs `entry(argument)`; returns false, with no
    // thread started, when the system cannot start one. Not to be called
    // while a thread started before has not been joined.
    [[nodiscard]] bool start(Entry entry, void* argument);
    // Whether a thread has been started and not yet joined.
    [[nodiscard]] bool started() const;
    // Waits until the started thread has ended; nothing when none has been
    // started or it was joined already.
    void join();

  private:
#ifdef _WIN32
    // The C runtime's thread entry, which calls `entry_(argument_)`.
    static unsigned __stdcall run(void* thread);

    // The thread's HANDLE, null when none runs.
    void* handle_ = nullptr;
    Entry entry_ = nullptr;
    void* argument_ = nullptr;
#else
    std::thread thread_;
#endif
};

// The processors this process may run on, at least 1: those the system lets
// it use where it says so, else those the machine has.
unsigned processor_count();
