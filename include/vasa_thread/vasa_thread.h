// Provider threads: the abstract wrapper, and the one kind of background thread the provider runs.
//
// A VasaPeriodicThread runs its job, then waits one interval of the timer seam on a condition that
// stop() signals, and again. Asked to stop, it ends as soon as the job's current run returns, never
// after a whole interval. Shut-down (vasa_provider_free) stops and joins every one still running,
// so that no provider thread outlives the service:
//
//   // every 300 s (or what a test set), first run one interval after the start
//   static VasaPeriodicThread compaction(VP_IV_CPG_COMPACTION, VasaPeriodicThread::WaitFirst,
//                                        [] { compactCPGs(); });
//   if (!compaction.start()) ...;    // the thread could not be created
//   compaction.join();               // stop it and wait for it (stopAll() does this for all)
//
// Defined in libprovsvc (src/vasa_provider/vasa_thread.cpp).
#ifndef VASA_THREAD_H
#define VASA_THREAD_H

#include <pthread.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "vasa_timing.h"

class VasaThread {
public:
    virtual ~VasaThread() {}
    // Creates the thread; false when it cannot be created.
    virtual bool start() = 0;
    // Waits for the thread to end.
    virtual void join() = 0;
};

class VasaPeriodicThread : public VasaThread {
public:
    enum Order { RunFirst, WaitFirst };

    VasaPeriodicThread(VpIntervalId interval, Order order, std::function<void()> job);
    // A job that picks the interval of the wait after each of its runs (`first`: the wait of
    // WaitFirst).
    VasaPeriodicThread(Order order, std::function<VpIntervalId()> job, VpIntervalId first);
    VasaPeriodicThread(const VasaPeriodicThread &) = delete;
    VasaPeriodicThread &operator=(const VasaPeriodicThread &) = delete;
    // Stops and joins the thread when it still runs.
    ~VasaPeriodicThread() override;

    // False when the thread cannot be created or already runs.
    bool start() override;
    // Asks the thread to stop, wakes its wait and waits for it to end; nothing when it does not run.
    // Never called from the thread's own job.
    void join() override;
    // Asks the thread to stop and wakes its wait, without waiting for it.
    void stop();
    bool running() const;

    // Every periodic thread that runs: all are asked to stop first, then each is joined. For
    // shut-down, while no other thread starts or destroys periodic threads.
    static void stopAll();

private:
    static void *run(void *self);
    // One interval, or less when stop() comes; true when the thread is to stop.
    bool waitInterval(VpIntervalId interval);

    const VpIntervalId m_Interval;
    const Order m_Order;
    const std::function<VpIntervalId()> m_Job;
    mutable std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_Stop = false;
    bool m_Running = false;
    pthread_t m_Thread{};
};

#endif
