// One request being answered: who sent it, its bytes, the node it went to and its journal line.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "journal.h"
#include "model.h"

namespace aosd {

struct Call {
    Call(Model &model, const Caller &who, int conn_fd, uint8_t *bytes, size_t n, const std::string &name)
        : m(model), caller(who), fd(conn_fd), req(bytes), size(n), line(who.node, who.pid, name)
    {
    }
    Model &m;
    const Caller &caller;
    int fd;
    uint8_t *req;
    size_t size;
    int target = 0; // the node an ioctl went to
    Line line;

    template <typename T> T *as() { return reinterpret_cast<T *>(req); }
    // True once the caller hung up (a waiting request then gives up).
    bool peer_gone() const;
    // Sets the reason of a failure (it goes to io_ertxt or mc_ertxt) and returns the status.
    int fail(int status, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
    char reason[512] = {};
};

// Answers one ioctl request in place; its status.
int kernel_call(Model &m, const Caller &caller, int fd, uint8_t *req, size_t size);
// Answers one management call into `reply`; its status.
int sysmgr_call(Model &m, const Caller &caller, int fd, const uint8_t *rec, size_t size, std::vector<uint8_t> &reply);
// Runs the arrayctl words; the text to print, false when refused.
bool ctl_call(Model &m, const std::vector<std::string> &words, std::string &out);
// Carries out what the rules that fired for a call ask before it is answered: their actions,
// then their delay.
void run_fired(Model &m, const Fired &f);

// Volume changes shared by arrayctl's actions and the kernel: a deletion (deferred while the
// store of its group defers deletions), the deletions waiting for a store, a reference added.
bool delete_volume(Model &m, uint32_t id, std::string &why, bool &deferred);
void release_deletions(Model &m, uint32_t store);
bool add_reference(Model &m, uint32_t vvid, uint64_t vblock, uint64_t page, int node, std::string &why);

} // namespace aosd
