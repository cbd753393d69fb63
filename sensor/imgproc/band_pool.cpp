// The band threads behind forEachBand.

#include "parallel.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace mirelo {
namespace {

// Runs a job of numbered bands on the calling thread together with worker threads that are kept
// between jobs. The caller publishes the job under m_ and raises generation_ to wake the workers;
// everyone who takes part then draws band numbers from one atomic counter until it passes bands_.
// The caller waits for the last band, then rethrows the first exception caught. This flag marks a
// thread that is running bands, so a nested job stays on that thread.
thread_local bool tInsideBand = false;

class BandPool {
public:
    static BandPool& instance()
    {
        static BandPool pool;
        return pool;
    }

    // At process exit or when the library is unloaded the threads are stopped and joined, so
    // that none of them is left waiting inside code that is about to be unmapped.
    ~BandPool()
    {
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
            // The pool may hold more workers than this job wants: with 7 workers and threads = 3,
            // two take a seat and the others go back to waiting.
            seats_ = threads - 1;
            error_ = nullptr;
            open_ = true;
            ++generation_;
        }
        wake_.notify_all();
        work();
        std::unique_lock<std::mutex> lock(m_);
        // Counting the bands is not enough: a worker that drew no band may still be about to read
        // next_ and bands_, and would mix with the next job. open_ is cleared under the same lock,
        // so a late waker cannot enter.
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

    void ensureWorkers(int wanted)
    {
        // Workers are only added: after a job for 3 threads, one for 4 starts a single new worker.
        while (static_cast<int>(workers_.size()) < wanted)
            workers_.emplace_back([this] { workerLoop(); });
    }

    // Takes bands until none is left; counts the finished ones.
    void work()
    {
        const bool outer = tInsideBand;
        tInsideBand = true;
        int finished = 0;
        for (int b = next_.fetch_add(1); b < bands_; b = next_.fetch_add(1)) {
            // A failed band still counts as finished, otherwise run would wait forever; the
            // remaining bands are run as well.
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

    void workerLoop()
    {
        unsigned long long seen = 0;
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen || stop_; });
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
    bool open_ = false;
    bool stop_ = false;
    unsigned long long generation_ = 0;
    std::exception_ptr error_;
};

} // namespace

void runBands(int bands, int threads, void (*job)(void*, int), void* context)
{
    // Here a throwing band ends the loop at once, unlike in the pool.
    if (threads <= 1 || bands <= 1)
        for (int b = 0; b < bands; ++b)
            job(context, b);
    else
        BandPool::instance().run(bands, threads, job, context);
}

} // namespace mirelo
