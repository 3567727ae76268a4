// Each named corruption changes what its manifest says and nothing else: famgen validate prints
// exactly the manifest's validate lines, which name the structure the corruption touched.
#include <algorithm>

#include "famgen_fixture.h"

namespace famgen_test {
namespace {

// Generates small scratch families with one named corruption each and compares what famgen
// validate prints with the manifest that generation wrote next to them. The case table ties a
// corruption to the recipe it needs and to a hard-coded start of its first finding, so a wrong
// text shared by validate and manifest still fails. Control runs from recipe string to generate,
// then to the manifest read back, then to validate per family. The later manifest tests stop
// before validate: they pin the rows predicted for the check, fix and recheck phases without
// running those phases.
const char kFamily[] = "family f\nsize 4G\npages 300\nzero 3\nsnapshots 2 kind=ro pages=20\n";
const char kStore[] = "store st\nsize 40G\npages 200\ngarbage 5\n";
// Refused on its own, since store=st must name a store of the same recipe; recipes that use it
// therefore put kStore first.
const char kClient[] = "client c store=st\nsize 8G\npages 30\n";

// One corruption with its expected report. where and base go together: 0 with f, 1 with st, 2 with
// c. A row whose base is not among the families its where generates would never reach the prefix
// check.
struct Case {
    const char *name;
    int where;              // 0 a family, 1 the store, 2 the client
    const char *base;       // the family validate reports on
    // Stops at 0x where an address or checksum would follow that depends on the generated layout;
    // the full text is still compared through the manifest.
    const char *first;      // what its first line starts with
};

// Numbers in the prefixes follow from kFamily. An L2 bitmap covers 8192 pages of 32 blocks,
// 0x40000 blocks, so the SD of 0xc0000 blocks has 3 of them and a further entry 0.3 would start
// right at its end. The gap at 0x40020 is one page past 0x40000, and 0x3fff0 blocks is half a page
// short of a whole bitmap. Changing the size or the page count in kFamily can move these values.
// The row dds-unreferenced expects a consistent store: validate reports nothing for it.
const Case kCases[] = {
    {"p0-checksum", 0, "f", "f: P0: checksum 0x"},
    {"p0-sa-entry-absent", 0, "f", "f: P0: SA entry absent"},
    {"p0-sd2-entry-stray", 0, "f", "f: P0: SD2 entry present for a space of size 0"},
    {"p0-sd2-entry-valid-no-space", 0, "f", "f: P0: SD2 entry valid for a space of size 0"},
    {"p0-tail-nonzero", 0, "f", "f: P0: byte 4000 of the tail is 0x5a"},
    {"l2toc-header-magic", 0, "f", "f: SD L2TOC header page 0 @0x"},
    {"l2toc-entry-beyond", 0, "f", "f: SD L2TOC entry 0.3: starts at 0xc0000 beyond the space (0xc0000 blocks)"},
    {"l2toc-first-entry-beyond", 0, "f",
     "f: SD L2TOC entry 0.0: starts at 0xc0000 beyond the space (0xc0000 blocks)"},
    {"l2toc-sd-gap", 0, "f", "f: SD L2TOC entry 0.1: starts at 0x40020, after the previous end 0x40000"},
    {"l2toc-sa-overlap", 0, "f", "f: SA L2TOC entry 0.1: starts at 0x"},
    {"l2toc-last-oversize", 0, "f", "f: SD L2TOC entry 0.0: last L2 bitmap of 8193 pages above 8192"},
    {"l2toc-odd-blocks", 0, "f", "f: SD L2TOC entry 0.0: covers 0x3fff0 blocks, not whole pages"},
    {"l2h-leak", 0, "f", "f: SD page 0x"},
    {"l2h-free-but-used", 0, "f", "f: SD page 0x"},
    {"l2h-nfree", 0, "f", "f: SD L2H seq 0 @0x"},
    {"l2h-tail-byte", 0, "f", "f: SD L2H seq 0 @0x"},
    {"l2h-bottom-half", 0, "f", "f: SD L2H seq 0 @0x"},
    {"l1h-bit", 0, "f", "f: SD L1H page 0 @0x"},
    {"l1h-chain-short", 0, "f", "f: SD L1H chain covers 2 of 3 L2 bitmaps"},
    {"l1h-chain-long", 0, "f", "f: SD L1H chain continues past its last L2 bitmap to page @0x"},
    {"l1h-chain-long-live", 0, "f", "f: SD L1H chain continues past its last L2 bitmap to page @0x"},
    {"l1xh-lag", 0, "f", "f: SD L1XH page 0 @0x"},
    {"l1xh-missing-with-holes", 0, "f", "f: P0: SD entry has no L1XH chain, 1 L2 bitmaps are reclaimed"},
    {"hole-partial", 0, "f", "f: SD region hole 0x"},
    {"stat-magic", 0, "f", "f: SD stat page @0x"},
    {"stat-totals", 0, "f", "f: SD stat page @0x"},
    {"stat-content", 0, "f", "f: SD stat page @0x"},
    {"hatstat-checksum", 0, "f", "f: vv f hatstat page @0x"},
    {"elroot-type", 0, "f", "f: vv f.s2: v_elroot type 1, should be VT_DPTP"},
    {"l1-entry-type", 0, "f", "f: vv f level 1 entry va 0x0: type 1 bid 0, should be VT_DPTP bid 0"},
    {"l2-table-on-metadata", 0, "f", "f: vv f.s1 level 1 entry va 0x0: points at SD stat page @0x"},
    {"l3-beyond-size", 0, "f", "f: vv f level 3 entry va 0x800040: beyond the volume size 0x800020"},
    {"l3-bad-bid", 0, "f", "f: vv f level 3 entry va 0x"},
    {"l3-inv-nonzero", 0, "f", "f: vv f level 3 entry va 0x"},
    {"l1-prevdata-inv", 0, "f", "f: vv f level 1 entry va 0x8000000: VT_INV with nonzero fields"},
    {"l3-double-claim", 0, "f", "f: SD page 0x"},
    {"stte-in-store", 1, "st", "st: vv st level 3 entry va 0x"},
    {"tree-foreign-child", 0, "f", "f: vv f.s2: rw child 99999 is no volume of the family"},
    {"tree-orphan", 0, "f", "f: vv f.s2: parent f.s1 has no child link to it"},
    {"sa-without-sd", 0, "f", "f: family has an SA but no SD or SD2"},
    {"vlmap-sa-size", 0, "f", "f: SA regions cover 0x20000 blocks, the record says 0x10000"},
    {"started-snapshot", 0, "f", "f: vv f.s2: started in the kernel"},
    {"dds-unreferenced", 1, "st", "st: consistent"},
    {"ddc-stte-unmarked", 2, "c", "c: vv c level 3 entry va 0x"},
    {"dds-check-fails", 1, "st", "st: vv st: v_elroot type 1, should be VT_DPTP"},
};

// Guards against a corruption added to famgen without a row here. The opposite slip, a row whose
// name famgen does not know, shows up in the next test, where generate refuses the recipe.
TEST(FamgenCorruptions, TableCoversEveryName)
{
    auto list = famgen::corruption_list();
    // Has to be raised together with kCases when a corruption is added; the table holds 45 rows
    // too.
    EXPECT_EQ(list.size(), 45u);
    for (auto &c : list)
        EXPECT_TRUE(std::any_of(std::begin(kCases), std::end(kCases), [&](const Case &k) { return c.name == k.name; }))
            << c.name;
}

// Checks each case twice over: the whole output must equal the manifest's validate lines, and its
// first line must start with the text fixed in kCases. An ASSERT that fails ends the loop, so the
// cases after it are not run.
TEST(FamgenCorruptions, ValidateReportsExactlyTheManifest)
{
    for (const Case &k : kCases) {
        std::string line = std::string("corrupt ") + k.name + "\n";
        // A corrupt line applies to the family or store section it stands in, so its place picks
        // the target: between kStore and kClient it hits the store, after kClient it hits the
        // client. One operand of each sum has to be a std::string, because two char arrays cannot
        // be added.
        std::string recipe = k.where == 0 ? kFamily + line
                           : k.where == 1 ? kStore + line + kClient
                                          : kStore + std::string(kClient) + line;
        // Declared inside the loop so that each case gets an empty root and leaves no files for
        // the next one.
        Scratch dir;
        std::string err;
        ASSERT_TRUE(famgen::generate(recipe, dir.path(), err)) << k.name << ": " << err;
        auto rows = manifest(dir.path());
        // Store cases validate both families, although only one of them is corrupted.
        std::vector<std::string> bases = k.where == 0 ? std::vector<std::string>{"f"}
                                                      : std::vector<std::string>{"st", "c"};
        for (auto &b : bases) {
            auto got = validate_lines(dir.path(), b);
            // Vector equality also covers order and count, so an extra finding or a changed
            // sequence fails.
            EXPECT_EQ(got, famgen::manifest_texts(rows, b, "validate", "line")) << k.name << " on " << b;
            if (b == k.base) {
                // An ASSERT because front() on an empty vector is undefined.
                ASSERT_FALSE(got.empty());
                // rfind with position 0 can only match at the start, which makes it a prefix test
                // that does not search the rest of the line.
                EXPECT_EQ(got.front().rfind(k.first, 0), 0u) << k.name << ": " << got.front();
            } else {
                // The family that was not the target must stay untouched: corrupting st may not
                // add a finding to c, and the other way round.
                EXPECT_EQ(got, std::vector<std::string>{b + ": consistent"}) << k.name << " on " << b;
            }
        }
    }
}

// Both refusals name the line of the corrupt key, counted from 1. The first is about the name
// alone, the second about a known name used in a plain family where a store is required.
TEST(FamgenCorruptions, UnknownNameAndWrongFamilyRefused)
{
    Scratch dir;
    std::string err;
    EXPECT_FALSE(famgen::generate("family f\nsize 1G\ncorrupt p0-nonsense\n", dir.path(), err));
    EXPECT_EQ(err, "recipe:3: unknown corruption 'p0-nonsense' (famgen list)");
    EXPECT_FALSE(famgen::generate("family f\nsize 1G\npages 5\ncorrupt stte-in-store\n", dir.path(), err));
    EXPECT_EQ(err, "recipe:4: stte-in-store: stte-in-store needs a store (store NAME)");
}

// Flattens the manifest rows of one family and phase to "kind|text" strings in manifest order, so
// one vector comparison checks kinds, texts and sequence. A family or phase without rows gives an
// empty vector.
std::vector<std::string> rows_of(const std::vector<famgen::ManifestRow> &rows, const std::string &fam,
                                 const std::string &phase)
{
    std::vector<std::string> out;
    for (auto &r : rows)
        if (r.family == fam && r.phase == phase)
            out.push_back(r.kind + "|" + r.text);
    return out;
}

// Pins the rows for a family without corruption. The two phases share verdict and counters and
// differ in the notify rows: check has fixing=1 in both, while fix has 2 in the request and 6 in
// the return.
TEST(FamgenManifest, CleanFamilyRows)
{
    Scratch dir;
    std::string err;
    ASSERT_TRUE(famgen::generate("family f\nsize 1G\npages 10\n", dir.path(), err)) << err;
    auto rows = manifest(dir.path());
    EXPECT_EQ(rows_of(rows, "f", "validate"), std::vector<std::string>{"line|f: consistent"});
    EXPECT_EQ(rows_of(rows, "f", "check"),
              (std::vector<std::string>{"verdict|Adm volume for vv family 'f' is consistent.",
                                        "counters|Error counters: ercnt 0 nfercnt 0 stat_ercnt 0 excp_ercnt 0",
                                        "notify|REQUEST_CK_START f NIL starting=1 fixing=1 is_valid=0",
                                        "notify|RETURN_CK_STATUS f NIL starting=0 fixing=1 is_valid=1", "exit|0"}));
    EXPECT_EQ(rows_of(rows, "f", "fix"),
              (std::vector<std::string>{"verdict|Adm volume for vv family 'f' is consistent.",
                                        "counters|Error counters: ercnt 0 nfercnt 0 stat_ercnt 0 excp_ercnt 0",
                                        "notify|REQUEST_CK_START f NIL starting=1 fixing=2 is_valid=0",
                                        "notify|RETURN_CK_STATUS f NIL starting=0 fixing=6 is_valid=1", "exit|0"}));
}

// A fully provisioned base without snapshots has no SA or SD, so the manifest predicts a verdict
// and a NO_SASD return, but no counters row. is_valid is still 1 and the exit 0.
TEST(FamgenManifest, LoneFullBaseHasNoSpaces)
{
    Scratch dir;
    std::string err;
    ASSERT_TRUE(famgen::generate("family f\ntype full\nsize 1G\n", dir.path(), err)) << err;
    EXPECT_EQ(rows_of(manifest(dir.path()), "f", "fix"),
              (std::vector<std::string>{"verdict|There is no SA/SD space for volume 'f'/'f'.",
                                        "notify|REQUEST_CK_START f NIL starting=1 fixing=2 is_valid=0",
                                        "notify|RETURN_CK_STATUS f NO_SASD starting=0 fixing=6 is_valid=1",
                                        "exit|0"}));
}

// Samples one outcome of each sort, all built on kFamily.
TEST(FamgenManifest, OutcomesOfCorruptions)
{
    struct Expectation {
        const char *name, *phase;
        std::vector<std::string> rows;
    };
    // The exit row does not tell whether the family is valid: p0-checksum returns is_valid=0 and
    // still exits 0, and only sa-without-sd exits 1. started-snapshot has neither counters nor a
    // return row. A fix that changed something, as in stat-totals, returns fixing=10 where a clean
    // family returns 6. The two addresses in l3-double-claim come from the layout kFamily
    // generates, so an edit of that recipe has to update them.
    const Expectation kRows[] = {
        {"p0-checksum", "check",
         {"error|--P0_HTOC Corrupted p0_htoc, cannot fix.",
          "counters|Error counters: ercnt 0 nfercnt 0 stat_ercnt 0 excp_ercnt 0",
          "notify|REQUEST_CK_START f NIL starting=1 fixing=1 is_valid=0",
          "notify|RETURN_CK_STATUS f NIL starting=0 fixing=1 is_valid=0", "exit|0"}},
        {"p0-sd2-entry-stray", "fix",
         {"finding|P0TOC_E BID 2 should be cleared!", "verdict|Adm volume for vv family 'f' is consistent.",
          "counters|Error counters: ercnt 0 nfercnt 0 stat_ercnt 0 excp_ercnt 0",
          "notify|REQUEST_CK_START f NIL starting=1 fixing=2 is_valid=0",
          "notify|RETURN_CK_STATUS f NIL starting=0 fixing=6 is_valid=1", "exit|0"}},
        {"sa-without-sd", "check",
         {"error|There is valid SA, but no SD/SD2 0x0/0x0 space for volume 'f'/'f'.",
          "verdict|There is valid SA, but no SD/SD2 0x0/0x0 space for volume 'f'/'f'.",
          "notify|REQUEST_CK_START f NIL starting=1 fixing=1 is_valid=0",
          "notify|RETURN_CK_STATUS f INVALID_SD starting=0 fixing=1 is_valid=0", "exit|1"}},
        {"started-snapshot", "fix",
         {"finding|***** Error: VV 'f.s2' and its children have been started. *****",
          "notify|REQUEST_CK_START f NIL starting=1 fixing=2 is_valid=0", "exit|0"}},
        {"stat-totals", "fix",
         {"finding|SD stat page header: ntotal should be 2 (3),", "finding|nfree counter should be 16384 (16384)",
          "verdict|Adm volume for vv family 'f' is fixed to be consistent.",
          "counters|Error counters: ercnt 2 nfercnt 0 stat_ercnt 2 excp_ercnt 0",
          "notify|REQUEST_CK_START f NIL starting=1 fixing=2 is_valid=0",
          "notify|RETURN_CK_STATUS f NIL starting=0 fixing=10 is_valid=1", "exit|0"}},
        {"l3-double-claim", "recheck",
         {"finding|SD vvoff 0x0 L2H@0x0 is corrupted at bit 0: claimed by VV 'f' va 0x2613a0 and VV 'f' va "
          "0x263980, cannot fix.",
          "verdict|Adm volume for vv family 'f' is inconsistent and has fatal corruption, can not be fixed.",
          "counters|Error counters: ercnt 0 nfercnt 1 stat_ercnt 0 excp_ercnt 0",
          "notify|REQUEST_CK_START f NIL starting=1 fixing=1 is_valid=0",
          "notify|RETURN_CK_STATUS f NIL starting=0 fixing=1 is_valid=0", "exit|0"}},
    };
    for (auto &e : kRows) {
        Scratch dir;
        std::string err;
        ASSERT_TRUE(famgen::generate(std::string(kFamily) + "corrupt " + e.name + "\n", dir.path(), err)) << err;
        // Compares the complete phase, so a row missing from the table above is as much a failure
        // as a wrong one.
        EXPECT_EQ(rows_of(manifest(dir.path()), "f", e.phase), e.rows) << e.name << " " << e.phase;
    }
}

} // namespace
} // namespace famgen_test
