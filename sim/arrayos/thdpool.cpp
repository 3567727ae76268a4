// Thread pools (qor/thdpool.h): a FIFO of jobs without bound (a deque) under one mutex, and a
// fixed set of workers that sleep only while the queue is empty.
#include "qor/thdpool.h"

#include <pthread.h>

#include <cerrno>
#include <deque>
#include <string>
#include <vector>

#include "arrayos_sim.h"
#include "env.h"

namespace {

struct Job {
    qor_thdpool_func_t func;
    void *arg;
};

const int kMaxWorkers = 1024;

} // namespace

struct qor_thdpool {
    pthread_mutex_t mtx = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t work = PTHREAD_COND_INITIALIZER;
    std::deque<Job> queue;
    size_t running = 0, hiwat = 0;
    int idle = 0; // workers waiting on `work`
    bool stopping = false;
    std::vector<pthread_t> threads;
    std::string name;
};

namespace {

thread_local qor_thdpool *tl_pool; // the pool whose worker this thread is

void *worker(void *p)
{
    qor_thdpool *pool = static_cast<qor_thdpool *>(p);
    tl_pool = pool;
    pthread_mutex_lock(&pool->mtx);
    for (;;) {
        while (pool->queue.empty() && !pool->stopping) {
            pool->idle++;
            pthread_cond_wait(&pool->work, &pool->mtx);
            pool->idle--;
        }
        // Stopping and empty: a job still running elsewhere may queue more, and its own worker
        // stays to take it.
        if (pool->queue.empty())
            break;
        Job j = pool->queue.front();
        pool->queue.pop_front();
        if (++pool->running > pool->hiwat)
            pool->hiwat = pool->running;
        pthread_mutex_unlock(&pool->mtx);
        j.func(j.arg);
        pthread_mutex_lock(&pool->mtx);
        pool->running--;
    }
    pthread_mutex_unlock(&pool->mtx);
    return nullptr;
}

void stop_and_join(qor_thdpool *pool)
{
    pthread_mutex_lock(&pool->mtx);
    pool->stopping = true;
    pthread_cond_broadcast(&pool->work);
    pthread_mutex_unlock(&pool->mtx);
    for (pthread_t t : pool->threads)
        pthread_join(t, nullptr);
}

} // namespace

qor_thdpool_t *qor_thdpool_create(int min, int max, int prio, int flags, int cpu, const char *name, void *init,
                                  void *arg)
{
    (void)min, (void)prio, (void)flags, (void)cpu, (void)init, (void)arg;
    if (max < 1 || max > kMaxWorkers || arrayos::sim_should_fail("qor_thdpool_create"))
        return nullptr;
    qor_thdpool *pool = new qor_thdpool;
    pool->name = name != nullptr ? name : "thdpool";
    for (int i = 0; i < max; i++) {
        pthread_t t;
        if (pthread_create(&t, nullptr, worker, pool) != 0) {
            stop_and_join(pool);
            delete pool;
            return nullptr;
        }
        pool->threads.push_back(t);
        // Thread names hold 15 characters: the pool's name is cut to leave room for the number.
        std::string tname = pool->name.substr(0, 10) + "_" + std::to_string(i);
        pthread_setname_np(t, tname.substr(0, 15).c_str());
    }
    return pool;
}

int qor_thdpool_dispatch(qor_thdpool_t *pool, qor_thdpool_func_t func, void *arg)
{
    if (pool == nullptr || func == nullptr)
        return EINVAL;
    if (arrayos::sim_should_fail("qor_thdpool_dispatch"))
        return EAGAIN;
    pthread_mutex_lock(&pool->mtx);
    pool->queue.push_back(Job{func, arg});
    if (pool->idle > 0)
        pthread_cond_signal(&pool->work);
    pthread_mutex_unlock(&pool->mtx);
    return 0;
}

int qor_thdpool_pending(qor_thdpool_t *pool)
{
    if (pool == nullptr)
        return 0;
    pthread_mutex_lock(&pool->mtx);
    size_t n = pool->queue.size() + pool->running;
    pthread_mutex_unlock(&pool->mtx);
    return n > 0x7fffffff ? 0x7fffffff : static_cast<int>(n);
}

int qor_thdpool_destroy(qor_thdpool_t *pool)
{
    if (pool == nullptr)
        return EINVAL;
    if (tl_pool == pool)
        return EDEADLK;
    stop_and_join(pool);
    delete pool;
    return 0;
}

int arrayos_sim_thdpool_hiwat(qor_thdpool_t *pool)
{
    if (pool == nullptr)
        return 0;
    pthread_mutex_lock(&pool->mtx);
    int n = static_cast<int>(pool->hiwat);
    pthread_mutex_unlock(&pool->mtx);
    return n;
}
