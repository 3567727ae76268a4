// The kernel model's requests, one table per request: what is sent, the status and reason that
// come back, the reply's fields; every request of the wrong size refused; the journal line.
#include <unistd.h>

#include <functional>

#include "model_fixture.h"

namespace {

using arraytest::ModelTest;
using arraytest::Req;

// One row of a table. `size` is given apart from `cmd` so that a row can send a request of the
// wrong length. An empty `fill` sends the request as allocated, and an empty `check` looks at
// nothing beyond status and error text.
struct Case {
    const char *what;
    uint32_t cmd;
    size_t size;
    std::function<void(uint8_t *)> fill;
    int status;
    const char *ertxt; // a part of io_ertxt; "" for none
    std::function<void(const uint8_t *)> check;
};

// A plain cast of the request buffer, with no check of its length; the caller picks the type that
// fits the command.
template <typename T> T *as(uint8_t *p)
{
    return reinterpret_cast<T *>(p);
}
template <typename T> const T *as(const uint8_t *p)
{
    return reinterpret_cast<const T *>(p);
}

// The volumes of every table: a thin base (1), a dedup store (2) with a client (3) and the
// client's snapshot (4), a failed volume (5); nodes 0 and 1 online, 0 the master.
class KernelTest : public ModelTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first because the calls below need its model. The ids are
        // asserted as the volumes are created, since the tables name them by number and a shifted
        // id would make rows test the wrong volume.
        ModelTest::SetUp();
        ASSERT_EQ(1u, vv("vv1", {"v_tptype=1", "v_virtsize=0x100000"}));
        ASSERT_EQ(2u, vv("dds1", {"v_dd_store=1", "v_tptype=2", "v_virtsize=0x100000"}));
        ASSERT_EQ(3u, vv("cl1", {"v_tptype=2", "v_shared_vvid=2", "v_virtsize=0x100000"}));
        ASSERT_EQ(4u, vv("cl1.ro", {"v_parent=3"}));
        ASSERT_EQ(5u, vv("bad", {"v_state=2"}));
        // The 3 is a mask with bits 0 and 1 set, the same form in which requests carry their view
        // of the online nodes.
        ctl({"set", "online", "3"});
    }

    // Rows run in order against one model and nothing is reset between them, so a row may depend
    // on what an earlier one left behind. Moving a row can change its expected status.
    void run(const std::vector<Case> &cases)
    {
        for (const Case &k : cases) {
            SCOPED_TRACE(k.what);
            auto *p = static_cast<uint8_t *>(ioctl_alloc(k.cmd, k.size));
            ASSERT_NE(nullptr, p);
            if (k.fill)
                k.fill(p);
            int status = ioctl_call(p);
            auto *h = as<iohdr_t>(p);
            // The length is bounded by the field's size, so a text that fills the field without a
            // terminator is not read past its end.
            std::string ertxt(h->io_ertxt, strnlen(h->io_ertxt, IO_ERTXT_LEN));
            EXPECT_EQ(k.status, status) << ertxt;
            // The status is reported twice, as the return value and in the header, and the two
            // must agree.
            EXPECT_EQ(static_cast<uint32_t>(k.status), h->io_status);
            // A non-empty expectation needs to be only a part of the text, while an empty one
            // demands that no text came back at all.
            if (*k.ertxt != '\0')
                EXPECT_NE(std::string::npos, ertxt.find(k.ertxt)) << ertxt;
            else
                EXPECT_EQ("", ertxt);
            // Reply fields are examined only after the expected status, so an unexpected failure
            // is reported once and not again through fields that were not filled.
            if (k.check && status == k.status)
                k.check(p);
            ioctl_free(p);
        }
    }
};

// The arguments are captured by value, because the filler runs later, from the table. `online` is
// the sender's view of the cluster as a mask and must match the model's: 3 matches nodes 0 and 1,
// while 1 is refused with status 8.
std::function<void(uint8_t *)> ptbl(uint32_t vid, int lvl, uint64_t dbase, uint16_t online, uint8_t node = IO_NODE_ANY)
{
    return [=](uint8_t *p) {
        auto *r = as<vv_get_ptbl_t>(p);
        r->vgp_vid = vid;
        r->vgp_lvl = lvl;
        r->vgp_dbase = dbase;
        r->vgp_my_online = online;
        r->vgp_hdr.io_node = node;
    };
}

TEST_F(KernelTest, GetPtbl)
{
    // Compares the whole table with zero bytes. It is also used for the unknown volume, where the
    // request fails but must still hand back an empty table.
    auto empty = [](const uint8_t *p) {
        const uint8_t *t = p + offsetof(vv_get_ptbl_t, vgp_ttes);
        EXPECT_EQ(std::vector<uint8_t>(PTBL_ENTRIES * sizeof(vtte_t), 0),
                  std::vector<uint8_t>(t, t + PTBL_ENTRIES * sizeof(vtte_t)));
    };
    const size_t n = sizeof(vv_get_ptbl_t);
    // The first block of a table depends on its level: 0x30000 is accepted at level 3, while
    // 0x10000 is refused at level 2 and 0x20 at level 3. The size rows miss the exact length by
    // one byte each way, 16993 and 16995 against 16994.
    run({
        {"a volume without tables reads empty", VVCMD_GET_PTBL, n, ptbl(1, 1, 0, 3), 0, "", empty},
        {"level 3 of the snapshot", VVCMD_GET_PTBL, n, ptbl(4, 3, 0x30000, 3), 0, "", empty},
        {"an unknown volume", VVCMD_GET_PTBL, n, ptbl(99, 1, 0, 3), 19, "Volume with id 99 not usable", empty},
        {"an unusable volume", VVCMD_GET_PTBL, n, ptbl(5, 1, 0, 3), 19, "Volume with id 5 not usable", nullptr},
        {"another view of the cluster", VVCMD_GET_PTBL, n, ptbl(1, 1, 0, 1), 8, "Your online 0x1 My online 0x3",
         nullptr},
        {"level 0", VVCMD_GET_PTBL, n, ptbl(1, 0, 0, 3), TE_INVAL, "vgp_lvl 0 is not 1 to 3", nullptr},
        {"level 4", VVCMD_GET_PTBL, n, ptbl(1, 4, 0, 3), TE_INVAL, "vgp_lvl 4", nullptr},
        {"level 1 at a block", VVCMD_GET_PTBL, n, ptbl(1, 1, 0x8000000, 3), TE_INVAL,
         "not the first block of a level-1 table", nullptr},
        {"level 2 inside a table", VVCMD_GET_PTBL, n, ptbl(1, 2, 0x10000, 3), TE_INVAL,
         "vgp_dbase 0x10000 is not the first block of a level-2 table", nullptr},
        {"level 3 inside a table", VVCMD_GET_PTBL, n, ptbl(1, 3, 0x20, 3), TE_INVAL,
         "not the first block of a level-3 table", nullptr},
        {"a node out of the cluster", VVCMD_GET_PTBL, n, ptbl(1, 1, 0, 3, 2), MO_NODE_DOWN,
         "node 2 is not in the cluster", nullptr},
        {"no such node", VVCMD_GET_PTBL, n, ptbl(1, 1, 0, 3, 9), TE_INVAL, "no node 9", nullptr},
        {"a byte short", VVCMD_GET_PTBL, n - 1, ptbl(1, 1, 0, 3), TE_INVAL,
         "request of 16993 bytes, VVCMD_GET_PTBL takes 16994", nullptr},
        {"a byte over", VVCMD_GET_PTBL, n + 1, ptbl(1, 1, 0, 3), TE_INVAL, "request of 16995 bytes", nullptr},
    });
    // Removed: the same answer as for a volume never known.
    ctl({"vv", "delete", "1"});
    run({{"a removed volume", VVCMD_GET_PTBL, n, ptbl(1, 1, 0, 3), 19, "Volume with id 1 not usable", nullptr}});
    // The last matching line belongs to the request just sent. It was addressed to IO_NODE_ANY,
    // yet the journal names node 0, the node that served it.
    auto lines = journal("VVCMD_GET_PTBL");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::string::npos, lines.back().find(" to=0 vid=1 lvl=1 dbase=0x0 online=0x3 status=19"))
        << lines.back();
}

// The request has to carry the caller's own pid, so it is taken from getpid(). A `pid_delta` of 1
// turns it into some other process's number for the row that must be refused.
std::function<void(uint8_t *)> track(uint32_t vid, int set, int pid_delta = 0)
{
    return [=](uint8_t *p) {
        auto *r = as<vv_track_dds_t>(p);
        r->vtd_vid = vid;
        r->vtd_nid = 0;
        r->vtd_pid = static_cast<int32_t>(getpid()) + pid_delta;
        r->vtd_set = set;
    };
}

TEST_F(KernelTest, TrackDds)
{
    const size_t n = sizeof(vv_track_dds_t);
    // Expected of a stop when nothing was written to the store since the start: no new references,
    // but 4096 bytes still reported as allocated.
    auto figures = [](const uint8_t *p) {
        EXPECT_EQ(0u, as<vv_track_dds_t>(p)->vtd_new_refs);
        EXPECT_EQ(4096u, as<vv_track_dds_t>(p)->vtd_mem_alloced);
    };
    // The first four rows walk through the tracking states: start, refused second start, stop,
    // refused second stop. The store is untracked after them, so the remaining refusals come from
    // the request itself and cannot be mistaken for TE_BUSY.
    run({
        {"start", VVCMD_TRACK_DDS, n, track(2, 1), 0, "", nullptr},
        {"a second start", VVCMD_TRACK_DDS, n, track(2, 1), TE_BUSY, "store 2 is tracked on node 0 by pid", nullptr},
        {"stop", VVCMD_TRACK_DDS, n, track(2, 0), 0, "", figures},
        {"a stop of nothing", VVCMD_TRACK_DDS, n, track(2, 0), TE_NOTRACK, "store 2 is not tracked on node 0",
         nullptr},
        {"another process's pid", VVCMD_TRACK_DDS, n, track(2, 1, 1), TE_INVAL, "are not the caller's", nullptr},
        {"not a store", VVCMD_TRACK_DDS, n, track(1, 1), TE_INVAL, "volume 1 is not a dedup store", nullptr},
        {"an unknown store", VVCMD_TRACK_DDS, n, track(99, 1), 19, "Volume with id 99 not usable", nullptr},
        {"neither start nor stop", VVCMD_TRACK_DDS, n, track(2, 2), TE_INVAL, "vtd_set 2", nullptr},
        {"a byte short", VVCMD_TRACK_DDS, n - 1, track(2, 1), TE_INVAL, "takes 621", nullptr},
    });
}

// With `cnt` left at -1 the count is taken from the list. Passing it lets a row claim more
// addresses than it sends, as with a count of 2 in a request that has room for one.
std::function<void(uint8_t *)> gc2(uint32_t vid, int check, std::vector<uint64_t> vas, int cnt = -1)
{
    return [=](uint8_t *p) {
        auto *r = as<vv_gc_dds_v2_t>(p);
        r->vgd_vid = vid;
        r->vgd_check_tracking = check;
        // Zero is a valid explicit count, so the test is for negative and not for zero.
        r->vgd_cnt = cnt >= 0 ? cnt : static_cast<int>(vas.size());
        if (!vas.empty())
            std::memcpy(p + offsetof(vv_gc_dds_v2_t, vgd_va), vas.data(), vas.size() * 8);
    };
}

// Fills just the first region and the first element of its bitmap. `nbits` and `first` must agree
// with `bits`: 0x5 has bits 0 and 2 set, so 2 bits from word 0 is accepted and 3 is refused.
std::function<void(uint8_t *)> gc1(uint32_t vid, int cnt, uint64_t soff, uint8_t bits, int nbits, int first)
{
    return [=](uint8_t *p) {
        auto *r = as<vv_gc_dds_t>(p);
        r->vgd_vid = vid;
        r->vgd_cnt = cnt;
        r->vgd_regions[0].vgr_soff = soff;
        r->vgd_regions[0].vgr_bmap[0] = bits;
        r->vgd_regions[0].vgr_nbits = nbits;
        r->vgd_regions[0].vgr_first_ind = first;
    };
}

TEST_F(KernelTest, GcRequests)
{
    // A request is a 612-byte header followed by 8 bytes per address, so one address makes 620
    // bytes, and 611 falls a byte short of the header.
    const size_t one = VV_GC_DDS_V2_SIZE(1), two = VV_GC_DDS_V2_SIZE(2);
    auto freed0 = [](const uint8_t *p) { EXPECT_EQ(0u, as<vv_gc_dds_v2_t>(p)->vgd_freed_cnt); };
    // Pages begin at multiples of 0x20, so 0x20 and 0x40 are accepted and 0x21 is not. 0x100000
    // equals the store's size and is therefore the first address beyond it. The tracking row must
    // stay between the refused and the accepted request that ask for tracking.
    run({
        {"tracking asked, none held", VVCMD_GC_DDS_V2, one, gc2(2, 1, {0}), TE_NOTRACK,
         "store 2 is not tracked on node 0 by pid", nullptr},
        {"an address without a page", VVCMD_GC_DDS_V2, two, gc2(2, 0, {0x20, 0x40}), 0, "", freed0},
        {"an address inside a page", VVCMD_GC_DDS_V2, one, gc2(2, 0, {0x21}), TE_INVAL,
         "address 0x21 is no page of store 2", nullptr},
        {"an address beyond the store", VVCMD_GC_DDS_V2, one, gc2(2, 0, {0x100000}), TE_INVAL,
         "address 0x100000 is no page of store 2", nullptr},
        {"more addresses than sent", VVCMD_GC_DDS_V2, one, gc2(2, 0, {0}, 2), TE_INVAL,
         "vgd_cnt 2 does not fit a request of 620 bytes", nullptr},
        {"not a store", VVCMD_GC_DDS_V2, one, gc2(3, 0, {0}), TE_INVAL, "volume 3 is not a dedup store", nullptr},
        {"shorter than its header", VVCMD_GC_DDS_V2, 611, gc2(2, 0, {}), TE_INVAL, "takes 612 to", nullptr},
        {"start tracking", VVCMD_TRACK_DDS, sizeof(vv_track_dds_t), track(2, 1), 0, "", nullptr},
        {"tracked", VVCMD_GC_DDS_V2, one, gc2(2, 1, {0}), 0, "", freed0},
        {"a region", VVCMD_GC_DDS, sizeof(vv_gc_dds_t), gc1(2, 1, 0, 0x5, 2, 0), 0, "",
         [](const uint8_t *p) { EXPECT_EQ(0u, as<vv_gc_dds_t>(p)->vgd_freed_cnt); }},
        {"a region miscounted", VVCMD_GC_DDS, sizeof(vv_gc_dds_t), gc1(2, 1, 0, 0x5, 3, 0), TE_INVAL,
         "region 0: vgr_nbits 3 and vgr_first_ind 0, the bitmap has 2 bits from word 0", nullptr},
        {"a region at an odd block", VVCMD_GC_DDS, sizeof(vv_gc_dds_t), gc1(2, 1, 0x10, 1, 1, 0), TE_INVAL,
         "vgr_soff 0x10 is not a page's first block", nullptr},
        {"too many regions", VVCMD_GC_DDS, sizeof(vv_gc_dds_t), gc1(2, 513, 0, 0, 0, 0), TE_INVAL,
         "vgd_cnt 513 is not 0 to 512", nullptr},
    });
    // Five addresses come from the requests that succeeded: two from the pair, one from the
    // tracked request, and two from the region, whose bitmap has two bits set. Refused requests
    // add none.
    auto lines = journal("gc-address");
    ASSERT_EQ(5u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("vid=2 va=0x20 kept-unmapped")) << lines[0];
}

TEST_F(KernelTest, StoreControls)
{
    // Each of these helpers returns a filler that copies its arguments, so it stays valid after
    // the helper has returned.
    auto defer = [](uint32_t vid, uint32_t op, uint8_t node) {
        return [=](uint8_t *p) {
            auto *r = as<vv_defer_ssdel_t>(p);
            r->vds_dds_mid = vid;
            r->vds_op = op;
            r->vds_snap_mid = NODSK;
            r->vds_hdr.io_node = node;
        };
    };
    auto loglen = [](uint32_t vid, uint8_t node) {
        return [=](uint8_t *p) {
            as<vv_get_logproc_len_t>(p)->vgl_dds_mid = vid;
            as<iohdr_t>(p)->io_node = node;
        };
    };
    auto len_is = [](int32_t want) {
        return [=](const uint8_t *p) { EXPECT_EQ(want, as<vv_get_logproc_len_t>(p)->vgl_log_len); };
    };
    auto drain = [](uint32_t vid) { return [=](uint8_t *p) { as<vv_dds_t>(p)->vdd_mid = vid; }; };
    // Gives node 1 a log length of 7 for store 2 and leaves node 0 alone. The rows below then read
    // 7 and 0, which shows that the length is kept per node.
    ctl({"set", "loglen", "1", "2", "7"});
    const size_t d = sizeof(vv_defer_ssdel_t), l = sizeof(vv_get_logproc_len_t);
    // The refused deferrals stand before the accepted one, so the deletion that follows is held
    // back by the last row alone.
    run({
        {"drain", VVCMD_DRAIN_DDC, sizeof(vv_dds_t), drain(2), 0, "", nullptr},
        {"drain of a volume", VVCMD_DRAIN_DDC, sizeof(vv_dds_t), drain(1), TE_INVAL, "volume 1 is not a dedup store",
         nullptr},
        {"log of node 1", VVCMD_GET_LOGPROC_LEN_V2, l, loglen(2, 1), 0, "", len_is(7)},
        {"log of node 0", VVCMD_GET_LOGPROC_LEN_V2, l, loglen(2, 0), 0, "", len_is(0)},
        {"log of a volume", VVCMD_GET_LOGPROC_LEN_V2, l, loglen(1, 0), TE_INVAL, "not a dedup store", nullptr},
        {"defer at another node", VVCMD_DEFER_SSDEL, d, defer(2, VV_SSDEL_DEFER_SET, 1), TE_INVAL,
         "node 1 is not the master node 0 of store 2", nullptr},
        {"defer an unknown op", VVCMD_DEFER_SSDEL, d, defer(2, 9, 0), TE_INVAL, "vds_op 9", nullptr},
        {"defer", VVCMD_DEFER_SSDEL, d, defer(2, VV_SSDEL_DEFER_SET, 0), 0, "", nullptr},
    });
    // A snapshot of the store's group waits while deferred; the reset carries the deletion out.
    EXPECT_EQ("deferred", ctl({"vv", "delete", "4"}));
    // The deferral set by the flag and the one kept as a count are separate: here the flag is 1
    // while the count is still 0.
    EXPECT_NE(std::string::npos, ctl({"state"}).find("deferral vid=2 set=1 count=0")) << ctl({"state"});
    EXPECT_NE(nullptr, model().vv(4));
    // The reset takes no further delete request: the deletion asked for earlier is carried out
    // during this call, and volume 4 is gone when it returns.
    run({{"reset", VVCMD_DEFER_SSDEL, d, defer(2, VV_SSDEL_DEFER_RESET, 0), 0, "", nullptr}});
    EXPECT_EQ(nullptr, model().vv(4));
    // Counted: the deletion waits until the count is back at 0.
    ASSERT_EQ(6u, vv("cl1.ro2", {"v_parent=3"}));
    // Two increments bring the count to 2, so the first decrement leaves it at 1 with volume 6
    // still present, and the second reaches 0 and removes it.
    run({{"incr", VVCMD_DEFER_SSDEL, d, defer(2, VV_SSDEL_INCR, 0), 0, "", nullptr},
         {"incr", VVCMD_DEFER_SSDEL, d, defer(2, VV_SSDEL_INCR, 0), 0, "", nullptr}});
    EXPECT_EQ("deferred", ctl({"vv", "delete", "6"}));
    run({{"decr", VVCMD_DEFER_SSDEL, d, defer(2, VV_SSDEL_DECR, 0), 0, "", nullptr}});
    EXPECT_NE(nullptr, model().vv(6));
    run({{"decr", VVCMD_DEFER_SSDEL, d, defer(2, VV_SSDEL_DECR, 0), 0, "", nullptr}});
    EXPECT_EQ(nullptr, model().vv(6));
    // A volume outside the group goes at once.
    EXPECT_EQ("deleted", ctl({"vv", "delete", "1"}));
}

TEST_F(KernelTest, NodeRequests)
{
    auto var = [](const char *name) {
        return [=](uint8_t *p) { std::strcpy(as<mkaccess_t>(p)->mka_var.mkv_name, name); };
    };
    auto value_is = [](int32_t want) {
        return [=](const uint8_t *p) { EXPECT_EQ(want, as<mkaccess_t>(p)->mka_var.mkv_data); };
    };
    // The mask is what the caller believes to be online. The row sends 1 while the model has 3, so
    // there is already a difference to report and the reply carries the current mask.
    auto cws = [](uint32_t known) { return [=](uint8_t *p) { as<cws_t>(p)->cws_online = known; }; };
    // Whether an injection panics the node depends on both values: point 3 with action 3 leaves
    // node 1 running, point 0 with action 3 takes it out.
    auto inj = [](uint8_t node, uint32_t point, uint32_t action) {
        return [=](uint8_t *p) {
            auto *r = as<inj_mod_t>(p);
            r->im_hdr.io_node = node;
            r->inj.inj_point = point;
            r->inj.inj_action = action;
        };
    };
    const size_t v = sizeof(mkaccess_t);
    run({
        {"disable_dedup_gc", VACMD_GET, v, var("disable_dedup_gc"), 0, "", value_is(0)},
        {"an unknown variable", VACMD_GET, v, var("nosuch"), TE_NOENT, "no kernel variable nosuch", nullptr},
        {"a cluster that changed already", SCCMD_CLUSTERWAITCHANGE, sizeof(cws_t), cws(1), 0, "",
         [](const uint8_t *p) {
             EXPECT_EQ(3u, as<cws_t>(p)->cws_online);
             EXPECT_EQ(0u, as<cws_t>(p)->cws_master);
         }},
        {"an injection that is no panic", IJCMD_ADD, sizeof(inj_mod_t), inj(1, 3, 3), 0, "", nullptr},
        {"an unknown command", 0xC0561500u, 600, nullptr, TE_NOCMD, "no ioctl command 0xc0561500", nullptr},
    });
    // The injection at point 3 was accepted without taking node 1 out of the mask.
    EXPECT_EQ(3, model().online);
    ctl({"set", "kvar", "disable_dedup_gc", "1"});
    // The order matters, as the panic in the second row takes node 1 out for the rows after it. A
    // variable can still be read with node 1 as the target, while a track request to it is
    // refused.
    run({{"disable_dedup_gc set", VACMD_GET, v, var("disable_dedup_gc"), 0, "", value_is(1)},
         {"a panic at point 0", IJCMD_ADD, sizeof(inj_mod_t), inj(1, 0, 3), 0, "", nullptr},
         {"the node is out", VACMD_GET, v,
          [](uint8_t *p) {
              // Written out here because the `var` helper sets the name alone, and this row also
              // needs a target node.
              std::strcpy(as<mkaccess_t>(p)->mka_var.mkv_name, "disable_dedup_gc");
              as<iohdr_t>(p)->io_node = 1;
          },
          0, "", value_is(1)},
         {"a track to it", VVCMD_TRACK_DDS, sizeof(vv_track_dds_t),
          [](uint8_t *p) {
              // The shared filler runs first and the node is set on top of it.
              track(2, 1)(p);
              as<iohdr_t>(p)->io_node = 1;
          },
          MO_NODE_DOWN, "node 1 is not in the cluster", nullptr}});
    // The mask goes from 3 to 1 once bit 1, node 1, is cleared.
    EXPECT_EQ(1, model().online);
    EXPECT_EQ(1u, journal("panicked by an injection").size());
}

TEST_F(KernelTest, PageRequests)
{
    auto diff = [](uint32_t a, uint32_t b) {
        return [=](uint8_t *p) {
            as<vvssdf_t>(p)->vvssdf_ss1id = a;
            as<vvssdf_t>(p)->vvssdf_ss2id = b;
        };
    };
    // The regions are filled in for VRSD_DEFRAG_L2 alone. Region i starts at 0x40 * i and is 0x20
    // long, so two of them cover 0x0 and 0x40 with a gap between.
    auto reclaim = [](uint32_t vid, uint64_t kid, uint32_t op, uint16_t regions) {
        return [=](uint8_t *p) {
            auto *r = as<vvreclaim_t>(p);
            r->vr_vvid = vid;
            r->vr_kern_id = kid;
            r->vr_op = op;
            r->vr_sregion_num = regions;
            if (op == VRSD_DEFRAG_L2)
                for (uint16_t i = 0; i < regions; ++i)
                    r->vr_sregion[i] = {0x40ull * i, 0x20};
        };
    };
    // One run of `pages` pages at `offset` for a request sized `size` (runs counted `runs`).
    auto calc = [](uint32_t vid, uint32_t runs, uint64_t offset, uint32_t pages) {
        return [=](uint8_t *p) {
            auto *r = as<vv_get_ptbl_calc_t>(p);
            r->vgpc_vid = vid;
            r->vgpc_cnt = runs;
            // The runs follow directly after the fixed part. One run is written whatever `runs`
            // says, so a claimed count of 2 makes the model look for a second run at the end of
            // the request.
            auto *run = reinterpret_cast<vv_vtte_datasum_t *>(p + sizeof(vv_get_ptbl_calc_t));
            run->tte_offset = offset;
            run->tte_cmpcnt = pages;
        };
    };
    // The fixed part is 600 bytes and a run of one page adds 32, giving the 632 named in the
    // messages. A second run would begin exactly there, and 4 extra bytes make the 636 that is
    // refused.
    const size_t c1 = sizeof(vv_get_ptbl_calc_t) + VTTE_DATASUM_SIZE(1);
    // The required length of a reclaim request depends on its op: 808 bytes for the owner cycle
    // and 4744 for the defrag, each refused at the other's size. The id has to be exact too: base
    // volume 1 answers to 0x100000001 and not to 1, while snapshot 4 is accepted with plain 4.
    run({
        {"a base against nothing", VVCMD_SSDIFF, sizeof(vvssdf_t), diff(1, NODSK), 0, "",
         [](const uint8_t *p) { EXPECT_EQ(0u, as<vvssdf_t>(p)->vvssdf_totaldiff); }},
        {"a snapshot against its parent", VVCMD_SSDIFF, sizeof(vvssdf_t), diff(4, NODSK), 0, "", nullptr},
        {"an unknown snapshot", VVCMD_SSDIFF, sizeof(vvssdf_t), diff(99, NODSK), 19, "Volume with id 99 not usable",
         nullptr},
        {"against an unusable one", VVCMD_SSDIFF, sizeof(vvssdf_t), diff(1, 5), 19, "Volume with id 5 not usable",
         nullptr},
        {"owner cycle of a family id", VVCMD_RECLAIM_OP, VVRECLAIM_DOWNER_SIZE, reclaim(1, 1, VRSD_GET_DOWNER, 0),
         TE_INVAL, "vr_kern_id 0x1 is not volume 1's 0x100000001", nullptr},
        {"owner cycle not seeded", VVCMD_RECLAIM_OP, VVRECLAIM_DOWNER_SIZE,
         reclaim(1, 0x100000001ull, VRSD_GET_DOWNER, 0), TE_NOENT, "no data owner cycle for volume 1", nullptr},
        {"owner cycle in a whole request", VVCMD_RECLAIM_OP, sizeof(vvreclaim_t),
         reclaim(1, 0x100000001ull, VRSD_GET_DOWNER, 0), TE_INVAL, "request of 4744 bytes, op 109 takes 808", nullptr},
        {"defrag of a snapshot", VVCMD_RECLAIM_OP, sizeof(vvreclaim_t), reclaim(4, 4, VRSD_DEFRAG_L2, 2), 0, "",
         nullptr},
        {"defrag in a short request", VVCMD_RECLAIM_OP, VVRECLAIM_DOWNER_SIZE, reclaim(4, 4, VRSD_DEFRAG_L2, 2),
         TE_INVAL, "request of 808 bytes, op 1 takes 4744", nullptr},
        {"an op not served", VVCMD_RECLAIM_OP, VVRECLAIM_DOWNER_SIZE, reclaim(1, 0x100000001ull, 104, 0), TE_INVAL,
         "vr_op 104 is not served", nullptr},
        {"crc of no data page", VVCMD_GET_PTBL_CALC, c1, calc(1, 1, 0, 1), TE_INVAL, "no data page at 0x0 of volume 1",
         nullptr},
        {"crc run of 0 pages", VVCMD_GET_PTBL_CALC, c1, calc(1, 1, 0, 0), TE_INVAL, "run 0 has 0 pages, not 1 to 64",
         nullptr},
        {"crc run of 65 pages", VVCMD_GET_PTBL_CALC, c1, calc(1, 1, 0, 65), TE_INVAL, "run 0 has 65 pages", nullptr},
        {"crc run off a page", VVCMD_GET_PTBL_CALC, c1, calc(1, 1, 0x10, 1), TE_INVAL,
         "run 0 begins at 0x10, not a page's first block", nullptr},
        {"crc runs past the request", VVCMD_GET_PTBL_CALC, c1, calc(1, 2, 0, 1), TE_INVAL,
         "run 1 begins past the request's 632 bytes", nullptr},
        {"crc runs short of the request", VVCMD_GET_PTBL_CALC, c1 + 4, calc(1, 1, 0, 1), TE_INVAL,
         "the runs end at byte 632 of a request of 636", nullptr},
        {"crc of an unusable volume", VVCMD_GET_PTBL_CALC, c1, calc(5, 1, 0, 1), 19, "Volume with id 5 not usable",
         nullptr},
        {"crc request over its bound", VVCMD_GET_PTBL_CALC, VGPC_MAX_SIZE + 1, calc(1, 1, 0, 1), TE_INVAL,
         "takes 600 to 131007", nullptr},
    });
    // One match, because the defrag refused for its size leaves no line with this region list.
    auto defrag = journal("regions=0x0:0x20,0x40:0x20");
    ASSERT_EQ(1u, defrag.size());
    EXPECT_NE(std::string::npos, defrag[0].find("VVCMD_RECLAIM_OP to=0 vid=4 op=1 kern_id=0x4 count=2")) << defrag[0];
}

// One request to every node of a mask: the statuses per node, the reply of the first that failed.
TEST_F(KernelTest, AllNodes)
{
    Req<vv_track_dds_t> r(VVCMD_TRACK_DDS);
    track(2, 1)(reinterpret_cast<uint8_t *>(r.p));
    // Starts with all bits set, so the 0 expected after a success must have been written by the
    // call.
    uint16_t failed = 0xffff;
    EXPECT_EQ(0, ioctl_allow_allnodes(r.p, 0x3, all_ioctl_errs, &failed));
    EXPECT_EQ(0, failed);
    // The request went to two nodes, but its header is left addressed to IO_NODE_ANY, so it can be
    // sent again.
    EXPECT_EQ(IO_NODE_ANY, r.hdr().io_node);
    // Node 0 and 1 hold it now; node 2 is out.
    EXPECT_EQ(TE_BUSY, ioctl_allow_allnodes(r.p, 0x7, all_ioctl_errs, &failed));
    // Nodes 0 and 1 refuse because they are already tracking, and node 2 because it is out, which
    // sets all three bits. The status and text returned are those of node 0, the first to fail.
    EXPECT_EQ(0x7, failed);
    EXPECT_NE(std::string::npos, r.ertxt().find("tracked on node 0")) << r.ertxt();
    auto starts = journal("VVCMD_TRACK_DDS");
    // Two lines from the mask 0x3 and three from 0x7. The send to node 2 is journaled although
    // that node is out, and as the last one it stands at index 4.
    ASSERT_EQ(5u, starts.size());
    EXPECT_NE(std::string::npos, starts[4].find("to=2 ")) << starts[4];
    EXPECT_NE(std::string::npos, starts[4].find("status=37")) << starts[4];
    // Refills the same request as a stop; it succeeds on both nodes since each holds the tracking
    // from the first call.
    track(2, 0)(reinterpret_cast<uint8_t *>(r.p));
    EXPECT_EQ(0, ioctl_allnodes(r.p, 0x3));
    // An empty mask names no node, and that counts as success.
    EXPECT_EQ(0, ioctl_allnodes(r.p, 0));
}

} // namespace
