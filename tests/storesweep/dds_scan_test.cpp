// The DDS phase in process on stores famgen generates: the segments, the store's own tables read
// from its admin device, the pages marked against famgen's manifest; and a device that cannot be
// read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "famgen/famgen.h"
#include "famgen/manifest.h"
#include "famgen/seed.h"
#include "manifest_row.h"
#include "storesweep.h"

namespace {

using sweeptest::row_values;

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DdsScan : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        alloc_crc_bmaps();
        init_thread_pool();
    }
    static void TearDownTestSuite() { destroy_thread_pool(); }
    void SetUp() override
    {
        char tmpl[] = "/tmp/ssdds-test.XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(tmpl));
        root_ = tmpl;
        ::setenv("QOR_ROOT", root_.c_str(), 1);
        saved_segs_ = max_dds_segs;
    }
    void TearDown() override
    {
        free_dds_info();
        max_dds_segs = saved_segs_;
        ::unsetenv("QOR_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // Generates the array and makes the run record of the store dds0, as the lookup leaves it.
    void generate(const std::string &recipe)
    {
        std::string err;
        ASSERT_TRUE(famgen::generate(recipe, root_, err)) << err;
        famgen::Seed seed;
        ASSERT_TRUE(famgen::read_seed(famgen::seed_path(root_), seed, err)) << err;
        const vvol_t *s = seed.vv("dds0");
        ASSERT_NE(nullptr, s);
        auto dds = sweeptest::store_rows(root_, "dds");
        ASSERT_EQ(1u, dds.size());
        want_ = row_values(dds[0]);
        new_run(*s);
    }
    void new_run(const vvol_t &store)
    {
        free_dds_info();
        init_cur_dds("dds0", NODSK, DVI_NAME_KNOWN, 1);
        cur_dds->dvi_dds_vv = static_cast<vvol_t *>(ss_alloc(sizeof(vvol_t)));
        *cur_dds->dvi_dds_vv = store;
        cur_dds->dvi_dds_vvid = store.v_id;
        cur_dds->dvi_flags |= DVI_ID_KNOWN;
    }
    void scan(int segs)
    {
        max_dds_segs = segs;
        dds_segment();
        launch_dds_scans();
    }
    std::string events() { return read_file(root_ + "/var/log/qor/events"); }

    std::string root_;
    std::map<std::string, uint64_t> want_;
    int saved_segs_ = SS_DEF_SEGS;
};

// Segments fall on level-2 entries and the last ends at the store's size. 40 GiB is 0x500
// level-2 entries; 100 GiB + 1 page (0xC800020 blocks) is 0xC81, the last one partial.
TEST_F(DdsScan, SegmentsCoverTheStoreOnce)
{
    struct Case {
        uint64_t size;
        int segs;
        std::vector<std::pair<uint64_t, uint64_t>> want;
    } cases[] = {
        {0x5000000, 1, {{0, 0x5000000}}},
        {0x5000000, 8, {{0, 0xA00000}, {0xA00000, 0x1400000}}}, // the first two of eight
        {0x5000000, 7, {{0, 0xB60000}, {0xB60000, 0x16D0000}}}, // 1280 * i / 7 entries
        {0xC800020, 1, {{0, 0xC800020}}},
        {0x30000, 4, {{0, 0}, {0, 0x10000}, {0x10000, 0x20000}, {0x20000, 0x30000}}},
    };
    vvol_t store{};
    for (const Case &c : cases) {
        store.v_virtsize = c.size;
        new_run(store);
        max_dds_segs = c.segs;
        dds_segment();
        for (size_t i = 0; i < c.want.size(); i++) {
            EXPECT_EQ(c.want[i].first, cur_dds->dvi_dds_segs[i].dds_soff) << c.size << " / " << c.segs << " " << i;
            EXPECT_EQ(c.want[i].second, cur_dds->dvi_dds_segs[i].dds_eoff) << c.size << " / " << c.segs << " " << i;
        }
        EXPECT_EQ(c.size, cur_dds->dvi_dds_segs[c.segs - 1].dds_eoff);
    }

    // The level-2 entries a segment walks under one level-1 entry.
    dds_seg_t seg = {0x7FF0000, 0x8020000}; // the last entry of level-1 index 0, the first two of 1
    int first, last;
    dds_seg_l2_range(&seg, 0, &first, &last);
    EXPECT_EQ(2047, first);
    EXPECT_EQ(2047, last);
    dds_seg_l2_range(&seg, 1, &first, &last);
    EXPECT_EQ(0, first);
    EXPECT_EQ(1, last);
    dds_seg_l2_range(&seg, 2, &first, &last);
    EXPECT_EQ(-1, first);
    seg = {0x10000, 0x10000}; // empty
    dds_seg_l2_range(&seg, 0, &first, &last);
    EXPECT_EQ(-1, first);
    seg = {0xC800000, 0xC800020}; // a partial last entry
    dds_seg_l2_range(&seg, 1, &first, &last);
    EXPECT_EQ(0x480, first);
    EXPECT_EQ(0x480, last);
}

// Stores below, at and above 64 GiB, their pages spread over the whole size, scanned in 1, 7, 8
// and 64 segments: every store entry that is a page is marked once, zero and VT_DCOW entries are
// counted, a VT_MPG level-2 entry is not followed.
TEST_F(DdsScan, MarksEveryStorePage)
{
    for (const char *size : {"40G", "64G", "100G"}) {
        std::string recipe = std::string("nodes 2\nstore dds0\nid 10\nsize ") + size +
                           "\nlayout random\npages 3000\nzero 20\ndcow 6\ngarbage 40\nmpg 1\n"
                           "client c0 store=dds0\nid 20\nsize 4G\npages 10\n";
        generate(recipe);
        const vvol_t store = *cur_dds->dvi_dds_vv;
        for (int segs : {1, 7, 8, 64}) {
            new_run(store);
            scan(segs);
            const dds_vv_inst_t *d = cur_dds;
            std::string what = std::string(size) + " -s " + std::to_string(segs);
            EXPECT_EQ(0, d->dvi_run_status) << what;
            EXPECT_EQ(0, d->dvi_abandon_run) << what;
            EXPECT_EQ(want_["dtte"], static_cast<uint64_t>(atomic_read(&d->dvi_dds_crcs_found))) << what;
            EXPECT_EQ(want_["dtte"], d->dvi_dds_stats.pvs_dttes) << what;
            EXPECT_EQ(want_["dtte"], static_cast<uint64_t>(atomic_read(&d->dvi_num_crc_bits))) << what;
            EXPECT_EQ(want_["ztte"], d->dvi_dds_stats.pvs_zttes) << what;
            EXPECT_EQ(want_["dcow"], d->dvi_dds_stats.pvs_dcows) << what;
            EXPECT_EQ(1, atomic_read(&d->dvi_dds_skipped[VT_MPG])) << what;
            EXPECT_EQ(segs, atomic_read(&d->dvi_dds_l1s)) << what; // one read a segment
        }
    }
}

// A table the device cannot give whole: the run fails and is abandoned, with its event.
TEST_F(DdsScan, UnreadableDeviceAbandons)
{
    generate("nodes 2\nstore dds0\nid 10\nsize 40G\npages 200\ngarbage 5\n"
             "client c0 store=dds0\nid 20\nsize 4G\npages 10\n");
    const vvol_t store = *cur_dds->dvi_dds_vv;
    std::string image = famgen::image_path(root_, 10);
    ASSERT_EQ(0, ::truncate(image.c_str(), static_cast<off_t>(tte2dblk(&store.v_l1ptp) * 512 + 100)));
    scan(8);
    EXPECT_EQ(TE_FAIL, cur_dds->dvi_run_status);
    EXPECT_EQ(1, cur_dds->dvi_abandon_run);
    EXPECT_EQ(0, atomic_read(&cur_dds->dvi_dds_crcs_found));
    EXPECT_NE(std::string::npos, events().find("GC: DDS vv dds0 (id 10) Abandon run admvvio returned 1")) << events();

    // No device at all.
    ASSERT_EQ(0, ::unlink(image.c_str()));
    new_run(store);
    scan(2);
    EXPECT_EQ(TE_FAIL, cur_dds->dvi_run_status);
    EXPECT_NE(std::string::npos, events().find("GC: DDS vv dds0 (id 10) Abandon run in dds_scan")) << events();
}

} // namespace
