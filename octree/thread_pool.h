#pragma once

// A small scheduler for octree/task_system.h on std::thread: a fixed set of
// threads that wait for the engine's tasks, with the calling thread as worker
// 0. For callers that have no scheduler of their own; a program that has one
// serves TaskInterface from it instead.
//
// One task at a time: the engine hands over a task and waits for it before
// the next. The ranges of a task are taken by whichever worker is free, in
// ascending order, so a worker that finishes early takes more. The engine
// hands over several tasks a frame in quick succession, so a worker that has
// finished one looks for the next a little while (yielding its core) before
// it sleeps: waking a sleeping thread costs tens of microseconds.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "octree/task_system.h"

namespace GOR {

class ThreadPool {
public:
    // threads workers in all (at least 1): the caller and threads - 1 started
    // here, which wait until the pool is destroyed.
    explicit ThreadPool(std::uint32_t threads) : m_workerCount(threads < 1 ? 1 : threads) {
        for (std::uint32_t w = 1; w < m_workerCount; ++w) {
            m_threads.emplace_back([this, w] { Serve(w); });
        }
    }

    ~ThreadPool() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // The interface to pass to the engine; valid while the pool lives.
    TaskInterface Interface() {
        TaskInterface tasks;
        tasks.workerCount = m_workerCount;
        tasks.enqueueTask = &Enqueue;
        tasks.finishTask = &Finish;
        tasks.userContext = this;
        return tasks;
    }

    std::uint32_t WorkerCount() const { return m_workerCount; }

private:
    static void* Enqueue(TaskCallback* task, std::uint32_t itemCount, std::uint32_t minRange, void* taskContext,
                         void* userContext) {
        ThreadPool& pool = *static_cast<ThreadPool*>(userContext);
        const std::uint32_t range = minRange < 1 ? 1 : minRange;
        pool.m_task = task;
        pool.m_context = taskContext;
        pool.m_itemCount = itemCount;
        pool.m_range = range;
        pool.m_next.store(0, std::memory_order_relaxed);
        pool.m_busy.store(static_cast<std::uint32_t>(pool.m_threads.size()), std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(pool.m_mutex);
            pool.m_generation.fetch_add(1, std::memory_order_release);
        }
        pool.m_wake.notify_all();
        return &pool;
    }

    static void Finish(void* userTask, void*) {
        ThreadPool& pool = *static_cast<ThreadPool*>(userTask);
        pool.TakeRanges(0);
        for (int spin = 0; spin < SPINS; ++spin) {
            if (pool.m_busy.load(std::memory_order_acquire) == 0) return;
            std::this_thread::yield();
        }
        std::unique_lock<std::mutex> lock(pool.m_mutex);
        pool.m_done.wait(lock, [&pool] { return pool.m_busy.load(std::memory_order_acquire) == 0; });
    }

    // Runs ranges of the present task until none is left.
    void TakeRanges(std::uint32_t worker) {
        for (;;) {
            const std::uint32_t begin = m_next.fetch_add(m_range, std::memory_order_relaxed);
            if (begin >= m_itemCount) return;
            const std::uint32_t end = m_itemCount - begin < m_range ? m_itemCount : begin + m_range;
            m_task(begin, end, worker, m_context);
        }
    }

    void Serve(std::uint32_t worker) {
        std::uint64_t seen = 0;
        for (;;) {
            bool arrived = false;
            for (int spin = 0; spin < SPINS && !arrived; ++spin) {
                arrived = m_generation.load(std::memory_order_acquire) != seen;
                if (!arrived) std::this_thread::yield();
            }
            if (!arrived) {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_wake.wait(
                    lock, [this, seen] { return m_stopping || m_generation.load(std::memory_order_acquire) != seen; });
                if (m_stopping) return;
            }
            seen = m_generation.load(std::memory_order_acquire);
            TakeRanges(worker);
            if (m_busy.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_done.notify_one();
            }
        }
    }

    // How many times a waiting worker yields before it sleeps.
    static constexpr int SPINS = 200;

    const std::uint32_t m_workerCount;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    bool m_stopping = false;  // under the mutex
    // A new task: its fields are written before the count goes up.
    std::atomic<std::uint64_t> m_generation{0};
    std::atomic<std::uint32_t> m_busy{0};  // started threads still taking ranges of the present task
    TaskCallback* m_task = nullptr;
    void* m_context = nullptr;
    std::uint32_t m_itemCount = 0;
    std::uint32_t m_range = 1;
    std::atomic<std::uint32_t> m_next{0};
};

}  // namespace GOR
