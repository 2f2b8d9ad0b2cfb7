#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace moxvale::runtime {

// A fixed set of threads that run posted tasks in the order they were posted. A task that throws
// is given up alone: whatever it held is released, one line on standard error says so, and the
// other tasks go on (the failure policy of base/failure_policy.hpp).
class WorkerPool {
public:
    explicit WorkerPool(std::size_t thread_count);
    // Lets the queued tasks run to their end, then joins the threads.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread; never waits for the task.
    void post(std::function<void()> task);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping { false };
    std::vector<std::thread> m_threads;
};

// The pool that runs the page commands. Made on first use and kept until the process ends, so that
// a task still running at exit is never joined.
WorkerPool& command_workers();

}
