// The LD maps built from a replay's fake dmap file: the region rules of every space, the size
// comparisons of SD, SD2 and the user space, the files that are refused, and the lookups.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "mapaudit_family.h"
#include "mapaudit_io.h"
#include "mapaudit_ldmap.h"
#include "mapaudit_sysmgr.h"

using namespace mapaudit_test;

namespace {

// Builds the LD maps of a made-up volume from a dmap text file and checks the maps, the error
// texts and the lookups. dmap() writes the file below the test's root, build() lets get_vvldmap
// read it for base_ and returns the recorded error, and the maps end up in globals such as sadmap
// and usrdmap. A map has one entry for each step of v_subdiv blocks. Since the maps are global,
// tests call free_vvldmap() before building again.
class LdMaps : public RootedTest {
protected:
    void SetUp() override
    {
        // Has to run first, because the path of the dmap file is taken from root_.
        RootedTest::SetUp();
        fakesa_replay = 1;
        fake_dmap_flag = 1;
        snprintf(fake_dmap_name, sizeof(fake_dmap_name), "%s/dmap", root_.path().c_str());
        base_ = vvol_t{};
        strcpy(base_.v_name, "fam0");
        base_.v_id = 100;
        // The volume has no parent and no children, so it is a family of its own.
        base_.v_parent = base_.v_rochild = base_.v_rwchild = NODSK;
        // One step is 0x10000 blocks, so the default sizes below are 2 steps of SA, 4 of SD, none
        // of SD2 and 16 of user space.
        base_.v_subdiv = 65536;
        base_.v_tptype = VV_TPTYPE_FULL;
        set_sizes(0x20000, 0x40000, 0, 0x100000);
    }
    void TearDown() override
    {
        free_vvldmap();
        RootedTest::TearDown();
    }
    void set_sizes(uint64_t sa, uint64_t sd, uint64_t sd2, uint64_t usr)
    {
        base_.v_snp[0].vvsn_space.vvsp_sz = sa;
        base_.v_snp[1].vvsn_space.vvsp_sz = sd;
        base_.v_snp[2].vvsn_space.vvsp_sz = sd2;
        base_.v_usr.vvsp_sz = usr;
    }
    // The dmap file of regions (space, ld, ld offset, length, volume offset), in file order.
    struct Region {
        unsigned ld, ldoff, length;
        unsigned long long vvoff;
    };
    // The header line gives the counts in the order user, SA, SD, SD2, total, but the region lines
    // follow as SA, SD, SD2, user. drop leaves out that many lines at the end while the header
    // still counts them.
    void dmap(const std::vector<Region> &sa, const std::vector<Region> &sd, const std::vector<Region> &sd2,
              const std::vector<Region> &usr, const std::string &name = "fam0", int drop = 0)
    {
        size_t total = sa.size() + sd.size() + sd2.size() + usr.size();
        std::string text = name + "\t" + std::to_string(usr.size()) + "\t" + std::to_string(sa.size()) + "\t" +
                           std::to_string(sd.size()) + "\t" + std::to_string(sd2.size()) + "\t" +
                           std::to_string(total) + "\n";
        std::vector<Region> all;
        for (const auto *list : {&sa, &sd, &sd2, &usr})
            all.insert(all.end(), list->begin(), list->end());
        for (size_t i = 0; i + drop < all.size(); i++) {
            char line[128];
            // The first column alternates between a pointer and (nil), so both spellings have to
            // be accepted.
            snprintf(line, sizeof(line), "%s\t0x%x\t0x%x\t0x%x\t0x%llx\n", i % 2 ? "(nil)" : "0xfeedbeef", all[i].ld,
                     all[i].ldoff, all[i].length, all[i].vvoff);
            text += line;
        }
        root_.write("dmap", text);
    }
    // Returns the error text, or an empty string on success, and clears the error so that the next
    // build starts without one. Printed output is discarded.
    std::string build()
    {
        testing::internal::CaptureStdout();
        get_vvldmap(&base_);
        testing::internal::GetCapturedStdout();
        std::string e = error_recorded() ? error_string : "";
        clear_error();
        return e;
    }
    vvol_t base_;
};

// Turns a map into pairs of LD and LD offset, so a whole map can be compared at once.
std::vector<std::pair<uint32_t, uint32_t>> entries(const vlmap_t *map, uint64_t len)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint64_t i = 0; i < len; i++)
        out.emplace_back(map[i].vlm_ldid, map[i].vlm_ldoff);
    return out;
}

using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(LdMaps, EveryStepOfEverySpace)
{
    // SA in two regions, SD in one of four steps on LD 301, the user space over two LDs.
    dmap({{300, 0x100, 0x10000, 0}, {301, 0x900000, 0x10000, 0x10000}}, {{301, 0x40000, 0x40000, 0}}, {},
         {{300, 0x0, 0x80000, 0}, {302, 0x10000, 0x80000, 0x80000}});
    EXPECT_EQ("", build());
    EXPECT_EQ((Entries{{300, 0x100}, {301, 0x900000}}), entries(sadmap, sadmap_len));
    // One region of 0x40000 blocks becomes four entries whose LD offset grows by 0x10000 each.
    EXPECT_EQ((Entries{{301, 0x40000}, {301, 0x50000}, {301, 0x60000}, {301, 0x70000}}), entries(sddmap, sddmap_len));
    EXPECT_EQ(0u, sd2dmap_len);
    EXPECT_EQ(nullptr, sd2dmap);
    EXPECT_EQ(16u, usrdmap_len);
    // Entry 15 is the eighth step of the second region: 0x10000 + 7 * 0x10000 = 0x80000.
    EXPECT_EQ(std::make_pair(302u, 0x80000u), entries(usrdmap, usrdmap_len)[15]);

    vlmap_t *first = nullptr;
    uint32_t n = 0;
    lookup_vlmap(SD_ID, &first, &n);
    // The four SD steps on LD 301 come back as a single element.
    EXPECT_EQ(1u, n);
    EXPECT_EQ(301u, first->vlm_ldid);
    // Number 3 selects the user space, whose 16 steps lie on two LDs.
    lookup_vlmap(3, &first, &n);
    EXPECT_EQ(2u, n);
    EXPECT_EQ(302u, first[1].vlm_ldid);

    // Lookups: SD by block, the user space, an offset beyond a map.
    EXPECT_EQ(301u, mapaudit_get_lid(&base_, 0x3FFFF, AR_TYPE_SD));
    // The map has four steps, so 0x3FFFF is its last block and 0x40000 the first one outside.
    EXPECT_EQ(NODSK, mapaudit_get_lid(&base_, 0x40000, AR_TYPE_SD));
    EXPECT_EQ(NODSK, mapaudit_get_lid(&base_, 0, AR_TYPE_SD2));
    EXPECT_EQ(300u, mapaudit_get_lid(&base_, 0x7FFFF, 0));
    // 0x7FFFF falls in step 7, the last on LD 300, and 0x80000 in step 8, the first on LD 302.
    EXPECT_EQ(302u, mapaudit_get_lid(&base_, 0x80000, 0));
    EXPECT_EQ(NODSK, mapaudit_get_lid(&base_, 0x100000, 0));
    // A thin volume folds user offsets into its map.
    base_.v_tptype = VV_TPTYPE_TPVV;
    EXPECT_EQ(300u, mapaudit_get_lid(&base_, 0x100000, 0));
    // The map covers 0x100000 blocks, so 0x180000 folds to 0x80000 and lands on LD 302.
    EXPECT_EQ(302u, mapaudit_get_lid(&base_, 0x180000, 0));
}

TEST_F(LdMaps, RegionRules)
{
    // A region has to be a whole number of steps, which 100000 blocks are not. A size is rounded
    // up to steps: 0x10001 blocks need two, and one region of 0x10000 supplies only one.
    struct Row {
        const char *what;
        std::vector<Region> sa, sd;
        uint64_t sd_size;
        std::string error;
    } rows[] = {
        {"a region of 100000 blocks", {{300, 0, 100000, 0}}, {}, 0, "SA vlmap inconsistent 0x2 0x2.\n"},
        {"one region a step long", {{300, 0, 0x10000, 0}}, {}, 0, ""},
        {"an SD of 65537 blocks needs two steps", {{300, 0, 0x10000, 0}}, {{301, 0, 0x10000, 1}}, 0x10001,
         "SD vlmap inconsistent 0x2 0x1.\n"},
        {"more steps than the SD holds", {{300, 0, 0x10000, 0}}, {{301, 0, 0x10000, 0}, {302, 0, 0x10000, 0}}, 0x10000,
         "SD vlmap inconsistent 0x1 0x1.\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // The sizes are set for every row because a build in check mode may take over the regions'
        // size.
        set_sizes(0x10000, r.sd_size, 0, 0x100000);
        dmap(r.sa, r.sd, {}, {});
        EXPECT_EQ(r.error, build());
        free_vvldmap();
    }
}

TEST_F(LdMaps, SizesOfTheRecordAgainstTheRegions)
{
    // SD regions of 0x80000 blocks, a record of 0x40000: check mode takes the regions' size.
    set_sizes(0x10000, 0x40000, 0, 0x100000);
    dmap({{300, 0, 0x10000, 0}}, {{301, 0, 0x80000, 0}}, {}, {});
    EXPECT_EQ("", build());
    EXPECT_EQ(0x80000u, mapaudit_get_vsz(&base_, SD_ID));
    // 0x80000 blocks in steps of 0x10000.
    EXPECT_EQ(8u, sddmap_len);
    free_vvldmap();
    // Fix mode refuses to go on: no map, the family is not examined.
    adm_fix = 1;
    // Puts the record's SD size back to 0x40000, so that it differs from the regions again.
    set_sizes(0x10000, 0x40000, 0, 0x100000);
    EXPECT_EQ("Cannot fix vv 'fam0' since SD size mismtaches between vlmap (0x80000 blocks) and SD size (0x40000 "
              "blocks).\n",
              build());
    EXPECT_EQ(0u, sddmap_len);
    // The refused build leaves the record's size as it was.
    EXPECT_EQ(0x40000u, mapaudit_get_vsz(&base_, SD_ID));
    free_vvldmap();
    // A thin volume's user regions may be shorter than its size; a full volume's may not.
    dmap({{300, 0, 0x10000, 0}}, {}, {}, {{302, 0, 0x80000, 0}});
    // Fix mode is still on here. The record has an SD size but the file has no SD regions, and
    // that alone raises no error.
    base_.v_tptype = VV_TPTYPE_TPVV;
    EXPECT_EQ("", build());
    EXPECT_EQ(8u, usrdmap_len);
    free_vvldmap();
    base_.v_tptype = VV_TPTYPE_FULL;
    EXPECT_EQ("Cannot fix vv 'fam0' since usr size mismtaches between vlmap (0x80000 blocks) and usr size (0x100000 "
              "blocks).\n",
              build());
}

TEST_F(LdMaps, DmapFilesThatDoNotFit)
{
    const std::vector<Region> sa = {{300, 0, 0x10000, 0}}, sd = {{301, 0, 0x40000, 0}};
    struct Row {
        const char *what;
        // Called inside the loop, so each row writes its own file just before its build.
        std::function<void()> write;
        std::string error;
    } rows[] = {
        {"one line short", [&] { dmap(sa, sd, {}, {}, "fam0", 1); },
         "Error with fake_dmap file, showvvmp_count = 2, actual vvmap count = 1\n"},
        {"a line too many", [&] { root_.write("dmap", "fam0\t0\t1\t0\t0\t1\n(nil)\t0x1\t0x0\t0x10000\t0x0\n"
                                                      "(nil)\t0x1\t0x0\t0x10000\t0x0\n"); },
         "Error with fake_dmap file, showvvmp_count = 1, actual vvmap count = 2\n"},
        {"another volume's", [&] { dmap(sa, sd, {}, {}, "fam1"); }, "Error with fake_dmap file, vv name not match fam1 fam0\n"},
        {"a 200-character name", [&] { dmap(sa, sd, {}, {}, std::string(200, 'n')); },
         "Error with fake_dmap file, cannot read its header line.\n"},
        {"counts that do not add up", [&] { root_.write("dmap", "fam0\t0\t1\t0\t0\t2\n(nil)\t0x1\t0x0\t0x10000\t0x0\n"
                                                                "(nil)\t0x1\t0x0\t0x10000\t0x0\n"); },
         "Error with fake_dmap file, region counts 0, 1, 0 and 0 do not add up to 2\n"},
        {"a total beyond any file", [&] { root_.write("dmap", "fam0\t4294967295\t0\t0\t0\t4294967295\n"); },
         "Error with fake_dmap file, showvvmp_count = 4294967295, actual vvmap count = 0\n"},
        {"a region line that is no region", [&] { root_.write("dmap", "fam0\t0\t1\t0\t0\t1\n" + std::string(300, 'x') + "\n"); },
         "Error with fake_dmap file, region line 1 not parsed\n"},
        {"an empty file", [&] { root_.write("dmap", ""); }, "Error with fake_dmap file, cannot read its header line.\n"},
    };
    // In the row with the huge total the counts do add up, so it is refused for having no region
    // lines. In the row with the wrong sum the total matches the two lines, so only the sum can
    // give it away.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        r.write();
        EXPECT_EQ(r.error, build());
        // A refused file leaves neither a map nor the list of regions behind.
        EXPECT_EQ(nullptr, sadmap);
        EXPECT_EQ(nullptr, showmp);
        free_vvldmap();
    }
}

TEST_F(LdMaps, RecordsThatCannotBeMapped)
{
    // The file itself is valid, so the errors below come from the volume's record.
    dmap({{300, 0, 0x10000, 0}}, {}, {}, {});
    base_.v_subdiv = 0;
    EXPECT_EQ("Volume 'fam0' has no region step (v_subdiv 0).\n", build());
    // With no map and a step of 0 the lookup answers NODSK instead of dividing by the step.
    EXPECT_EQ(NODSK, mapaudit_get_a_lid(&base_, 5, nullptr, 0));
    base_.v_subdiv = 65536;
    // -g keeps sizes in MiB: a size that is not whole MiB is refused before anything is written.
    fakesa_replay = 0;
    fakesa_new = 1;
    // A MiB is 2048 blocks of 512 bytes, so 0x40001 is one block over 128 MiB.
    set_sizes(0x10000, 0x40001, 0, 0x100000);
    EXPECT_EQ("Cannot generate test files for vv 'fam0': its SD size 0x40001 blocks is not a whole MiB.\n", build());
    // The SD size is whole again so that the user size is what gets refused: 0x100400 is 1024
    // blocks, half a MiB, too many.
    set_sizes(0x10000, 0x40000, 0, 0x100400);
    EXPECT_EQ("Cannot generate test files for vv 'fam0': its usr size 0x100400 blocks is not a whole MiB.\n",
              build());
}

} // namespace
