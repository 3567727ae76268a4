// A fresh kernel harness for every test, the hot patch module loaded into it on request, and
// page-table requests as the dedup tools send them.
#ifndef KERNELPATCH_HOTPATCH_FIXTURE_H
#define KERNELPATCH_HOTPATCH_FIXTURE_H

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim_kernel.h"

extern "C" {
#include "patch.h"
}

// The volume most tests fetch from, in a table of kTableSize entries.
constexpr uint32_t kVid = 7;
constexpr unsigned kTableSize = 16;

inline std::unique_ptr<vv_get_ptbl_s> ptbl_request(uint32_t vid, int level, uint64_t dbase, uint16_t my_online = 0x3,
                                                   uint8_t io_node = 0) {
    std::unique_ptr<vv_get_ptbl_s> req(new vv_get_ptbl_s);
    std::memset(req.get(), 0, sizeof *req);
    req->vgp_hdr.io_node = io_node;
    req->vgp_vid = vid;
    req->vgp_lvl = level;
    req->vgp_dbase = dbase;
    req->vgp_my_online = my_online;
    return req;
}

// Entry i of the page the request came back with.
inline uint64_t tte(const vv_get_ptbl_s &req, int i) {
    uint64_t v;
    std::memcpy(&v, req.vgp_ttes + i * 8, 8);
    return v;
}

// Every entry i equals first + i (first 0: the page is all zeros).
inline bool page_is(const vv_get_ptbl_s &req, uint64_t first) {
    for (int i = 0; i < VV_PTBL_ENTRIES; ++i)
        if (tte(req, i) != (first ? first + static_cast<uint64_t>(i) : 0)) return false;
    return true;
}

// The in-use count of a volume table entry.
inline int in_use(uint32_t vid) { return __atomic_load_n(&simkernel::vv_entry(vid)->svv_inuse.counter, __ATOMIC_SEQ_CST); }

class HotpatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        simkernel::reset(kTableSize);
        std::memcpy(entry_before_, simkernel::vvcmd_entry(), sizeof entry_before_);
    }
    void TearDown() override { simkernel::reset(kTableSize); }

    // Loads the module file; init_module's result.
    int load(const char *path = HOTPATCH_MODULE) {
        int result = 0;
        std::string error;
        module_ = simkernel::load_module(path, &result, &error);
        EXPECT_TRUE(module_ || result != 0) << error;
        return result;
    }

    // A global function of the module, found by name as the kernel's symbol look-up finds it.
    static int call(const char *name) {
        auto fn = simkernel::lookup<int (*)()>(name);
        EXPECT_NE(fn, nullptr) << name;
        return fn ? fn() : -100;
    }

    static std::vector<std::string> lines() { return simkernel::take_printk_lines(); }

    bool entry_unchanged() const { return std::memcmp(entry_before_, simkernel::vvcmd_entry(), sizeof entry_before_) == 0; }

    // The jump displacement the entry holds (its first byte must be 0xE9).
    static int32_t entry_jump() {
        int32_t disp;
        std::memcpy(&disp, simkernel::vvcmd_entry() + 1, sizeof disp);
        return disp;
    }

    static std::string hex(const void *p) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%p", p);
        return buf;
    }

    unsigned char entry_before_[simkernel::kEntryBytes];
    void *module_ = nullptr;
};

#endif
