// The band threads behind forEachBand.

#include "imgproc/base/bands.h"

#include "platform/platform.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace mirelo {
namespace {

thread_local bool tInsideBand = false;

class BandPool {
public:
    static BandPool& instance()
    {
        static BandPool pool;
        return pool;
    }

    // Where the platform has threads that keep this library loaded (Windows), the workers are
    // such threads and leave on their own after a while without work: the library is unloaded
    // only when none is left, and at process exit the system has ended them already, so there
    // is nothing to join (nor could a thread be joined under the loader lock). Elsewhere the
    // workers are stopped and joined here, at process exit or when the library is unloaded, so
    // that none of them is left waiting inside code that is about to be unmapped.
    ~BandPool()
    {
        if (workers_.empty())
            return;
        {
            std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_)
            if (t.joinable())
                t.join();
    }

    void run(int bands, int threads, void (*job)(void*, int), void* context)
    {
        std::unique_lock<std::mutex> busy(busy_, std::try_to_lock);
        if (!busy.owns_lock() || tInsideBand) {
            runInline(bands, job, context);
            return;
        }
        ensureWorkers(threads - 1);
        {
            std::lock_guard<std::mutex> lock(m_);
            job_ = job;
            context_ = context;
            bands_ = bands;
            next_.store(0);
            done_ = 0;
            seats_ = threads - 1;
            error_ = nullptr;
            open_ = true;
            ++generation_;
        }
        wake_.notify_all();
        work();
        std::unique_lock<std::mutex> lock(m_);
        finished_.wait(lock, [&] { return done_ == bands_ && inside_ == 0; });
        open_ = false;
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    BandPool() = default;

    static void runInline(int bands, void (*job)(void*, int), void* context)
    {
        for (int b = 0; b < bands; ++b)
            job(context, b);
    }

    // Starts workers up to `wanted`. When the system makes no more threads (memory or thread
    // limits), the job goes on with those there are: the calling thread takes every band left
    // over, so a job always completes, on one thread if need be.
    void ensureWorkers(int wanted)
    {
        std::lock_guard<std::mutex> lock(m_);
        while (live_ < wanted) {
            try {
                if (!platform::startPinningThread(&BandPool::pinnedWorker, this)) {
                    workers_.reserve(workers_.size() + 1);  // so that a started thread is always kept
                    workers_.emplace_back([this] { workerLoop(false); });
                }
            } catch (const std::exception&) {
                return;
            }
            ++live_;
        }
    }

    static void pinnedWorker(void* pool)
    {
        static_cast<BandPool*>(pool)->workerLoop(true);
    }

    // Takes bands until none is left; counts the finished ones.
    void work()
    {
        const bool outer = tInsideBand;
        tInsideBand = true;
        int finished = 0;
        for (int b = next_.fetch_add(1); b < bands_; b = next_.fetch_add(1)) {
            try {
                job_(context_, b);
            } catch (...) {
                std::lock_guard<std::mutex> lock(m_);
                if (!error_)
                    error_ = std::current_exception();
            }
            ++finished;
        }
        tInsideBand = outer;
        std::lock_guard<std::mutex> lock(m_);
        done_ += finished;
    }

    // A pinned worker leaves after kIdle without work (the next job starts a new one).
    void workerLoop(bool pinned)
    {
        constexpr auto kIdle = std::chrono::seconds(2);
        unsigned long long seen = 0;
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            const auto ready = [&] { return generation_ != seen || stop_; };
            if (!pinned) {
                wake_.wait(lock, ready);
            } else if (!wake_.wait_for(lock, kIdle, ready)) {
                --live_;
                return;
            }
            if (stop_)
                return;
            seen = generation_;
            if (!open_ || seats_ <= 0)
                continue;
            --seats_;
            ++inside_;
            lock.unlock();
            work();
            lock.lock();
            --inside_;
            finished_.notify_all();
        }
    }

    std::mutex busy_;  // one job at a time; a second caller runs its bands itself
    std::mutex m_;
    std::condition_variable wake_, finished_;
    std::vector<std::thread> workers_;
    void (*job_)(void*, int) = nullptr;
    void* context_ = nullptr;
    int bands_ = 0;
    std::atomic<int> next_{0};
    int done_ = 0;
    int seats_ = 0;
    int inside_ = 0;
    int live_ = 0;  // workers started and not yet left
    bool open_ = false;
    bool stop_ = false;
    unsigned long long generation_ = 0;
    std::exception_ptr error_;
};

} // namespace

void runBands(int bands, int threads, void (*job)(void*, int), void* context)
{
    if (threads <= 1 || bands <= 1)
        for (int b = 0; b < bands; ++b)
            job(context, b);
    else
        BandPool::instance().run(bands, threads, job, context);
}

} // namespace mirelo
