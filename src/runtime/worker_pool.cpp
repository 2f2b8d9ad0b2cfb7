#include "runtime/worker_pool.hpp"

#include "base/failure_policy.hpp"

#include <algorithm>

namespace moxvale::runtime {

WorkerPool::WorkerPool(std::size_t thread_count)
{
    thread_count = std::max<std::size_t>(thread_count, 1);
    m_threads.reserve(thread_count);
    for (std::size_t i = 0; i < thread_count; ++i)
        m_threads.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

void WorkerPool::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void WorkerPool::run()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        try {
            task();
        } catch (...) {
            // A task reports its expected failures itself; what reaches here is unexpected. Only
            // that task is given up: its call stays unanswered and the other tasks go on.
            report_failure("a command task failed");
        }
    }
}

WorkerPool& command_workers()
{
    // Command tasks mostly wait on the HTTP reactor, not on a worker, so a few threads are enough;
    // at least two, so that one blocking file write never holds up every other command.
    static auto* pool = new WorkerPool(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 4));
    return *pool;
}

}
