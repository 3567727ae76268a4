// The dedup group check and the store's collection against the model, over famgen's groups: a
// store all of whose pages its clients refer to, one with unreferenced pages (collected exactly,
// a reference gained before the collection kept), a client entry to a page the store does not
// hold, a store whose check fails, and the conditions, touch files, waits and bounds of the
// collection. Each test makes the two 512 MiB bitmaps (in a run or in process): CTest runs them
// one at a time.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "mapaudit_dds.h"
#include "model_check.h"

namespace {

using mapaudit_test::ChildResult;

// ds (500): every page referenced; du (600): five pages nobody references; dm (700): a client
// entry to a page the store does not hold; dx (800): the store's check fails.
const char kGroups[] = "nodes 2\n"
                       "store ds\nid 500\nsa 32M\nsd 64M\nsize 1G\npages 30\n"
                       "client ds1 store=ds\nid 510\nsa 32M\nsd 64M\nsize 1G\npages 10\n"
                       "client ds2 store=ds\nid 520\nsa 32M\nsd 64M\nsize 1G\npages 10\n"
                       "snap ds2.s1 parent=ds2 kind=ro pages=3\n"
                       "store du\nid 600\nsa 32M\nsd 64M\nsize 1G\npages 40\ngarbage 5\ncorrupt dds-unreferenced\n"
                       "client du1 store=du\nid 610\nsa 32M\nsd 64M\nsize 1G\npages 10\n"
                       "client du2 store=du\nid 620\nsa 32M\nsd 64M\nsize 1G\npages 10\n"
                       "store dm\nid 700\nsa 32M\nsd 64M\nsize 1G\npages 30\n"
                       "client dm1 store=dm\nid 710\nsa 32M\nsd 64M\nsize 1G\npages 10\ncorrupt ddc-stte-unmarked\n"
                       "store dx\nid 800\nsa 32M\nsd 64M\nsize 1G\npages 30\ncorrupt dds-check-fails\n"
                       "client dx1 store=dx\nid 810\nsa 32M\nsd 64M\nsize 1G\npages 10\n";

class DedupGroup : public mapaudit_test::FamilyRuns {
protected:
    std::string fixture() const override { return kGroups; }
    void TearDown() override
    {
        dd_bmap_release();
        FamilyRuns::TearDown();
    }
    std::string image(int id) { return mapaudit_test::read_file(root_ + "/dev/qordev/vvsa/" + std::to_string(id)); }
    // sysmgr starts the store once mapaudit asks whether it has (the n-th listing of one field
    // from now); the store is stopped again first, as after an earlier run's collection.
    void start_store_at_question(int id, int nth)
    {
        ctl({"script", "clear"});
        ctl({"vv", "change", std::to_string(id), "v_started=0"});
        ctl({"script", "MCVV_SHOW_SLICED_DIRECT", "nth=" + std::to_string(nth), "times=always", "do", "vv", "change",
             std::to_string(id), "v_started=1"});
    }
    // The store addresses the model freed ("gc-address ... freed") since from, as "0x<va>".
    std::vector<std::string> freed(uint64_t from, const char *word = " freed")
    {
        std::vector<std::string> out;
        for (const std::string &l : journal("gc-address", from))
            if (l.find(word) != std::string::npos)
                out.push_back(field(l, "va"));
        std::sort(out.begin(), out.end());
        return out;
    }
    // famgen's unreferenced pages of a store: their addresses, and the page of the first.
    std::vector<std::string> garbage(const std::string &store, std::string *first_page = nullptr)
    {
        std::vector<std::string> out;
        for (const std::string &g : manifest(store, "store", "garbage")) {
            // "vv <id> va 0x<va> page 0x<page>"
            size_t va = g.find(" va "), page = g.find(" page ");
            out.push_back(g.substr(va + 4, page - va - 4));
            if (first_page != nullptr && first_page->empty())
                *first_page = g.substr(page + 6);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    void touch(const std::string &rel, const std::string &text)
    {
        std::string dir = root_ + "/var/opt/qor/touchfiles";
        mkdir((root_ + "/var/opt").c_str(), 0755);
        mkdir((root_ + "/var/opt/qor").c_str(), 0755);
        mkdir(dir.c_str(), 0755);
        std::ofstream(dir + "/" + rel) << text;
    }
    static size_t count(const std::string &out, const std::string &what)
    {
        size_t n = 0;
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1))
            n++;
        return n;
    }
};

TEST_F(DedupGroup, EveryPageReferencedIsOneReportEachAndNoRescan)
{
    uint64_t from = journal_next();
    ChildResult c = run({"-m", "-y", "-s", "ds"});
    EXPECT_EQ(0, c.status) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("Mapaudit on dedup group with DDS ds\n")) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("DDS bits remaining: 0x0\n")) << c.out;
    EXPECT_EQ(manifest("ds", "group-fix", "notify"), notifies(from));
    EXPECT_EQ(1u, count(c.out, "Working on family of base volume 'ds'")) << c.out;
    EXPECT_TRUE(journal("VVCMD_GC_DDS", from).empty());
    // Tracked from before the store scan and released at the end.
    std::vector<std::string> track = journal("VVCMD_TRACK_DDS", from);
    ASSERT_EQ(4u, track.size()); // two nodes, set and reset
    EXPECT_EQ("1", field(track[0], "set"));
    EXPECT_EQ("0", field(track[3], "set"));
    EXPECT_EQ(std::string::npos, ctl({"state"}).find("tracker")) << ctl({"state"});
}

TEST_F(DedupGroup, UnreferencedPagesAreCollectedExactly)
{
    start_store_at_question(600, 4);
    uint64_t from = journal_next();
    ChildResult c = run({"-m", "-y", "-s", "du"});
    EXPECT_EQ(0, c.status) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("DDS bits remaining: 0x5\n")) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("DDS started by sysmgr, slept 0 sec\n")) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("DDS GC freed 0xa0 blocks\n")) << c.out;
    const std::vector<std::string> want = garbage("du");
    ASSERT_EQ(5u, want.size());
    EXPECT_EQ(want, freed(from, " "));
    EXPECT_EQ(want, freed(from));
    std::vector<std::string> gc = journal("VVCMD_GC_DDS", from);
    ASSERT_EQ(1u, gc.size());
    EXPECT_EQ("1", field(gc[0], "check_tracking"));
    EXPECT_TRUE(journal("freed-while-referenced", from).empty());
    // The store report once, after the rescan; the clients' after it.
    std::vector<std::string> n = notifies(from);
    EXPECT_EQ("RETURN_CK_STATUS du NIL starting=0 fixing=6 is_valid=1", n[n.size() - 3]);
    // A second group check finds the store whole and nothing to collect.
    start_store_at_question(600, 4);
    from = journal_next();
    c = run({"-m", "-y", "-s", "du"});
    EXPECT_NE(std::string::npos, c.out.find("DDS bits remaining: 0x0\n")) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("Adm volume for vv family 'du' is consistent.\n")) << c.out;
    EXPECT_TRUE(journal("VVCMD_GC_DDS", from).empty());
    // The store's space is whole, and every client's shared entry names a page the store holds.
    for (const char *family : {"du", "du1", "du2"}) {
        std::vector<std::string> lines;
        std::string err;
        ASSERT_TRUE(famgen::validate(root_, family, lines, err)) << err;
        EXPECT_EQ(std::vector<std::string>{std::string(family) + ": consistent"}, lines);
    }
}

TEST_F(DedupGroup, ReferenceGainedBeforeTheCollectionSurvives)
{
    std::string page;
    const std::vector<std::string> all = garbage("du", &page);
    start_store_at_question(600, 4);
    // A client refers to the first unreferenced page just before the collection request runs.
    ctl({"script", "VVCMD_GC_DDS", "do", "ref", "610", "0x20", page});
    uint64_t from = journal_next();
    ChildResult c = run({"-m", "-y", "-s", "du"});
    EXPECT_EQ(0, c.status) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("DDS GC freed 0x80 blocks\n")) << c.out;
    std::vector<std::string> kept = freed(from, "kept-referenced");
    ASSERT_EQ(1u, kept.size());
    std::vector<std::string> rest = freed(from);
    EXPECT_EQ(4u, rest.size());
    EXPECT_EQ(rest.end(), std::find(rest.begin(), rest.end(), kept[0]));
    EXPECT_TRUE(journal("freed-while-referenced", from).empty());
    // The client's new entry names a page the store still holds.
    std::vector<std::string> lines;
    std::string err;
    ASSERT_TRUE(famgen::validate(root_, "du1", lines, err)) << err;
    for (const std::string &l : lines)
        EXPECT_EQ(std::string::npos, l.find("not held by store")) << l;
}

TEST_F(DedupGroup, ClientEntryToAPageTheStoreDoesNotHoldIsCleared)
{
    const std::string before = image(710);
    uint64_t from = journal_next();
    ChildResult c = run({"-y", "-s", "dm"});
    for (const std::string &f : manifest("dm1", "group-fix", "finding"))
        EXPECT_NE(std::string::npos, c.out.find(f)) << f << "\n" << c.out;
    for (const std::string &f : manifest("dm1", "group-fix", "counters"))
        EXPECT_NE(std::string::npos, c.out.find(f)) << f;
    EXPECT_NE(std::string::npos, c.out.find("Error counters: ercnt 1 nfercnt 0 stat_ercnt 0 excp_ercnt 1\n")) << c.out;
    EXPECT_EQ(manifest("dm", "group-fix", "notify"), notifies(from));
    EXPECT_FALSE(before == image(710)) << "the fix wrote nothing";
    // A check finds the client consistent now.
    c = run({"-s", "dm"});
    EXPECT_NE(std::string::npos, c.out.find("Adm volume for vv family 'dm1' is consistent.\n")) << c.out;
}

TEST_F(DedupGroup, StoreCheckThatFailsClearsNoClientEntry)
{
    const std::string before = image(810);
    uint64_t from = journal_next();
    ChildResult c = run({"-m", "-y", "-s", "dx"});
    for (const std::string &f : manifest("dx1", "group-fix", "finding"))
        EXPECT_NE(std::string::npos, c.out.find(f)) << f << "\n" << c.out;
    EXPECT_NE(std::string::npos, c.out.find("DDS 'dx' was not checked consistent, shared entries of VV family 'dx1' "
                                            "not verified.\n"))
        << c.out;
    // Counted: famgen's shared entries of the client.
    std::string stte;
    for (const std::string &v : manifest("dx", "store", "vvcount"))
        if (v.rfind("dx1 ", 0) == 0)
            stte = v.substr(v.find(" stte=") + 6, v.find(' ', v.find(" stte=") + 1) - v.find(" stte=") - 6);
    ASSERT_FALSE(stte.empty());
    EXPECT_NE(std::string::npos, c.out.find("VV family 'dx1' keeps " + stte + " shared entries unverified.\n")) << c.out;
    EXPECT_EQ(std::string::npos, c.out.find("SD off not in use")) << c.out;
    EXPECT_TRUE(before == image(810)) << "a client entry was cleared";
    EXPECT_EQ(manifest("dx", "group-fix", "notify"), notifies(from));
    EXPECT_TRUE(journal("VVCMD_GC_DDS", from).empty());
}

TEST_F(DedupGroup, NothingIsCollectedOutsideAFixOfSysmgrs)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-y", "-s", "du"}, std::vector<std::string>{"-m", "-n", "-s", "du"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        uint64_t from = journal_next();
        ChildResult c = run(args);
        EXPECT_EQ(0, c.status) << c.out;
        EXPECT_EQ(std::string::npos, c.out.find("DDS bits remaining")) << c.out;
        EXPECT_TRUE(journal("VVCMD_GC_DDS", from).empty());
        EXPECT_TRUE(journal("VVCMD_TRACK_DDS", from).empty());
        EXPECT_EQ(manifest("du", args[1] == "-n" ? "group" : "group-fix", "notify"), notifies(from));
    }
    // The touch file that forbids the collection: the reports are sent, nothing collected.
    touch("mapaudit_no_dds_gc", "");
    uint64_t from = journal_next();
    ChildResult c = run({"-m", "-y", "-s", "du"});
    EXPECT_NE(std::string::npos, c.out.find("Disabling DDS GC for " + root_ + "/var/opt/qor/touchfiles/mapaudit_no_dds_gc touchfile"))
        << c.out;
    EXPECT_EQ(manifest("du", "group-fix", "notify"), notifies(from));
    EXPECT_TRUE(journal("VVCMD_GC_DDS", from).empty());
}

TEST_F(DedupGroup, TimeLimitFiles)
{
    start_store_at_question(600, 4);
    touch("mapaudit_gc_limit", "0\n");
    uint64_t from = journal_next();
    ChildResult c = run({"-m", "-y", "-s", "du"});
    EXPECT_NE(std::string::npos, c.out.find("Setting gc timelimit to 0 for ")) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("DDS GC reached 0 sec limit, exiting\n")) << c.out;
    EXPECT_TRUE(journal("VVCMD_GC_DDS", from).empty());
    touch("mapaudit_gc_limit", "none\n");
    start_store_at_question(600, 4);
    from = journal_next();
    c = run({"-m", "-y", "-s", "du"});
    EXPECT_NE(std::string::npos, c.out.find("Removing gc timelimit for ")) << c.out;
    EXPECT_EQ(5u, freed(from).size()) << c.out;
}

TEST_F(DedupGroup, StoreStartedAfterTwelveSeconds)
{
    // The listings of the run: two for the name, one for the group; the questions follow, 5 s
    // apart: sysmgr has started the store by the fourth, at 15 s.
    start_store_at_question(600, 7);
    uint64_t from = journal_next();
    ChildResult c = run({"-m", "-y", "-s", "du"});
    EXPECT_NE(std::string::npos, c.out.find("DDS started by sysmgr, slept 15 sec\n")) << c.out;
    size_t questions = 0;
    for (const std::string &l : journal("MCVV_SHOW_SLICED_DIRECT", from))
        questions += field(l, "filter") == "\"600|\"" ? 1 : 0;
    EXPECT_EQ(4u, questions);
    EXPECT_EQ(5u, freed(from).size());
}

TEST_F(DedupGroup, StorePastTheBitmapsIsNotCollected)
{
    ctl({"vv", "change", "600", "v_virtsize=0x2000000020"});
    uint64_t from = journal_next();
    ChildResult c = run({"-m", "-y", "-s", "du"});
    EXPECT_NE(std::string::npos, c.out.find("more than 32 bits hold: its clients' shared entries are verified and "
                                            "its pages are not collected.\n"))
        << c.out;
    EXPECT_EQ(std::string::npos, c.out.find("DDS bits remaining")) << c.out;
    EXPECT_TRUE(journal("VVCMD_GC_DDS", from).empty());
    EXPECT_EQ(manifest("du", "group-fix", "notify"), notifies(from));
}

TEST_F(DedupGroup, ClientOfAStoppedStoreIsCheckedWithItsGroup)
{
    uint64_t from = journal_next();
    ChildResult c = run({"-n", "du1"});
    EXPECT_EQ(0, c.status) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("Checking if DDS 0x258 has been started\nDDS has not been started by sysmgr\n"))
        << c.out;
    EXPECT_NE(std::string::npos, c.out.find("Mapaudit on dedup group with DDS du\n")) << c.out;
    EXPECT_EQ(manifest("du", "group", "notify"), notifies(from));
    // A started store's client is checked alone.
    ctl({"vv", "change", "600", "v_started=1"});
    from = journal_next();
    c = run({"-n", "du1"});
    EXPECT_NE(std::string::npos, c.out.find("DDS has been started by sysmgr\n")) << c.out;
    EXPECT_EQ((std::vector<std::string>{"REQUEST_CK_START du1 NIL starting=1 fixing=1 is_valid=0",
                                        "RETURN_CK_STATUS du1 NIL starting=0 fixing=1 is_valid=1"}),
              notifies(from));
}

// In process: 513 chunks of the client bitmap marked are one request of 512 regions, then one of 1.
TEST_F(DedupGroup, RegionsGoOutFiveHundredTwelveARequest)
{
    ctl({"vv", "change", "600", "v_virtsize=0x10000000"});
    load({"du"});
    dd_bmap_init();
    for (uint64_t k = 0; k < 513; k++)
        mark_dds_off_inuse(k * 2048 + k % 2048, 0);
    arraytest::Req<vv_track_dds_t> t(VVCMD_TRACK_DDS);
    t->vtd_vid = 600;
    t->vtd_nid = static_cast<uint8_t>(cluster_my_node_id());
    t->vtd_pid = qor_getpid();
    t->vtd_set = 1;
    ASSERT_EQ(0, t.call()) << t.ertxt();
    uint64_t from = journal_next();
    mapaudit_dds_gc(&vvs[0]);
    std::vector<std::string> gc = journal("VVCMD_GC_DDS", from);
    ASSERT_EQ(2u, gc.size());
    EXPECT_EQ("512", field(gc[0], "cnt"));
    EXPECT_EQ("1", field(gc[1], "cnt"));
    EXPECT_EQ("512", field(gc[0], "addresses"));
    EXPECT_EQ("1", field(gc[1], "addresses"));
    t->vtd_set = 0;
    EXPECT_EQ(0, t.call()) << t.ertxt();
}

} // namespace
