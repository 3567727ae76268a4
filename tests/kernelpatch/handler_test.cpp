// The replacement handler, installed in place of the kernel's vvcmd_get_ptbl: the volume and
// cluster checks, the bounded wait for the I/O gate, the level-3 owner and the events.
#include <functional>

#include "hotpatch_fixture.h"

namespace {

using ::testing::ElementsAre;

// Sends requests through the installed replacement handler and checks the status, error text, page
// and events that come back, with volumes, cluster masks, gate, owners and remote node all
// simulated. Each test starts with one volume, a level-2 page of known content and the patch
// loaded, then sets up a condition and calls vvcmd_get_ptbl by its usual name, so the call passes
// through the patched entry. Many tests end by checking that the volume's use count is back to 0,
// which an exit path that forgets to release it would break.
class HandlerTest : public HotpatchTest {
protected:
    void SetUp() override {
        HotpatchTest::SetUp();
        // The two ids reappear in the events as one number: 0x12 shifted left by 16, plus 0x345,
        // is 0x120345.
        vv_ = simkernel::add_volume(kVid, 0x12, 0x345);
        simkernel::set_page(0, kVid, 2, 0x10000, 0x700);
        ASSERT_EQ(0, load());
        lines();
    }
    struct qor_vv *vv_ = nullptr;
};

// What the caller's page holds afterwards: zeros written by the handler, the test's own 0xAB fill,
// or the simulated page's content. Read does not imply success, as the failing local read also
// delivers the content.
enum class Page { Zeros, Untouched, Read };

TEST_F(HandlerTest, VolumeAndClusterChecksAnswerWithTheirStatusTextAndPage) {
    // Failed volume checks answer 19 and zero the page; failed cluster checks answer 8 and leave
    // it alone. The id is printed as a signed number, so 0xFFFFFFFE appears as -2, and kTableSize,
    // 16, is the first id past the table.
    struct Case {
        const char *name;
        std::function<void()> setup;
        uint32_t vid;
        uint16_t my_online;
        int status;
        const char *ertxt;
        Page page;
    } cases[] = {
        {"entry holds another volume", [] { simkernel::vv_entry(5)->svv_vid = 6; }, 5, 0x3, 19,
         "Volume with id 5 not usable\n", Page::Zeros},
        {"id beyond the table", [] {}, kTableSize, 0x3, 19, "Volume with id 16 not usable\n", Page::Zeros},
        {"the id of no volume", [] {}, 0xFFFFFFFE, 0x3, 19, "Volume with id -2 not usable\n", Page::Zeros},
        {"state bit 1", [this] { vv_->vv_state = 0x1; }, kVid, 0x3, 19, "Volume with id 7 not usable\n",
         Page::Zeros},
        {"state bit 2", [this] { vv_->vv_state = 0x2; }, kVid, 0x3, 19, "Volume with id 7 not usable\n",
         Page::Zeros},
        {"being removed", [] { simkernel::vv_entry(kVid)->svv_removing = 1; }, kVid, 0x3, 19,
         "Volume with id 7 not usable\n", Page::Zeros},
        {"caller sees fewer nodes", [] { simkernel::set_cluster(0x7, 0x7); }, kVid, 0x3, 8,
         "Your online 0x3 My online 0x7\n", Page::Untouched},
        {"alive beyond the inner cluster", [] { simkernel::set_cluster(0xf, 0x7); }, kVid, 0x7, 8,
         "Online 0xf inner 0x7\n", Page::Untouched},
        {"node not integrated",
         [] {
             // Alive mask, inner mask and the caller's my_online must all be 0x7 here, or an
             // earlier mismatch would answer first. Bit 2 is set in 0x7, so node 2 has to be
             // integrated; in the next case node 5 is outside 0x3 and is not looked at.
             simkernel::set_cluster(0x7, 0x7);
             simkernel::set_integrated(2, false);
         },
         kVid, 0x7, 8, "Node 2 not integrated\n", Page::Untouched},
        {"a node that is not alive need not be integrated", [] { simkernel::set_integrated(5, false); }, kVid, 0x3,
         0, "", Page::Read},
        {"local read fails", [] { simkernel::set_read_status(5); }, kVid, 0x3, 5,
         "Volume with id 7 get_pbtl returned 5.\n", Page::Read},
    };
    simkernel::add_volume(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The kernel is not reset between cases, so everything a setup can change is put back
        // here. A new case that alters other state needs its own line, placed before c.setup().
        simkernel::set_cluster(0x3, 0x3);
        for (int node = 0; node < 8; ++node) simkernel::set_integrated(node, true);
        simkernel::set_read_status(0);
        vv_->vv_state = 0;
        simkernel::vv_entry(kVid)->svv_removing = 0;
        simkernel::vv_entry(5)->svv_vid = 5;
        c.setup();

        auto req = ptbl_request(c.vid, 2, 0x10000, c.my_online);
        // Without this fill, a page the handler never wrote could pass for one it zeroed.
        std::memset(req->vgp_ttes, 0xAB, sizeof req->vgp_ttes);
        EXPECT_EQ(c.status, vvcmd_get_ptbl(req.get()));
        EXPECT_STREQ(c.ertxt, req->vgp_hdr.io_ertxt);
        switch (c.page) {
            case Page::Zeros: EXPECT_TRUE(page_is(*req, 0)); break;
            case Page::Untouched: EXPECT_EQ(0xABABABABABABABABull, tte(*req, 2047)); break;
            case Page::Read: EXPECT_TRUE(page_is(*req, 0x700)); break;
        }
        // Checked after refusals as well as reads, since each early return has to give back
        // whatever hold it took on the volume.
        EXPECT_EQ(0, in_use(kVid));
        EXPECT_EQ(0, in_use(5));
    }
    EXPECT_EQ(0, simkernel::original_calls());
}

TEST_F(HandlerTest, ABusyGateIsRetriedOncePerFakeSecondUpToTheLimitWithoutALockHeldAsleep) {
    // The limit of 60 counts retries, not attempts: one first try and 60 more make 61. With 61
    // failures they are all used up and the busy status 1 comes back; with 60 the last attempt
    // still succeeds. Only retries are preceded by a sleep, hence 60 sleeps for 61 attempts.
    struct Case {
        int failures;
        int status;
        int attempts;
        size_t sleeps;
        const char *ertxt;
    } cases[] = {
        {61, 1, 61, 60, "Volume with id 7 get_pbtl returned 1.\n"},
        {60, 0, 61, 60, ""},
        {3, 0, 4, 3, ""},
        {0, 0, 1, 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failures);
        // The reset discards what SetUp prepared, so volume, page and patch are set up again
        // before the gate failures.
        simkernel::reset(kTableSize);
        simkernel::add_volume(kVid);
        simkernel::set_page(0, kVid, 2, 0x10000, 0x700);
        ASSERT_EQ(0, load());
        simkernel::set_gate_failures(kVid, c.failures);

        auto req = ptbl_request(kVid, 2, 0x10000);
        EXPECT_EQ(c.status, vvcmd_get_ptbl(req.get()));
        EXPECT_EQ(c.attempts, simkernel::gate_attempts(kVid));
        // The parentheses matter: they build c.sleeps elements of 1000, where braces would build a
        // list of two numbers.
        EXPECT_EQ(std::vector<int>(c.sleeps, 1000), simkernel::sleeps());
        EXPECT_EQ(c.sleeps * 1000, simkernel::clock_ms());
        // The counter goes up for each failed attempt, including a last one that no sleep follows:
        // 61 failures give 61 here but 60 sleeps.
        EXPECT_EQ(std::min(c.failures, 61), get_ptbl_retries);
        EXPECT_STREQ(c.ertxt, req->vgp_hdr.io_ertxt);
        if (c.status == 0) {
            EXPECT_TRUE(page_is(*req, 0x700));
        }
        EXPECT_EQ(0, simkernel::locked_sleeps());
        EXPECT_EQ(0, in_use(kVid));
    }
    // The check is live: a sleep under a volume lock is counted.
    qor_rw_enter(&simkernel::vv_entry(kVid)->svv_vv->vv_lock, 0);
    qor_milli_sleep(1);
    qor_rw_exit(&simkernel::vv_entry(kVid)->svv_vv->vv_lock);
    EXPECT_EQ(1, simkernel::locked_sleeps());
}

TEST_F(HandlerTest, TheRetryLimitFoundByNameAndChangedMidRetryTakesEffectAtTheNextAttempt) {
    auto *retry_cnt = simkernel::lookup<int *>("get_ptbl_retry_cnt");
    ASSERT_NE(retry_cnt, nullptr);
    // With -1 the gate stays busy throughout, so only the retry limit can end the call.
    simkernel::set_gate_failures(kVid, -1);
    int slept = 0;
    simkernel::on_sleep([&](int) {
        // The second sleep follows the second failed attempt. With the limit then cut from 60 to
        // 5, the handler goes on to 6 attempts and 5 sleeps; had it read the limit once at the
        // start, it would have made 61 attempts.
        if (++slept == 2) *retry_cnt = 5;
    });
    auto req = ptbl_request(kVid, 2, 0x10000);
    EXPECT_EQ(1, vvcmd_get_ptbl(req.get()));
    EXPECT_EQ(6, simkernel::gate_attempts(kVid));
    EXPECT_EQ(5u, simkernel::sleeps().size());
}

TEST_F(HandlerTest, ALevelThreePageIsServedByItsOwnerAndForwardedOnlyWhenNoNodeWasAsked) {
    // The same address holds different content on each node, 0x300 here and 0x2300 on node 2, so
    // the page itself shows who served it.
    simkernel::set_page(0, kVid, 3, 0x40, 0x300);
    simkernel::set_page(2, kVid, 3, 0x40, 0x2300);

    // This node owns it: read here.
    auto local = ptbl_request(kVid, 3, 0x40, 0x3, IO_NODE_ANY);
    EXPECT_EQ(0, vvcmd_get_ptbl(local.get()));
    EXPECT_TRUE(page_is(*local, 0x300));
    EXPECT_TRUE(simkernel::remote_calls().empty());

    // Node 2 owns it: sent there after lock and block are left; the caller gets its io_node back.
    simkernel::set_owner(kVid, 0x40, 2);
    auto any = ptbl_request(kVid, 3, 0x40, 0x3, IO_NODE_ANY);
    EXPECT_EQ(0, vvcmd_get_ptbl(any.get()));
    EXPECT_TRUE(page_is(*any, 0x2300));
    // The forwarded request carried node 2 in io_node, as the recorded call shows, so the handler
    // must put the caller's value back before it returns.
    EXPECT_EQ(IO_NODE_ANY, any->vgp_hdr.io_node);
    auto remote = simkernel::remote_calls();
    ASSERT_EQ(1u, remote.size());
    EXPECT_EQ(2, remote[0].io_node);
    EXPECT_FALSE(remote[0].lock_held);
    EXPECT_FALSE(remote[0].block_held);

    // The remote node's answer is the caller's.
    simkernel::set_remote_status(6);
    auto failing = ptbl_request(kVid, 3, 0x40, 0x3, IO_NODE_ANY);
    EXPECT_EQ(6, vvcmd_get_ptbl(failing.get()));
    EXPECT_STREQ("Volume with id 7 get_pbtl returned 6.\n", failing->vgp_hdr.io_ertxt);

    // Addressed to this node, which does not own it: refused, never sent on.
    auto addressed = ptbl_request(kVid, 3, 0x40, 0x3, 1);
    std::memset(addressed->vgp_ttes, 0xAB, sizeof addressed->vgp_ttes);
    EXPECT_EQ(8, vvcmd_get_ptbl(addressed.get()));
    // Two messages add up: the ownership check writes the first line, and the general report of a
    // failed fetch is appended to it.
    EXPECT_STREQ("Node 1 does not own 0x40\nVolume with id 7 get_pbtl returned 8.\n", addressed->vgp_hdr.io_ertxt);
    EXPECT_EQ(1, addressed->vgp_hdr.io_node);
    EXPECT_EQ(0xABABABABABABABABull, tte(*addressed, 0));
    // The two calls are the successful forward and the one answered with 6; the refused request
    // adds none.
    EXPECT_EQ(2u, simkernel::remote_calls().size());
    EXPECT_EQ(0, in_use(kVid));
}

// An owner answer that names no node (neither this one, 238, nor one of the eight) fails the
// fetch with its own status and text and a page of zeros: nobody's table, and never status 0.
TEST_F(HandlerTest, AnOwnerAnswerNamingNoNodeFailsTheFetch) {
    // A local page exists at this address, so a handler that wrongly fell back to reading here
    // would return 0x300 instead of zeros.
    simkernel::set_page(0, kVid, 3, 0x40, 0x300);
    // Two negative answers, the number just above 238, and 8, the first past nodes 0 to 7.
    for (int owner : {-1, -5, 239, 8}) {
        SCOPED_TRACE(owner);
        simkernel::set_owner(kVid, 0x40, owner);
        auto req = ptbl_request(kVid, 3, 0x40, 0x3, IO_NODE_ANY);
        std::memset(req->vgp_ttes, 0xAB, sizeof req->vgp_ttes);
        EXPECT_EQ(VGP_STATUS_NO_OWNER, vvcmd_get_ptbl(req.get()));
        const std::string text = "No owner of 0x40: the owner lookup answered " + std::to_string(owner) +
                                 "\nVolume with id 7 get_pbtl returned 20.\n";
        EXPECT_STREQ(text.c_str(), req->vgp_hdr.io_ertxt);
        EXPECT_TRUE(page_is(*req, 0));
        EXPECT_EQ(IO_NODE_ANY, req->vgp_hdr.io_node);
    }
    EXPECT_TRUE(simkernel::remote_calls().empty());
    EXPECT_EQ(0, in_use(kVid));
}

TEST_F(HandlerTest, EventsOfTheFetchFollowTheLogLevelAndTheOwnerEventNamesTheOwner) {
    const uint64_t ident = 0x120345;    // sysid 0x12 shifted by 16, with object id 0x345
    using Args = std::vector<uint64_t>;
    auto logged = [] {
        std::vector<std::pair<int, Args>> out;
        // All seven arguments are copied, so the trailing zeros are compared too.
        for (const auto &e : simkernel::events()) out.push_back({e.code, Args(e.args, e.args + 7)});
        return out;
    };
    // Level 4 silences the fetch events, while 3 and 0 let both through, 244 before 253. The
    // fourth argument of 244 is 1 when the request named no node and 0 when it named node 0.
    struct Case {
        int log_level;
        uint8_t io_node;
        std::vector<std::pair<int, Args>> events;
    } cases[] = {
        {4, 0, {}},
        {3, 0, {{244, {ident, 2, 0x10000, 0, 0, 1, 0}}, {253, {ident, 2, 0x10000, 253, 0, 0, 0}}}},
        {0, IO_NODE_ANY, {{244, {ident, 2, 0x10000, 1, 0, 1, 0}}, {253, {ident, 2, 0x10000, 253, 0, 0, 0}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log_level);
        qor_log_level = c.log_level;
        simkernel::clear_events();
        auto req = ptbl_request(kVid, 2, 0x10000, 0x3, c.io_node);
        EXPECT_EQ(0, vvcmd_get_ptbl(req.get()));
        EXPECT_EQ(c.events, logged());
    }

    // Level 3: the owner event at every log level, with 253 for this node, else the owner.
    qor_log_level = 4;
    simkernel::clear_events();
    auto here = ptbl_request(kVid, 3, 0x40, 0x3, IO_NODE_ANY);
    EXPECT_EQ(0, vvcmd_get_ptbl(here.get()));
    simkernel::set_owner(kVid, 0x80, 2);
    auto there = ptbl_request(kVid, 3, 0x80, 0x3, IO_NODE_ANY);
    EXPECT_EQ(0, vvcmd_get_ptbl(there.get()));
    // Exactly these two events, in call order: level 4 still holds back 244 and 253, as in the
    // table above.
    EXPECT_EQ((std::vector<std::pair<int, Args>>{{252, {ident, 3, 0x40, 253, 0, 0, 0}},
                                                 {252, {ident, 3, 0x80, 2, 0, 0, 0}}}),
              logged());
}

}  // namespace
