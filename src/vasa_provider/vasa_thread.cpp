/*
 * Runs a job repeatedly on its own pthread, with an interruptible pause between runs. start
 * creates the thread and enters the object in a registry; run alternates the job with
 * waitInterval; stop raises m_Stop under m_Mutex and wakes the pause; join does the same, waits
 * for the thread and takes the object out of the registry. When both mutexes are needed, m_Mutex
 * is taken before g_registry_mutex.
 */
#include "vasa_thread/vasa_thread.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// The periodic threads that run now, in start order.
std::mutex g_registry_mutex;
// Allocated once and not freed, so the list still exists for threads that are joined while static
// objects are being destroyed.
std::vector<VasaPeriodicThread *> &registry() {
    static std::vector<VasaPeriodicThread *> *threads = new std::vector<VasaPeriodicThread *>;
    return *threads;
}

void unregister(VasaPeriodicThread *t) {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    auto &all = registry();
    all.erase(std::remove(all.begin(), all.end(), t), all.end());
}

}  // namespace

VasaPeriodicThread::VasaPeriodicThread(VpIntervalId interval, Order order, std::function<void()> job)
    : m_Interval(interval), m_Order(order), m_Job([job = std::move(job), interval] {
          job();
          return interval;
      }) {}

VasaPeriodicThread::VasaPeriodicThread(Order order, std::function<VpIntervalId()> job, VpIntervalId first)
    : m_Interval(first), m_Order(order), m_Job(std::move(job)) {}

VasaPeriodicThread::~VasaPeriodicThread() { join(); }

bool VasaPeriodicThread::start() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Running) return false;
    m_Stop = false;
    if (pthread_create(&m_Thread, nullptr, &VasaPeriodicThread::run, this) != 0) return false;
    // The new thread needs m_Mutex before its first job, so it cannot run one until the object is
    // marked running and registered.
    m_Running = true;
    std::lock_guard<std::mutex> reg(g_registry_mutex);
    registry().push_back(this);
    return true;
}

void VasaPeriodicThread::stop() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Stop = true;
    }
    m_Wake.notify_all();
}

void VasaPeriodicThread::join() {
    pthread_t thread;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_Running) return;
        thread = m_Thread;
    }
    stop();
    pthread_join(thread, nullptr);
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Running = false;
    }
    unregister(this);
}

bool VasaPeriodicThread::running() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Running;
}

bool VasaPeriodicThread::waitInterval(VpIntervalId interval) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The length is read at every wait, so that a test can shorten the interval of a running thread.
    m_Wake.wait_for(lock, std::chrono::milliseconds(vp_interval_ms(interval)), [this] { return m_Stop; });
    return m_Stop;
}

void *VasaPeriodicThread::run(void *self) {
    auto *t = static_cast<VasaPeriodicThread *>(self);
    if (t->m_Order == WaitFirst && t->waitInterval(t->m_Interval)) return nullptr;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(t->m_Mutex);
            if (t->m_Stop) break;
        }
        // The job runs without m_Mutex, so stop can raise the flag meanwhile; the job is not cut
        // short, and its return value sets the next pause.
        if (t->waitInterval(t->m_Job())) break;
    }
    return nullptr;
}

void VasaPeriodicThread::stopAll() {
    std::vector<VasaPeriodicThread *> all;
    {
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        // Working on a copy frees the registry mutex before the joins, each of which takes it
        // again in unregister.
        all = registry();
    }
    // All wind down at once; the joins then wait for the slowest job only.
    for (VasaPeriodicThread *t : all) t->stop();
    for (VasaPeriodicThread *t : all) t->join();
}
