// The parallel phases of a run on the process's pool, against the kernel and system manager model
// in process: 64 DDS segments marking pages that share bitmap bytes, the DDC families walked side
// by side, clearing them with one atomic operation a bit, and the reclaim's 64 producers feeding the eight
// node senders. Labelled concurrency, so that ThreadSanitizer runs it.
#include "model_fixture.h"
#include "storesweep.h"
#include "storesweep_mcall.h"

namespace {

class ParallelScans : public arraytest::ModelTest {
protected:
    std::string fixture() const override
    {
        return "nodes 4\n"
               "store dds0\nid 10\nsize 100G\nlayout random\npages 4000\ngarbage 64\ntwice 30\n"
               "client c0 store=dds0\nid 20\nsize 8G\npages 20\nsnapshots 3 kind=ro pages=4\n"
               "client c1 store=dds0\nid 30\nsize 8G\npages 20\nsnap c1.s1 parent=c1 kind=rw pages=3\n"
               "client c2 store=dds0\nid 40\nsize 4G\npages 10\n"
               "client c3 store=dds0\nid 50\nsize 4G\npages 10\n";
    }
    void SetUp() override
    {
        ModelTest::SetUp();
        alloc_crc_bmaps();
        storesweep_init_inj();
        storesweep_init_dvars();
        init_thread_pool();
    }
    void TearDown() override
    {
        destroy_thread_pool();
        free_dds_info();
        exit_code = 0;
        max_dds_segs = SS_DEF_SEGS;
        ModelTest::TearDown();
    }
};

TEST_F(ParallelScans, RealRunsFindTheSamePages)
{
    serial_ddc_scan = 0;
    uint32_t found = 0;
    for (int round = 0; round < 3; round++) {
        init_cur_dds("dds0", NODSK, DVI_NAME_KNOWN, 0);
        ASSERT_EQ(0, init_cluster_state());
        ASSERT_EQ(0, get_vv_info(0));
        max_dds_segs = SS_MAX_SEGS;
        dds_segment();
        launch_dds_scans();
        launch_ddc_scans();
        ASSERT_EQ(0, cur_dds->dvi_run_status) << round;
        EXPECT_EQ(64, atomic_read(&cur_dds->dvi_num_crc_bits)) << round;
        EXPECT_EQ(8, cur_dds->dvi_all_vvcnt);
        if (round == 0)
            found = static_cast<uint32_t>(atomic_read(&cur_dds->dvi_ddc_crcs_found));
        EXPECT_EQ(found, static_cast<uint32_t>(atomic_read(&cur_dds->dvi_ddc_crcs_found))) << round;
        free_dds_info();
    }
    EXPECT_GT(found, 3900u); // every referenced page, 30 of them twice
}

// Whole real runs, 64 producers over the four nodes' queues: each frees the garbage once, and a
// run after it frees nothing.
TEST_F(ParallelScans, ProducersAndSendersFreeTheGarbage)
{
    static bool launched = false;
    if (!launched) {
        init_rcl_qs();
        launch_rcl_threads();
        launched = true;
    }
    serial_ddc_scan = 0;
    max_dds_segs = SS_MAX_SEGS;
    for (uint64_t want : {64u * 32, 0u}) {
        init_cur_dds("dds0", NODSK, DVI_NAME_KNOWN, 0);
        ASSERT_EQ(0, init_cluster_state());
        testing::internal::CaptureStdout();
        int status = scan_this_dds();
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(0, status) << out;
        qor_mutex_enter(&stats_mtx);
        EXPECT_EQ(want, cur_dds->dvi_blks_freed);
        qor_mutex_exit(&stats_mtx);
        free_dds_info();
    }
    EXPECT_TRUE(model().journal.lines(0, "freed-while-referenced", 0).empty());
}

} // namespace
