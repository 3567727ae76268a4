// Clean families of many shapes pass famgen validate; the images hold the admin space as laid out
// on disk (checked here byte by byte against the format's constants, not through famgen's reader).
#include <sys/stat.h>

#include <cstring>

#include "famgen/seed.h"
#include "famgen/writer.h"
#include "famgen_fixture.h"

namespace famgen_test {
namespace {

// Generates families without corruption in many shapes and checks them from three sides. Validate
// must call each of them consistent, the raw image must carry the format's constants at fixed
// offsets, and the seed records must hold the links and sizes of the recipe. The image test goes
// its own way through block addresses read from the first page, so an error shared by famgen's
// writer and reader would still show. The last test takes the largest volume size and checks that
// its image stays sparse.
struct Shape {
    const char *what;
    const char *recipe;
    // Each family the recipe creates is listed, clients included, because validate looks at one
    // base per call.
    std::vector<const char *> bases;
};

// Many rows sit on a boundary or one page beside it. A level-3 table covers 0x10000 blocks, or
// 2048 pages, so 0xffe0 is 2047 pages and 0x10020 is 2049; for level 2 the edge is 0x8000000. One
// L2 bitmap covers 0x40000 blocks, or 8192 pages, and SD sizes move by steps of 0x10000. The SD of
// 0x500000 blocks needs 20 bitmaps, so at 8 per L1H page its chain takes 3 pages.
const Shape kShapes[] = {
    {"full base alone", "family f\ntype full\nsize 1G\n", {"f"}},
    {"full base, one snapshot", "family f\ntype full\nsize 1G\nsnap s1 parent=f kind=ro pages=40\n", {"f"}},
    {"thin base, no snapshot", "family f\nsize 4G\npages 500\nzero 5\npdi 3\ndcow 2\n", {"f"}},
    {"thin base, 1 snapshot", "family f\nsize 4G\npages 200\nsnapshots 1 kind=ro pages=20\n", {"f"}},
    {"thin base, 3 snapshots ro and rw",
     "family f\nsize 4G\npages 200\nsnap a parent=f kind=ro pages=20\nsnap b parent=a kind=rw pages=5 stale\n"
     "snap c parent=f kind=rw pages=7\n",
     {"f"}},
    {"thin base, 31 snapshots", "family f\nsize 8G\npages 300\nsnapshots 31 kind=ro pages=10\n", {"f"}},
    {"SD2 for the snapshots", "family f\nsize 4G\nsd2 0x80000\npages 100\nsnapshots 3 kind=ro pages=30\n", {"f"}},
    {"holes", "family f\nsize 4G\nholes 2\npages 300\nsnapshots 2 pages=10\n", {"f"}},
    {"random layout and allocation", "family f\nsize 16G\nlayout random\nsa_alloc random\nsd_alloc random\n"
                                     "pages 2000\nsnapshots 3 pages=100\n",
     {"f"}},
    {"spread layout", "family f\nsize 16G\nlayout spread\npages 600\n", {"f"}},
    {"SD of exactly one L2 bitmap", "family f\nsd 0x40000\nsize 1G\npages 8192\n", {"f"}},
    {"SD one region step short of two L2 bitmaps", "family f\nsd 0x70000\nsize 1G\npages 9000\n", {"f"}},
    {"SD one region step past one L2 bitmap", "family f\nsd 0x50000\nsize 1G\npages 8200\n", {"f"}},
    {"SA of exactly one L2 bitmap past its metadata", "family f\nsa 0x20000\nsize 1G\npages 100\n", {"f"}},
    {"size at a level-3 table", "family f\nsize 0x10000\npages 2048\n", {"f"}},
    {"size a page below a level-3 table", "family f\nsize 0xffe0\npages 2047\n", {"f"}},
    {"size a page past a level-3 table", "family f\nsize 0x10020\npages 2049\n", {"f"}},
    {"size at a level-2 table", "family f\nsize 0x8000000\nlayout spread\npages 300\n", {"f"}},
    {"size a page below a level-2 table", "family f\nsize 0x7ffffe0\npages 300\n", {"f"}},
    {"size a page past a level-2 table", "family f\nsize 0x8000020\npages 300\n", {"f"}},
    {"L1H pages of 8 L2 bitmaps, L2TOC pages of 2 entries",
     "family f\nsize 4G\nsd 0x500000\nl1h_bitmaps 8\ntoc_entries 2\nsd_entry_bitmaps 1\npages 700\n", {"f"}},
    {"store with 4 clients",
     "store st\nsize 40G\npages 800\ngarbage 20\ntwice 5\nmpg 2\n"
     "client c1 store=st\nsize 8G\npages 30\nzero 3\ndcow 2\nsnapshots 2 pages=5\n"
     "client c2 store=st\nsize 8G\npages 10\nclient c3 store=st\nsize 4G\nclient c4 store=st\nsize 4G\npdi 2\n",
     {"st", "c1", "c2", "c3", "c4"}},
    {"64 GiB store", "store st\nsize 64G\npages 3000\ngarbage 100\nclient c store=st\nsize 16G\n", {"st", "c"}},
    {"100 GiB store", "store st\nsize 100G\npages 3000\ngarbage 100\nclient c store=st\nsize 16G\n", {"st", "c"}},
    {"several families and nodes", "nodes 4\nmaster 2\nfamily a\nsize 2G\npages 50\nfamily b\ntype full\n"
                                   "size 1G\nsnapshots 2 pages=5\nfamily c\nsize 1G\npartial 3 level=2\n"
                                   "pages 3000\n",
     {"a", "b", "c"}},
};

// A generate that fails ends the whole test, while a finding in one shape lets the remaining
// shapes run.
TEST(FamgenShapes, CleanFamiliesAreConsistent)
{
    for (const Shape &s : kShapes) {
        Scratch dir;
        std::string err;
        ASSERT_TRUE(famgen::generate(s.recipe, dir.path(), err)) << s.what << ": " << err;
        for (const char *b : s.bases)
            EXPECT_EQ(validate_lines(dir.path(), b), std::vector<std::string>{std::string(b) + ": consistent"})
                << s.what;
    }
}

// Reads in the byte order of the host. memcpy allows any offset, and the caller has to keep at + 4
// within the image.
uint32_t word(const std::string &img, size_t at)
{
    uint32_t v;
    std::memcpy(&v, img.data() + at, 4);
    return v;
}

// Like word, for 8 bytes. Some fields are not aligned to 8, such as the one at 192 + 36 = 228.
uint64_t quad(const std::string &img, size_t at)
{
    uint64_t v;
    std::memcpy(&v, img.data() + at, 8);
    return v;
}

// The P0 page and the chains it leads to, read with the format's own numbers.
TEST(FamgenShapes, ImageHoldsTheAdminSpaceFormat)
{
    Scratch dir;
    std::string err;
    ASSERT_TRUE(famgen::generate("family f\nid 300\nsize 1G\npages 100\nsnapshots 1 pages=3\n", dir.path(), err))
        << err;
    std::string img = slurp(dir.path() + "/dev/qordev/vvsa/300");
    // 0x10000 blocks are 32 MiB. The fixed offsets of the first page are read only after this
    // check.
    ASSERT_GE(img.size(), 0x10000u * 512);
    EXPECT_EQ(std::string(img.data() + 20, 11), "VOL_TOC_HDR");
    uint32_t sum = 0;
    // The checksum is the sum of all 32-bit words of the page except the first, which stores it;
    // overflow wraps modulo 2^32.
    for (size_t i = 4; i < 16384; i += 4)
        sum += word(img, i);
    EXPECT_EQ(word(img, 0), sum);
    // The first page holds entries of 64 bytes: SA at 128, SD at 192 and SD2 at 256. The tail that
    // must be zero begins at 320.
    EXPECT_EQ(std::string(img.data() + 128 + 52, 11), "R1ADM_FBMAP");
    EXPECT_EQ(std::string(img.data() + 192 + 52, 11), "R5ADM_FBMAP");
    EXPECT_EQ(std::string(img.data() + 256, 64), std::string(64, '\0')); // no SD2
    for (size_t i = 320; i < 16384; ++i)
        ASSERT_EQ(img[i], 0) << "P0 tail byte " << i;
    // SA L2TOC header page, then its first entry and L2H page.
    uint64_t toc = quad(img, 128) * 512;
    EXPECT_EQ(word(img, toc), 0xff1f1fffu);
    // The first entry follows the 64-byte page header. At offset 16 it has the start of its first
    // L2 bitmap and at 24 its L2H page.
    EXPECT_EQ(word(img, toc + 64), 0xff1111ddu);
    // Addresses in the image are block numbers, so each is multiplied by 512 to get a byte offset.
    uint64_t l2h = quad(img, toc + 64 + 24) * 512;
    EXPECT_EQ(word(img, l2h), 0xff1111ffu);
    // An L2 bitmap uses the upper half of its page only; 8192 bytes below it stay zero.
    for (size_t i = 8192; i < 16384; ++i)
        ASSERT_EQ(img[l2h + i], 0) << "L2H bottom half byte " << i;
    // SD L1H and L1XH chains and the statistics pages.
    EXPECT_EQ(word(img, quad(img, 192 + 8) * 512), 0xfff55fffu);
    EXPECT_EQ(word(img, quad(img, 192 + 36) * 512), 0xfff22fffu);
    EXPECT_EQ(word(img, quad(img, 128 + 16) * 512), 0xf11ad11fu);
    EXPECT_EQ(word(img, quad(img, 192 + 16) * 512), 0xf55ad55fu);
    // The SA's own metadata lies before its first L2 bitmap; the SD's inside the SA's bitmaps.
    uint64_t sa_first = quad(img, toc + 64 + 16);
    // Both sides are block numbers here, so neither is multiplied.
    EXPECT_LT(quad(img, 128 + 8), sa_first);
    EXPECT_GE(quad(img, 192), sa_first);
    // Every header's flags and mangler id are 0.
    EXPECT_EQ(word(img, l2h + 12) & 0xffff0000u, 0u);
    EXPECT_EQ(word(img, l2h + 48), 0u);
}

// Looks at the seed records behind a base with a read-only and a read-write snapshot, on three
// nodes and with one hole.
TEST(FamgenShapes, RecordsCarryTheFamily)
{
    Scratch dir;
    std::string err;
    ASSERT_TRUE(famgen::generate("nodes 3\nfamily f\nid 300\nsize 2G\npages 10\nsnap a parent=f kind=ro id=301 "
                                 "pages=2\nsnap b parent=f kind=rw id=302 stale\nholes 1\n",
                                 dir.path(), err))
        << err;
    famgen::Seed seed;
    ASSERT_TRUE(famgen::read_seed(famgen::seed_path(dir.path()), seed, err)) << err;
    // One bit per node: three nodes give binary 111.
    EXPECT_EQ(seed.online, 7);
    const vvol_t *f = seed.vv(300), *a = seed.vv(301), *b = seed.vv(302);
    // The pointers are dereferenced below, so a missing record has to end the test here.
    ASSERT_TRUE(f && a && b);
    EXPECT_EQ(f->v_parent, NODSK);
    EXPECT_EQ(f->v_rochild, 301u);
    EXPECT_EQ(f->v_rwchild, 302u);
    EXPECT_EQ(a->v_parent, 300u);
    EXPECT_EQ(a->v_readonly, 1);
    EXPECT_EQ(b->v_readonly, 0);
    EXPECT_EQ(b->v_stale_sv, 1);
    EXPECT_EQ(a->v_base, 300u);
    EXPECT_EQ(f->v_tptype, 1);
    // 2G in blocks of 512 bytes.
    EXPECT_EQ(f->v_usr.vvsp_sz, 0x400000u);
    EXPECT_EQ(f->v_subdiv, 0x10000u);
    // Regions in the order SA, SD, SD2, user; the hole's link is the hole marker.
    int last = -1, holes = 0;
    // last starts at -1 so that the first region passes. Equal values are fine, since a space may
    // have several regions; going back to a lower space is not.
    for (auto &r : seed.regions) {
        EXPECT_GE(r.space, last);
        last = r.space;
        holes += r.map.vlm_next == VLM_HOLE;
    }
    EXPECT_EQ(holes, 1);
    EXPECT_EQ(seed.regions.back().space, 3);
    EXPECT_EQ(seed.downers.size(), 1u);
}

// A store of 2^38 blocks (2^33 pages) with a table past 2^32 pages and an SA of 16 GiB: the image
// takes the room of its used pages only.
TEST(FamgenShapes, HugeStoreIsSparse)
{
    // The recipe sets the SA size itself, and the image has exactly that length.
    Scratch dir;
    std::string err;
    ASSERT_TRUE(famgen::generate("store st\nid 500\nsize 0x4000000000\nsa 16G\npages 3000\ngarbage 3000\n",
                                 dir.path(), err))
        << err;
    struct stat st;
    ASSERT_EQ(stat((dir.path() + "/dev/qordev/vvsa/500").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, int64_t{16} << 30);
    // st_blocks counts allocated units of 512 bytes. The 16 GiB of SA are 2^20 pages, which need
    // 128 L2H pages, or 2 MiB. The bound holds only on a file system that supports sparse files.
    EXPECT_LT(st.st_blocks * 512, int64_t{80} << 20); // L2H pages of 16 GiB of SA plus the tables
    EXPECT_EQ(validate_lines(dir.path(), "st"), std::vector<std::string>{"st: consistent"});
    auto w = famgen::FamilyWriter::open(dir.path(), 500, err);
    ASSERT_TRUE(w) << err;
    std::vector<vtte_t> l1(2048);
    ASSERT_TRUE(w->table(500, 1, 0, l1.data()));
    int past = 0;
    // A level-1 entry covers 2^27 blocks, or 2^22 pages, so index 1024 begins at page 2^32. A
    // table found from there on shows that page numbers were not cut to 32 bits.
    for (int i = 1024; i < 2048; ++i)
        past += l1[i].vt_type == VT_DPTP;
    EXPECT_GE(past, 1) << "no level-2 table past 2^32 pages";
}

} // namespace
} // namespace famgen_test
