// The module interfaces of the kernel harness: module loading, the symbol look-up over the
// process's own symbols and the loaded modules', printk capture and an allocator that fails on
// request.
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>

#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/smp.h>

#include "kernel_state.h"
#include "sim_kernel.h"

namespace simkernel {
namespace {

struct KernelCore {
    std::mutex mutex;
    std::vector<void *> modules;        // loaded, newest last
    std::set<std::string> hidden;
    std::vector<std::string> printk;
};

KernelCore &core() {
    static KernelCore *c = new KernelCore;  // outlives every module call at exit
    return *c;
}

std::atomic<int> kmalloc_failures{0};

}  // namespace

void reset(unsigned int vv_table_size) {
    reset_entry();
    reset_stop_machine();
    reset_model(vv_table_size);
    KernelCore &c = core();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.modules.clear();
    c.hidden.clear();
    c.printk.clear();
    kmalloc_failures = 0;
}

void *load_module(const std::string &path, int *result, std::string *error) {
    auto fail = [&](const std::string &why) -> void * {
        if (error) *error = why;
        return nullptr;
    };
    std::ifstream in(path, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || image.empty()) return fail("cannot read " + path);
    // A file of its own for every load: the dynamic loader would hand back the instance it
    // already has for a path it knows.
    int fd = memfd_create("hotpatch-module", MFD_CLOEXEC);
    if (fd < 0) return fail("memfd_create failed");
    size_t done = 0;
    while (done < image.size()) {
        ssize_t n = write(fd, image.data() + done, image.size() - done);
        if (n <= 0) {
            close(fd);
            return fail("cannot copy " + path);
        }
        done += static_cast<size_t>(n);
    }
    // The loader also knows objects by name: the descriptor stays open with the module, so that
    // no later load gets the same /proc/self/fd name.
    std::string fd_path = "/proc/self/fd/" + std::to_string(fd);
    void *handle = dlopen(fd_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        close(fd);
        return fail(dlerror());
    }
    auto init = reinterpret_cast<int (*)()>(dlsym(handle, "init_module"));
    if (!init) {
        dlclose(handle);
        close(fd);
        return fail(path + " has no init_module");
    }
    {
        std::lock_guard<std::mutex> lock(core().mutex);
        core().modules.push_back(handle);
    }
    int rc = init();
    if (result) *result = rc;
    if (rc != 0) {
        {
            std::lock_guard<std::mutex> lock(core().mutex);
            core().modules.pop_back();
        }
        dlclose(handle);
        close(fd);
        return nullptr;
    }
    return handle;
}

void hide_symbol(const std::string &name) {
    std::lock_guard<std::mutex> lock(core().mutex);
    core().hidden.insert(name);
}

std::vector<std::string> printk_lines() {
    std::lock_guard<std::mutex> lock(core().mutex);
    return core().printk;
}

std::vector<std::string> take_printk_lines() {
    std::lock_guard<std::mutex> lock(core().mutex);
    std::vector<std::string> lines;
    lines.swap(core().printk);
    return lines;
}

void fail_kmalloc(int count) { kmalloc_failures = count; }

}  // namespace simkernel

using simkernel::core;

extern "C" {

int printk(const char *fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    const char *text = buf;
    if (text[0] == '<' && text[1] >= '0' && text[1] <= '7' && text[2] == '>') text += 3;
    std::lock_guard<std::mutex> lock(core().mutex);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) core().printk.push_back(line);
    return n;
}

unsigned long kallsyms_lookup_name(const char *name) {
    std::lock_guard<std::mutex> lock(core().mutex);
    if (core().hidden.count(name)) return 0;
    for (auto it = core().modules.rbegin(); it != core().modules.rend(); ++it)
        if (void *p = dlsym(*it, name)) return reinterpret_cast<unsigned long>(p);
    return reinterpret_cast<unsigned long>(dlsym(RTLD_DEFAULT, name));
}

void *__kmalloc(size_t size, gfp_t) {
    int left = simkernel::kmalloc_failures.load();
    while (left > 0)
        if (simkernel::kmalloc_failures.compare_exchange_weak(left, left - 1)) return nullptr;
    return std::malloc(size);
}

void kfree(const void *p) { std::free(const_cast<void *>(p)); }

int raw_smp_processor_id(void) {
    int cpu = sched_getcpu();
    return cpu < 0 ? 0 : cpu;
}

}  // extern "C"
