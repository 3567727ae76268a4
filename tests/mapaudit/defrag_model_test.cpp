// Defragmentation against the kernel and system manager model: the owner cycle, the regions and
// requests the kernel journals, the node limit, queue-full retries, and whole -z runs with their
// reports to sysmgr and its task.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "mapaudit_defrag.h"
#include "mapaudit_env.h"
#include "model_check.h"

namespace {

using mapaudit_test::ChildResult;

// fa (100): a base whose SD holds two L2 bitmaps, and two read-only snapshots; offsets 0 to
// 0x3ffff of each 0x80000 blocks of a volume belong to node 0, the rest to node 1. fq (200): a
// family whose level-3 tables hold invalid entries and a page claimed twice. fr (400): a base
// and a read-write snapshot whose data lies in SD2. ds: a dedup store.
const char kDefragRecipe[] = "nodes 2\n"
                             "family fa\nid 100\nsa 64M\nsd 256M\nsize 4G\npages 3000\nsd_alloc random\n"
                             "downer cycle=0x80000 0:0 0x40000:1\n"
                             "snap fa.s1 parent=fa kind=ro pages=40\n"
                             "snap fa.s2 parent=fa.s1 kind=ro pages=30\n"
                             "family fq\nid 200\nsa 32M\nsd 64M\nsize 1G\npages 60\ncorrupt l3-double-claim\n"
                             "corrupt l3-bad-bid\ncorrupt l3-inv-nonzero\ncorrupt l3-beyond-size\n"
                             "family fr\nid 400\nsa 32M\nsd 64M\nsd2 64M\nsize 1G\npages 30\n"
                             "snap fr.s1 parent=fr kind=rw pages=20\n"
                             "store ds\nid 300\nsa 32M\nsd 64M\nsize 1G\npages 20\n"
                             "client dc store=ds\nid 310\nsa 32M\nsd 64M\nsize 1G\npages 10\n";

// Tests come in two kinds. Some call the marking and flushing functions in this process after
// load_fa, others start a whole child run with run(). Both kinds take journal_next() first and
// then read the journal from that mark, so a test sees only its own requests. The in-process
// counters and half-built requests are globals, which is why both SetUp and TearDown reset them.
class DefragModel : public mapaudit_test::MapauditModel {
protected:
    // Tests share this recipe, and its page counts are written into their expectations: the 3000
    // pages of fa, for instance, recur in four tests.
    std::string fixture() const override { return kDefragRecipe; }
    void SetUp() override
    {
        MapauditModel::SetUp();
        defrag_reset_run();
        // In-process tests parse no command line, so the mode is switched on here, after the base
        // SetUp so that nothing done there can overwrite it.
        l2defrag = 1;
    }
    void TearDown() override
    {
        defrag_reset_run();
        MapauditModel::TearDown();
    }
    // The family's records loaded and indexed, and its owner cycle read.
    void load_fa()
    {
        load({"fa"});
        // The poll prints the owner cycle on standard output. The capture keeps that text out of
        // the test log and it is dropped.
        testing::internal::CaptureStdout();
        poll_downer_cycles(100);
        testing::internal::GetCapturedStdout();
        // A failed ASSERT leaves only this helper, not the test that called it; the caller would
        // carry on with its next line.
        ASSERT_FALSE(error_recorded()) << error_string;
    }
    // The defragmentation requests since from: "to=<node> count=<n> regions=<list>".
    std::vector<std::string> requests(uint64_t from)
    {
        std::vector<std::string> out;
        // Owner cycle queries are journalled under the same command name, so op picks out the
        // defragmentation requests. The status is not looked at: a refused attempt is listed like
        // an accepted one, unlike in pages_sent.
        for (const std::string &l : journal("VVCMD_RECLAIM_OP", from))
            if (field(l, "op") == "1")
                out.push_back("to=" + field(l, "to") + " count=" + field(l, "count") + " regions=" + field(l, "regions"));
        return out;
    }
    // The pages the requests since from carry, as (node, first block of each page).
    std::set<std::pair<int, uint64_t>> pages_sent(uint64_t from)
    {
        std::set<std::pair<int, uint64_t>> out;
        for (const std::string &l : journal("VVCMD_RECLAIM_OP", from)) {
            // Attempts that were refused are left out. Otherwise a request that is retried after a
            // full queue would count its pages once for each attempt and trip the duplicate check
            // below.
            if (field(l, "op") != "1" || field(l, "status") != "0")
                continue;
            const int node = std::stoi(field(l, "to"));
            const std::string list = field(l, "regions");
            size_t at = 0;
            while (at < list.size()) {
                // The list is cut at commas and each entry at its colon, both numbers being
                // hexadecimal. From "0x0:0x60,0x40000:0x20" the first entry gives blocks 0, 32 and
                // 64, the second gives 0x40000. An empty list gives no pages.
                size_t comma = list.find(',', at);
                std::string r = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
                const uint64_t first = std::stoull(r.substr(0, r.find(':')), nullptr, 16);
                const uint64_t blks = std::stoull(r.substr(r.find(':') + 1), nullptr, 16);
                // A page is 32 blocks, so a merged region is spread out again into single pages,
                // and the result does not depend on how the pages were grouped into regions.
                for (uint64_t b = first; b < first + blks; b += 32)
                    EXPECT_TRUE(out.insert({node, b}).second) << "page 0x" << std::hex << b << " sent twice";
                // Setting the position to the end of the list after the last entry is what stops
                // the loop.
                at = comma == std::string::npos ? list.size() : comma + 1;
            }
        }
        return out;
    }
    // The raw bytes of a volume's file in the model. Tests take them before and after a run to
    // show that the run wrote nothing there.
    std::string image(int id) { return mapaudit_test::read_file(root_ + "/dev/qordev/vvsa/" + std::to_string(id)); }
};

// The virtual block of the i-th page node 0 owns (the first half of each cycle).
uint64_t node0_page(uint64_t i)
{
    // Half a cycle is 8192 pages of 32 blocks, or 0x40000 blocks. Page 8191 is therefore at
    // 0x3ffe0, and page 8192 skips node 1's half and lands at 0x80000.
    return (i / 8192) * 0x80000 + (i % 8192) * 32;
}

TEST_F(DefragModel, AdjacentPagesAreOneRegionAndTheRequestHoldsTwoHundredFiftySix)
{
    load_fa();
    vvol_t *fa = record("fa");
    uint64_t from = journal_next();
    // The first three pages touch and merge into one region of 0x60 blocks. The fourth lies in the
    // second half of the cycle, so it goes into a separate request for node 1.
    for (uint64_t va : {0, 32, 64, 0x40000})
        EXPECT_EQ(0, mark_defrag_range(100, va, AR_TYPE_SD));
    EXPECT_TRUE(requests(from).empty()); // nothing goes out before the flush
    flush_defrag_ioctls(fa);
    EXPECT_EQ((std::vector<std::string>{"to=0 count=1 regions=0x0:0x60", "to=1 count=1 regions=0x40000:0x20"}),
              requests(from));
    // The flush leaves the node's slot empty, so the next mark has to start a new request.
    EXPECT_EQ(nullptr, mvid2vvr[100][0]);

    // 257 pages apart: the 257th sends the 256 regions and starts a request of its own.
    from = journal_next();
    std::string regions;
    for (uint64_t k = 0; k < 257; k++) {
        // A step of 64 blocks leaves a gap of one page after each marked page, so no two of them
        // merge. The last is at 256 * 64 = 0x4000, still within node 0's half, so a single node's
        // request fills up.
        EXPECT_EQ(0, mark_defrag_range(100, k * 64, AR_TYPE_SD));
        if (k < 256) {
            char b[48];
            snprintf(b, sizeof b, "%s0x%llx:0x20", k ? "," : "", static_cast<unsigned long long>(k * 64));
            regions += b;
        }
    }
    // No flush has been called at this point: the mark of the 257th page itself sent the full
    // request.
    EXPECT_EQ((std::vector<std::string>{"to=0 count=256 regions=" + regions}), requests(from));
    flush_defrag_ioctls(fa);
    EXPECT_EQ((std::vector<std::string>{"to=0 count=256 regions=" + regions, "to=0 count=1 regions=0x4000:0x20"}),
              requests(from));
    // Two requests from the first part and two from the second. The page counters below also run
    // on across flushes: 3 + 257 for node 0 and 1 for node 1.
    EXPECT_EQ(4, atomic_read(&total_defrag_ioctl[SD_ID]));
    EXPECT_EQ(3u + 257, total_defrag_ioctl_pgs[SD_ID][0].pages);
    EXPECT_EQ(1u, total_defrag_ioctl_pgs[SD_ID][1].pages);
    // The kernel knows the base by its user tree.
    for (const std::string &l : journal("VVCMD_RECLAIM_OP", from))
        EXPECT_EQ("0x100000064", field(l, "kern_id")) << l;
}

TEST_F(DefragModel, ANodeTakesOneGibibytePerSpace)
{
    load_fa();
    uint64_t from = journal_next();
    // The pages fill node 0's half of eight successive cycles: 8 * 8192 = 65536 pages, which makes
    // a page 16 KiB. They merge into eight regions, far below the 256 that would send the request
    // early, so it is the page limit alone that stops the marking.
    for (uint64_t i = 0; i < MA_PAGES_PER_GB; i++)
        ASSERT_EQ(0, mark_defrag_range(100, node0_page(i), AR_TYPE_SD)) << i;
    // This page would be at 0x400000, the start of the ninth cycle. The refusal is a return value
    // only; no error is expected to be sent or counted.
    EXPECT_EQ(-1, mark_defrag_range(100, node0_page(MA_PAGES_PER_GB), AR_TYPE_SD));
    // 0x1000000 is 32 whole cycles, so its offset within the cycle is 0 and it belongs to node 0.
    EXPECT_EQ(-1, mark_defrag_range(100, 0x1000000, AR_TYPE_SD)); // any page of node 0
    EXPECT_EQ(0, mark_defrag_range(100, 0x40000, AR_TYPE_SD));     // node 1 has room
    // The two refused marks have not been added to the count.
    EXPECT_EQ(MA_PAGES_PER_GB, total_defrag_ioctl_pgs[SD_ID][0].pages);
    EXPECT_TRUE(requests(from).empty());
    // The full request: eight runs of 8192 pages, 1 GiB in all.
    EXPECT_EQ(0, check_defrag_ioctl_drain(mvid2vvr[100][0]));
    EXPECT_EQ(-1, check_defrag_ioctl_drain(mvid2vvr[100][1]));
    flush_defrag_ioctls(record("fa"));
    std::vector<std::string> sent = requests(from);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("to=0 count=8 regions=0x0:0x40000,0x80000:0x40000,0x100000:0x40000,0x180000:0x40000,0x200000:0x40000,"
              "0x280000:0x40000,0x300000:0x40000,0x380000:0x40000",
              sent[0]);
    EXPECT_EQ("to=1 count=1 regions=0x40000:0x20", sent[1]);
    // Node 0 has room in SD2 still.
    EXPECT_EQ(0, mark_defrag_range(100, 0x1000000, AR_TYPE_SD2));
    flush_defrag_ioctls(record("fa"));
    EXPECT_EQ(1u, total_defrag_ioctl_pgs[SNP_SD_ID][0].pages);
    EXPECT_EQ(MA_PAGES_PER_GB, total_defrag_ioctl_pgs[SD_ID][0].pages);
}

TEST_F(DefragModel, QueueFullIsTriedElevenTimesFiveSecondsApart)
{
    const struct {
        std::vector<std::string> script;
        int lines, sleeps, total, failed, qfull;
    } rows[] = {
        {{"times=11", "qfull"}, 11, 10, 0, 1, 11},
        {{"times=10", "qfull"}, 11, 10, 1, 0, 10},
        {{"answer", "22", "no", "room"}, 1, 0, 0, 1, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.script[0]);
        defrag_reset_run();
        mapaudit_sysmgr_reset();
        // Loading comes before the script is set, because it polls the owner cycle with the same
        // command and would use up one of the scripted answers.
        load_fa();
        std::vector<std::string> words{"script", "VVCMD_RECLAIM_OP"};
        words.insert(words.end(), r.script.begin(), r.script.end());
        ctl(words);
        uint64_t from = journal_next();
        // The sleep counter runs on through the whole process, so only the difference is compared.
        const unsigned slept = mapaudit_sleeps_begun();
        EXPECT_EQ(0, mark_defrag_range(100, 0, AR_TYPE_SD));
        flush_defrag_ioctls(record("fa"));
        EXPECT_EQ(static_cast<unsigned>(r.sleeps), mapaudit_sleeps_begun() - slept);
        std::vector<std::string> lines = journal("VVCMD_RECLAIM_OP", from);
        EXPECT_EQ(static_cast<size_t>(r.lines), lines.size());
        EXPECT_EQ(r.total, atomic_read(&total_defrag_ioctl[SD_ID]));
        EXPECT_EQ(r.failed, atomic_read(&failed_defrag_ioctl[SD_ID]));
        EXPECT_EQ(r.qfull, atomic_read(&qfull_defrag_ioctl[SD_ID]));
        // The request is not sent again after its failure.
        EXPECT_EQ(nullptr, mvid2vvr[100][0]);
        // Whatever is left of the script must go before the next row, whose load polls with this
        // command.
        ctl({"script", "clear"});
    }
}

TEST_F(DefragModel, OwnerCycleQueryIsRetriedTenTimes)
{
    load_fa();
    // Ten refusals and then a normal answer: the eleventh attempt succeeds, after ten sleeps and
    // with no error recorded. One more refusal, in the second half, exhausts the attempts.
    ctl({"script", "VVCMD_RECLAIM_OP", "times=10", "answer", "5", "busy"});
    unsigned slept = mapaudit_sleeps_begun();
    testing::internal::CaptureStdout();
    poll_downer_cycles(100);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(error_recorded()) << error_string;
    EXPECT_EQ(10u, mapaudit_sleeps_begun() - slept);
    EXPECT_EQ("Dump data owner cycle 0x80000: <0x0:0x0> <0x40000:0x1> \n", out);
    ctl({"script", "VVCMD_RECLAIM_OP", "times=11", "answer", "5", "busy"});
    testing::internal::CaptureStdout();
    poll_downer_cycles(100);
    // The text is not needed, but the capture has to be ended, as only one can be active at a
    // time.
    testing::internal::GetCapturedStdout();
    // The poll reports failure through error_string, so a caller has to look there, as load_fa
    // does.
    EXPECT_STREQ("Failed to poll data owner cycle from VV 100.\n", error_string);
}

TEST_F(DefragModel, CycleWithoutAnOwnerStopsTheFamily)
{
    const struct {
        const char *what;
        uint64_t cycle;
        std::vector<std::pair<uint64_t, uint8_t>> regions;
    } rows[] = {
        {"no length", 0, {{0, 0}, {0x40000, 1}}},
        {"nothing at offset 0", 0x80000, {{0x100, 0}, {0x40000, 1}}},
        {"an owner of 9", 0x80000, {{0, 0}, {0x40000, 9}}},
        {"no region", 0x80000, {}},
    };
    const std::string before = image(100);
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        {
            // The inner block releases the lock before the run starts, since the child then asks
            // the model for this very cycle.
            std::lock_guard<std::mutex> g(model().mu);
            for (aosd::Downer &d : model().downers)
                if (d.vvid == 100) {
                    d.cycle = r.cycle;
                    d.regions = r.regions;
                }
        }
        uint64_t from = journal_next();
        ChildResult c = run({"-z", "fa"});
        EXPECT_EQ(1, c.status) << c.out;
        EXPECT_NE(std::string::npos, c.out.find("\nerror: Failed to poll data owner cycle from VV 100.\n")) << c.out;
        // The run stops before the claim pass, so no page is marked and no request goes out.
        EXPECT_EQ(std::string::npos, c.out.find("claim_excp_pages")) << c.out;
        EXPECT_TRUE(requests(from).empty());
        std::vector<std::string> notes = journal("RETURN_DEFRAG_STATUS", from);
        // A run that fails still tells sysmgr once. The sname field then holds NIL, where a
        // completed run gives the family's name.
        ASSERT_EQ(1u, notes.size());
        EXPECT_EQ("\"NIL\"", field(notes[0], "sname"));
    }
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole images.
    EXPECT_TRUE(before == image(100));
}

TEST_F(DefragModel, DedupStoreIsRefused)
{
    uint64_t from = journal_next();
    ChildResult c = run({"-z", "ds"});
    EXPECT_EQ(1, c.status) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("\nerror: Defrag is not allowed on a dedup store - ds\n")) << c.out;
    // The refusal comes before the owner cycle is asked for, so the journal has no request of any
    // kind.
    EXPECT_TRUE(journal("VVCMD_RECLAIM_OP", from).empty());
    std::vector<std::string> notes = journal("RETURN_DEFRAG_STATUS", from);
    ASSERT_EQ(1u, notes.size());
    EXPECT_EQ("\"ds\"", field(notes[0], "name"));
    EXPECT_EQ("\"NIL\"", field(notes[0], "sname"));
}

TEST_F(DefragModel, WholeRunOfAKnownFamily)
{
    // The volume is given the same task number that the run names with -t.
    ctl({"vv", "change", "100", "v_ss_tskid=7"});
    const std::string before = image(100);
    uint64_t from = journal_next();
    ChildResult c = run({"-z", "-t", "7", "fa"});
    EXPECT_EQ(0, c.status) << c.out;
    EXPECT_TRUE(before == image(100));
    EXPECT_NE(std::string::npos,
              c.out.find("Defrag criteria: atleast 33% l2bmap free, 60% of total free pgs and max 1 GB defrag IOCTL per "
                         "node.\n\nDump data owner cycle 0x80000: <0x0:0x0> <0x40000:0x1> \n"))
        << c.out;
    for (const char *snap : {"fa.s1", "fa.s2"})
        EXPECT_NE(std::string::npos, c.out.find("Skip ROSS " + std::string(snap) + " exception ptbl for l2defrag.\n"));
    EXPECT_NE(std::string::npos, c.out.find("\nclaim_excp_pages (defrag): starting at time")) << c.out;
    EXPECT_EQ(std::string::npos, c.out.find("check_l2h")) << c.out;

    // The kernel hears the owner cycle and the base's pages, nothing else; the read-only
    // snapshots' pages stay where they are.
    for (const std::string &l : journal(" to=", from))
        EXPECT_NE(std::string::npos, l.find(" VVCMD_RECLAIM_OP ")) << l;
    // Requests for the read-only snapshots would carry their own vid, so this shows that none was
    // sent.
    for (const std::string &l : journal("VVCMD_RECLAIM_OP", from))
        EXPECT_EQ("100", field(l, "vid")) << l;
    std::set<std::pair<int, uint64_t>> pages = pages_sent(from);
    EXPECT_EQ(3000u, pages.size());
    for (const auto &p : pages)
        EXPECT_EQ(p.second % 0x80000 < 0x40000 ? 0 : 1, p.first) << std::hex << p.second;

    // 16384 SD pages, 3070 of them used (3000 by the base): both L2 bitmaps chosen, each keeping
    // snapshot pages.
    EXPECT_EQ(6u, journal("MC_STARTTASK_APPEND", from).size());
    std::string all;
    // Only the part from text= on is kept and the lines are joined, so the searches below depend
    // neither on the order of the lines nor on their other fields.
    for (const std::string &l : journal("MC_STARTTASK_APPEND", from))
        all += l.substr(l.find("text=")) + "\n";
    EXPECT_NE(std::string::npos,
              all.find("text=\"defrag fa SD l2bmap stats: total 2, cand_defrag 2, part_defrag 2, full_defrag 0, "
                       "dfg_free_pct 100\""))
        << all;
    // The free pages are 16384 - 3070 = 13314. With 64 pages to a megabyte and fractions dropped,
    // 3000 pages are 46 MB and 13314 are 208 MB.
    EXPECT_NE(std::string::npos, all.find("text=\"defrag fa SD data moving stats: 3000/13314 pgs, 46/208 MB\"")) << all;
    EXPECT_NE(std::string::npos, all.find("text=\"defrag fa SD IOCTL stats: total 2, failed 0, qfull 0\"")) << all;
    EXPECT_NE(std::string::npos,
              all.find("text=\"defrag fa SD2 l2bmap stats: total 0, cand_defrag 0, part_defrag 0, full_defrag 0, "
                       "dfg_free_pct 0\""))
        << all;
    std::vector<std::string> notes = journal("RETURN_DEFRAG_STATUS", from);
    ASSERT_EQ(1u, notes.size());
    EXPECT_EQ("\"fa\"", field(notes[0], "sname"));
    // chosen_mb covers the used pages of the chosen bitmaps, snapshot pages included: 3070 / 64
    // gives 47. ioctl_mb covers the 3000 that were marked, giving 46. The 70 snapshot pages left
    // behind are why both bitmaps count as part and none as full.
    EXPECT_EQ("free_mb:208,chosen_mb:47,ioctl_mb:46,fail:0,qfull:0,ioctls:2,cand:2,part:2,full:0,free_pct:100",
              field(notes[0], "sd"));
    EXPECT_EQ("free_mb:0,chosen_mb:0,ioctl_mb:0,fail:0,qfull:0,ioctls:0,cand:0,part:0,full:0,free_pct:0",
              field(notes[0], "sd2"));
    // The outcome goes out as a defragmentation status alone, not also as the status of a check.
    EXPECT_TRUE(journal("RETURN_CK_STATUS", from).empty());
}

TEST_F(DefragModel, ClaimPassFindingsAreQuiet)
{
    // The check reports each finding; the defragmentation of the same family says none of them,
    // repairs nothing and goes on to its summary.
    ChildResult check = run({"fq"});
    for (const char *finding : {"Fixable lvl", "invalid bid", "is beyond VV size", "vtte type VT_INV"})
        EXPECT_NE(std::string::npos, check.out.find(finding)) << finding << "\n" << check.out;
    const std::string before = image(200);
    uint64_t from = journal_next();
    ChildResult c = run({"-z", "fq"});
    EXPECT_EQ(0, c.status) << c.out;
    for (const char *finding : {"Fixable lvl", "is corrupted at bit", "is beyond VV size", "vtte should have type",
                                "vtte type VT_INV", "vtte entry has type", "invalid bid", "out of bitmap range"})
        EXPECT_EQ(std::string::npos, c.out.find(finding)) << finding << "\n" << c.out;
    EXPECT_NE(std::string::npos, c.out.find("\nDefrag SD IOCTL stats:\n")) << c.out;
    EXPECT_TRUE(before == image(200));
    EXPECT_EQ(1u, journal("RETURN_DEFRAG_STATUS", from).size());
}

TEST_F(DefragModel, StatisticsAccumulateOverTheRunsFamilies)
{
    uint64_t from = journal_next();
    ChildResult c = run({"-z", "fa", "fq"});
    EXPECT_EQ(0, c.status) << c.out;
    // Each family's summary gives the pages marked in the run so far: fa's 3000, then those and
    // fq's (at most its 60), never fa's twice.
    std::vector<long long> moved;
    for (size_t at = c.out.find("Defrag SD data moving stats:\n "); at != std::string::npos;
         at = c.out.find("Defrag SD data moving stats:\n ", at + 1))
        moved.push_back(std::atoll(c.out.c_str() + at + strlen("Defrag SD data moving stats:\n ")));
    // The searched text ends just before the number, and atoll stops at the slash after it. One
    // summary per family gives two numbers.
    ASSERT_EQ(2u, moved.size()) << c.out;
    EXPECT_EQ(3000, moved[0]);
    // More than 3000 shows that fq added pages of its own. Counting fa again would give 6000 or
    // more and break the upper bound.
    EXPECT_GT(moved[1], 3000);
    EXPECT_LE(moved[1], 3060);
    std::vector<std::string> notes = journal("RETURN_DEFRAG_STATUS", from);
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ("\"fq\"", field(notes[1], "name"));
    const std::string sd = field(notes[1], "sd");
    EXPECT_EQ(0u, sd.find("free_mb:")) << sd;
    // The note to sysmgr must agree with the printed count, at 64 pages to a megabyte. The commas
    // on both sides keep a longer number from matching.
    EXPECT_NE(std::string::npos, sd.find(",ioctl_mb:" + std::to_string(moved[1] / 64) + ",")) << sd;
}

TEST_F(DefragModel, SnapshotDataInSd2GoesWithTheSnapshotsOwnId)
{
    uint64_t from = journal_next();
    ChildResult c = run({"-z", "fr"});
    EXPECT_EQ(0, c.status) << c.out;
    // The base's 30 SD pages under its user tree, the read-write snapshot's 20 SD2 pages under its
    // own kernel id; each bitmap is emptied whole.
    std::vector<std::string> lines = journal("VVCMD_RECLAIM_OP", from);
    std::vector<std::string> defrag;
    for (const std::string &l : lines)
        if (field(l, "op") == "1")
            defrag.push_back(field(l, "vid") + " " + field(l, "kern_id"));
    // The order in which the two volumes are sent is not part of the expectation. Sorting is by
    // text, and the snapshot's entry is expected first, so its id has to sort before "400".
    std::sort(defrag.begin(), defrag.end());
    // The recipe gives the snapshot no id, so its ids are read from the loaded records.
    load({"fr"});
    const vvol_t *snap = record("fr.s1");
    ASSERT_NE(nullptr, snap);
    char want[64];
    snprintf(want, sizeof want, "%u 0x%llx", snap->v_id, static_cast<unsigned long long>(snap->v_kern_id));
    EXPECT_EQ((std::vector<std::string>{want, "400 0x100000190"}), defrag);
    EXPECT_EQ(50u, pages_sent(from).size());
    // A 64 MB space has 4096 pages, which leaves 4076 free here and 4066 in SD below. Twenty pages
    // are less than a megabyte and show as 0, while 4076 / 64 gives 63.
    EXPECT_NE(std::string::npos, c.out.find("Defrag SD2 data moving stats:\n 20/4076 pgs, 0/63 MB\n")) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("Defrag SD data moving stats:\n 30/4066 pgs, 0/63 MB\n")) << c.out;
    std::vector<std::string> notes = journal("RETURN_DEFRAG_STATUS", from);
    ASSERT_EQ(1u, notes.size());
    // The single bitmap loses all its pages, so it counts as full and not as part; the megabyte
    // figures are rounded down to 0.
    EXPECT_EQ("free_mb:63,chosen_mb:0,ioctl_mb:0,fail:0,qfull:0,ioctls:1,cand:1,part:0,full:1,free_pct:0",
              field(notes[0], "sd2"));
}

TEST_F(DefragModel, OneThreadAndSixteenSendTheSamePages)
{
    uint64_t from = journal_next();
    ChildResult one = run({"-z", "-i", "1", "fa"});
    ASSERT_EQ(0, one.status) << one.out;
    std::set<std::pair<int, uint64_t>> a = pages_sent(from);
    from = journal_next();
    ChildResult sixteen = run({"-z", "-i", "16", "fa"});
    ASSERT_EQ(0, sixteen.status) << sixteen.out;
    // The fixed count keeps the comparison below from passing on two empty sets. The order and
    // grouping of requests may differ between thread counts; only the pages and their nodes must
    // match.
    EXPECT_EQ(3000u, a.size());
    EXPECT_TRUE(a == pages_sent(from));
}

TEST_F(DefragModel, LimitFromTheTouchFile)
{
    const std::string path = root_ + "/var/opt/qor/touchfiles/defrag_vars.init";
    // The results are ignored because a directory may already exist; if one really is absent,
    // opening the file below fails the test.
    mkdir((root_ + "/var/opt").c_str(), 0755);
    mkdir((root_ + "/var/opt/qor").c_str(), 0755);
    mkdir((root_ + "/var/opt/qor/touchfiles").c_str(), 0755);
    const struct {
        const char *line;
        const char *said, *criteria;
    } rows[] = {
        // The variable is signed: the table's high limit of 4294967295 is cut to 2147483647.
        {"dfg_var_max_defrag_ioctl_gb=4294967295\n",
         "vars: could not set dfg_var_max_defrag_ioctl_gb to 4294967295 because value 4294967295 above the high "
         "limit 2147483647\n",
         " and max 1 GB defrag IOCTL per node.\n"},
        {"dfg_var_max_defrag_ioctl_gb=0x7fffffff\n", "vars: dfg_var_max_defrag_ioctl_gb set to 0x7fffffff\n",
         " and max 2147483647 GB defrag IOCTL per node.\n"},
        {"dfg_var_max_defrag_ioctl_gb=0\n",
         "vars: could not set dfg_var_max_defrag_ioctl_gb to 0 because value 0 below the low limit 1\n",
         " and max 1 GB defrag IOCTL per node.\n"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        // Opening for writing empties the file, so each row is read alone. It is closed before the
        // run so that the child finds the line on disk.
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(nullptr, f);
        fputs(r.line, f);
        fclose(f);
        uint64_t from = journal_next();
        ChildResult c = run({"-z", "fa"});
        EXPECT_EQ(0, c.status) << c.out;
        EXPECT_NE(std::string::npos, c.out.find(r.said)) << c.out;
        EXPECT_NE(std::string::npos, c.out.find(std::string("60% of total free pgs") + r.criteria)) << c.out;
        // 3000 pages are far below the 65536 of the smallest limit, so the pages sent are the same
        // in each row.
        EXPECT_EQ(3000u, pages_sent(from).size());
    }
}

} // namespace
