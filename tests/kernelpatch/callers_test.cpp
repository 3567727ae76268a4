// Callers of vvcmd_get_ptbl while the patch comes and goes: held wherever they stand by the
// install and the rollback, and one caller held just after the entry's first instruction.
#include <sched.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hotpatch_fixture.h"

// Calls fn(req) with the trap flag set, so that each instruction from the call on ends in
// SIGTRAP until a handler clears the flag.
asm(R"(
    .pushsection .text
    .globl kernelpatch_stepped_call
    .hidden kernelpatch_stepped_call
    .type kernelpatch_stepped_call, @function
kernelpatch_stepped_call:
    sub $8, %rsp
    mov %rdi, %rax
    mov %rsi, %rdi
    pushfq
    orq $0x100, (%rsp)
    popfq
    call *%rax
    add $8, %rsp
    ret
    .size kernelpatch_stepped_call, . - kernelpatch_stepped_call
    .popsection
)");
extern "C" int kernelpatch_stepped_call(int (*fn)(struct vv_get_ptbl_s *), struct vv_get_ptbl_s *req);

namespace {

constexpr long kTrapFlag = 0x100;

std::atomic<uintptr_t> park_at{0};
std::atomic<int> park_state{0};     // 0 running, 1 held at park_at, 2 released
std::atomic<bool> park_clear_rax{false};
std::atomic<int> park_steps{0};

void step_handler(int, siginfo_t *, void *context) {
    auto *uc = static_cast<ucontext_t *>(context);
    greg_t *regs = uc->uc_mcontext.gregs;
    bool there = static_cast<uintptr_t>(regs[REG_RIP]) == park_at.load();
    if (!there && park_steps.fetch_add(1) < 16) return;
    regs[REG_EFL] &= ~kTrapFlag;
    if (!there) return;
    // The bytes a caller resumes in decide its fate; rax is cleared so that zero bytes there
    // fault at once instead of writing through whatever rax held.
    if (park_clear_rax) regs[REG_RAX] = 0;
    park_state = 1;
    while (park_state.load() != 2) sched_yield();
}

// A caller of vvcmd_get_ptbl that executed the entry's NOP and stands just after it.
class HeldCaller {
public:
    explicit HeldCaller(uint32_t vid, bool clear_rax) : req_(ptbl_request(vid, 2, 0)) {
        struct sigaction sa {};
        sa.sa_sigaction = step_handler;
        sa.sa_flags = SA_SIGINFO;
        sigaction(SIGTRAP, &sa, nullptr);
        park_at = reinterpret_cast<uintptr_t>(simkernel::vvcmd_entry()) + 5;
        park_state = 0;
        park_steps = 0;
        park_clear_rax = clear_rax;
        std::memset(req_->vgp_ttes, 0xAB, sizeof req_->vgp_ttes);
        thread_ = std::thread([this] { result_ = kernelpatch_stepped_call(vvcmd_get_ptbl, req_.get()); });
    }
    ~HeldCaller() {
        if (thread_.joinable()) release();
    }
    // False when the caller ran past without being held.
    bool wait_held() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (park_state.load() != 1) {
            if (park_steps.load() >= 16 || std::chrono::steady_clock::now() > deadline) return false;
            sched_yield();
        }
        return true;
    }
    int release() {
        park_state = 2;
        thread_.join();
        return result_;
    }
    const vv_get_ptbl_s &request() const { return *req_; }

private:
    std::unique_ptr<vv_get_ptbl_s> req_;
    int result_ = -100;
    std::thread thread_;
};

TEST_F(HotpatchTest, ACallerHeldAfterTheFirstInstructionResumesInTheKernelsHandler) {
    // Entry 5 holds another volume: the kernel's handler answers 0 and zeros, the patch 19.
    simkernel::add_volume(5)->vv_state = 0;
    simkernel::vv_entry(5)->svv_vid = 6;
    HeldCaller caller(5, false);
    ASSERT_TRUE(caller.wait_held());
    ASSERT_EQ(0, load());
    ASSERT_EQ(0xE9, simkernel::vvcmd_entry()[0]);

    EXPECT_EQ(0, caller.release());
    EXPECT_EQ(1, simkernel::original_calls());
    EXPECT_TRUE(page_is(caller.request(), 0));

    auto req = ptbl_request(5, 2, 0);
    EXPECT_EQ(19, vvcmd_get_ptbl(req.get()));
    EXPECT_EQ(1, simkernel::original_calls());
}

void exit_77(int) { _exit(77); }

// The same caller after the 8-byte store after the jump opcode (9 bytes in all): the 4 bytes
// past the jump are where it resumes, and it does not survive them.
TEST_F(HotpatchTest, ANineByteWriteBreaksACallerHeldAfterTheFirstInstruction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            simkernel::add_volume(5);
            simkernel::vv_entry(5)->svv_vid = 6;
            HeldCaller caller(5, true);
            if (!caller.wait_held()) _exit(1);
            if (load() != 0) _exit(2);
            unsigned char *entry = simkernel::vvcmd_entry();
            int64_t disp = simkernel::lookup<unsigned char *>("vvcmd_get_ptbl_patch_hotpatch") - entry - 5;
            std::memcpy(entry + 1, &disp, sizeof disp);
            for (int sig : {SIGSEGV, SIGILL, SIGBUS}) signal(sig, exit_77);
            caller.release();
            _exit(0);
        },
        ::testing::ExitedWithCode(77), "");
}

TEST_F(HotpatchTest, EightLoopingCallersGetTheOriginalsOrTheReplacementsAnswerThrough2000Cycles) {
    simkernel::add_volume(kVid);
    simkernel::set_page(0, kVid, 2, 0x10000, 0x900);
    simkernel::add_volume(5);
    simkernel::vv_entry(5)->svv_vid = 6;
    ASSERT_EQ(0, load());
    lines();

    // Three requests whose answers tell the two handlers apart where they differ.
    enum { kGood, kOtherVolume, kNarrowView, kKinds };
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0}, wrong{0};
    std::atomic<int> registered{0};
    std::atomic<long> original_answers[kKinds] = {}, patch_answers[kKinds] = {};
    auto caller = [&] {
        simkernel::register_caller();
        ++registered;
        std::unique_ptr<vv_get_ptbl_s> reqs[kKinds] = {ptbl_request(kVid, 2, 0x10000), ptbl_request(5, 2, 0x10000),
                                                       ptbl_request(kVid, 2, 0x10000, 0x1)};
        for (long n = 0; !stop.load(); ++n) {
            int kind = static_cast<int>(n % kKinds);
            vv_get_ptbl_s &req = *reqs[kind];
            std::memset(req.vgp_hdr.io_ertxt, 0, sizeof req.vgp_hdr.io_ertxt);
            int status = vvcmd_get_ptbl(&req);
            const char *text = req.vgp_hdr.io_ertxt;
            bool as_original = status == 0 && text[0] == 0 && page_is(req, kind == kOtherVolume ? 0 : 0x900);
            bool as_patch = kind == kGood ? as_original
                          : kind == kOtherVolume
                              ? status == 19 && std::strcmp(text, "Volume with id 5 not usable\n") == 0
                              : status == 8 && std::strcmp(text, "Your online 0x1 My online 0x3\n") == 0;
            if (kind != kGood && as_original) ++original_answers[kind];
            if (kind != kGood && as_patch) ++patch_answers[kind];
            if (!as_original && !as_patch) ++wrong;
            ++calls;
        }
        simkernel::unregister_caller();
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back(caller);
    while (registered.load() < 8) sched_yield();
    simkernel::clear_stop_reports();

    // Some calls in every state, so that each install and rollback meets callers mid-way.
    auto some_calls = [&] {
        long mark = calls.load() + 8;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (calls.load() < mark && std::chrono::steady_clock::now() < deadline) sched_yield();
        return calls.load() >= mark;
    };
    int failures = 0;
    for (int cycle = 0; cycle < 2000 && failures == 0; ++cycle) {
        if (!some_calls() || call("qor_update_uninstall_hotpatch") != 0) ++failures;
        if (!some_calls() || call("qor_update_install_hotpatch") != 0) ++failures;
    }
    stop = true;
    for (auto &t : threads) t.join();

    EXPECT_EQ(0, failures);
    EXPECT_EQ(0, wrong.load());
    for (int kind : {kOtherVolume, kNarrowView}) {
        EXPECT_GT(original_answers[kind].load(), 0) << kind;
        EXPECT_GT(patch_answers[kind].load(), 0) << kind;
    }
    auto reports = simkernel::stop_reports();
    EXPECT_EQ(4000u, reports.size());
    uintptr_t entry = reinterpret_cast<uintptr_t>(simkernel::vvcmd_entry());
    long inside_entry = 0;
    for (const auto &r : reports) {
        EXPECT_EQ(8u, r.stood.size());
        for (uintptr_t pc : r.stood) inside_entry += pc > entry && pc < entry + simkernel::kEntryBytes;
    }
    RecordProperty("callers_held_inside_the_entry", static_cast<int>(inside_entry));

    RecordProperty("calls", static_cast<int>(calls.load()));
}

}  // namespace
