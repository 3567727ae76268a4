// The patch engine in the kernel harness: load, preparation, install, rollback and status, the
// jump it writes and what it refuses.
#include "hotpatch_fixture.h"

namespace {

using ::testing::ElementsAre;

// Loads patch modules into the simulated kernel, calls their install, uninstall and status
// functions by name, and checks return codes, logged lines and the bytes at the handler's entry.
// load() resolves the patch's symbols and, when that works, installs it as well, so a test that
// needs a resolved but uninstalled patch rolls it back first. lines() hands over what was logged
// since its last call; a bare call discards earlier messages before the ones under test. Install
// and uninstall answer 0 for done, 1 for already in that state and 2 for refused or only partly
// undone.
const unsigned char kNop5[] = {0x0f, 0x1f, 0x44, 0x00, 0x00};

TEST_F(HotpatchTest, KernelEntryIsOneFiveByteNopBeforeTheHandler) {
    EXPECT_EQ(0, std::memcmp(simkernel::vvcmd_entry(), kNop5, 5));
    // 0xE9 is the opcode of a near jump: past the NOP the entry jumps on to the handler. An
    // install that replaces exactly the five NOP bytes leaves this second jump whole.
    EXPECT_EQ(0xE9, simkernel::vvcmd_entry()[5]);
}

TEST_F(HotpatchTest, LoadOnAKernelWithAnotherPatchMarkerFailsAndChangesNothing) {
    __QOR_PATCH_MAGIC = 0;
    EXPECT_EQ(-1, load());
    EXPECT_EQ(module_, nullptr);
    EXPECT_THAT(lines(), ElementsAre("patch: hotpatch: mismatching QOR_PATCH_MAGIC"));
    EXPECT_TRUE(entry_unchanged());
    EXPECT_TRUE(simkernel::stop_reports().empty());
}

TEST_F(HotpatchTest, LoadWithoutTheFunctionSucceedsButNothingIsInstalledNorInstallable) {
    simkernel::hide_symbol("vvcmd_get_ptbl");
    // A load result of 0 does not mean the patch is in place: a failed preparation shows up in the
    // log alone.
    EXPECT_EQ(0, load());
    EXPECT_THAT(lines(), ElementsAre("patch: hotpatch: failed to resolve function vvcmd_get_ptbl()"));
    EXPECT_TRUE(entry_unchanged());

    // Called by name, the install would have written the jump at address 0.
    EXPECT_EQ(2, call("qor_update_install_hotpatch"));
    EXPECT_THAT(lines(), ElementsAre("patch: hotpatch has not been prepared"));
    EXPECT_TRUE(entry_unchanged());
    // The status answers 0 for a patch that was never prepared just as for one rolled back; what
    // tells them apart is the install's refusal with 2.
    EXPECT_EQ(0, call("qor_update_installed_hotpatch"));
    EXPECT_THAT(lines(), ElementsAre("patch: hotpatch is currently uninstalled"));
    EXPECT_TRUE(simkernel::stop_reports().empty());
}

TEST_F(HotpatchTest, NormalLoadResolvesReportsAndInstallsAFiveByteJump) {
    EXPECT_EQ(0, load());
    auto *retry_cnt = simkernel::lookup<int *>("get_ptbl_retry_cnt");
    auto *replacement = simkernel::lookup<unsigned char *>("vvcmd_get_ptbl_patch_hotpatch");
    ASSERT_NE(retry_cnt, nullptr);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(60, *retry_cnt);
    EXPECT_THAT(lines(),
                ElementsAre("patch: hotpatch: successfully resolved function vvcmd_get_ptbl() at address " +
                                hex(simkernel::vvcmd_entry()),
                            "patch: hotpatch: newly loaded variable get_ptbl_retry_cnt at address " + hex(retry_cnt),
                            "patch: hotpatch has been successfully installed"));

    unsigned char *entry = simkernel::vvcmd_entry();
    EXPECT_EQ(0xE9, entry[0]);
    // The displacement counts from the end of the five-byte jump, hence the 5: a replacement at
    // entry + 0x1005 is reached with 0x1000.
    EXPECT_EQ(replacement - entry - 5, entry_jump());
    // The bytes after the jump are the kernel's, untouched.
    EXPECT_EQ(0, std::memcmp(entry + 5, entry_before_ + 5, simkernel::kEntryBytes - 5));

    EXPECT_EQ(1, call("qor_update_installed_hotpatch"));
    EXPECT_THAT(lines(), ElementsAre("patch: hotpatch is currently installed"));

    // Written while held: the mask names only the processor that ran the change.
    auto reports = simkernel::stop_reports();
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(1, reports[0].result);
    EXPECT_THAT(reports[0].cpus, ElementsAre(reports[0].cpu));
}

TEST_F(HotpatchTest, InstalledCallsRunTheReplacementAndRollbackGivesBackTheKernelsHandler) {
    simkernel::add_volume(kVid);
    simkernel::set_page(0, kVid, 2, 0x8000000, 0x500);
    auto req = ptbl_request(kVid, 2, 0x8000000);

    // The kernel's handler fails at once on a busy gate.
    simkernel::set_gate_failures(kVid, 3);
    EXPECT_EQ(1, vvcmd_get_ptbl(req.get()));
    EXPECT_EQ(1, simkernel::original_calls());
    EXPECT_TRUE(simkernel::sleeps().empty());

    ASSERT_EQ(0, load());
    // The request is used a second time, so text left by the first call must go before the empty
    // string below can speak for the replacement.
    std::memset(req->vgp_hdr.io_ertxt, 0, sizeof req->vgp_hdr.io_ertxt);
    simkernel::set_gate_failures(kVid, 3);
    EXPECT_EQ(0, vvcmd_get_ptbl(req.get()));
    // Three busy answers cost three sleeps of 1000 ms, and the fourth attempt reads the page.
    EXPECT_THAT(simkernel::sleeps(), ElementsAre(1000, 1000, 1000));
    EXPECT_TRUE(page_is(*req, 0x500));
    EXPECT_STREQ("", req->vgp_hdr.io_ertxt);
    // Still the one call made before the load: the replacement does the whole job without passing
    // through the kernel's handler.
    EXPECT_EQ(1, simkernel::original_calls());

    lines();
    EXPECT_EQ(0, call("qor_update_uninstall_hotpatch"));
    EXPECT_THAT(lines(), ElementsAre("patch: hotpatch has been successfully uninstalled"));
    EXPECT_TRUE(entry_unchanged());
    simkernel::set_gate_failures(kVid, 1);
    // One busy answer is enough to tell the handlers apart: the replacement would sleep once and
    // return 0, the kernel's returns 1 with no new sleep.
    EXPECT_EQ(1, vvcmd_get_ptbl(req.get()));
    EXPECT_EQ(2, simkernel::original_calls());
    EXPECT_EQ(3u, simkernel::sleeps().size());
}

TEST_F(HotpatchTest, InstallAndRollbackTwiceEachAreRefusedWithOne) {
    ASSERT_EQ(0, load());
    lines();
    // The steps depend on their order and start from the installed state that load() leaves. Three
    // of them return 0; together with the install done by load() they make the four machine stops
    // counted at the end.
    struct Step {
        const char *call;
        int result;
        const char *line;
    } steps[] = {
        {"qor_update_install_hotpatch", 1, "patch: hotpatch is already installed"},
        {"qor_update_uninstall_hotpatch", 0, "patch: hotpatch has been successfully uninstalled"},
        {"qor_update_uninstall_hotpatch", 1, "patch: hotpatch is already uninstalled"},
        {"qor_update_install_hotpatch", 0, "patch: hotpatch has been successfully installed"},
        {"qor_update_install_hotpatch", 1, "patch: hotpatch is already installed"},
        {"qor_update_uninstall_hotpatch", 0, "patch: hotpatch has been successfully uninstalled"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.line);
        EXPECT_EQ(s.result, call(s.call));
        EXPECT_THAT(lines(), ElementsAre(s.line));
    }
    EXPECT_TRUE(entry_unchanged());
    // Only the four that changed something stopped the machine.
    EXPECT_EQ(4u, simkernel::stop_reports().size());
}

TEST_F(HotpatchTest, RollbackAfterAnotherWriterLeavesTheirBytesReportsPartialAndClearsTheFlag) {
    // Offset 0 hits the jump's opcode. Offset 3 lies in the displacement, bytes 1 to 4, where the
    // opcode still reads 0xE9, so a rollback that compared the first byte alone would miss it.
    struct Case {
        const char *name;
        int offset;         // the byte of the entry the other writer changed
        unsigned char value;
    } cases[] = {{"first byte", 0, 0xCC}, {"displacement", 3, 0x5A}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves a foreign byte in the entry, so each case starts from a fresh
        // kernel and loads the patch again.
        simkernel::reset(kTableSize);
        ASSERT_EQ(0, load());
        unsigned char after_other[simkernel::kEntryBytes];
        simkernel::vvcmd_entry()[c.offset] = c.value;
        std::memcpy(after_other, simkernel::vvcmd_entry(), sizeof after_other);
        lines();

        EXPECT_EQ(2, call("qor_update_uninstall_hotpatch"));
        EXPECT_THAT(lines(), ElementsAre("patch: hotpatch has been partially uninstalled",
                                         "patch: hotpatch might have been patched afterwards"));
        EXPECT_EQ(0, std::memcmp(after_other, simkernel::vvcmd_entry(), sizeof after_other));
        // The status reports the patch's own flag, not the bytes: it reads 0 although the entry
        // still holds most of the jump.
        EXPECT_EQ(0, call("qor_update_installed_hotpatch"));
    }
}

TEST_F(HotpatchTest, AReplacementBeyondTheJumpsReachIsRefusedWithNothingWritten) {
    ASSERT_EQ(0, load());
    // An installed patch would answer the next install with 1 before the range mattered, so it is
    // rolled back first.
    ASSERT_EQ(0, call("qor_update_uninstall_hotpatch"));
    auto *fu = simkernel::lookup<funupd *>("qor_update_fu");
    ASSERT_NE(fu, nullptr);
    const long far = 3L << 30;
    // The reach is a signed 32-bit displacement, taken from entry + 5. 3 GiB either way is far
    // outside it; (1L << 31) + 5 gives a displacement of 2^31, one more than INT32_MAX.
    for (long offset : {far, -far, (1L << 31) + 5}) {
        SCOPED_TRACE(offset);
        fu[0].fp = simkernel::vvcmd_entry() + offset;
        // The load and the rollback above each stopped the machine; their reports are dropped so
        // that an empty list proves the range is checked before any stop.
        simkernel::clear_stop_reports();
        lines();
        EXPECT_EQ(2, call("qor_update_install_hotpatch"));
        EXPECT_THAT(lines(), ElementsAre("patch: hotpatch: vvcmd_get_ptbl() is out of jump range"));
        EXPECT_TRUE(entry_unchanged());
        EXPECT_TRUE(simkernel::stop_reports().empty());
        EXPECT_EQ(0, call("qor_update_installed_hotpatch"));
    }
    // The farthest jump forward that still reaches.
    fu[0].fp = simkernel::vvcmd_entry() + (1L << 31) + 4;
    // An offset of 2^31 + 4 less the 5 bytes of the jump is 2^31 - 1, exactly INT32_MAX. Nothing
    // may call the handler until the rollback below, as the target need not hold code.
    EXPECT_EQ(0, call("qor_update_install_hotpatch"));
    EXPECT_EQ(INT32_MAX, entry_jump());
    EXPECT_EQ(0, call("qor_update_uninstall_hotpatch"));
    EXPECT_TRUE(entry_unchanged());
}

// A patch that changes a kernel variable (qor_log_level, 4 at boot, to 2) and adds a function.
class VariablePatchTest : public HotpatchTest {};

TEST_F(VariablePatchTest, TheVariableIsChangedWhileInstalledAndRestoredByRollback) {
    ASSERT_EQ(0, load(VARPATCH_MODULE));
    auto *marker = simkernel::lookup<void *>("varpatch_marker");
    EXPECT_THAT(lines(),
                ElementsAre("patch: varpatch: newly loaded function varpatch_marker() at address " + hex(marker),
                            "patch: varpatch: successfully resolved variable qor_log_level at address " +
                                hex(&qor_log_level),
                            "patch: varpatch has been successfully installed"));
    EXPECT_EQ(2, qor_log_level);
    // This patch replaces no function, so the handler's entry keeps its NOP even while the patch
    // is installed.
    EXPECT_TRUE(entry_unchanged());
    EXPECT_EQ(0, call("qor_update_uninstall_hotpatch"));
    EXPECT_EQ(4, qor_log_level);
}

TEST_F(VariablePatchTest, AVariableChangedByAnotherWriterStaysAndTheRollbackIsPartial) {
    ASSERT_EQ(0, load(VARPATCH_MODULE));
    qor_log_level = 9;
    lines();
    // The rollback finds 9 where the patch had put 2, so it does not write the saved 4 over the
    // other writer's value.
    EXPECT_EQ(2, call("qor_update_uninstall_hotpatch"));
    EXPECT_THAT(lines(), ElementsAre("patch: varpatch has been partially uninstalled",
                                     "patch: varpatch might have been patched afterwards"));
    EXPECT_EQ(9, qor_log_level);
    EXPECT_EQ(0, call("qor_update_installed_hotpatch"));
}

TEST_F(VariablePatchTest, APreparationThatCannotSaveOrFindTheVariableInstallsNothing) {
    struct Case {
        const char *name;
        bool fail_alloc;
        const char *line;
    } cases[] = {
        {"allocation fails", true, "patch: varpatch: failed to allocate 4 bytes to save variable qor_log_level"},
        {"variable unknown", false, "patch: varpatch: failed to resolve variable qor_log_level"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        simkernel::reset(kTableSize);
        if (c.fail_alloc)
            simkernel::fail_kmalloc(1);
        else
            simkernel::hide_symbol("qor_log_level");
        EXPECT_EQ(0, load(VARPATCH_MODULE));
        // Other lines may be logged before the failure, such as the one for varpatch_marker, so
        // only the last is compared; the check for an empty list guards back().
        std::vector<std::string> got = lines();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(c.line, got.back());
        EXPECT_EQ(4, qor_log_level);
        // A failed preparation has to block later installs too: without a saved value a rollback
        // would have nothing to restore.
        EXPECT_EQ(2, call("qor_update_install_hotpatch"));
        EXPECT_THAT(lines(), ElementsAre("patch: varpatch has not been prepared"));
        EXPECT_EQ(4, qor_log_level);
    }
}

}  // namespace
