// The estimate against the fixture's own bytes: pages counted per volume, distinct CRC32C values
// over all volumes, and the CRC collisions as the only error.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "tally_array.h"

namespace {

using tallytest::Note;
using tallytest::TallyArray;

// Each volume's last statistics record.
std::map<std::string, Note> last_stats(const std::vector<Note> &notes)
{
    std::map<std::string, Note> out;
    for (const Note &n : notes)
        if (n.op == "RETURN_DEDUP_DR_STATS")
            out[n.name] = n;
    return out;
}

// Three families with equal pages within and across them, zero entries, zero-filled pages,
// VT_DCOW entries and, in v1, one planted pair of different pages with one CRC32C; v0 has a
// writable snapshot with pages of its own (a read-only one is left out of a run).
const char kRecipe[] = "seed 11\nnodes 4\n"
                       "family v0\nid 100\nsize 4G\npages 300\nzero 20\ndcow 10\nstarted\ndata yes\ndup 0.3\n"
                       "zeropages 2\nsnap v0.s1 parent=v0 kind=rw pages=40 started\n"
                       "family v1\nid 200\nsize 2G\npages 250\nzero 5\ndcow 7\nstarted\ndata yes\ndup 0.5\n"
                       "crcpairs 1\n"
                       "family v2\nid 300\nsize 1G\npages 120\nstarted\ndata yes\ndup 0.9\nlayout random\n";

TEST(Figures, PagesAndDistinctCrcsAgainstTheBytes)
{
    TallyArray a(kRecipe);
    ASSERT_TRUE(a.ok());
    uint32_t snap = static_cast<uint32_t>(std::stoul(tallytest::field(a.ctl({"vv", "show", "100"}), "v_rwchild")));
    tallytest::Truth t = a.truth({100, snap, 200, 300});
    // The planted pair is the only collision among this few pages (D^2/2^33 is far below 1).
    ASSERT_EQ(1u, t.contents - t.crcs);

    std::string out;
    ASSERT_EQ(0, a.run({"v0", "v0.s1", "v1", "v2"}, 0, &out)) << out;
    auto stats = last_stats(a.notes());
    ASSERT_EQ(4u, stats.size()) << out;
    EXPECT_EQ(static_cast<long long>(t.pages[100]), stats["v0"].dttes);
    EXPECT_EQ(static_cast<long long>(t.pages[snap]), stats["v0.s1"].dttes);
    EXPECT_EQ(static_cast<long long>(t.pages[200]), stats["v1"].dttes);
    EXPECT_EQ(static_cast<long long>(t.pages[300]), stats["v2"].dttes);
    // The data pages, not the zero entries or VT_DCOW entries beside them.
    EXPECT_EQ(300, stats["v0"].dttes);
    EXPECT_EQ(250, stats["v1"].dttes);
    // The distinct count covers every volume counted so far: the run's last record holds them all.
    Note final;
    for (const Note &n : a.notes())
        if (n.op == "RETURN_DEDUP_DR_STATS")
            final = n;
    EXPECT_EQ(static_cast<long long>(t.crcs), final.unique);
    // The only error: distinct contents the CRCs cannot tell apart, the planted pair.
    EXPECT_EQ(1, static_cast<long long>(t.contents) - final.unique);
}

TEST(Figures, ANameGivenTwiceIsEstimatedOnce)
{
    TallyArray a(kRecipe);
    ASSERT_TRUE(a.ok());
    tallytest::Truth t = a.truth({200});
    std::string out;
    ASSERT_EQ(0, a.run({"v1", "v1"}, 0, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("VV v1 given more than once\n")) << out;
    auto stats = last_stats(a.notes());
    ASSERT_EQ(1u, stats.size());
    EXPECT_EQ(static_cast<long long>(t.pages[200]), stats["v1"].dttes);
    EXPECT_EQ(static_cast<long long>(t.crcs), stats["v1"].unique);
    // One walk: its level-1 table read once from each of the 4 online nodes.
    EXPECT_EQ(4u, a.journal({"VVCMD_GET_PTBL ", "vid=200 ", "lvl=1 "}).size());
}

} // namespace

namespace {

TEST(Figures, PagesSharedThroughAStoreAreLeftOut)
{
    // A client of a dedup store: its VT_STTE entries reference the store's pages, space that is
    // deduplicated already. Counted apart, never sent for a CRC.
    TallyArray a("nodes 2\nstore dds0\nid 10\nsize 40G\npages 200\n"
                 "client c0 store=dds0\nid 20\nsize 4G\npages 30\nstarted\ndata yes\n");
    ASSERT_TRUE(a.ok());
    std::string out;
    ASSERT_EQ(0, a.run({"c0"}, 0, &out)) << out;
    auto stats = last_stats(a.notes());
    EXPECT_EQ(30, stats["c0"].dttes);
    size_t at = out.find("VV c0: 30 data pages counted, 0 zero pages and ");
    ASSERT_NE(std::string::npos, at) << out;
    EXPECT_GT(std::atoi(out.c_str() + at + std::strlen("VV c0: 30 data pages counted, 0 zero pages and ")), 0) << out;
    long long pages = 0;
    for (const std::string &l : a.journal({"VVCMD_GET_PTBL_CALC", "vid=20 "}))
        pages += std::atoll(tallytest::field(l, "pages").c_str());
    EXPECT_EQ(30, pages);
}

} // namespace
