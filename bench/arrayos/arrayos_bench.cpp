// The array OS stand-in's pool and mutex beside plain pthread code.
//  - Empty jobs per second through qor_thdpool with 1, 8 and 64 workers, beside a plain queue (a
//    std::deque under one pthread mutex, a condition signalled on each push) served by as many
//    threads. One thread dispatches; a round ends when every job has run. Target: at least 70%.
//  - qor_mutex_enter/exit pairs beside pthread_mutex_lock/unlock pairs, on one thread and on four
//    threads sharing the lock. Target: within 1.2 times pthread's time per pair.
// Each figure is the best of several rounds, the two sides taking turns.
//   arrayos_bench [jobs per round, default 200000] [rounds, default 15]
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>
#include <vector>

#include "qor/console.h"
#include "qor/thdpool.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::atomic<long> g_ran{0};

void empty_job(void *) { g_ran.fetch_add(1, std::memory_order_relaxed); }

// Jobs per second through the pool: dispatch all, then wait for the pool to drain.
double pool_round(int workers, long jobs)
{
    qor_thdpool_t *pool = qor_thdpool_create(1, workers, 2, 0, -1, "bench", nullptr, nullptr);
    if (pool == nullptr) {
        std::fprintf(stderr, "qor_thdpool_create(%d) failed\n", workers);
        std::exit(1);
    }
    g_ran = 0;
    Clock::time_point t0 = Clock::now();
    for (long i = 0; i < jobs; i++)
        qor_thdpool_dispatch(pool, empty_job, nullptr);
    while (qor_thdpool_pending(pool) != 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    double s = seconds_since(t0);
    qor_thdpool_destroy(pool);
    if (g_ran != jobs) {
        std::fprintf(stderr, "pool ran %ld of %ld jobs\n", g_ran.load(), jobs);
        std::exit(1);
    }
    return static_cast<double>(jobs) / s;
}

// The plain queue the pool is measured against.
struct PlainQueue {
    pthread_mutex_t mtx = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
    std::deque<std::pair<void (*)(void *), void *>> q;
    bool stop = false;
};

void *plain_worker(void *p)
{
    PlainQueue *pq = static_cast<PlainQueue *>(p);
    for (;;) {
        pthread_mutex_lock(&pq->mtx);
        while (pq->q.empty() && !pq->stop)
            pthread_cond_wait(&pq->cv, &pq->mtx);
        if (pq->q.empty()) {
            pthread_mutex_unlock(&pq->mtx);
            return nullptr;
        }
        auto job = pq->q.front();
        pq->q.pop_front();
        pthread_mutex_unlock(&pq->mtx);
        job.first(job.second);
    }
}

double plain_round(int workers, long jobs)
{
    PlainQueue pq;
    std::vector<pthread_t> threads(static_cast<size_t>(workers));
    for (pthread_t &t : threads)
        pthread_create(&t, nullptr, plain_worker, &pq);
    g_ran = 0;
    Clock::time_point t0 = Clock::now();
    for (long i = 0; i < jobs; i++) {
        pthread_mutex_lock(&pq.mtx);
        pq.q.emplace_back(empty_job, nullptr);
        pthread_cond_signal(&pq.cv);
        pthread_mutex_unlock(&pq.mtx);
    }
    while (g_ran.load() != jobs)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    double s = seconds_since(t0);
    pthread_mutex_lock(&pq.mtx);
    pq.stop = true;
    pthread_cond_broadcast(&pq.cv);
    pthread_mutex_unlock(&pq.mtx);
    for (pthread_t t : threads)
        pthread_join(t, nullptr);
    return static_cast<double>(jobs) / s;
}

// Nanoseconds per enter/exit pair, `threads` threads each doing `pairs` pairs on one lock.
template <typename Lock, typename Unlock>
double pairs_round(int threads, long pairs, Lock lock, Unlock unlock)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> ts;
    for (int t = 0; t < threads; t++) {
        ts.emplace_back([&] {
            ready++;
            while (!go.load())
                std::this_thread::yield();
            for (long i = 0; i < pairs; i++) {
                lock();
                unlock();
            }
        });
    }
    while (ready.load() != threads)
        std::this_thread::yield();
    Clock::time_point t0 = Clock::now();
    go = true;
    for (std::thread &t : ts)
        t.join();
    return seconds_since(t0) * 1e9 / (static_cast<double>(pairs) * threads);
}

void result(const char *what, const char *figure, const char *target, bool met)
{
    std::printf("RESULT|arrayos|%s|%s|%s|%s\n", what, figure, target, met ? "met" : "not met");
}

} // namespace

int main(int argc, char **argv)
{
    long jobs = argc > 1 ? std::atol(argv[1]) : 200000;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    if (jobs < 1000 || rounds < 1) {
        std::fprintf(stderr, "usage: arrayos_bench [jobs per round >= 1000] [rounds >= 1]\n");
        return 2;
    }
    std::printf("%-8s %14s %14s %7s\n", "workers", "pool jobs/s", "plain jobs/s", "ratio");
    for (int workers : {1, 8, 64}) {
        double pool = 0, plain = 0;
        for (int r = 0; r < rounds; r++) {
            pool = std::max(pool, pool_round(workers, jobs));
            plain = std::max(plain, plain_round(workers, jobs));
        }
        double ratio = pool / plain;
        std::printf("%-8d %14.0f %14.0f %6.0f%%\n", workers, pool, plain, ratio * 100);
        char what[64], figure[96];
        std::snprintf(what, sizeof what, "pool, %d worker%s: jobs/s of plain queue's", workers,
                      workers == 1 ? "" : "s");
        std::snprintf(figure, sizeof figure, "%.0f%% (%.0f / %.0f)", ratio * 100, pool, plain);
        result(what, figure, ">= 70%", ratio >= 0.70);
    }

    qor_mutex_t qm;
    qor_mutex_init(&qm);
    pthread_mutex_t pm = PTHREAD_MUTEX_INITIALIZER;
    std::printf("%-8s %14s %14s %7s\n", "threads", "qor ns/pair", "pthread ns", "ratio");
    for (int threads : {1, 4}) {
        long pairs = threads == 1 ? jobs * 20 : jobs * 2;
        double qor = 1e300, pth = 1e300;
        for (int r = 0; r < rounds; r++) {
            qor = std::min(qor, pairs_round(threads, pairs, [&] { qor_mutex_enter(&qm); },
                                            [&] { qor_mutex_exit(&qm); }));
            pth = std::min(pth, pairs_round(threads, pairs, [&] { pthread_mutex_lock(&pm); },
                                            [&] { pthread_mutex_unlock(&pm); }));
        }
        double ratio = qor / pth;
        std::printf("%-8d %14.2f %14.2f %6.2fx\n", threads, qor, pth, ratio);
        char what[64], figure[96];
        std::snprintf(what, sizeof what, "mutex pairs, %d thread%s: time of pthread's", threads,
                      threads == 1 ? "" : "s");
        std::snprintf(figure, sizeof figure, "%.2fx (%.2f / %.2f ns)", ratio, qor, pth);
        result(what, figure, "<= 1.2x", ratio <= 1.2);
    }
    return 0;
}
