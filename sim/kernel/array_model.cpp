// The array kernel's pieces that the hot patch calls or reads, as a model that tests set: the
// sized volume table with volume objects and their locks, the cluster masks and tag logs, an I/O
// gate that fails on script, per-node page tables and owners, a fake clock behind qor_milli_sleep
// and recorded events, sleeps and remote ioctls. Beside them the kernel's own vvcmd_get_ptbl.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>

#include <linux/module.h>

#include "kernel_state.h"
#include "sim_kernel.h"

namespace {

constexpr unsigned kTableCapacity = 4096;
constexpr int kNodes = 8;

static_assert(sizeof(pthread_rwlock_t) <= sizeof(qor_rwlock_t), "qor_rwlock_t holds a pthread_rwlock_t");

pthread_rwlock_t *rwlock_of(qor_rwlock_t *lock) { return reinterpret_cast<pthread_rwlock_t *>(lock->rw_space); }

struct Gate {
    std::atomic<int> failures_left{0};
    std::atomic<int> attempts{0};
};

using PageKey = std::tuple<int, uint32_t, int, uint64_t>;   // node, vid, level, base

struct Model {
    std::mutex mutex;
    std::deque<qor_vv> volumes;                 // stable addresses
    std::map<const qor_vv *, uint32_t> vid_of;
    uint16_t alive = 0x3, inner = 0x3;
    bool integrated[kNodes] = {};
    int my_node = 0;
    std::map<std::pair<uint32_t, uint64_t>, int> owners;
    std::map<PageKey, uint64_t> pages;
    int read_status = 0, remote_status = 0;
    std::vector<simkernel::Event> events;
    std::vector<int> sleeps;
    uint64_t clock_ms = 0;
    int locked_sleeps = 0;
    std::function<void(int)> sleep_hook;
    std::vector<simkernel::RemoteCall> remote_calls;
};

Model &model() {
    static Model *m = new Model;  // outlives every module call at exit
    return *m;
}

Gate gates[kTableCapacity];
std::atomic<long> original_calls{0};

// What the calling thread holds, for the checks of sleeps and remote ioctls.
thread_local int held_locks = 0;
thread_local int held_blocks = 0;

uint32_t vid_of(const qor_vv *vv) {
    std::lock_guard<std::mutex> lock(model().mutex);
    auto it = model().vid_of.find(vv);
    return it == model().vid_of.end() ? UINT32_MAX : it->second;
}

// The page node `node` holds, or an empty one.
void fill_page(int node, uint32_t vid, int level, uint64_t base, void *page) {
    uint64_t first = 0;
    bool known;
    {
        std::lock_guard<std::mutex> lock(model().mutex);
        auto it = model().pages.find(PageKey(node, vid, level, base));
        known = it != model().pages.end();
        if (known) first = it->second;
    }
    auto *bytes = static_cast<unsigned char *>(page);
    for (uint64_t i = 0; i < VV_PTBL_ENTRIES; ++i) {
        uint64_t entry = known ? first + i : 0;
        std::memcpy(bytes + i * 8, &entry, 8);
    }
}

}  // namespace

extern "C" {

int __QOR_PATCH_MAGIC = 1;
struct sys_vv SystemVirtVols[kTableCapacity];
u32 SystemVirtVolsCount;
int qor_log_level = 4;
int get_ptbl_retries;

u16 cluster_nodes_alive(void) {
    std::lock_guard<std::mutex> lock(model().mutex);
    return model().alive;
}

u16 cluster_inner_nodes_alive(void) {
    std::lock_guard<std::mutex> lock(model().mutex);
    return model().inner;
}

int vv_nid2nhd(int nid, struct nhd *handle) {
    if (nid < 0 || nid >= kNodes) return -1;
    handle->nhd_node = &model().integrated[nid];
    return 0;
}

int is_taglog_enabled(const struct nhd *handle) {
    std::lock_guard<std::mutex> lock(model().mutex);
    return *static_cast<const bool *>(handle->nhd_node) ? 1 : 0;
}

void qor_rw_enter(qor_rwlock_t *lock, int mode) {
    if (mode == 0)
        pthread_rwlock_rdlock(rwlock_of(lock));
    else
        pthread_rwlock_wrlock(rwlock_of(lock));
    ++held_locks;
}

void qor_rw_exit(qor_rwlock_t *lock) {
    --held_locks;
    pthread_rwlock_unlock(rwlock_of(lock));
}

int vio_rw_block(int, int, struct qor_vv *vv, int, int) {
    uint32_t vid = vid_of(vv);
    if (vid >= kTableCapacity) return 1;
    Gate &gate = gates[vid];
    gate.attempts.fetch_add(1);
    int left = gate.failures_left.load();
    while (left != 0) {
        if (left < 0) return 1;
        if (gate.failures_left.compare_exchange_weak(left, left - 1)) return 1;
    }
    ++held_blocks;
    return 0;
}

void vio_current_done_signal(struct qor_vv *, int, int, int) { --held_blocks; }

int do_get_ptbl(struct qor_vv *vv, int level, u64 base, void *page) {
    int node, status;
    {
        std::lock_guard<std::mutex> lock(model().mutex);
        node = model().my_node;
        status = model().read_status;
    }
    fill_page(node, vid_of(vv), level, base, page);
    return status;
}

int vv_owner_info(struct qor_vv *vv, u64 base, int *, int, int, int) {
    uint32_t vid = vid_of(vv);
    std::lock_guard<std::mutex> lock(model().mutex);
    auto it = model().owners.find({vid, base});
    int owner = it == model().owners.end() ? model().my_node : it->second;
    return owner == model().my_node ? VV_OWNER_SELF : owner;
}

// The node named in io_node serves the request as a page-table fetch from its own tables.
int remote_ioctl(void *request) {
    auto *req = static_cast<struct vv_get_ptbl_s *>(request);
    int status;
    {
        std::lock_guard<std::mutex> lock(model().mutex);
        model().remote_calls.push_back({req->vgp_hdr.io_node, held_locks > 0, held_blocks > 0});
        status = model().remote_status;
    }
    fill_page(req->vgp_hdr.io_node, req->vgp_vid, req->vgp_lvl, req->vgp_dbase, req->vgp_ttes);
    return status;
}

void qor_set_memory(void *addr, int value, size_t length) { std::memset(addr, value, length); }

void qor_milli_sleep(int ms) {
    std::function<void(int)> hook;
    {
        std::lock_guard<std::mutex> lock(model().mutex);
        model().sleeps.push_back(ms);
        model().clock_ms += static_cast<uint64_t>(ms);
        if (held_locks > 0 || held_blocks > 0) ++model().locked_sleeps;
        hook = model().sleep_hook;
    }
    if (hook) hook(ms);
}

int erbuff_printf(char *ertxt, const char *fmt, ...) {
    const size_t size = sizeof(iohdr_t{}.io_ertxt);
    size_t used = strnlen(ertxt, size - 1);
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(ertxt + used, size - used, fmt, ap);
    va_end(ap);
    return n;
}

void impl_qor_log(int code, ...) {
    simkernel::Event event{code, {}};
    va_list ap;
    va_start(ap, code);
    for (uint64_t &arg : event.args) arg = va_arg(ap, u64);
    va_end(ap);
    std::lock_guard<std::mutex> lock(model().mutex);
    model().events.push_back(event);
}

// The kernel's own handler, as the patch finds it: an unknown or unusable volume answers 0 with
// an empty page (what the patch mends), and a busy I/O gate fails the fetch at once.
__attribute__((visibility("hidden"))) int vvcmd_get_ptbl_original(struct vv_get_ptbl_s *req) {
    original_calls.fetch_add(1);
    uint32_t vid = req->vgp_vid;
    if (vid >= SystemVirtVolsCount || SystemVirtVols[vid].svv_vid != vid) {
        std::memset(req->vgp_ttes, 0, sizeof req->vgp_ttes);
        return 0;
    }
    struct sys_vv *ent = &SystemVirtVols[vid];
    atomic_inc(&ent->svv_inuse);
    struct qor_vv *vv = ent->svv_vv;
    int status = 0;
    if (!vv || (vv->vv_state & QOR_VV_STATE_UNUSABLE) || ent->svv_removing) {
        std::memset(req->vgp_ttes, 0, sizeof req->vgp_ttes);
    } else {
        qor_rw_enter(&vv->vv_lock, 0);
        if (vio_rw_block(1, 0, vv, 0, 0) != 0) {
            ++get_ptbl_retries;
            status = 1;
        } else {
            status = do_get_ptbl(vv, req->vgp_lvl, req->vgp_dbase, req->vgp_ttes);
            vio_current_done_signal(vv, 1, 0, 0);
        }
        qor_rw_exit(&vv->vv_lock);
    }
    atomic_dec(&ent->svv_inuse);
    if (status) erbuff_printf(req->vgp_hdr.io_ertxt, "Volume with id %d get_pbtl returned %d.\n", (int)vid, status);
    return status;
}

}  // extern "C"

// The entry of vvcmd_get_ptbl as a kernel built for function tracing has it: one 5-byte NOP
// first, then the handler. It fills a page of its own, which is made writable at start.
asm(R"(
    .pushsection .text.vvcmd_get_ptbl, "ax", @progbits
    .p2align 12
    .globl vvcmd_get_ptbl
    .type vvcmd_get_ptbl, @function
vvcmd_get_ptbl:
    .byte 0x0f, 0x1f, 0x44, 0x00, 0x00
    jmp vvcmd_get_ptbl_original
    .size vvcmd_get_ptbl, . - vvcmd_get_ptbl
    .p2align 12
    .popsection
)");

namespace {

unsigned char kernel_entry[simkernel::kEntryBytes];

__attribute__((constructor)) void make_entry_writable() {
    long page = sysconf(_SC_PAGESIZE);
    auto start = reinterpret_cast<uintptr_t>(&vvcmd_get_ptbl) & ~static_cast<uintptr_t>(page - 1);
    if (mprotect(reinterpret_cast<void *>(start), static_cast<size_t>(page), PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
        std::perror("simkernel: cannot make vvcmd_get_ptbl writable");
        std::abort();
    }
    std::memcpy(kernel_entry, simkernel::vvcmd_entry(), sizeof kernel_entry);
}

}  // namespace

namespace simkernel {

unsigned char *vvcmd_entry() { return reinterpret_cast<unsigned char *>(&vvcmd_get_ptbl); }

long original_calls() { return ::original_calls.load(); }

void reset_entry() { std::memcpy(vvcmd_entry(), kernel_entry, sizeof kernel_entry); }

void reset_model(unsigned int vv_table_size) {
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    for (qor_vv &vv : m.volumes) pthread_rwlock_destroy(rwlock_of(&vv.vv_lock));
    m.volumes.clear();
    m.vid_of.clear();
    std::memset(SystemVirtVols, 0, sizeof SystemVirtVols);
    // An empty entry holds a volume id no volume has.
    for (sys_vv &ent : SystemVirtVols) ent.svv_vid = UINT32_MAX;
    SystemVirtVolsCount = vv_table_size < kTableCapacity ? vv_table_size : kTableCapacity;
    for (Gate &gate : gates) {
        gate.failures_left = 0;
        gate.attempts = 0;
    }
    m.alive = m.inner = 0x3;
    for (int node = 0; node < kNodes; ++node) m.integrated[node] = true;
    m.my_node = 0;
    m.owners.clear();
    m.pages.clear();
    m.read_status = m.remote_status = 0;
    m.events.clear();
    m.sleeps.clear();
    m.clock_ms = 0;
    m.locked_sleeps = 0;
    m.sleep_hook = nullptr;
    m.remote_calls.clear();
    __QOR_PATCH_MAGIC = 1;
    qor_log_level = 4;
    get_ptbl_retries = 0;
    ::original_calls = 0;
}

struct qor_vv *add_volume(uint32_t vid, uint16_t sysid, uint32_t objid) {
    Model &m = model();
    std::lock_guard<std::mutex> lock(m.mutex);
    if (vid >= SystemVirtVolsCount) return nullptr;
    m.volumes.emplace_back();
    qor_vv &vv = m.volumes.back();
    std::memset(&vv, 0, sizeof vv);
    vv.vv_sysid = sysid;
    vv.vv_objid = objid ? objid : vid;
    pthread_rwlock_init(rwlock_of(&vv.vv_lock), nullptr);
    m.vid_of[&vv] = vid;
    SystemVirtVols[vid].svv_vid = vid;
    SystemVirtVols[vid].svv_vv = &vv;
    SystemVirtVols[vid].svv_removing = 0;
    atomic_set(&SystemVirtVols[vid].svv_inuse, 0);
    return &vv;
}

struct sys_vv *vv_entry(uint32_t vid) { return vid < kTableCapacity ? &SystemVirtVols[vid] : nullptr; }

void set_cluster(uint16_t alive, uint16_t inner) {
    std::lock_guard<std::mutex> lock(model().mutex);
    model().alive = alive;
    model().inner = inner;
}

void set_integrated(int node, bool integrated) {
    std::lock_guard<std::mutex> lock(model().mutex);
    if (node >= 0 && node < kNodes) model().integrated[node] = integrated;
}

void set_my_node(int node) {
    std::lock_guard<std::mutex> lock(model().mutex);
    model().my_node = node;
}

void set_gate_failures(uint32_t vid, int count) {
    if (vid < kTableCapacity) gates[vid].failures_left = count;
}

int gate_attempts(uint32_t vid) { return vid < kTableCapacity ? gates[vid].attempts.load() : 0; }

void set_owner(uint32_t vid, uint64_t base, int node) {
    std::lock_guard<std::mutex> lock(model().mutex);
    model().owners[{vid, base}] = node;
}

void set_page(int node, uint32_t vid, int level, uint64_t base, uint64_t first) {
    std::lock_guard<std::mutex> lock(model().mutex);
    model().pages[PageKey(node, vid, level, base)] = first;
}

void set_read_status(int status) {
    std::lock_guard<std::mutex> lock(model().mutex);
    model().read_status = status;
}

void set_remote_status(int status) {
    std::lock_guard<std::mutex> lock(model().mutex);
    model().remote_status = status;
}

std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(model().mutex);
    return model().events;
}

void clear_events() {
    std::lock_guard<std::mutex> lock(model().mutex);
    model().events.clear();
}

std::vector<int> sleeps() {
    std::lock_guard<std::mutex> lock(model().mutex);
    return model().sleeps;
}

uint64_t clock_ms() {
    std::lock_guard<std::mutex> lock(model().mutex);
    return model().clock_ms;
}

void on_sleep(std::function<void(int ms)> hook) {
    std::lock_guard<std::mutex> lock(model().mutex);
    model().sleep_hook = std::move(hook);
}

std::vector<RemoteCall> remote_calls() {
    std::lock_guard<std::mutex> lock(model().mutex);
    return model().remote_calls;
}

int locked_sleeps() {
    std::lock_guard<std::mutex> lock(model().mutex);
    return model().locked_sleeps;
}

}  // namespace simkernel
