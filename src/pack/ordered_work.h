// Work on several threads whose results are used in a fixed order: workers
// produce the results of items 0..count-1, the calling thread consumes them
// in index order. What is consumed never depends on the number of threads,
// only when it becomes ready does.
//
// Two shapes:
//   run_ordered  independent items: any worker takes the next item.
//   run_lanes    items that belong to one of a few sequential coders (lanes),
//                each lane visiting every item in order (it may need to see
//                the items of the others, as a window sees every byte of a
//                stream) and producing the results of its own items.
// Memory stays bounded: a result is produced only while the results waiting
// to be consumed hold less than a budget, or when it is the next one due.
//
// Where the runtime has no threads (some Windows toolchains), everything runs
// on the calling thread; the results are the same.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(_GLIBCXX_HAS_GTHREADS) || !defined(__GLIBCXX__)
#define VOK_PACK_THREADS 1
#include <condition_variable>
#include <mutex>
#include <thread>
#else
#define VOK_PACK_THREADS 0
#endif

namespace vok {

// The number of threads `vok a` uses by default: the machine's cores, or 1
// where the runtime has no threads.
inline unsigned default_thread_count() {
#if VOK_PACK_THREADS
    unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
#else
    return 1;
#endif
}

inline constexpr bool kThreadsAvailable = VOK_PACK_THREADS != 0;

// A lock for data the workers share (nothing to lock without threads).
class WorkMutex {
public:
#if VOK_PACK_THREADS
    void lock() { mu_.lock(); }
    void unlock() { mu_.unlock(); }

private:
    std::mutex mu_;
#else
    void lock() {}
    void unlock() {}
#endif
};

class WorkLock {
public:
    explicit WorkLock(WorkMutex& m) : m_(m) { m_.lock(); }
    ~WorkLock() { m_.unlock(); }
    WorkLock(const WorkLock&) = delete;
    WorkLock& operator=(const WorkLock&) = delete;

private:
    WorkMutex& m_;
};

// Results produced but not yet consumed may hold this many bytes (a result
// that is due next is always admitted).
inline constexpr uint64_t kOrderedBudget = uint64_t(256) << 20;
// Independent items: how far past the next item due a worker may go. Far
// enough that a long item (a large file) does not keep the other workers
// idle until it is done; the budget above bounds what the results hold.
inline constexpr size_t kOrderedAhead = 64;

#if VOK_PACK_THREADS
// Slots for the results, filled by producers and emptied in order.
template <class T>
class OrderedSlots {
public:
    OrderedSlots(size_t count, size_t window) : slots_(count), ready_(count, 0), window_(window) {}

    // Waits until item i may be produced; false once the run stops.
    bool admit(size_t i) {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return stop_ || i == next_ || (i < next_ + window_ && held_ < kOrderedBudget); });
        return !stop_;
    }
    void put(size_t i, T&& value) {
        std::lock_guard<std::mutex> lock(mu_);
        held_ += value.held_bytes();
        slots_[i] = std::move(value);
        ready_[i] = 1;
        cv_.notify_all();
    }
    // Waits for the next result in order and hands it out.
    T take() {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return ready_[next_] != 0; });
        T value = std::move(slots_[next_]);
        held_ -= value.held_bytes();
        next_++;
        cv_.notify_all();
        return value;
    }
    void stop() {
        std::lock_guard<std::mutex> lock(mu_);
        stop_ = true;
        cv_.notify_all();
    }
    bool stopped() {
        std::lock_guard<std::mutex> lock(mu_);
        return stop_;
    }
    // Claims an item for a producer of independent items, to be produced at
    // once: the costliest unclaimed item from the next due to the end of the
    // window (the first of equals), or, while the results held fill the
    // budget, only the item due next. Waits while everything in reach is
    // claimed; returns the item count when none is left or the run stopped.
    template <class Cost>
    size_t claim(Cost&& cost) {
        std::unique_lock<std::mutex> lock(mu_);
        const size_t count = slots_.size();
        if (claimed_.empty()) claimed_.assign(count, 0);
        for (;;) {
            if (stop_) return count;
            while (first_unclaimed_ < count && claimed_[first_unclaimed_]) first_unclaimed_++;
            if (first_unclaimed_ == count) return count;
            size_t best = count;
            if (held_ < kOrderedBudget) {
                size_t end = next_ + window_ < count ? next_ + window_ : count;
                for (size_t i = first_unclaimed_; i < end; i++)
                    if (!claimed_[i] && (best == count || cost(i) > cost(best))) best = i;
            } else if (!claimed_[next_]) {
                best = next_;
            }
            if (best != count) {
                claimed_[best] = 1;
                return best;
            }
            cv_.wait(lock);
        }
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<T> slots_;
    std::vector<char> ready_;
    std::vector<char> claimed_;
    size_t first_unclaimed_ = 0;
    size_t window_;
    size_t next_ = 0;
    uint64_t held_ = 0;
    bool stop_ = false;
};

// The calling thread's side: hands the results to consume in order (after
// due(i), which may put the result itself) and joins the pool, stopping it
// first when consume ended the run early (after a complete run no worker
// waits, and lanes finish their walk over the items).
template <class T, class Due, class Consume>
bool consume_in_order(OrderedSlots<T>& slots, size_t count, std::vector<std::thread>& pool, Due&& due,
                      Consume&& consume) {
    bool ok = true;
    for (size_t i = 0; i < count && ok; i++) {
        due(i);
        T value = slots.take();
        ok = consume(i, value);
    }
    if (!ok) slots.stop();
    for (auto& t : pool) t.join();
    return ok;
}
#endif

// Independent items. produce(worker, i) -> T runs on `threads` workers
// (worker in 0..threads-1, so a worker may keep its own coder);
// consume(i, T&) -> bool runs on the calling thread in index order, false
// stopping the run (items not yet consumed are dropped). T has held_bytes().
// cost(i) (any ordered value, say the bytes to code) estimates the work of an
// item: among the items within reach the workers start the costliest first,
// so that a long item late in the list does not leave one worker coding it
// alone at the end. Only when items are produced depends on it, never what
// is consumed. Returns false when consume stopped the run.
template <class T, class Cost, class Produce, class Consume>
bool run_ordered(size_t count, unsigned threads, Cost&& cost, Produce&& produce, Consume&& consume) {
#if VOK_PACK_THREADS
    if (threads > 1 && count > 1) {
        if (threads > count) threads = unsigned(count);
        OrderedSlots<T> slots(count, kOrderedAhead);
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < threads; w++) {
            pool.emplace_back([&, w] {
                for (size_t i; (i = slots.claim(cost)) < count;) slots.put(i, produce(w, i));
            });
        }
        return consume_in_order(slots, count, pool, [](size_t) {}, consume);
    }
#endif
    (void)threads;
    (void)cost;
    for (size_t i = 0; i < count; i++) {
        T value = produce(0u, i);
        if (!consume(i, value)) return false;
    }
    return true;
}

// The same with every item of equal cost: items are started in index order.
template <class T, class Produce, class Consume>
bool run_ordered(size_t count, unsigned threads, Produce&& produce, Consume&& consume) {
    return run_ordered<T>(
        count, threads, [](size_t) { return 0; }, std::forward<Produce>(produce), std::forward<Consume>(consume));
}

// Sequential lanes. owner(i) -> int names the lane that produces item i (or
// -1: the consumer handles it alone); step(lane, i) -> T is called for every
// lane and every item, in index order within a lane, and its result counts
// for the owner only; consume(i, T&) -> bool as for run_ordered (for items of
// no lane it gets a default T). With fewer threads than lanes the lanes run
// interleaved on the calling thread.
template <class T, class Owner, class Step, class Consume>
bool run_lanes(size_t count, unsigned lanes, unsigned threads, Owner&& owner, Step&& step, Consume&& consume) {
#if VOK_PACK_THREADS
    if (threads >= 2 && lanes >= 2 && count > 1) {
        OrderedSlots<T> slots(count, count);
        std::vector<std::thread> pool;
        for (unsigned lane = 0; lane < lanes; lane++) {
            pool.emplace_back([&, lane] {
                for (size_t i = 0; i < count; i++) {
                    bool mine = owner(i) == int(lane);
                    if (mine ? !slots.admit(i) : slots.stopped()) return;
                    T value = step(lane, i);
                    if (mine) slots.put(i, std::move(value));
                }
            });
        }
        // Items of no lane are put by the consumer itself when due.
        return consume_in_order(
            slots, count, pool,
            [&](size_t i) {
                if (owner(i) < 0) slots.put(i, T());
            },
            consume);
    }
#endif
    (void)threads;
    for (size_t i = 0; i < count; i++) {
        T mine{};
        for (unsigned lane = 0; lane < lanes; lane++) {
            T value = step(lane, i);
            if (owner(i) == int(lane)) mine = std::move(value);
        }
        if (!consume(i, mine)) return false;
    }
    return true;
}

}  // namespace vok
