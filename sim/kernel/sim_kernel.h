// The user-space stand-in of the array kernel that the hot patch module is loaded into: the
// module interfaces (symbol look-up, stop_machine, printk, kmalloc), the array kernel's pieces
// the replacement handler calls, modelled so that a test sets them, and the kernel's own
// vvcmd_get_ptbl, whose entry is a real function that the module rewrites in memory.
//
//   simkernel::reset(16);                          // a fresh kernel: a table of 16 volumes
//   simkernel::add_volume(7);
//   simkernel::set_gate_failures(7, 3);            // the I/O gate busy for 3 tries
//   void *mod = simkernel::load_module(path, &rc); // init_module ran; rc is its result
//   vvcmd_get_ptbl(&req);                          // now the replacement: 0 after 3 fake sleeps
//   auto rollback = simkernel::lookup<int (*)()>("qor_update_uninstall_hotpatch");
#ifndef SIM_KERNEL_H
#define SIM_KERNEL_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <linux/kallsyms.h>
#include <qor/qor_kern.h>

namespace simkernel {

// --- The kernel itself -----------------------------------------------------------------------

// A reboot: vvcmd_get_ptbl's entry restored, loaded modules forgotten (their code stays mapped),
// the model emptied (a volume table of `vv_table_size` entries, nodes 0 and 1 alive and inner,
// every node integrated, this node 0, log level 4, the marker 1), printk lines, hidden symbols,
// allocation failures and recorded calls cleared.
void reset(unsigned int vv_table_size = 64);

// Loads a fresh copy of the module file at `path` (its own instance, as every insmod is) and runs
// its init_module into *result. A result other than 0 drops the module again. nullptr with the
// loader's reason in *error when the file does not load.
void *load_module(const std::string &path, int *result, std::string *error = nullptr);

// kallsyms_lookup_name, typed.
template <typename T>
T lookup(const char *name) {
    return reinterpret_cast<T>(kallsyms_lookup_name(name));
}

// kallsyms_lookup_name answers 0 for `name` until the next reset.
void hide_symbol(const std::string &name);

// The printk lines since the last reset or take, without level prefix or line feed.
std::vector<std::string> printk_lines();
std::vector<std::string> take_printk_lines();

// The next `count` allocations of __kmalloc fail.
void fail_kmalloc(int count);

// vvcmd_get_ptbl's entry: a 5-byte NOP, then a 5-byte jump to the kernel's handler.
unsigned char *vvcmd_entry();
constexpr int kEntryBytes = 10;
// Calls that reached the kernel's own handler.
long original_calls();

// --- stop_machine ----------------------------------------------------------------------------

// A thread that calls into the kernel registers as a processor: stop_machine holds it by a signal
// wherever it stands. It must unregister before it ends.
void register_caller();
void unregister_caller();

struct StopReport {
    std::vector<uintptr_t> stood;   // where each held caller was interrupted
    std::vector<int> cpus;          // the mask stop_machine was given
    int cpu = -1;                   // the processor of the thread that ran the function
    // From the first hold signal until every caller stood, until they were let go, and until
    // every one of them ran again (the last adds the wake-up of a sleeping thread, which a held
    // processor, spinning, does not have).
    long stopping_ns = 0;
    long held_ns = 0;
    long resumed_ns = 0;
    long longest_still_ns = 0;      // the longest one caller stood still, wake-up included
    int result = 0;
};
std::vector<StopReport> stop_reports();
void clear_stop_reports();

// --- The array kernel's model ----------------------------------------------------------------

// A volume in entry `vid` of the table (which must be within it); its object for changes.
struct qor_vv *add_volume(uint32_t vid, uint16_t sysid = 1, uint32_t objid = 0);
struct sys_vv *vv_entry(uint32_t vid);

void set_cluster(uint16_t alive, uint16_t inner);
void set_integrated(int node, bool integrated);
void set_my_node(int node);

// vio_rw_block of the volume fails the next `count` times (-1: always).
void set_gate_failures(uint32_t vid, int count);
int gate_attempts(uint32_t vid);

// The owner of a level-3 page at `base`; by default this node.
void set_owner(uint32_t vid, uint64_t base, int node);
// The page-table page that node `node` holds for (vid, level, base): entry i is first + i.
// Pages nobody set are empty (all zeros).
void set_page(int node, uint32_t vid, int level, uint64_t base, uint64_t first);
// Statuses of do_get_ptbl on this node and of the node a remote_ioctl reaches.
void set_read_status(int status);
void set_remote_status(int status);

struct Event {
    int code;
    uint64_t args[7];
};
std::vector<Event> events();
void clear_events();

// qor_milli_sleep advances a fake clock and records the sleep; `hook` runs at each sleep.
std::vector<int> sleeps();
uint64_t clock_ms();
void on_sleep(std::function<void(int ms)> hook);

struct RemoteCall {
    int io_node;
    bool lock_held;     // a volume lock of the calling thread was held
    bool block_held;    // a volume I/O block of the calling thread was held
};
std::vector<RemoteCall> remote_calls();
// Sleeps taken while the sleeping thread held a volume lock or I/O block.
int locked_sleeps();

}  // namespace simkernel

#endif
