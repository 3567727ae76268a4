// The kernel model over famgen's images: page tables as each node sees them, CRCs of the page
// bytes, the owner cycle, and store collections that keep what a tracked node saw referenced
// and leave famgen validate consistent, or, untracked, free a referenced page and journal it.
#include <fstream>
#include <map>
#include <sstream>

#include "famgen/seed.h"
#include "model_fixture.h"

namespace {

using arraytest::ModelTest;
using arraytest::Req;

// A store st0 (100) with 200 pages, 40 of them garbage, its client cl0 (200) with 150
// references; a family f0 (300) of 100 data pages with page bytes and two snapshots of 10, one
// level-2 entry of each volume seen only by node 1.
const char kRecipe[] = "nodes 2\n"
                     "store st0\nid 100\nsize 1G\npages 200\ngarbage 40\n"
                     "client cl0 store=st0\nid 200\nsize 1G\npages 150\n"
                     "family f0\nid 300\nsize 4G\npages 100\nsnapshots 2 pages=10\n"
                     "partial 1 level=2 node=1\ndata yes\n";

uint32_t crc32c_bitwise(const uint8_t *p, size_t n)
{
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0x82f63b78u & (0u - (c & 1u)));
    }
    return ~c;
}

class PagesTest : public ModelTest {
protected:
    std::string fixture() const override { return kRecipe; }

    int ptbl(uint32_t vid, int lvl, uint64_t dbase, uint8_t node, std::vector<vtte_t> &out)
    {
        Req<vv_get_ptbl_t> r(VVCMD_GET_PTBL);
        r->vgp_hdr.io_node = node;
        r->vgp_vid = vid;
        r->vgp_lvl = lvl;
        r->vgp_dbase = dbase;
        r->vgp_my_online = 3;
        int status = r.call();
        out.resize(PTBL_ENTRIES);
        std::memcpy(out.data(), reinterpret_cast<uint8_t *>(r.p) + offsetof(vv_get_ptbl_t, vgp_ttes),
                    PTBL_ENTRIES * sizeof(vtte_t));
        return status;
    }
    // Every level-3 entry of a volume through the kernel, by virtual block.
    std::map<uint64_t, vtte_t> walk(uint32_t vid)
    {
        std::map<uint64_t, vtte_t> all;
        std::vector<vtte_t> t1, t2, t3;
        auto below = [](const vtte_t &e) { return e.vt_type == VT_DPTP && e.vt_adm_bid == 0; };
        EXPECT_EQ(0, ptbl(vid, 1, 0, IO_NODE_ANY, t1));
        for (uint64_t i = 0; i < PTBL_ENTRIES; ++i) {
            if (!below(t1[i]))
                continue;
            EXPECT_EQ(0, ptbl(vid, 2, i << 27, IO_NODE_ANY, t2));
            for (uint64_t j = 0; j < PTBL_ENTRIES; ++j) {
                if (!below(t2[j]))
                    continue;
                uint64_t d3 = (i << 27) + (j << 16);
                EXPECT_EQ(0, ptbl(vid, 3, d3, IO_NODE_ANY, t3));
                for (uint64_t k = 0; k < PTBL_ENTRIES; ++k)
                    if (t3[k].vt_type != VT_INV)
                        all[d3 + 32 * k] = t3[k];
            }
        }
        return all;
    }
    famgen::Seed seed()
    {
        famgen::Seed s;
        std::string error;
        EXPECT_TRUE(famgen::read_seed(famgen::seed_path(root_), s, error)) << error;
        return s;
    }
    // The store's garbage as famgen's manifest lists it: (store block, SD page).
    std::vector<std::pair<uint64_t, uint64_t>> garbage()
    {
        std::ifstream in(famgen::seed_dir(root_) + "/manifest.tsv");
        std::vector<std::pair<uint64_t, uint64_t>> out;
        for (std::string l; std::getline(in, l);) {
            if (l.rfind("st0\tstore\tgarbage\t", 0) != 0)
                continue;
            std::istringstream w(l.substr(18));
            std::string vv, id, va, a, page, p;
            w >> vv >> id >> va >> a >> page >> p;
            out.emplace_back(std::stoull(a, nullptr, 16), std::stoull(p, nullptr, 16));
        }
        return out;
    }
    int track(uint32_t store, int set, uint32_t *new_refs = nullptr)
    {
        Req<vv_track_dds_t> r(VVCMD_TRACK_DDS);
        r->vtd_vid = store;
        r->vtd_pid = getpid();
        r->vtd_set = set;
        int status = r.call();
        if (new_refs != nullptr)
            *new_refs = r->vtd_new_refs;
        return status;
    }
    int gc(uint32_t store, int check, const std::vector<uint64_t> &vas, uint64_t &freed)
    {
        Req<vv_gc_dds_v2_t> r(VVCMD_GC_DDS_V2, VV_GC_DDS_V2_SIZE(vas.size()));
        r->vgd_vid = store;
        r->vgd_cnt = static_cast<int32_t>(vas.size());
        r->vgd_check_tracking = check;
        std::memcpy(reinterpret_cast<uint8_t *>(r.p) + offsetof(vv_gc_dds_v2_t, vgd_va), vas.data(), 8 * vas.size());
        int status = r.call();
        freed = r->vgd_freed_cnt;
        return status;
    }
    std::vector<std::string> validate(const std::string &base)
    {
        std::vector<std::string> lines;
        std::string error;
        EXPECT_TRUE(famgen::validate(root_, base, lines, error)) << error;
        return lines;
    }
};

TEST_F(PagesTest, TablesAsEachNodeSeesThem)
{
    // Data entries as the recipe gives them; the client shares the store's 200 pages less its 40
    // of garbage.
    struct Want {
        uint32_t vid;
        size_t data, shared;
    };
    for (Want w : {Want{300, 100, 0}, Want{200, 150, 160}, Want{100, 200, 0}}) {
        SCOPED_TRACE(w.vid);
        size_t data = 0, shared = 0;
        for (const auto &e : walk(w.vid)) {
            data += e.second.vt_type == VT_DTTE && !vtte_is_zero(&e.second);
            shared += e.second.vt_type == VT_STTE;
        }
        EXPECT_EQ(w.data, data);
        EXPECT_EQ(w.shared, shared);
    }
    // The level-2 entry the seed gives to node 1 only: empty for node 0, there for node 1 and
    // for the owner.
    const famgen::Seed s = seed();
    ASSERT_FALSE(s.views.empty());
    for (const famgen::SeedView &v : s.views) {
        SCOPED_TRACE(v.vvid);
        ASSERT_EQ(2, v.level);
        ASSERT_EQ(0x2, v.nodes);
        uint64_t dbase = v.vblock & ~((uint64_t{1} << 27) - 1), i = (v.vblock - dbase) >> 16;
        std::vector<vtte_t> any, n0, n1;
        ASSERT_EQ(0, ptbl(v.vvid, 2, dbase, IO_NODE_ANY, any));
        ASSERT_EQ(0, ptbl(v.vvid, 2, dbase, 0, n0));
        ASSERT_EQ(0, ptbl(v.vvid, 2, dbase, 1, n1));
        EXPECT_EQ(VT_DPTP, any[i].vt_type);
        EXPECT_EQ(VT_INV, n0[i].vt_type);
        EXPECT_EQ(VT_DPTP, n1[i].vt_type);
        n0[i] = any[i];
        EXPECT_EQ(0, std::memcmp(any.data(), n0.data(), any.size() * sizeof(vtte_t)));
    }
    // The snapshot against its parent, and the base alone: blocks of 32 per page.
    Req<vvssdf_t> d(VVCMD_SSDIFF);
    d->vvssdf_ss1id = 300;
    d->vvssdf_ss2id = NODSK;
    ASSERT_EQ(0, d.call()) << d.ertxt();
    EXPECT_EQ(100u * 32, d->vvssdf_totaldiff);
}

TEST_F(PagesTest, CrcsOfThePageBytes)
{
    const famgen::Seed s = seed();
    std::string path;
    for (const auto &d : s.data)
        if (d.first == 300)
            path = root_ + "/" + d.second;
    famgen::DataFile file;
    std::string error;
    ASSERT_TRUE(file.open(path, error)) << error;
    ASSERT_GE(file.blocks().size(), 5u);
    // Two runs: the first page alone, then the next with those that follow it (at most 3).
    const std::vector<uint64_t> &b = file.blocks();
    std::vector<std::vector<uint64_t>> runs{{b[0]}, {b[1]}};
    for (size_t i = 2; i < b.size() && b[i] == runs[1].back() + 32 && runs[1].size() < 3; ++i)
        runs[1].push_back(b[i]);
    size_t size = sizeof(vv_get_ptbl_calc_t);
    for (const auto &r : runs)
        size += VTTE_DATASUM_SIZE(r.size());
    Req<vv_get_ptbl_calc_t> c(VVCMD_GET_PTBL_CALC, size);
    c->vgpc_vid = 300;
    c->vgpc_cnt = static_cast<uint32_t>(runs.size());
    auto *base = reinterpret_cast<uint8_t *>(c.p);
    size_t at = sizeof(vv_get_ptbl_calc_t);
    for (const auto &r : runs) {
        auto *run = reinterpret_cast<vv_vtte_datasum_t *>(base + at);
        run->tte_offset = r[0];
        run->tte_cmpcnt = static_cast<uint32_t>(r.size());
        at += VTTE_DATASUM_SIZE(r.size());
    }
    ASSERT_EQ(0, c.call()) << c.ertxt();
    at = sizeof(vv_get_ptbl_calc_t);
    std::vector<uint8_t> page(16384);
    for (const auto &r : runs) {
        for (size_t k = 0; k < r.size(); ++k) {
            ASSERT_TRUE(file.page_at(r[k], page.data()));
            uint32_t got;
            std::memcpy(&got, base + at + VTTE_DATASUM_SIZE(k), 4);
            EXPECT_EQ(crc32c_bitwise(page.data(), page.size()), got) << std::hex << r[k];
        }
        at += VTTE_DATASUM_SIZE(r.size());
    }
    EXPECT_EQ(0x94640b85u, crc32c_bitwise(std::vector<uint8_t>(16384, 0).data(), 16384));
    // A page of the store, which has no page bytes: the request fails and says why.
    Req<vv_get_ptbl_calc_t> none(VVCMD_GET_PTBL_CALC, sizeof(vv_get_ptbl_calc_t) + VTTE_DATASUM_SIZE(1));
    none->vgpc_vid = 100;
    none->vgpc_cnt = 1;
    auto *run = reinterpret_cast<vv_vtte_datasum_t *>(reinterpret_cast<uint8_t *>(none.p) + sizeof(vv_get_ptbl_calc_t));
    run->tte_offset = garbage().at(0).first;
    run->tte_cmpcnt = 1;
    EXPECT_EQ(TE_FAIL, none.call());
    EXPECT_NE(std::string::npos, none.ertxt().find("no page bytes for volume 100")) << none.ertxt();
}

TEST_F(PagesTest, OwnerCycleFromTheSeed)
{
    Req<vvreclaim_t> r(VVCMD_RECLAIM_OP, VVRECLAIM_DOWNER_SIZE);
    r->vr_vvid = 101; // f0's snapshot: the family's cycle, its own kernel id
    r->vr_kern_id = model().vv(101)->v_kern_id;
    r->vr_op = VRSD_GET_DOWNER;
    ASSERT_EQ(0, r.call()) << r.ertxt();
    EXPECT_EQ(0x80000u, r->vr_op_sz);
    ASSERT_EQ(2, r->vr_sregion_num);
    EXPECT_EQ(0u, r->vr_sregion[0].sr_start_block);
    EXPECT_EQ(0x40000u, r->vr_sregion[1].sr_start_block);
    // As the seed gives it: the first half owned by node 0, the second by node 1.
    EXPECT_EQ(0u, r->vr_sregion[0].sr_num_blks);
    EXPECT_EQ(1u, r->vr_sregion[1].sr_num_blks);
}

// A collection with tracking keeps the page a node saw referenced since tracking began; freed
// pages leave famgen validate consistent. Without tracking the referenced page is freed, and
// the journal says so.
TEST_F(PagesTest, GcKeepsWhatTrackingSawReferenced)
{
    auto g = garbage();
    ASSERT_EQ(40u, g.size());
    std::map<uint64_t, vtte_t> client = walk(200);
    uint64_t free_block = 0x1fffe0; // the client's last page
    ASSERT_EQ(0u, client.count(free_block));

    ASSERT_EQ(0, track(100, 1));
    uint64_t from = journal_next();
    std::ostringstream page;
    page << "0x" << std::hex << g[0].second;
    ctl({"ref", "200", "0x1fffe0", page.str(), "node=0"});
    std::vector<uint64_t> vas;
    for (const auto &x : g)
        vas.push_back(x.first);
    uint64_t freed = 0;
    ASSERT_EQ(0, gc(100, 1, vas, freed));
    EXPECT_EQ(39u * 32, freed);
    auto kept = journal("kept-referenced", from);
    ASSERT_EQ(1u, kept.size());
    std::ostringstream va;
    va << "vid=100 va=0x" << std::hex << g[0].first << " page=0x" << g[0].second << " kept-referenced";
    EXPECT_NE(std::string::npos, kept[0].find(va.str())) << kept[0];
    EXPECT_TRUE(journal("freed-while-referenced").empty());
    uint32_t new_refs = 0;
    ASSERT_EQ(0, track(100, 0, &new_refs));
    EXPECT_EQ(1u, new_refs);
    EXPECT_EQ(std::vector<std::string>{"st0: consistent"}, validate("st0"));
    EXPECT_EQ(std::vector<std::string>{"cl0: consistent"}, validate("cl0"));
    // The collection's statistics: the store's record changes in the seed, which famgen still
    // reads whole.
    mcall_t *call = mcall_alloc(MCVV_MAPAUDIT_NOTIFY, sizeof(mcall_ck_notify_t));
    reinterpret_cast<mcall_ck_notify_t *>(call)->mapauditop = RETURN_DEDUP_STATS;
    std::strcpy(reinterpret_cast<mcall_ck_notify_t *>(call)->name, "st0");
    ASSERT_EQ(0, qormcall(&call));
    mcall_free(call);
    EXPECT_EQ(1u, seed().vv(100)->v_gc_runs);
    EXPECT_EQ(std::vector<std::string>{"st0: consistent"}, validate("st0"));
    // The freed entries are gone from the store; the kept one and the rest stay.
    std::map<uint64_t, vtte_t> store = walk(100);
    EXPECT_EQ(200u - 39u, store.size());
    EXPECT_EQ(1u, store.count(g[0].first));
    EXPECT_EQ(0u, store.count(g[1].first));
    EXPECT_EQ(1u, walk(200).count(free_block));
    // Again, but untracked, with the now-referenced page and one already freed.
    ASSERT_EQ(0, gc(100, 0, {g[0].first, g[1].first}, freed));
    EXPECT_EQ(32u, freed);
    auto bad = journal("freed-while-referenced");
    ASSERT_EQ(1u, bad.size());
    EXPECT_NE(std::string::npos, bad[0].find("refs=1")) << bad[0];
    EXPECT_EQ(1u, journal("kept-unmapped").size());
}

// A device cut short, by arrayctl or behind the model's back: its tables fail to read, with
// the reason, and the model goes on answering.
TEST_F(PagesTest, DeviceCutShort)
{
    std::vector<vtte_t> t;
    ASSERT_EQ(0, ptbl(300, 1, 0, IO_NODE_ANY, t));
    ASSERT_EQ(0, ::truncate(famgen::image_path(root_, 300).c_str(), 0));
    Req<vv_get_ptbl_t> r(VVCMD_GET_PTBL);
    r->vgp_vid = 300;
    r->vgp_lvl = 3;
    r->vgp_my_online = 3;
    EXPECT_EQ(TE_FAIL, r.call());
    EXPECT_NE(std::string::npos, r.ertxt().find("cannot read")) << r.ertxt();
    ASSERT_EQ(0, ptbl(100, 1, 0, IO_NODE_ANY, t));
    ctl({"device", "cut", "100", "64"});
    EXPECT_EQ(TE_FAIL, ptbl(100, 3, 0, IO_NODE_ANY, t));
    std::string out;
    EXPECT_TRUE(ctl_refused({"device", "cut", "999", "1"}, out));
    EXPECT_NE(std::string::npos, out.find("cannot cut")) << out;
}

} // namespace
