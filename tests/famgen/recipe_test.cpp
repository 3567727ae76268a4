// The recipe's refusals, deterministic output, the seed's round trip, the writer and page bytes.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "famgen/seed.h"
#include "famgen/recipe.h"
#include "famgen/writer.h"
#include "famgen_fixture.h"

namespace famgen_test {
namespace {

// Tests famgen from the recipe text down to single page bytes. The recipe tests compare refusals
// with exact messages and two runs with each other byte by byte; the seed test writes back what it
// read; the content test counts CRC twins in a data file. The writer tests open a generated family
// through FamilyWriter, edit it and let validate judge the directory, so each edit has to reach
// the files and the journal while the writer is still open. Volumes get explicit ids wherever a
// test must name them later.
TEST(FamgenRecipe, BadRecipesAreRefusedNamingTheLine)
{
    const std::pair<const char *, const char *> kBad[] = {
        {"family f\nsize 1G\ncolour red\n", "recipe:3: unknown key 'colour'"},
        {"seed 1\nnodez 3\n", "recipe:2: unknown key 'nodez' before the first family"},
        {"family f\nsize 5000\n", "recipe:2: size 0x1388 blocks is not a whole number of pages"},
        {"family f\nsize 200T\n", "recipe:2: size 0x6400000000 blocks is above the 2^38 blocks a level-1 table covers"},
        {"family f\ntype thin\nsd 0x18000\n",
         "recipe:3: sd 0x18000 blocks is not a multiple of the region step 0x10000"},
        {"family f\ntype full\nsize 0x18000\n",
         "recipe:3: a fully provisioned volume's size must be a multiple of the region step 0x10000"},
        {"family f\nsize 1G\n\npages 100000\n", "recipe:4: 'f' needs 100000 entries in 65536 pages"},
        {"family f\nsize 2^40\n", "recipe:2: bad size '2^40' for size (blocks, K/M/G/T bytes or p pages)"},
        {"family f\nsize 1G\nsd 0x40000\npages 9000\n",
         "recipe:3: SD of 0x40000 blocks cannot hold 9000 data pages and 0 holes"},
        {"family f\nsnap s parent=g\n", "recipe:2: parent 'g' is no volume of family f"},
        {"client c store=st\n", "recipe:1: client c names no store 'st'"},
    };
    for (auto &b : kBad) {
        Scratch dir;
        std::string err;
        EXPECT_FALSE(famgen::generate(b.first, dir.path(), err)) << b.first;
        EXPECT_EQ(err, b.second);
    }
}

// A number without a unit is in blocks of 512 bytes, a p suffix means pages of 32 blocks, and K,
// M, G and T are bytes. So 4G is 2^32 / 512 = 0x800000, 64p is 64 * 32 = 2048, and 2T gives 2^32
// blocks, which no longer fits 32 bits.
TEST(FamgenRecipe, SizesTakeUnits)
{
    const std::pair<const char *, uint64_t> kSizes[] = {
        {"4G", 0x800000}, {"512K", 1024}, {"0x10000", 0x10000}, {"64p", 2048}, {"2T", 0x100000000}, {"96", 96}};
    for (auto &s : kSizes) {
        uint64_t blocks = 0;
        EXPECT_TRUE(famgen::parse_size(s.first, blocks)) << s.first;
        EXPECT_EQ(blocks, s.second) << s.first;
    }
    uint64_t blocks;
    // Unknown suffixes, fractions and an empty string are refused; no part of the number is
    // accepted.
    EXPECT_FALSE(famgen::parse_size("1x", blocks));
    EXPECT_FALSE(famgen::parse_size("0.5G", blocks));
    EXPECT_FALSE(famgen::parse_size("", blocks));
}

// Maps the path of each regular file below root to its contents. The root prefix is cut off so
// that trees in two different scratch directories can be compared.
std::map<std::string, std::string> tree(const std::string &root)
{
    std::map<std::string, std::string> out;
    for (auto &e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out[e.path().string().substr(root.size())] = slurp(e.path().string());
    return out;
}

// The recipe turns on the random layout and allocation, duplicates, a corruption and a store with
// a client, so a source of randomness that does not come from the seed would show up as differing
// files.
TEST(FamgenRecipe, SameRecipeGivesTheSameBytes)
{
    const char *recipe = "seed 42\nnodes 3\nfamily f\nsize 8G\nlayout random\nsd_alloc random\npages 700\nholes 1\n"
                       "snapshots 3 pages=40\ndata yes\ndup 0.3\nzeropages 2\ncrcpairs 1\ncorrupt l2h-leak\n"
                       "store st\nsize 40G\npages 300\ngarbage 7\ntwice 2\nclient c store=st\nsize 4G\npages 9\n";
    Scratch a, b;
    std::string err;
    ASSERT_TRUE(famgen::generate(recipe, a.path(), err)) << err;
    ASSERT_TRUE(famgen::generate(recipe, b.path(), err)) << err;
    auto ta = tree(a.path()), tb = tree(b.path());
    // Two empty trees would also be equal, so a minimum number of files is required first.
    EXPECT_GE(ta.size(), 9u);
    // EXPECT_EQ would print the contents of both trees on a mismatch.
    EXPECT_TRUE(ta == tb);
    // Another seed moves the entries.
    Scratch c;
    std::string other = recipe;
    // 7 is the length of "seed 42"; the rest of the recipe stays the same, so the seed is the only
    // cause of a difference.
    other.replace(other.find("seed 42"), 7, "seed 43");
    ASSERT_TRUE(famgen::generate(other, c.path(), err)) << err;
    // If the image were missing under both roots, slurp would give two empty strings and this
    // check would fail.
    EXPECT_NE(slurp(a.path() + "/dev/qordev/vvsa/100"), slurp(c.path() + "/dev/qordev/vvsa/100"));
}

// Reads the generated seed, writes it to a second file and reads that one again. Equal bytes show
// that the writer drops nothing the reader kept, and the record comparison shows that both reads
// agree.
TEST(FamgenSeed, RoundTripKeepsEveryField)
{
    Scratch dir;
    std::string err;
    ASSERT_TRUE(famgen::generate("nodes 2\nfamily f\nsize 1G\npages 20\nholes 1\npartial 2 level=2 node=1\n"
                                 "snap s parent=f kind=rw pages=3 stale\ndata yes\n",
                                 dir.path(), err))
        << err;
    famgen::Seed s1, s2;
    ASSERT_TRUE(famgen::read_seed(famgen::seed_path(dir.path()), s1, err)) << err;
    std::string copy = dir.sub("seed2");
    ASSERT_TRUE(famgen::write_seed(copy, s1, err)) << err;
    EXPECT_EQ(slurp(copy), slurp(famgen::seed_path(dir.path())));
    ASSERT_TRUE(famgen::read_seed(copy, s2, err)) << err;
    // An ASSERT, because the loop indexes both vectors with the size of the first.
    ASSERT_EQ(s1.vvols.size(), s2.vvols.size());
    // memcmp looks at padding bytes as well, so read_seed must leave them alike in both records.
    for (size_t i = 0; i < s1.vvols.size(); ++i)
        EXPECT_EQ(std::memcmp(&s1.vvols[i], &s2.vvols[i], sizeof(vvol_t)), 0);
    EXPECT_EQ(s1.views.size(), 2u);
    EXPECT_EQ(s1.views.front().nodes, 2);
    EXPECT_EQ(s1.data.size(), 2u);
    // A seed with a field it does not know is refused with its line.
    std::string bad = dir.sub("bad");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before read_seed opens it.
    std::ofstream(bad) << "famgen-seed 1\ncluster online=0x3 master=0\nvvol v_name=x v_colour=1\n";
    EXPECT_FALSE(famgen::read_seed(bad, s2, err));
    EXPECT_EQ(err, bad + ":3: unknown field 'v_colour'");
}

TEST(FamgenContent, TwinPagesShareTheirCrc)
{
    uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xE3069283 is the published CRC-32C check value for the digits 1 to 9. The twin count below
    // means something only if this function is right.
    EXPECT_EQ(famgen::crc32c(check, sizeof check), 0xE3069283u);
    Scratch dir;
    std::string err;
    ASSERT_TRUE(famgen::generate("family f\nid 300\nsize 1G\npages 400\ndata yes\ndup 0.25\nzeropages 3\ncrcpairs 2\n",
                                 dir.path(), err))
        << err;
    famgen::DataFile df;
    ASSERT_TRUE(df.open(dir.path() + "/var/lib/qor/sim/data/300", err)) << err;
    ASSERT_EQ(df.blocks().size(), 400u);
    // One page: 32 blocks of 512 bytes.
    std::vector<uint8_t> page(16384);
    // Groups the distinct page contents by CRC. Repeated pages collapse into one set element, so a
    // set of size 2 means two different pages with the same CRC.
    std::map<uint32_t, std::set<std::string>> by_crc;
    int zero = 0;
    for (size_t i = 0; i < df.blocks().size(); ++i) {
        ASSERT_TRUE(df.page(i, page.data()));
        zero += std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0; });
        by_crc[famgen::crc32c(page.data(), page.size())].insert(std::string(page.begin(), page.end()));
    }
    // Exact, so neither dup nor crcpairs may produce a further page of zeros.
    EXPECT_EQ(zero, 3);
    int pairs = 0;
    for (auto &x : by_crc)
        pairs += x.second.size() == 2;
    EXPECT_EQ(pairs, 2);
    // With dup 0.25 about 100 of the 400 pages repeat another; the bound of 350 leaves room for
    // the random choice.
    EXPECT_LT(by_crc.size(), 400u - 50u); // a quarter of the pages repeat another
    EXPECT_TRUE(df.page_at(df.blocks().front(), page.data()));
    // page_at wants the first block of a page, and one block further on finds nothing.
    EXPECT_FALSE(df.page_at(df.blocks().front() + 1, page.data()));
}

// The virtual blocks of a volume's first n data entries, found through the writer's tables.
std::vector<uint64_t> data_vblocks(const famgen::FamilyWriter &w, uint32_t vvid, size_t n)
{
    // Each table has 2048 entries. A level-3 entry maps a page of 32 blocks, so its table covers
    // 2^16 blocks, a level-2 table 2^27 and the level-1 table 2^38. The shifts below come from
    // these spans.
    std::vector<vtte_t> l1(2048), l2(2048), l3(2048);
    std::vector<uint64_t> out;
    w.table(vvid, 1, 0, l1.data());
    // All three loops also stop once n entries are found. A volume with fewer gives a shorter
    // result, so callers check the size or use at().
    for (uint64_t i1 = 0; i1 < 2048 && out.size() < n; ++i1) {
        if (l1[i1].vt_type != VT_DPTP)
            continue;
        w.table(vvid, 2, i1 << 27, l2.data());
        for (uint64_t i2 = 0; i2 < 2048 && out.size() < n; ++i2) {
            if (l2[i2].vt_type != VT_DPTP)
                continue;
            // For example i1 = 0 and i2 = 63 give base 0x3f0000, and i3 = 2 then adds 64 blocks.
            uint64_t base = (i1 << 27) | (i2 << 16);
            w.table(vvid, 3, base, l3.data());
            for (uint64_t i3 = 0; i3 < 2048 && out.size() < n; ++i3)
                if (l3[i3].vt_type == VT_DTTE)
                    out.push_back(base + i3 * 32);
        }
    }
    return out;
}

// Frees twenty entries of the base, adds one to the snapshot and expects validate to find nothing,
// then tries edits that must be refused.
TEST(FamgenWriter, FreesAndAllocatesKeepTheFamilyConsistent)
{
    Scratch dir;
    std::string err;
    ASSERT_TRUE(famgen::generate("family f\nid 300\nsize 2G\npages 200\nsnap s parent=f kind=ro id=301 pages=30\n",
                                 dir.path(), err))
        << err;
    auto w = famgen::FamilyWriter::open(dir.path(), 300, err);
    ASSERT_TRUE(w) << err;
    EXPECT_EQ(w->base_id(), 300u);
    // The first 20 data entries of the base go, their pages freed.
    std::vector<uint64_t> vblocks = data_vblocks(*w, 300, 20);
    ASSERT_EQ(vblocks.size(), 20u);
    for (uint64_t vb : vblocks) {
        vtte_t e;
        ASSERT_TRUE(w->entry(300, vb, e));
        // An entry splits its page number into the low 20 bits and the rest: page 0x123456 is
        // stored as lo 0x23456 and hi 1.
        uint64_t page = (uint64_t{e.vt_addr_hi} << 20) | e.vt_addr_lo;
        // The first argument picks the space, 1 for SD and 0 for SA. It matches the vt_adm_bid of
        // the entries that point into it.
        EXPECT_TRUE(w->page_used(1, page));
        // With true, the page is released together with the entry, as the next check shows.
        ASSERT_TRUE(w->clear_entry(300, vb, true, err)) << err;
        EXPECT_FALSE(w->page_used(1, page));
        ASSERT_TRUE(w->entry(300, vb, e));
        EXPECT_EQ(e.vt_type, VT_INV);
    }
    // New data far away: new tables from free SA pages, a fresh SD page.
    uint64_t page = 0;
    ASSERT_TRUE(w->alloc_page(1, page, err)) << err;
    vtte_t e{};
    e.vt_type = VT_DTTE;
    e.vt_adm_bid = 1;
    e.vt_addr_lo = static_cast<uint32_t>(page & 0xfffff);
    e.vt_addr_hi = static_cast<uint32_t>(page >> 20);
    // The volume has 0x400000 blocks, so 0x3f0000 is the start of the last range of a level-3
    // table. The page has to be allocated beforehand, because an entry to a free page is refused.
    ASSERT_TRUE(w->set_entry(301, 0x3f0000, e, err)) << err;
    EXPECT_EQ(validate_lines(dir.path(), "f"), std::vector<std::string>{"f: consistent"});
    // Refusals: a page twice, an entry to a free page, a volume of no family.
    EXPECT_FALSE(w->free_page(1, page + 100000, err));
    vtte_t bad = e;
    // Moves the entry on to the neighbouring page, which was not allocated.
    bad.vt_addr_lo += 1;
    EXPECT_FALSE(w->set_entry(301, 0x3f0020, bad, err));
    // The message prints the entry as one raw 64-bit number, so the expected text is built by
    // copying its 8 bytes out of the struct.
    EXPECT_EQ(err, "data entry 0x" + [&] {
        char b[24];
        uint64_t raw;
        std::memcpy(&raw, &bad, 8);
        snprintf(b, sizeof b, "%llx", static_cast<unsigned long long>(raw));
        return std::string(b);
    }() + " names no page in use");
    EXPECT_FALSE(w->clear_entry(999, 0, true, err));
    // The family is named by the id of its base, not by the volume asked for.
    EXPECT_EQ(err, "volume 999 is not in family 300");
}

// Dropping a snapshot takes two steps: the writer removes its tables and pages, then the test
// edits the seed records. Validate sees a consistent family only after both.
TEST(FamgenWriter, DroppedSnapshotLeavesNothingBehind)
{
    Scratch dir;
    std::string err;
    ASSERT_TRUE(famgen::generate("family f\nid 300\nsize 2G\npages 50\nsnap s parent=f kind=ro id=301 pages=30\n",
                                 dir.path(), err))
        << err;
    {
        // The block ends the writer's life before the seed file is read and rewritten.
        auto w = famgen::FamilyWriter::open(dir.path(), 300, err);
        ASSERT_TRUE(w) << err;
        ASSERT_TRUE(w->drop_volume(301, true, err)) << err;
    }
    // The model removes the records of a deleted snapshot.
    famgen::Seed seed;
    ASSERT_TRUE(famgen::read_seed(famgen::seed_path(dir.path()), seed, err)) << err;
    seed.vvols.erase(std::remove_if(seed.vvols.begin(), seed.vvols.end(), [](const vvol_t &v) { return v.v_id == 301; }),
                     seed.vvols.end());
    // Without this the base would still name 301 as its child, and a child that is no volume of
    // the family is a finding.
    for (auto &v : seed.vvols)
        if (v.v_id == 300)
            v.v_rochild = NODSK;
    ASSERT_TRUE(famgen::write_seed(famgen::seed_path(dir.path()), seed, err)) << err;
    EXPECT_EQ(validate_lines(dir.path(), "f"), std::vector<std::string>{"f: consistent"});
}

// A fix that frees a volume's hatstat page (its claim skipped) leaves the page referenced by the
// volume record and marked free: famgen validate names it.
TEST(FamgenWriter, HatstatPageMarkedFreeIsAFinding)
{
    Scratch dir;
    std::string err;
    ASSERT_TRUE(famgen::generate("family f\nid 300\nsize 1G\npages 10\n", dir.path(), err)) << err;
    famgen::Seed seed;
    ASSERT_TRUE(famgen::read_seed(famgen::seed_path(dir.path()), seed, err)) << err;
    // v_elroot holds the hatstat page's address, split like that of a table entry.
    uint64_t hat = (uint64_t{seed.vv(300)->v_elroot.vt_addr_hi} << 20) | seed.vv(300)->v_elroot.vt_addr_lo;
    auto w = famgen::FamilyWriter::open(dir.path(), 300, err);
    ASSERT_TRUE(w) << err;
    // Succeeds although the volume record still points at the page: free_page looks at the bitmap,
    // not at references.
    ASSERT_TRUE(w->free_page(0, hat, err)) << err;
    char want[96];
    snprintf(want, sizeof want, "f: SA page 0x%llx referenced by vv f hatstat page but marked free",
             static_cast<unsigned long long>(hat));
    // Exactly one line, so freeing the page must also keep the counters above the bitmap in step.
    EXPECT_EQ(validate_lines(dir.path(), "f"), std::vector<std::string>{want});
    EXPECT_FALSE(w->free_page(0, hat, err));
    EXPECT_EQ(err, "SA page " + [&] {
        char b[24];
        snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(hat));
        return std::string(b);
    }() + " is free already");
}

// Four threads each write 50 entries through the same writer. All 200 lie between 0x1000000 and
// 0x10018e0, inside the range of one level-3 table, so the threads compete for the same table page
// as well as for the SD bitmaps.
TEST(FamgenWriter, ThreadsShareOneWriter)
{
    Scratch dir;
    std::string err;
    ASSERT_TRUE(famgen::generate("family f\nid 300\nsize 16G\npages 10\n", dir.path(), err)) << err;
    auto w = famgen::FamilyWriter::open(dir.path(), 300, err);
    ASSERT_TRUE(w) << err;
    std::vector<std::thread> ts;
    for (int t = 0; t < 4; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                // Each step has its own error string; writing to the shared err from several
                // threads would be a data race.
                std::string e;
                uint64_t page;
                if (!w->alloc_page(1, page, e))
                    return;
                vtte_t x{};
                x.vt_type = VT_DTTE;
                x.vt_adm_bid = 1;
                // vt_addr_hi stays 0, which is right as long as the page number is below 2^20.
                x.vt_addr_lo = static_cast<uint32_t>(page & 0xfffff);
                // t * 50 + i is different for each pair, so no two threads write the same entry.
                w->set_entry(300, 0x1000000 + (uint64_t(t) * 50 + uint64_t(i)) * 32, x, e);
            }
        });
    // The threads use w by reference and have to end before validate reads the files.
    for (auto &t : ts)
        t.join();
    EXPECT_EQ(validate_lines(dir.path(), "f"), std::vector<std::string>{"f: consistent"});
    // An entry cleared without its journal line shows as missing against what was generated.
    uint64_t vb = data_vblocks(*w, 300, 1).at(0);
    ASSERT_TRUE(w->clear_entry(300, vb, true, err)) << err;
    // Opening with trunc empties the journal. Validate then compares the tables with the generated
    // state alone and cannot explain the cleared entry.
    std::ofstream(famgen::seed_dir(dir.path()) + "/changes", std::ios::trunc);
    auto lines = validate_lines(dir.path(), "f");
    ASSERT_GE(lines.size(), 1u);
    char want[64];
    // Ends at 0x because the raw value of the lost entry follows; the word missing comes after it
    // and is looked for separately.
    snprintf(want, sizeof want, "f: vv f va 0x%llx: entry 0x", static_cast<unsigned long long>(vb));
    EXPECT_EQ(lines[0].rfind(want, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" missing"), std::string::npos) << lines[0];
}

} // namespace
} // namespace famgen_test
