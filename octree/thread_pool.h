#pragma once

// A small scheduler for octree/task_system.h on the system's threads: a fixed
// set of threads that wait for the engine's tasks, with the calling thread as
// worker 0. For callers that have no scheduler of their own; a program that
// has one serves TaskInterface from it instead.
//
// One task at a time: the engine hands over a task and waits for it before
// the next. The ranges of a task are taken by whichever worker is free, in
// ascending order, so a worker that finishes early takes more. The task is
// done when its items are, not when every worker has seen it: a worker that
// is asleep or waits for a core does not hold the caller up, which runs the
// ranges nobody came for itself, and a worker that comes late finds the task
// taken and goes back to waiting.
//
// The hand-over. The engine hands over several tasks a frame in quick
// succession, a few microseconds to a few tens apart, and waking a sleeping
// thread costs tens of microseconds (a system call for the waker, the
// scheduler's latency for the sleeper). So a worker that has finished a task
// waits for the next in three steps: it spins on the CPU's pause instruction
// for PAUSE_FOR (which takes no system call and leaves the memory bus and a
// sibling hyperthread alone), then yields its core to any thread that wants
// it until YIELD_FOR more has passed (so that on a loaded machine the waiting
// costs others little), then sleeps on a condition variable. The caller
// waits for the last items in finishTask the same way. An idle pool thus
// spins a quarter of a millisecond and then sleeps; it never holds a core
// for longer. Handing over a task is one atomic store when no worker sleeps;
// the caller takes the mutex and wakes one only when some do (the sleepers
// are counted, and each woken one wakes the next), and the last worker to
// leave a task wakes the caller only when it sleeps.
//
// Several callers. Any number of threads may use one pool at once, each
// filing and walking its own octree: they take turns. A caller holds the
// turn from its enqueueTask to its finishTask (the engine calls both on the
// same thread, asserted in debug builds), the workers serve whoever holds
// it, and the others sleep in enqueueTask until it is free. Each caller's
// task gets every worker that is awake while it runs, so two octrees filed
// through one pool take about as long as filing them one after the other.
//
// A task that enqueues on the same pool. A range that enqueues another task
// through this pool's interface (from a worker, or from the caller that
// holds the turn) would wait for a turn its own task holds, so it does not
// wait: the new task runs inline, all its items in one range on that thread
// as worker 0, and enqueueTask returns null (which the engine's RunTask takes
// as done). The same holds for a second enqueueTask of the caller that holds
// the turn, before its finishTask. A cycle through two pools (a task of one
// enqueueing on the other, whose task enqueues on the first) is not seen and
// deadlocks: give each pool tasks of its own, or use one pool.
//
// Threads the system refuses. The constructor starts as many of the threads
// asked for as the system lets it start and stops at the first refusal
// (a thread limit, no room for another stack): WorkerCount() and the
// interface's workerCount say how many workers the pool has, 1 when no
// thread started, and then every task runs on the caller. A refusal is never
// an error of the pool's, and the constructor neither throws nor waits for
// anything. On POSIX systems threads are started with pthread_create, which
// reports a refusal by its result in every build, with or without
// exceptions. Elsewhere they are std::threads, whose constructor reports a
// refusal only by throwing std::system_error: with exceptions it is caught
// here; without (-fno-exceptions) nothing can catch it and the program ends
// through std::terminate.
//
// Neither copied nor moved: the started threads hold the pool's address and
// read its members, and every TaskInterface handed out carries it as its
// userContext, so a pool that moved would leave both behind. Hold it where
// it stays (a member, a local, a std::unique_ptr) for as long as the
// interfaces are in use; destroying it while a task runs is not allowed
// (asserted in debug builds).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#include "octree/assert.h"
#include "octree/task_system.h"

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#define GOR_THREAD_POOL_PTHREAD 1
#else
#define GOR_THREAD_POOL_PTHREAD 0
#if defined(__cpp_exceptions)
#include <system_error>
#endif
#endif

// The instruction a spinning thread runs while it waits: it tells the core
// that this is a wait loop, which saves power, lets a sibling hyperthread
// run, and avoids the pipeline flush when the awaited store arrives.
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64) || defined(_M_IX86)
#include <immintrin.h>
#define GOR_THREAD_POOL_PAUSE() _mm_pause()
#elif defined(_M_ARM64) || defined(_M_ARM)
#include <intrin.h>
#define GOR_THREAD_POOL_PAUSE() __yield()
#elif (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__aarch64__) || (defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 7))
#define GOR_THREAD_POOL_PAUSE() __asm__ __volatile__("yield" ::: "memory")
#else
// No such instruction known here: the loop spins bare, still bounded by time.
#define GOR_THREAD_POOL_PAUSE() ((void)0)
#endif

namespace GOR {

class ThreadPool {
public:
    // threads workers asked for (at least 1): the caller and threads - 1
    // started here, which wait until the pool is destroyed. Fewer when the
    // system refuses some: see WorkerCount().
    explicit ThreadPool(std::uint32_t threads) {
        for (std::uint32_t w = 1; w < threads; ++w) {
            Worker* const worker = new (std::nothrow) Worker{this, w, m_workers, {}};
            if (worker == nullptr) break;
            if (!Start(*worker)) {
                delete worker;
                break;
            }
            m_workers = worker;
            ++m_started;
        }
        m_workerCount = m_started + 1;
    }

    ~ThreadPool() {
        GOR_ASSERT(m_holder.load(std::memory_order_relaxed) == nullptr, "ThreadPool destroyed while a task runs on it");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping.store(true, std::memory_order_relaxed);
        }
        m_wake.notify_all();
        while (m_workers != nullptr) {
            Worker* const worker = m_workers;
            m_workers = worker->next;
            Join(*worker);
            delete worker;
        }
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

    // The workers the pool has: the caller and the threads that started, 1
    // to the number asked for.
    std::uint32_t WorkerCount() const { return m_workerCount; }

private:
    // One started thread, in a list of its own so that starting one more
    // allocates without throwing and never moves the others.
    struct Worker {
        ThreadPool* pool;
        std::uint32_t index;
        Worker* next;
#if GOR_THREAD_POOL_PTHREAD
        pthread_t thread;
#else
        std::thread thread;
#endif
    };

    static void* Run(void* worker) {
        Worker& w = *static_cast<Worker*>(worker);
        w.pool->Serve(w.index);
        return nullptr;
    }

    // Starts the worker's thread; false when the system refuses it.
    static bool Start(Worker& worker) {
#if GOR_THREAD_POOL_PTHREAD
        return pthread_create(&worker.thread, nullptr, &Run, &worker) == 0;
#elif defined(__cpp_exceptions)
        try {
            worker.thread = std::thread(&Run, &worker);
        } catch (const std::system_error&) {
            return false;
        }
        return true;
#else
        // std::thread reports a refusal only by throwing, which ends the
        // program here.
        worker.thread = std::thread(&Run, &worker);
        return true;
#endif
    }

    static void Join(Worker& worker) {
#if GOR_THREAD_POOL_PTHREAD
        pthread_join(worker.thread, nullptr);
#else
        worker.thread.join();
#endif
    }

    // An address that differs from thread to thread: names the thread that
    // holds the turn.
    static const void* ThisThread() {
        static thread_local char token = 0;
        return &token;
    }

    // The pool whose started thread this is; null on every other thread.
    static const ThreadPool*& ServedPool() {
        static thread_local const ThreadPool* pool = nullptr;
        return pool;
    }

    // True on a thread that is running (or, holding the turn, about to run)
    // a task of this pool: waiting for the turn there would never end.
    bool InsideATask() const {
        return ServedPool() == this || m_holder.load(std::memory_order_relaxed) == ThisThread();
    }

    static void* Enqueue(TaskCallback* task, std::uint32_t itemCount, std::uint32_t minRange, void* taskContext,
                         void* userContext) {
        ThreadPool& pool = *static_cast<ThreadPool*>(userContext);
        if (itemCount == 0) return nullptr;
        if (pool.m_started == 0 || pool.InsideATask()) {
            task(0, itemCount, 0, taskContext);
            return nullptr;
        }
        pool.m_turn.lock();
        pool.m_holder.store(ThisThread(), std::memory_order_relaxed);
        pool.m_task = task;
        pool.m_context = taskContext;
        pool.m_itemCount = itemCount;
        pool.m_range = minRange < 1 ? 1 : minRange;
        pool.m_next.store(0, std::memory_order_relaxed);
        // The new tag, open, with nobody in it, publishes the fields above.
        // Sequentially consistent with the sleepers' count: either a worker
        // about to sleep sees the new tag, or this sees it counted and wakes it.
        const std::uint64_t tag = (pool.m_state.load(std::memory_order_relaxed) >> TAG_SHIFT) + 1;
        pool.m_state.store(tag << TAG_SHIFT, std::memory_order_seq_cst);
        if (pool.m_sleepers.load(std::memory_order_seq_cst) != 0) {
            // A sleeper counts itself under the mutex and holds it until it is
            // in its wait: once the mutex is free the notice cannot come early.
            // One is woken here and each wakes the next (Serve), so that the
            // caller pays for one wake, not for all of them, before it starts
            // on the items itself.
            { std::lock_guard<std::mutex> lock(pool.m_mutex); }
            pool.m_wake.notify_one();
        }
        return &pool;
    }

    static void Finish(void* userTask, void*) {
        ThreadPool& pool = *static_cast<ThreadPool*>(userTask);
        GOR_ASSERT(pool.m_holder.load(std::memory_order_relaxed) == ThisThread(),
                   "ThreadPool's finishTask runs on the thread whose enqueueTask returned the handle");
        pool.TakeRanges(0);
        // Every item is taken: no one joins any more, and the task is done
        // once those who joined have left.
        if ((pool.m_state.fetch_or(CLOSED, std::memory_order_seq_cst) & IN_TASK) != 0) {
            const auto left = [&pool] { return (pool.m_state.load(std::memory_order_acquire) & IN_TASK) == 0; };
            if (!WaitAWhile(left)) {
                std::unique_lock<std::mutex> lock(pool.m_mutex);
                pool.m_callerSleeps.store(true, std::memory_order_seq_cst);
                pool.m_done.wait(lock,
                                 [&pool] { return (pool.m_state.load(std::memory_order_seq_cst) & IN_TASK) == 0; });
                pool.m_callerSleeps.store(false, std::memory_order_relaxed);
            }
        }
        pool.m_holder.store(nullptr, std::memory_order_relaxed);
        pool.m_turn.unlock();
    }

    // Runs ranges of the present task until none is left. The caller, or a
    // worker that has joined it: the task cannot end, nor its fields change,
    // until it leaves.
    void TakeRanges(std::uint32_t worker) {
        // Read once: a range may write anything, so the compiler would read
        // the fields again after each.
        TaskCallback* const task = m_task;
        void* const context = m_context;
        const std::uint32_t itemCount = m_itemCount;
        const std::uint32_t range = m_range;
        for (;;) {
            const std::uint32_t begin = m_next.fetch_add(range, std::memory_order_relaxed);
            if (begin >= itemCount) return;
            const std::uint32_t end = itemCount - begin < range ? itemCount : begin + range;
            task(begin, end, worker, context);
        }
    }

    // Joins the task in state, unless it is closed: the task joined, as its
    // state, or 0.
    std::uint64_t Join(std::uint64_t state) {
        while ((state & CLOSED) == 0) {
            if (m_state.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_acquire)) {
                return state + 1;
            }
        }
        return 0;
    }

    // Leaves the task joined; the last to leave a closed task wakes the
    // caller if it sleeps. Sequentially consistent with its going to sleep:
    // either it sees the task left, or this sees it asleep.
    void Leave() {
        const std::uint64_t before = m_state.fetch_sub(1, std::memory_order_seq_cst);
        if ((before & CLOSED) != 0 && (before & IN_TASK) == 1 && m_callerSleeps.load(std::memory_order_seq_cst)) {
            { std::lock_guard<std::mutex> lock(m_mutex); }
            m_done.notify_one();
        }
    }

    void Serve(std::uint32_t worker) {
        ServedPool() = this;
        std::uint64_t seen = 0;  // the tag of the last task this worker looked at
        const auto Tag = [](std::uint64_t state) { return state >> TAG_SHIFT; };
        const auto arrived = [this, &seen, &Tag] {
            return Tag(m_state.load(std::memory_order_acquire)) != seen || m_stopping.load(std::memory_order_relaxed);
        };
        for (;;) {
            if (!WaitAWhile(arrived)) {
                bool others = false;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
                    m_wake.wait(lock, [this, &seen, &Tag] {
                        return m_stopping.load(std::memory_order_relaxed) ||
                               Tag(m_state.load(std::memory_order_seq_cst)) != seen;
                    });
                    // Under the mutex the count is exact: every sleeper counted
                    // is in its wait, and wakes at the notice below, or has
                    // woken already and will pass it on itself.
                    others = m_sleepers.fetch_sub(1, std::memory_order_relaxed) > 1;
                }
                if (others) m_wake.notify_one();
            }
            if (m_stopping.load(std::memory_order_relaxed)) return;
            const std::uint64_t state = m_state.load(std::memory_order_acquire);
            seen = Tag(state);
            const std::uint64_t joined = Join(state);
            if (joined == 0) continue;  // closed: the caller took the items
            seen = Tag(joined);
            TakeRanges(worker);
            Leave();
        }
    }

    // Waits until ready() holds, for PAUSE_FOR on the pause instruction and
    // then YIELD_FOR more yielding the core: whether it came to hold.
    template <class Ready>
    static bool WaitAWhile(const Ready& ready) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        for (;;) {
            // The clock costs about as much as a few pauses: read it now and then.
            for (int pause = 0; pause < PAUSES_PER_CLOCK; ++pause) {
                if (ready()) return true;
                GOR_THREAD_POOL_PAUSE();
            }
            const Clock::duration waited = Clock::now() - start;
            if (waited >= PAUSE_FOR + YIELD_FOR) return ready();
            if (waited >= PAUSE_FOR) std::this_thread::yield();
        }
    }

    // How long a waiting thread spins on the pause instruction, then yields,
    // before it sleeps. Long enough to span the gaps between the tasks of one
    // frame, short enough that an idle pool soon gives its cores back.
    static constexpr std::chrono::microseconds PAUSE_FOR{50};
    static constexpr std::chrono::microseconds YIELD_FOR{200};
    static constexpr int PAUSES_PER_CLOCK = 16;

    // A line of its own for each group of fields that different threads
    // write, so that a write to one does not take the others' line away.
    static constexpr std::size_t LINE = 64;

    std::uint32_t m_workerCount = 1;
    std::uint32_t m_started = 0;  // threads started, numbered 1 to m_started
    Worker* m_workers = nullptr;  // the started threads, the last started first
    // Held by one caller from its Enqueue to its Finish: the task fields
    // below are that caller's.
    std::mutex m_turn;
    std::atomic<const void*> m_holder{nullptr};  // ThisThread() of the turn's holder, null while the turn is free
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    // The present task: its tag (counting the tasks), whether it is closed
    // (its items all taken), and how many workers are in it. A worker joins
    // by compare and swap while the task is open and leaves when it finds no
    // item left; the caller closes the task once it finds none and waits for
    // those inside, never for a worker that has not come (it may sleep, or
    // wait for a core). So the fields below stay the task's while anyone is
    // inside, and a worker that comes late joins nothing.
    static constexpr unsigned TAG_SHIFT = 32;
    static constexpr std::uint64_t CLOSED = std::uint64_t{1} << 31;
    static constexpr std::uint64_t IN_TASK = CLOSED - 1;
    alignas(LINE) std::atomic<std::uint64_t> m_state{0};
    alignas(LINE) TaskCallback* m_task = nullptr;  // written by the caller alone, read by all
    void* m_context = nullptr;
    std::uint32_t m_itemCount = 0;
    std::uint32_t m_range = 1;
    alignas(LINE) std::atomic<std::uint32_t> m_next{0};      // the next item to take
    alignas(LINE) std::atomic<std::uint32_t> m_sleepers{0};  // workers asleep on m_wake, or about to be
    std::atomic<bool> m_callerSleeps{false};                 // the turn's holder asleep on m_done, or about to be
    std::atomic<bool> m_stopping{false};                     // set under the mutex
};

}  // namespace GOR
