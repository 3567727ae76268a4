// The P0 check on famgen's images with its named P0 corruptions, in check mode and in fix mode.
#include <gtest/gtest.h>

#include <string>

#include "family_fixture.h"

using namespace mapaudit_test;

namespace {

// Runs mapaudit_check_p0toc_pg on a generated family image and compares its return value, recorded
// error, printed text and the bytes of the first page with what each corruption should give. The
// image is shared state: the fix run starts from the page the check run left, so the check goes
// first and must leave it unchanged. p0() returns a copy, which lets a snapshot taken before a run
// be compared with the page after it.
class P0 : public FamilyImage {
protected:
    std::string p0() const { return image().substr(0, PAGE_SIZE); }
    struct Result {
        int valid;
        std::string error, out;
    };
    // start() and finish() bracket one run. The error text is copied into the result before
    // finish(), so the caller never depends on the global record.
    Result check(vvol_t *base, uint8_t fix)
    {
        start(fix);
        adm_p0_toc_entry_t *sa = nullptr, *sd[2] = {nullptr, nullptr};
        testing::internal::CaptureStdout();
        Result r;
        r.valid = mapaudit_check_p0toc_pg(base, &sa, sd);
        r.out = testing::internal::GetCapturedStdout();
        r.error = error_recorded() ? error_string : "";
        finish();
        return r;
    }
};

TEST_F(P0, EntryNames)
{
    char name[P0_NAME_LEN];
    get_p0_fmap_str(0, name);
    EXPECT_STREQ("R1ADM_FBMAP", name);
    get_p0_fmap_str(1, name);
    EXPECT_STREQ("R5ADM_FBMAP", name);
    get_p0_fmap_str(2, name);
    EXPECT_STREQ("SD0002FBMAP", name);
    // From index 2 on, the number appears as four upper-case hex digits: 0x1A gives 001A, not the
    // decimal 0026.
    get_p0_fmap_str(0x1A, name);
    EXPECT_STREQ("SD001AFBMAP", name);
    uint8_t buf[8] = {7, 7, 7, 7, 7, 7, 8, 7};
    // The result points at the first differing byte, here the 8 at index 6; a length of 6 stops
    // just before it and gives nullptr.
    EXPECT_EQ(buf + 6, mem_non_pattern(buf, 8, 7));
    EXPECT_EQ(nullptr, mem_non_pattern(buf, 6, 7));
}

TEST_F(P0, CorruptionsInCheckAndFixMode)
{
    struct Row {
        const char *corruption;
        int check_valid, fix_valid;
        const char *error; // both modes
        const char *out;   // both modes
        bool fix_writes;
        uint32_t nfercnt;
    } rows[] = {
        {"", 1, 1, "", "", false, 0},
        {"p0-checksum", 0, 0, "--P0_HTOC Corrupted p0_htoc, cannot fix.\n", "", false, 0},
        {"p0-sa-entry-absent", 0, 0, "--SA P0_ETOC Corrupted p0_etoc, cannot fix.\n", "", false, 0},
        {"p0-sd2-entry-stray", 1, 1, "", "P0TOC_E BID 2 should be cleared!\n", true, 0},
        {"p0-sd2-entry-valid-no-space", 0, 0, "--SD2 P0_ETOC Valid p0_etoc for a space of size 0, cannot fix.\n", "",
         false, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.corruption);
        vvol_t *base = generate_corrupt(r.corruption);
        const std::string before = p0();
        Result c = check(base, 0);
        EXPECT_EQ(r.check_valid, c.valid);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(before, p0()); // a check writes nothing
        Result f = check(base, 1);
        EXPECT_EQ(r.fix_valid, f.valid);
        EXPECT_EQ(r.error, f.error);
        EXPECT_EQ(r.out, f.out);
        EXPECT_EQ(r.nfercnt, static_cast<uint32_t>(atomic_read(&nfercnt)));
        const std::string after = p0();
        if (!r.fix_writes) {
            EXPECT_EQ(before, after);
            continue;
        }
        // Only the SD2 entry changed, to zeros, with the checksum that goes with it.
        EXPECT_EQ(std::string(64, '\0'), after.substr(256, 64));
        // The compared ranges meet without a gap: 4 to 255, 256 to 319, and 320 to the end. Only
        // bytes 0 to 3, the checksum, may differ freely.
        EXPECT_EQ(before.substr(4, 252), after.substr(4, 252));
        EXPECT_EQ(before.substr(320), after.substr(320));
        EXPECT_EQ(1, adm_vrfy_p0_htoc(after.data(), 1));
        EXPECT_EQ(1, check(base, 0).valid);
    }
}

TEST_F(P0, NonZeroTail)
{
    vvol_t *base = generate_corrupt("p0-tail-nonzero");
    const std::string before = p0();
    ASSERT_EQ(0x5a, static_cast<uint8_t>(before[4000]));
    Result c = check(base, 0);
    EXPECT_EQ(0, c.valid);
    EXPECT_EQ("--P0_HTOC Rest of p0_htoc page is not zero.\n", c.error);
    EXPECT_EQ(before, p0());
    // Unlike the table's rows, this damage gives different results by mode: an error in check
    // mode, success with no error in fix mode.
    Result f = check(base, 1);
    EXPECT_EQ(1, f.valid);
    EXPECT_EQ("", f.error);
    const std::string after = p0();
    EXPECT_EQ(std::string(PAGE_SIZE - 320, '\0'), after.substr(320));
    EXPECT_EQ(before.substr(4, 316), after.substr(4, 316));
    EXPECT_EQ(1, adm_vrfy_p0_htoc(after.data(), 1));
}

} // namespace
