// Repairs that keep what is in use: one fault planted byte by byte per row into a famgen family
// (from the page formats, not with famgen's named corruptions), then a check, a fix and a check
// again with 16 workers, twenty times over on fresh copies of the planted image. Every fix leaves
// the same image, and famgen's validator, which shares no code with mapaudit's passes, finds no
// page that a table still references marked free (or inside a reclaimed L2 bitmap) afterwards.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "famgen/famgen.h"
#include "model_check.h"

namespace {

using mapaudit_test::ChildResult;

constexpr int kId = 100;
constexpr int kRepeats = 20;

// Volumes with snapshots that hold tables of their own: the base tb, its read-only child tb.s1
// and its read-write child tb.w (siblings), each with clusters of data pages.
const char kSnapshots[] = "family tb\nid 100\nsa 64M\nsd 512M\nsize 1G\ntype thin\npages 1500\nlayout cluster\n"
                          "snap tb.s1 parent=tb kind=ro pages=300\nsnap tb.w parent=tb kind=rw pages=200\n";
// One volume over 20 SD L2 bitmaps whose L1H chain has pages of 8 (run with -b 8), or of 2.
const char kChain8[] = "family tb\nid 100\nsa 32M\nsd 0x500000\nsize 1G\npages 50\nl1h_bitmaps 8\n";
const char kChain2[] = "family tb\nid 100\nsa 32M\nsd 0x500000\nsize 1G\npages 50\nl1h_bitmaps 2\n";

// A planted image: the image and the volume records of the family (for the tables' places).
class Image {
public:
    Image(std::string img, std::vector<vvol_t> vols) : img_(std::move(img)), vols_(std::move(vols)) {}
    std::string &bytes() { return img_; }

    uint64_t entry(uint64_t blk, uint64_t idx) const
    {
        uint64_t raw;
        memcpy(&raw, &img_[blk * 512 + idx * 8], sizeof raw);
        return raw;
    }
    void set_entry(uint64_t blk, uint64_t idx, uint64_t raw) { memcpy(&img_[blk * 512 + idx * 8], &raw, sizeof raw); }
    static uint64_t blk_of(uint64_t raw) { return (raw >> 12) * 32; }

    // The SA block of a volume's table of a level (1 to 3) over virtual block 0 onwards: the
    // level-1 table from the hatstat page, then the first table each level names.
    uint64_t table(const std::string &vol, int level) const
    {
        const vvol_t *v = record(vol);
        uint64_t elroot;
        memcpy(&elroot, &v->v_elroot, sizeof elroot);
        uint64_t t = blk_of(entry(blk_of(elroot), 2)); // esh_l1_dptp at byte 16
        for (int l = 2; l <= level; l++)
            t = blk_of(entry(t, first_used(t)));
        return t;
    }
    uint64_t first_used(uint64_t blk) const
    {
        for (uint64_t i = 0; i < 2048; i++)
            if (entry(blk, i) != 0)
                return i;
        ADD_FAILURE() << "no entry in the table at " << blk;
        return 0;
    }
    uint64_t data_entries(uint64_t blk) const
    {
        uint64_t n = 0;
        for (uint64_t i = 0; i < 2048; i++)
            n += entry(blk, i) != 0;
        return n;
    }

    adm_p0_toc_entry_t p0(int bid) const
    {
        adm_p0_toc_entry_t e;
        memcpy(&e, &img_[ADM_P0_ENTRY_OFF(bid)], sizeof e);
        return e;
    }
    adm_bmap_toc_t header(uint64_t blk) const
    {
        adm_bmap_toc_t h;
        memcpy(&h, &img_[blk * 512], sizeof h);
        return h;
    }
    void set_header(uint64_t blk, const adm_bmap_toc_t &h) { memcpy(&img_[blk * 512], &h, sizeof h); }
    // The SD L1H chain's pages in order.
    std::vector<uint64_t> sd_l1h_chain() const
    {
        std::vector<uint64_t> pages;
        for (uint64_t off = p0(SD_ID).atoce_l1bmap_off; off != ADM_END_OFF && pages.size() < 64;
             off = header(off).bmtoc_nxt_dsk_off)
            pages.push_back(off);
        return pages;
    }
    uint8_t *at(uint64_t blk, size_t byte) { return reinterpret_cast<uint8_t *>(&img_[blk * 512 + byte]); }

private:
    const vvol_t *record(const std::string &name) const
    {
        for (const vvol_t &v : vols_)
            if (name == v.v_name)
                return &v;
        ADD_FAILURE() << "no volume " << name;
        return &vols_[0];
    }
    std::string img_;
    std::vector<vvol_t> vols_;
};

enum class Verdict { Fatal, Repaired, Error };

struct Row {
    const char *name;
    const char *recipe;
    std::vector<std::string> options; // beside -n or -y, -i 16 and the base
    std::function<void(Image &)> plant;
    Verdict verdict;
    const char *finding; // a line of the first check
};

// A snapshot's entry made to name another volume's table: the entry at `level` (1 or 2) of the
// first table of `from` at that level takes the value of `to`'s at the same level.
std::function<void(Image &)> share(const std::string &from, const std::string &to, int level)
{
    return [=](Image &img) {
        const uint64_t src = img.table(to, level), dst = img.table(from, level);
        const uint64_t raw = img.entry(src, img.first_used(src));
        if (level == 2) {
            ASSERT_GE(img.data_entries(Image::blk_of(raw)), 100u) << "the victim's table holds data";
        }
        img.set_entry(dst, img.first_used(dst), raw);
    };
}

// The SD L1H chain's last page made to point back at its page `to` (0 first, -1 itself).
std::function<void(Image &)> loop(int to)
{
    return [=](Image &img) {
        const std::vector<uint64_t> chain = img.sd_l1h_chain();
        ASSERT_EQ(3u, chain.size());
        adm_bmap_toc_t last = img.header(chain.back());
        last.bmtoc_nxt_dsk_bid = img.p0(SD_ID).atoce_dsk_bid;
        last.bmtoc_nxt_dsk_off = chain[to < 0 ? chain.size() - 1 : static_cast<size_t>(to)];
        img.set_header(chain.back(), last);
    };
}

// The SD L1H bit of L2 bitmap 0, which has free pages, cleared with the page's free count.
void hide_free_bitmap(Image &img)
{
    const uint64_t l1h = img.sd_l1h_chain().front();
    uint8_t *bits = img.at(l1h, ADM_L1_BMAP_OFF);
    ASSERT_EQ(1, bits[0] & 1) << "L2 bitmap 0 has free pages";
    bits[0] &= static_cast<uint8_t>(~1u);
    adm_bmap_toc_t h = img.header(l1h);
    h.bmtoc_nfree--;
    img.set_header(l1h, h);
}

// The SD L1XH byte of L2 bitmap 0, which holds the volume's data pages, marked reclaimed, with
// the page's reclaimed count.
void reclaim_used_bitmap(Image &img)
{
    const uint64_t l1xh = img.p0(SD_ID).atoce_l1xbmp_off;
    ASSERT_NE(0u, l1xh);
    uint8_t *bytes = img.at(l1xh, ADM_L1_BMAP_OFF);
    ASSERT_EQ(0, bytes[0]) << "L2 bitmap 0 is in use";
    bytes[0] = L2RECLAIMED;
    adm_bmap_toc_t h = img.header(l1xh);
    h.bmtoc_nfree++;
    img.set_header(l1xh, h);
}

void PrintTo(const Row &r, std::ostream *os)
{
    *os << r.name;
}

const Row kRows[] = {
    {"SnapshotLevel2EntryNamesTheBasesLevel3Table", kSnapshots, {}, share("tb.s1", "tb", 2), Verdict::Fatal,
     "is the L3 table of va "},
    {"SnapshotLevel2EntryNamesASiblingsLevel3Table", kSnapshots, {}, share("tb.s1", "tb.w", 2), Verdict::Fatal,
     "is the L3 table of va "},
    {"Level1EntryNamesAnotherVolumesLevel2Table", kSnapshots, {}, share("tb.s1", "tb", 1), Verdict::Fatal,
     "is the L2 table of va 0x0 of VV 'tb' and the L2 table of va 0x0 of VV 'tb.s1', cannot fix."},
    {"L1hChainLastPageToFirst", kChain8, {"-b", "8"}, loop(0), Verdict::Repaired, "Not enough l1h entries"},
    {"L1hChainLastPageToMiddle", kChain8, {"-b", "8"}, loop(1), Verdict::Repaired, "Not enough l1h entries"},
    {"L1hChainLastPageToItself", kChain8, {"-b", "8"}, loop(-1), Verdict::Repaired, "Not enough l1h entries"},
    {"L1hBitClearedOverFreePages", kChain8, {"-b", "8"}, hide_free_bitmap, Verdict::Repaired,
     "SD has inconsistent bitmap."},
    {"L1xhReclaimedOnAUsedBitmap", kChain8, {"-b", "8"}, reclaim_used_bitmap, Verdict::Repaired,
     "marks L2 bitmap seq 0 0x6 where it is 0x0."},
    {"PagesOfTwoL2BitmapsWithoutTheirSize", kChain2, {}, [](Image &) {}, Verdict::Error,
     "goes on from L2 bitmap 2 of 0x14: L1H pages cover fewer than 130560 (-b), cannot fix"},
};

class PlantedFault : public mapaudit_test::FamilyRuns, public ::testing::WithParamInterface<Row> {
protected:
    std::string fixture() const override { return std::string("nodes 2\n") + GetParam().recipe; }
    std::string path() const { return root_ + "/dev/qordev/vvsa/" + std::to_string(kId); }
    void put(const std::string &img)
    {
        FILE *f = fopen(path().c_str(), "r+b");
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(img.size(), fwrite(img.data(), 1, img.size(), f));
        fclose(f);
    }
    ChildResult pass(const char *mode)
    {
        std::vector<std::string> args{mode, "-i", "16"};
        args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
        args.push_back("tb");
        return run(args);
    }
    // famgen's validator's lines about pages a table references that the bitmaps give away.
    std::vector<std::string> referenced_but_free()
    {
        std::vector<std::string> lines, bad;
        std::string err;
        EXPECT_TRUE(famgen::validate(root_, "tb", lines, err)) << err;
        for (const std::string &l : lines)
            if (l.find("but marked free") != std::string::npos || l.find("inside reclaimed") != std::string::npos ||
                l.find("outside the L2 bitmaps") != std::string::npos)
                bad.push_back(l);
        return bad;
    }
    std::vector<std::string> validator()
    {
        std::vector<std::string> lines;
        std::string err;
        EXPECT_TRUE(famgen::validate(root_, "tb", lines, err)) << err;
        return lines;
    }
};

std::string verdict_of(const std::string &out)
{
    const char *kinds[] = {" is inconsistent and has fatal corruption, can not be fixed.\n",
                           " is inconsistent without fixing.\n", " is fixed to be consistent.\n", " is consistent.\n"};
    for (const char *k : kinds)
        if (out.find(std::string("'tb'") + k) != std::string::npos)
            return k;
    const size_t at = out.find("\nerror: ");
    return at == std::string::npos ? "none" : out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

TEST_P(PlantedFault, CheckFixCheckGiveOneRepairThatFreesNothingInUse)
{
    const Row &row = GetParam();
    ASSERT_EQ((std::vector<std::string>{"tb: consistent"}), validator()) << "the generated family";
    load({"tb"});
    Image img(mapaudit_test::read_file(path()), std::vector<vvol_t>(vvs, vvs + vvcnt));
    release_vv_records();
    mapaudit_sysmgr_reset();
    row.plant(img);
    if (HasFatalFailure())
        return;
    const std::string planted = img.bytes();
    std::string fixed;
    for (int rep = 0; rep < kRepeats; rep++) {
        SCOPED_TRACE("repeat " + std::to_string(rep));
        put(planted);
        const ChildResult check = pass("-n"), fix = pass("-y");
        const std::string after = mapaudit_test::read_file(path());
        const ChildResult again = pass("-n");
        EXPECT_NE(std::string::npos, check.out.find(row.finding)) << check.out;
        EXPECT_TRUE(after == mapaudit_test::read_file(path())) << "the check after the fix wrote";
        switch (row.verdict) {
        case Verdict::Fatal:
            // Both entries stay: the fix writes nothing at all.
            for (const ChildResult *r : {&check, &fix, &again})
                EXPECT_EQ(" is inconsistent and has fatal corruption, can not be fixed.\n", verdict_of(r->out))
                    << r->out;
            EXPECT_TRUE(planted == after) << "the fix changed the image";
            break;
        case Verdict::Repaired:
            EXPECT_EQ(" is inconsistent without fixing.\n", verdict_of(check.out)) << check.out;
            EXPECT_EQ(" is fixed to be consistent.\n", verdict_of(fix.out)) << fix.out;
            EXPECT_EQ(" is consistent.\n", verdict_of(again.out)) << again.out;
            EXPECT_EQ((std::vector<std::string>{"tb: consistent"}), validator());
            break;
        case Verdict::Error:
            for (const ChildResult *r : {&check, &fix, &again})
                EXPECT_NE(std::string::npos, verdict_of(r->out).find(row.finding)) << r->out;
            EXPECT_TRUE(planted == after) << "the fix changed the image";
            break;
        }
        EXPECT_EQ(std::vector<std::string>{}, referenced_but_free());
        if (rep == 0)
            fixed = after;
        EXPECT_TRUE(fixed == after) << "a fix gave another image than the first";
        if (HasFailure())
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, PlantedFault, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &i) { return std::string(i.param.name); });

} // namespace
