// Real runs in process against the kernel and system manager model serving a famgen array: what
// the reclaim frees (the model's journal against famgen's manifest), what stays referenced (the
// model's own reference count), the statistics it reports and the kernel state it leaves.
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "manifest_row.h"
#include "line_field.h"
#include "sweep_fixture.h"

namespace {

using sweeptest::field;

// The store's collection: nodes, segments, serial_ddc_scan and the store's size.
struct Row {
    int nodes, segs, serial;
    const char *size;
};

std::ostream &operator<<(std::ostream &o, const Row &r)
{
    return o << r.nodes << " nodes, -s " << r.segs << ", serial " << r.serial << ", " << r.size;
}

// A sparse store of G = 40 unreferenced pages among 3000 (one referenced twice, zero and VT_DCOW
// entries of its own), a client with a read-only and a read-write snapshot, another alone.
std::string reclaim_recipe(int nodes, const std::string &size)
{
    return "nodes " + std::to_string(nodes) +
           "\n"
           "store dds0\nid 10\nsize " + size + "\nlayout random\npages 3000\ngarbage 40\ntwice 5\nmpg 1\nzero 4\ndcow 3\n"
           "client c0 store=dds0\nid 20\nsize 8G\npages 30\nzero 10\npdi 4\ndcow 3\n"
           "snap c0.s1 parent=c0 kind=ro pages=5 zero=2 pdi=1 dcow=2\n"
           "snap c0.s2 parent=c0 kind=rw pages=4 dcow=1\n"
           "client c1 store=dds0\nid 30\nsize 4G\npages 12\nzero 1\n";
}

class ReclaimFixture : public sweeptest::SweepFixture {
protected:
    static void SetUpTestSuite()
    {
        SweepFixture::SetUpTestSuite();
        // The senders live as long as the process; each test's array is theirs at its first call.
        static bool launched = false;
        if (!launched) {
            init_rcl_qs();
            launch_rcl_threads();
            launched = true;
        }
    }
    // One real (or dry) client run on dds0 as execute_client makes it; its status, its output in
    // *out, the blocks it counted freed in *freed.
    int run(int dryrun, std::string *out, uint64_t *freed)
    {
        free_dds_info();
        forget();
        init_cur_dds("dds0", NODSK, DVI_NAME_KNOWN, dryrun);
        EXPECT_EQ(0, init_cluster_state());
        testing::internal::CaptureStdout();
        int status = scan_this_dds();
        *out = testing::internal::GetCapturedStdout();
        *freed = cur_dds->dvi_blks_freed;
        return status;
    }
    // The addresses the model freed, from journal sequence `from`.
    std::set<uint64_t> freed_addresses(uint64_t from = 0)
    {
        std::set<uint64_t> out;
        for (const std::string &l : journal("gc-address", from))
            if (l.find(" freed") != std::string::npos)
                out.insert(std::stoull(field(l, "va"), nullptr, 16));
        return out;
    }
    std::set<uint64_t> garbage_addresses()
    {
        std::set<uint64_t> out;
        for (const std::string &r : sweeptest::store_rows(root_, "garbage")) {
            std::istringstream in(r);
            std::string w, va;
            in >> w >> w >> w >> va; // "vv <id> va 0x..."
            out.insert(std::stoull(va, nullptr, 16));
        }
        return out;
    }
    // Pages the model counts referenced by the group that the store no longer maps.
    size_t referenced_unmapped()
    {
        std::lock_guard<std::mutex> g(model().mu);
        aosd::Model::RefCount &rc = model().refs_of(10);
        std::set<uint64_t> mapped;
        std::string err;
        EXPECT_TRUE(model().pages.walk(*model().vv(10), [&](uint64_t, const vtte_t &e) {
            if (e.vt_type == VT_DTTE && !vtte_is_zero(&e))
                mapped.insert(vtte_page(&e));
        }, err)) << err;
        size_t n = 0, refs = 0;
        for (const auto &r : rc.refs) {
            if (r.second == 0)
                continue;
            ++refs;
            n += mapped.count(r.first) == 0;
        }
        EXPECT_GT(refs, 0u);
        return n;
    }
    // Trackers and active deferrals the model still holds.
    size_t kernel_state()
    {
        std::lock_guard<std::mutex> g(model().mu);
        size_t n = model().trackers.size();
        for (const auto &d : model().deferrals)
            n += d.second.active();
        return n;
    }
};

class ReclaimRun : public ReclaimFixture, public ::testing::WithParamInterface<Row> {
protected:
    std::string fixture() const override { return reclaim_recipe(GetParam().nodes, GetParam().size); }
};

// Exactly the manifest's garbage addresses are freed and reported; every page the group
// references stays mapped; a second run frees nothing; no tracking or deferral is left.
TEST_P(ReclaimRun, FreesExactlyTheGarbage)
{
    const Row &row = GetParam();
    max_dds_segs = row.segs;
    serial_ddc_scan = row.serial;
    std::set<uint64_t> garbage = garbage_addresses();
    ASSERT_EQ(40u, garbage.size());

    std::string out;
    uint64_t freed = 0;
    ASSERT_EQ(0, run(0, &out, &freed)) << out;
    EXPECT_EQ(0, exit_code) << out;
    EXPECT_EQ(garbage, freed_addresses());
    EXPECT_TRUE(journal("freed-while-referenced").empty());
    EXPECT_EQ(0u, referenced_unmapped());
    EXPECT_EQ(32u * garbage.size(), freed);
    EXPECT_NE(std::string::npos, out.find("Total space freed: " + std::to_string(32 * garbage.size()) + " blocks\n"))
        << out;
    auto store_stats = journal("RETURN_DEDUP_STATS name=\"dds0\"");
    ASSERT_EQ(1u, store_stats.size());
    EXPECT_EQ(std::to_string(32 * garbage.size()), field(store_stats[0], "freed")) << store_stats[0];
    // Each request went to an online node, and the run counted each one.
    auto reqs = journal("VVCMD_GC_DDS_V2");
    uint32_t counted = 0;
    for (uint32_t c : num_reclaim_ioctls)
        counted += c;
    EXPECT_EQ(reqs.size(), counted);
    for (const std::string &l : reqs) {
        EXPECT_LT(std::stoi(field(l, "to")), row.nodes) << l;
        EXPECT_EQ("0", field(l, "status")) << l;
    }
    EXPECT_EQ(0u, kernel_state());

    uint64_t next = journal_next();
    ASSERT_EQ(0, run(0, &out, &freed)) << out;
    EXPECT_TRUE(freed_addresses(next).empty());
    EXPECT_EQ(0u, freed);
    EXPECT_TRUE(journal("VVCMD_GC_DDS_V2", next).empty());
    EXPECT_NE(std::string::npos, out.find("Total space freed: 0 blocks\n")) << out;
    EXPECT_EQ(0u, referenced_unmapped());
    EXPECT_EQ(0u, kernel_state());
}

INSTANTIATE_TEST_SUITE_P(Rows, ReclaimRun,
                         ::testing::Values(Row{1, 8, 0, "40G"}, Row{2, 1, 1, "40G"}, Row{4, 64, 0, "100G"},
                                           Row{4, 8, 1, "100G"}, Row{2, 64, 0, "100G"}, Row{1, 1, 1, "100G"}));


// ---------------------------------------------------------------------------------------------
// Routing, queues and batches

// The node a candidate goes to, from its zone's ownership byte and the snapshot's online nodes.
TEST(Routing, OwnerThenBackupThenOwnNode)
{
    struct Case {
        uint8_t byte;
        uint16_t online;
        int own, want;
        const char *what;
    } cases[] = {
        {0x23, 0xF, 0, 2, "owner online"},
        {0x23, 0xB, 0, 3, "owner down, backup online"},
        {0x23, 0x3, 1, 1, "both down: the own node"},
        {0x1F, 0x1, 0, 0, "owner down, backup no node"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, rcl_route(c.byte, c.online, c.own)) << c.what;
}

class Reclaim : public ReclaimFixture {
protected:
    // Zones owned 1/0, 2/3 and 3/2 (the LD whose lookup the tests make fail), a region a zone each.
    std::string fixture() const override
    {
        return "nodes 4\n"
               "store dds0\nid 10\nsize 40G\nlayout random\npages 3000\ngarbage 40\nsd 1536M\n"
               "ld 302 owner=3 backup=2\nld 300 owner=1 backup=0\nld 301 owner=2 backup=3\n"
               "client c0 store=dds0\nid 20\nsize 8G\npages 30\n"
               "snap c0.s1 parent=c0 kind=ro pages=5\n"
               "snap c0.s2 parent=c0.s1 kind=ro pages=3\n"
               "client c1 store=dds0\nid 30\nsize 4G\npages 12\n";
    }
    // The run record of dds0 with its group, tracking started on every node.
    void start_run()
    {
        free_dds_info();
        init_cur_dds("dds0", NODSK, DVI_NAME_KNOWN, 0);
        ASSERT_EQ(0, init_cluster_state());
        ASSERT_EQ(0, get_vv_info(0));
        ASSERT_EQ(0, mark_vv_state(10, 1));
        reset_reclaim_counters();
    }
    void stop_run() { mark_vv_state(10, 0); }
    // n page addresses of the store from block `from` (unmapped there: the model keeps them).
    static rcl_blk_t *blocks(int n, uint64_t from, int *count)
    {
        rcl_blk_t *head = nullptr, **tail = &head;
        *count = 0;
        for (int i = 0; i < n; i++) {
            if (*tail == nullptr || (*tail)->rcl_blk_cnt == SS_RCL_BLK_ADDRS) {
                if (*tail != nullptr)
                    tail = &(*tail)->rcl_blk_nxt;
                *tail = new_rcl_blk();
                ++*count;
            }
            (*tail)->rcl_blk_va[(*tail)->rcl_blk_cnt++] = from + 32ull * static_cast<uint64_t>(i);
        }
        return head;
    }
    std::vector<std::string> requests(uint64_t from) { return journal("VVCMD_GC_DDS_V2", from); }
};

// One MCLD_SHOW_ID_DIRECT per LD; each region's zones, in order, hold its LD's owner and backup.
TEST_F(Reclaim, ZoneTable)
{
    start_run();
    uint64_t from = journal_next();
    ASSERT_EQ(0, get_dds_sd_map());
    EXPECT_EQ(3u, journal("MCLD_SHOW_ID_DIRECT", from).size());
    const std::map<uint32_t, uint8_t> byte_of = {{300, 0x10}, {301, 0x23}, {302, 0x32}};
    std::vector<uint8_t> want;
    {
        std::lock_guard<std::mutex> g(model().mu);
        for (const aosd::Region &r : model().regions)
            if (r.base == 10 && r.space == 1)
                want.insert(want.end(), r.map.vlm_length >> 18, byte_of.at(r.map.vlm_ldid));
    }
    ASSERT_GE(want.size(), 6u);
    EXPECT_EQ(3u, std::set<uint8_t>(want.begin(), want.end()).size());
    const dds_vv_inst_t *d = cur_dds;
    ASSERT_EQ(want, std::vector<uint8_t>(d->dvi_seqid_owners, d->dvi_seqid_owners + d->dvi_seqid_owners_cnt));
    EXPECT_EQ(want[1], page_ownership(1u << SS_ZONE_SHIFT));
    EXPECT_EQ(SS_NO_OWNER, page_ownership(static_cast<uint32_t>(want.size()) << SS_ZONE_SHIFT));
    stop_run();
}

// A way the ownership table fails to be read whole, made by the model's script or by LD 302's
// owner naming no node; the line of the failure (none: the table is read).
struct ZoneCase {
    const char *name;
    std::vector<std::string> script;
    bool nodeless_owner;
    const char *line;
};

void PrintTo(const ZoneCase &c, std::ostream *o)
{
    *o << c.name;
}

class ZoneTableRun : public Reclaim, public ::testing::WithParamInterface<ZoneCase> {};

// In a whole run, a table not read whole is a failure that sends no reclaim request at all,
// though c0 gained, after the DDC phase, a reference to a garbage page that only the page's zone
// owner (never the own node) tracked. With the table read, the same reference keeps its page.
TEST_P(ZoneTableRun, UnreadableTableFreesNothing)
{
    const ZoneCase &c = GetParam();
    auto rows = sweeptest::store_rows(root_, "garbage");
    ASSERT_EQ(40u, rows.size());
    std::istringstream in(rows[3]);
    std::string w, va, page;
    in >> w >> w >> w >> va >> w >> page;
    const std::string vblock = std::to_string(8ull * 1024 * 1024 * 2 - 32); // c0's last page, empty
    ctl({"script", "MCVV_SHOWMP", "do", "ref", "20", vblock, page});
    if (c.nodeless_owner) {
        std::lock_guard<std::mutex> g(model().mu);
        for (aosd::Ld &ld : model().lds)
            if (ld.id == 302)
                ld.owner = 9;
    }
    if (!c.script.empty()) {
        std::vector<std::string> words = {"script"};
        words.insert(words.end(), c.script.begin(), c.script.end());
        ctl(words);
    }
    std::string out;
    uint64_t freed = 0;
    int status = run(0, &out, &freed);
    ASSERT_EQ(1u, journal("reference vid=20").size());
    EXPECT_TRUE(journal("freed-while-referenced").empty());
    if (c.line == nullptr) {
        EXPECT_EQ(0, status) << out;
        auto kept = journal("kept-referenced");
        ASSERT_EQ(1u, kept.size());
        EXPECT_EQ(va, field(kept[0], "va"));
        return;
    }
    EXPECT_NE(0, status) << out;
    EXPECT_NE(std::string::npos, out.find(c.line)) << out;
    EXPECT_NE(std::string::npos,
              out.find("Reclaim of DDS dds0 (id 10) failed: the zone ownership table could not be read; "
                       "0 blocks freed\n"))
        << out;
    EXPECT_TRUE(error_recorded());
    EXPECT_TRUE(requests(0).empty());
    EXPECT_EQ(0u, freed);
    EXPECT_EQ(0u, kernel_state());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ZoneTableRun,
    ::testing::Values(
        ZoneCase{"Read", {}, false, nullptr},
        ZoneCase{"MapRefused", {"MCVV_SHOWMP", "answer", "5", "refused"}, false,
                 "get_dds_sd_map: MCVV_SHOWMP returned status 5\n"},
        ZoneCase{"MapShortOfItsMappings", {"MCVV_SHOWMP", "cut", std::to_string(sizeof(showvvmp_t) + 40)}, false,
                 "cannot hold"},
        ZoneCase{"MapWithoutItsHeader", {"MCVV_SHOWMP", "cut", "2000"}, false, "reply of 2000 bytes"},
        ZoneCase{"LdRefused", {"MCLD_SHOW_ID_DIRECT", "nth=2", "answer", "5", "no such LD"}, false, "is unknown\n"},
        ZoneCase{"LdWithoutItsRecord", {"MCLD_SHOW_ID_DIRECT", "cut", std::to_string(sizeof(showld_id_t))}, false,
                 "cound 1\n"},
        ZoneCase{"LdOwnerNamingNoNode", {}, true, "the owner of LD 302 is unknown\n"}),
    [](const ::testing::TestParamInfo<ZoneCase> &i) { return std::string(i.param.name); });

// A store whose pages fill three zones, each its own owner's.
class WideStore : public Reclaim {
protected:
    std::string fixture() const override
    {
        return "nodes 4\n"
               "store dds0\nid 10\nsize 40G\nlayout random\npages 20000\ngarbage 40\nsd 1536M\n"
               "ld 302 owner=3 backup=2\nld 300 owner=1 backup=0\nld 301 owner=2 backup=3\n"
               "client c0 store=dds0\nid 20\nsize 8G\npages 30\n";
    }
};

// Candidates whose zone the table does not hold are never sent; the rest are freed, and the
// first of them is named.
TEST_F(WideStore, PagesBeyondTheTableAreNotFreed)
{
    start_run();
    dds_segment();
    launch_dds_scans();
    launch_ddc_scans();
    ASSERT_EQ(0, cur_dds->dvi_run_status);
    ASSERT_EQ(0, get_dds_sd_map());
    ASSERT_GE(cur_dds->dvi_seqid_owners_cnt, 3);
    cur_dds->dvi_seqid_owners_cnt = 2;
    std::set<uint64_t> inside;
    size_t beyond = 0;
    for (const std::string &r : sweeptest::store_rows(root_, "garbage")) {
        std::istringstream in(r);
        std::string w, va, page;
        in >> w >> w >> w >> va >> w >> page;
        if (std::stoull(page, nullptr, 16) >> SS_ZONE_SHIFT < 2)
            inside.insert(std::stoull(va, nullptr, 16));
        else
            beyond++;
    }
    ASSERT_GT(beyond, 0u);
    ASSERT_FALSE(inside.empty());
    testing::internal::CaptureStdout();
    dds_reclaim_launch();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(inside, freed_addresses());
    EXPECT_EQ(static_cast<int>(beyond), atomic_read(&cur_dds->dvi_unrouted));
    EXPECT_EQ(static_cast<int>(inside.size()), atomic_read(&cur_dds->dvi_unused_crcs));
    EXPECT_NE(std::string::npos, out.find("lies beyond the 2 zones of the ownership table: not freed\n")) << out;
    stop_run();
}

// A reclaim request refused, or answered as from a node that is down: what the other requests
// freed is freed and counted, and the run fails with that count.
class FailedRequestRun : public WideStore, public ::testing::WithParamInterface<const char *> {};

TEST_P(FailedRequestRun, FailsTheRun)
{
    ctl({"script", "VVCMD_GC_DDS_V2", GetParam()});
    std::string out;
    uint64_t freed = 0;
    EXPECT_NE(0, run(0, &out, &freed)) << out;
    std::set<uint64_t> done = freed_addresses();
    EXPECT_LT(done.size(), 40u);
    EXPECT_FALSE(done.empty());
    EXPECT_EQ(32u * done.size(), freed);
    EXPECT_NE(std::string::npos, out.find("Reclaim of DDS dds0 (id 10) failed: a reclaim request failed; " +
                                          std::to_string(freed) + " blocks freed\n"))
        << out;
    EXPECT_NE(std::string::npos, out.find("Total space freed: " + std::to_string(freed) + " blocks\n")) << out;
    EXPECT_TRUE(error_recorded());
    EXPECT_EQ(0u, kernel_state());
}

INSTANTIATE_TEST_SUITE_P(Answers, FailedRequestRun, ::testing::Values("refuse", "nodedown"));

// serial_ddc_scan flipped while a parallel real run reads its DDC tables: the run stays parallel,
// and so do the statistics it reports.
TEST_F(Reclaim, TunablesAreReadOnceARun)
{
    serial_ddc_scan = 0;
    ctl({"script", "VVCMD_GET_PTBL", "vv=30", "delay", "2000"});
    std::thread flip([&] {
        for (int i = 0; i < 2000; i++) {
            std::string list = ctl({"script", "list"});
            if (list.find("seen 1:") != std::string::npos)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        serial_ddc_scan = 1;
    });
    uint64_t from = journal_next();
    std::string out;
    uint64_t freed = 0;
    int status = run(0, &out, &freed);
    flip.join();
    ASSERT_EQ(0, status) << out;
    EXPECT_EQ(1, serial_ddc_scan);
    EXPECT_EQ(std::string::npos, out.find("Written Size Pgs")) << out;
    auto recs = journal("RETURN_DEDUP_STATS", from);
    ASSERT_EQ(5u, recs.size());
    for (size_t i = 0; i + 1 < recs.size(); i++)
        EXPECT_EQ("14", field(recs[i], "flags")) << recs[i]; // a parallel run's
}

// 1025 candidates for one node: a full block queued and one of a single address kept.
TEST_F(Reclaim, FullBlocksAreQueued)
{
    start_run();
    ss_abandon(cur_dds); // the sender drops what it takes
    rcl_blk_t *blks[MAX_NODES];
    for (rcl_blk_t *&b : blks)
        b = new_rcl_blk();
    for (int i = 0; i < 1025; i++)
        add_reclaim_list(blks, 0x23, 0x1000000 + 32ull * static_cast<uint64_t>(i));
    EXPECT_EQ(1, blks[2]->rcl_blk_cnt);
    EXPECT_EQ(0x1000000 + 32ull * 1024, blks[2]->rcl_blk_va[0]);
    for (int n = 0; n < MAX_NODES; n++) {
        if (n != 2) {
            EXPECT_EQ(0, blks[n]->rcl_blk_cnt) << n;
        }
        free_rcl_blks(blks[n]);
    }
    wait_node_ioctls_done();
    EXPECT_EQ(1, rcl_qs[2].rcl_q_max_cnt);
    EXPECT_EQ(0, rcl_qs[1].rcl_q_max_cnt);
    stop_run();
}

// 20,000 addresses in one batch go as requests of 16,384 and 3,616; a request refused with
// MO_NODE_DOWN stops its batch without the failure line and the next batch still goes; any other
// refusal is logged.
TEST_F(Reclaim, Batches)
{
    start_run();
    int count = 0;
    uint64_t from = journal_next();
    rcl_blk_t *list = blocks(20000, 0x1000000, &count);
    ASSERT_EQ(20, count);
    EXPECT_EQ(0, node_send_recl_ioctls(1, list, count));
    auto reqs = requests(from);
    ASSERT_EQ(2u, reqs.size());
    EXPECT_EQ("16384", field(reqs[0], "cnt"));
    EXPECT_EQ("3616", field(reqs[1], "cnt"));
    EXPECT_EQ(2u, num_reclaim_ioctls[1]);
    EXPECT_EQ(1u, ioctl_densities[1][15]);
    EXPECT_EQ(1u, ioctl_densities[1][3]);

    ctl({"script", "VVCMD_GC_DDS_V2", "node=1", "nodedown"});
    from = journal_next();
    testing::internal::CaptureStdout();
    list = blocks(20000, 0x1000000, &count);
    EXPECT_EQ(MO_NODE_DOWN, node_send_recl_ioctls(1, list, count));
    list = blocks(100, 0x1000000, &count);
    EXPECT_EQ(0, node_send_recl_ioctls(1, list, count));
    std::string out = testing::internal::GetCapturedStdout();
    reqs = requests(from);
    ASSERT_EQ(2u, reqs.size());
    EXPECT_EQ("37", field(reqs[0], "status"));
    EXPECT_EQ("100", field(reqs[1], "cnt"));
    EXPECT_EQ("0", field(reqs[1], "status"));
    EXPECT_EQ(std::string::npos, out.find("nid 1 status")) << out;

    ctl({"script", "VVCMD_GC_DDS_V2", "node=1", "answer", "5", "refused"});
    testing::internal::CaptureStdout();
    list = blocks(20000, 0x1000000, &count);
    EXPECT_EQ(5, node_send_recl_ioctls(1, list, count));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("node_send_recl_ioctls: nid 1 status 5 io_status 5\n")) << out;
    stop_run();
}

// A slow node: producers wait once its queue holds 256 blocks, and the phase still ends.
TEST_F(Reclaim, SlowNodeMakesProducersWait)
{
    start_run();
    ctl({"script", "VVCMD_GC_DDS_V2", "node=1", "times=always", "delay", "200"});
    for (int i = 0; i < 600; i++) {
        rcl_blk_t *b = new_rcl_blk();
        b->rcl_blk_va[b->rcl_blk_cnt++] = 0x1000000 + 32ull * static_cast<uint64_t>(i);
        add_rcl_q(&rcl_qs[1], b);
    }
    wait_node_ioctls_done();
    EXPECT_GT(rcl_qs[1].rcl_q_waits, 0);
    EXPECT_EQ(SS_RCL_Q_MAX, rcl_qs[1].rcl_q_max_cnt);
    uint64_t sent = 0;
    for (const std::string &l : requests(0))
        sent += std::stoull(field(l, "cnt"));
    EXPECT_EQ(600u, sent);
    stop_run();
}

// A whole run whose garbage, far more than 256 blocks of it, all goes to node 1. Node 1's sender
// takes its whole queue at its first wake-up, however many blocks a loaded machine let the producers
// queue before it ran; the model then holds that first request thirty seconds, while the producers
// queue the rest (over twice the 256 blocks that make them wait) at their own pace; the run then
// frees all of the garbage. The model's lock is not taken: the producers' page-table reads need it.
class SlowNodeRun : public ReclaimFixture {
protected:
    std::string fixture() const override
    {
        return "nodes 2\n"
               "store dds0\nid 10\nsize 40G\npages 661000\ngarbage 660000\nld 300 owner=1 backup=0\n"
               "client c0 store=dds0\nid 20\nsize 8G\npages 10\n";
    }
    // rcl_qs[node]'s counters, read under its mutex.
    static void queue_counts(int node, int *max_cnt, int *waits)
    {
        qor_mutex_enter(&rcl_qs[node].rcl_q_mtx);
        *max_cnt = rcl_qs[node].rcl_q_max_cnt;
        *waits = rcl_qs[node].rcl_q_waits;
        qor_mutex_exit(&rcl_qs[node].rcl_q_mtx);
    }
};

TEST_F(SlowNodeRun, ProducersWaitAndTheRunEnds)
{
    ctl({"script", "VVCMD_GC_DDS_V2", "node=1", "delay", "30000"});
    reset_reclaim_counters();
    std::string out;
    uint64_t freed = 0;
    int status = -1;
    std::thread runner([&] { status = run(0, &out, &freed); });
    int max_cnt = 0, waits = 0;
    runner.join();
    ASSERT_EQ(0, status) << out.substr(0, 4000);
    EXPECT_EQ(32u * 660000, freed);
    queue_counts(1, &max_cnt, &waits);
    EXPECT_GT(waits, 0);
    EXPECT_EQ(SS_RCL_Q_MAX, max_cnt);
    EXPECT_EQ(0, rcl_qs[0].rcl_q_max_cnt);
    EXPECT_EQ(0u, kernel_state());
}

// ---------------------------------------------------------------------------------------------
// References that move while the run goes on

// The model adds a reference to garbage page p in c0, already scanned, at c1's first page-table
// request: p survives, the run frees G - 1 and counts only what the kernel freed.
TEST_F(Reclaim, ReferenceAddedDuringTheScan)
{
    serial_ddc_scan = 1; // c0's family before c1
    auto rows = sweeptest::store_rows(root_, "garbage");
    ASSERT_EQ(40u, rows.size());
    std::istringstream in(rows[7]);
    std::string w, va, page;
    in >> w >> w >> w >> va >> w >> page;
    uint64_t p = std::stoull(page, nullptr, 16);
    uint64_t vblock = 8ull * 1024 * 1024 * 2 - 32; // c0's last page, empty
    ctl({"script", "VVCMD_GET_PTBL", "vv=30", "do", "ref", "20", std::to_string(vblock), std::to_string(p)});
    std::string out;
    uint64_t freed = 0;
    ASSERT_EQ(0, run(0, &out, &freed)) << out;
    std::set<uint64_t> want = garbage_addresses();
    want.erase(std::stoull(va, nullptr, 16));
    EXPECT_EQ(want, freed_addresses());
    auto kept = journal("kept-referenced");
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(va, field(kept[0], "va"));
    EXPECT_EQ(32u * 39, freed);
    EXPECT_NE(std::string::npos, out.find("Total space we tried to free: 640 KB\n")) << out;
    EXPECT_NE(std::string::npos, out.find("Total space freed: 1248 blocks\n")) << out;
    EXPECT_EQ(0u, referenced_unmapped());
    EXPECT_TRUE(journal("freed-while-referenced").empty());
}

// A VT_DCOW entry of the store whose page number is a garbage page's: its address is never sent;
// the garbage page's own address is freed.
TEST_F(Reclaim, StoreDcowEntryIsNoCandidate)
{
    auto rows = sweeptest::store_rows(root_, "garbage");
    ASSERT_FALSE(rows.empty());
    std::istringstream in(rows[0]);
    std::string w, page;
    in >> w >> w >> w >> w >> w >> page;
    uint64_t p = std::stoull(page, nullptr, 16);
    // The first empty page of the store: the walk meets it before the garbage page's own entry.
    uint64_t dcow_va = 0;
    {
        std::lock_guard<std::mutex> g(model().mu);
        std::string why;
        for (vtte_t old{}; model().pages.entry(*model().vv(10), dcow_va, old, why) && old.vt_type != VT_INV;)
            dcow_va += 32;
        ASSERT_LT(dcow_va, std::stoull(rows[0].substr(rows[0].find("va ") + 3), nullptr, 16));
        vtte_t e{};
        e.vt_type = VT_DCOW;
        e.vt_adm_bid = 1;
        e.vt_addr_lo = static_cast<uint32_t>(p & 0xfffff);
        e.vt_addr_hi = static_cast<uint32_t>(p >> 20);
        ASSERT_TRUE(model().pages.set_entry(*model().vv(10), dcow_va, e, why)) << why;
    }
    std::string out;
    uint64_t freed = 0;
    ASSERT_EQ(0, run(0, &out, &freed)) << out;
    EXPECT_EQ(garbage_addresses(), freed_addresses());
    char hexva[32];
    std::snprintf(hexva, sizeof hexva, "va=0x%llx ", static_cast<unsigned long long>(dcow_va));
    EXPECT_TRUE(journal(hexva).empty()) << hexva;
}

// A snapshot deletion asked for during a serial real run's DDC phase waits for the deferral to
// end; the pages its entries reference survive.
TEST_F(Reclaim, SnapshotDeletionWaitsForTheRun)
{
    serial_ddc_scan = 1;
    uint32_t s1 = 0, s2 = 0;
    {
        std::lock_guard<std::mutex> g(model().mu);
        s1 = model().vv_named("c0.s1")->v_id;
        s2 = model().vv_named("c0.s2")->v_id;
    }
    ctl({"script", "VVCMD_GET_PTBL", "vv=" + std::to_string(s2), "do", "vv", "delete", std::to_string(s1)});
    std::string out;
    uint64_t freed = 0;
    ASSERT_EQ(0, run(0, &out, &freed)) << out;
    EXPECT_EQ(garbage_addresses(), freed_addresses());
    auto deferred = journal("delete vid=" + std::to_string(s1));
    ASSERT_EQ(2u, deferred.size());
    EXPECT_NE(std::string::npos, deferred[0].find("deferred")) << deferred[0];
    EXPECT_NE(std::string::npos, deferred[1].find("done")) << deferred[1];
    auto reset = journal("VVCMD_DEFER_SSDEL");
    ASSERT_EQ(2u, reset.size());
    EXPECT_NE(std::string::npos, reset[1].find("released")) << reset[1];
    // Each line begins with its sequence: carried out once the DDC phase read its last table.
    auto tables = journal("VVCMD_GET_PTBL");
    ASSERT_FALSE(tables.empty());
    EXPECT_LT(std::stoull(tables.back()), std::stoull(deferred[1]));
    EXPECT_EQ(0u, referenced_unmapped());
    EXPECT_TRUE(journal("freed-while-referenced").empty());
}

} // namespace
