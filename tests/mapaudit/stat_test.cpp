// The statistics page check on famgen's SD statistics page against family totals set by hand.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "famgen/famgen.h"
#include "famgen/seed.h"
#include "fixture.h"
#include "mapaudit_family.h"
#include "mapaudit_io.h"
#include "mapaudit_stat.h"
#include "mapaudit_toc.h"

using namespace mapaudit_test;

namespace {

// Starts each test from a generated family whose SD statistics page and in-memory totals agree. A
// test then upsets one side, runs check() on rec_, and compares the output, the error counters and
// the page on disk with hdr_ and disk_, which keep the original values.
class StatPage : public RootedTest {
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        std::string err;
        ASSERT_TRUE(famgen::generate("family f0\nid 100\nsa 32M\nsd 64M\nsize 1G\npages 50\n", root_.path(), err)) << err;
        famgen::Seed seed;
        ASSERT_TRUE(famgen::read_seed(famgen::seed_path(root_.path()), seed, err)) << err;
        base_ = seed.vvols[0];
        global_thdpool_sz = 2;
        mapaudit_pools_create();
        mapaudit_p0_names_init();
        adm_p0_toc_entry_t *sa = nullptr, *sd[2] = {nullptr, nullptr};
        ASSERT_EQ(1, mapaudit_check_p0toc_pg(&base_, &sa, sd));
        // The offset is copied out before free_p0toc(), because the entry is not to be used after
        // that call.
        stat_off_ = sd[0]->atoce_stat_off;
        free_p0toc();
        rec_ = malloc_admpage(0, 1);
        admvvio(&base_, DO_READ, stat_off_, rec_->ap_dskpage, PAGE_SIZE);
        // The page holds two structures: the header at its start and the statistics at
        // ADM_STAT_OFF. Copies are needed because the check may change rec_ in place.
        memcpy(&hdr_, rec_->ap_dskpage, sizeof(hdr_));
        memcpy(&disk_, rec_->ap_dskpage + ADM_STAT_OFF, sizeof(disk_));
        // Totals that agree with the page.
        memset(&admstat, 0, sizeof(admstat));
        ar5sum_ntotal_l1h[0] = hdr_.bmtoc_ntotal;
        ar5sum_ntotal_l2h[0] = hdr_.bmtoc_nfree;
        admstat.vadmstat_nl2bmap_total[1] = static_cast<int64_t>(disk_.admstat_nl2bmap_total);
        admstat.vadmstat_nl2bmap_free[1] = static_cast<int64_t>(disk_.admstat_nl2bmap_free);
        admstat.vadmstat_npgs_total[1] = static_cast<int64_t>(disk_.admstat_npgs_total);
        admstat.vadmstat_npgs_free[1] = static_cast<int64_t>(disk_.admstat_npgs_free);
        // The counters are global, so they are cleared to keep errors from the set-up or an
        // earlier test out of the expected values.
        atomic_set(&ercnt, 0);
        atomic_set(&stat_ercnt, 0);
    }
    void TearDown() override
    {
        // The page record goes in two steps, and its contents must be released while the record
        // itself still exists.
        free_admpage(rec_);
        qor_free(rec_);
        mapaudit_pools_destroy();
        RootedTest::TearDown();
    }
    std::string check()
    {
        // The check works on the page held in rec_ and does not get a fresh read from here, so a
        // test must put the wanted content there first.
        testing::internal::CaptureStdout();
        check_stat_page(&base_, rec_, AR_TYPE_SD, stat_off_);
        return testing::internal::GetCapturedStdout();
    }
    // A run's mode is fixed from its start: descriptors open read-write only in fix mode.
    void mode(uint8_t fix)
    {
        // The flag has to change before the pools are made again, or the new descriptors would
        // still open in the old mode.
        adm_fix = fix;
        mapaudit_pools_destroy();
        mapaudit_pools_create();
    }
    std::string disk_page()
    {
        mapaudit_pools_destroy(); // what was written, through a fresh descriptor
        mapaudit_pools_create();
        std::string p(PAGE_SIZE, '\0');
        admvvio(&base_, DO_READ, stat_off_, &p[0], PAGE_SIZE);
        return p;
    }
    vvol_t base_{};
    uint64_t stat_off_ = 0;
    admpage_t *rec_ = nullptr;
    adm_bmap_toc_t hdr_{};
    adm_statis_t disk_{};
};

TEST_F(StatPage, ConsistentPageWritesNothing)
{
    // Fix mode makes writing possible, so the unchanged page at the end shows that the check chose
    // not to write.
    mode(1);
    const std::string before = disk_page();
    std::string out = check();
    EXPECT_EQ(0, atomic_read(&ercnt));
    EXPECT_NE(std::string::npos, out.find("\nSD stat page ntotal " + std::to_string(hdr_.bmtoc_ntotal) + ", nfree " +
                                          std::to_string(hdr_.bmtoc_nfree) + ".\nSD stat page: L2 bmap total "))
        << out;
    EXPECT_EQ(before, disk_page());
    EXPECT_EQ(BMAP_AR5_STAT_MAGIC, hdr_.bmtoc_magic);
}

TEST_F(StatPage, ContentThatDiffersIsRepairedWithSeverity3)
{
    admstat.vadmstat_npgs_free[1] += 7;
    mode(0);
    std::string out = check();
    EXPECT_EQ(3, atomic_read(&ercnt));
    EXPECT_EQ(3, atomic_read(&stat_ercnt));
    EXPECT_NE(std::string::npos, out.find("SD stat page content inconsistent.\n")) << out;
    adm_statis_t mem;
    memcpy(&mem, rec_->ap_dskpage + ADM_STAT_OFF, sizeof(mem));
    EXPECT_EQ(disk_.admstat_npgs_free + 7, mem.admstat_npgs_free); // repaired in memory
    adm_statis_t on_disk;
    memcpy(&on_disk, disk_page().data() + ADM_STAT_OFF, sizeof(on_disk));
    EXPECT_EQ(disk_.admstat_npgs_free, on_disk.admstat_npgs_free); // not written outside fix mode
    mode(1);
    // The first check already repaired rec_ in memory. Without reading the old page back, the
    // second check would find no difference and have nothing to write.
    admvvio(&base_, DO_READ, stat_off_, rec_->ap_dskpage, PAGE_SIZE);
    check();
    memcpy(&on_disk, disk_page().data() + ADM_STAT_OFF, sizeof(on_disk));
    EXPECT_EQ(disk_.admstat_npgs_free + 7, on_disk.admstat_npgs_free);
}

TEST_F(StatPage, PagesThisCheckFreedCountNoError)
{
    // The total exceeds the page by 3 while 5 pages are recorded as freed by the run. That
    // difference raises no error, yet the page is still rewritten, with the new total (+3) and not
    // with the freed count (+5).
    admstat.vadmstat_npgs_free[1] += 3;
    admstat.vadmstat_npgs_freed_mapaudit[1] = 5;
    mode(1);
    std::string out = check();
    EXPECT_EQ(0, atomic_read(&ercnt));
    EXPECT_NE(std::string::npos, out.find("SD stat page - mapaudit freed pages.\n")) << out;
    adm_statis_t on_disk;
    memcpy(&on_disk, disk_page().data() + ADM_STAT_OFF, sizeof(on_disk));
    EXPECT_EQ(disk_.admstat_npgs_free + 3, on_disk.admstat_npgs_free);
}

TEST_F(StatPage, HeaderTotalsAndChainEnd)
{
    ar5sum_ntotal_l1h[0] += 1;
    adm_bmap_toc_t h = hdr_;
    // Only the copy in rec_ gets the zero link; hdr_ and the disk keep the real one.
    h.bmtoc_nxt_dsk_bid = 0;
    memcpy(rec_->ap_dskpage, &h, sizeof(h));
    std::string out = check();
    EXPECT_EQ(2, atomic_read(&ercnt));
    // Position 0 means nothing may be printed earlier. The computed total comes first, the page's
    // own value in parentheses.
    EXPECT_EQ(0u, out.find("check_stat_page: ar1 5 nxt_dsk_bid 0x0\n\nSD stat page header: ntotal should be " +
                           std::to_string(hdr_.bmtoc_ntotal + 1) + " (" + std::to_string(hdr_.bmtoc_ntotal) + "),\n"))
        << out;
}

} // namespace
