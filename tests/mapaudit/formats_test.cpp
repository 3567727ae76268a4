// The admin page formats and their small operations: checksums, header checks, page-table entry
// conversions, the SD/SD2 choice, bit filling, page records and the list.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <string>
#include <vector>

#include "child.h"
#include "fixture.h"
#include "mapaudit_io.h"

using namespace mapaudit_test;

namespace {

// RootedTest resets the run settings before each test, leaving adm_fix at 0. The assertion tests
// depend on this check mode for their exit status of 1.
class Formats : public RootedTest {
};

// Neighbouring bytes differ by 7 modulo 256, so no 32-bit word of the page is zero and the
// checksum has something to add at every position.
std::vector<uint8_t> patterned_page()
{
    std::vector<uint8_t> page(PAGE_SIZE);
    for (size_t i = 0; i < page.size(); i++)
        page[i] = static_cast<uint8_t>(i * 7 + 3);
    return page;
}

// Reads the 32-bit word at byte offset 4 * i in the machine's byte order, as the checksum
// functions store it.
uint32_t word(const std::vector<uint8_t> &page, int i)
{
    uint32_t w;
    memcpy(&w, &page[4 * i], 4);
    return w;
}

TEST_F(Formats, ChecksumsCoverWordsOneToTheLast)
{
    for (auto sum : {hat_chksum_stat_pg, adm_p0_check_sum}) {
        std::vector<uint8_t> page = patterned_page();
        // Zeros but for words 1, 2 and 4095: the sum is theirs, wrapping at 2^32.
        std::vector<uint8_t> small(PAGE_SIZE, 0);
        // 0xFFFFFFF0 + 0x20 wraps to 0x10, and adding 5 from the last word gives 0x15.
        uint32_t w1 = 0xFFFFFFF0u, w2 = 0x20, w4095 = 5;
        memcpy(&small[4], &w1, 4);
        memcpy(&small[8], &w2, 4);
        memcpy(&small[4 * 4095], &w4095, 4);
        EXPECT_EQ(1, sum(small.data(), 1));
        EXPECT_EQ(0x15u, word(small, 0));

        EXPECT_EQ(1, sum(page.data(), 1));
        EXPECT_EQ(1, sum(page.data(), 0));
        uint32_t stored = word(page, 0);
        // Flipping one bit moves the sum by 0x40, so verification (second argument 0) must fail
        // for every word after the first. The second flip restores the page before the next word
        // is tried.
        for (int i = 1; i < ADM_PAGE_WORDS; i++) {
            page[4 * i] ^= 0x40;
            ASSERT_EQ(0, sum(page.data(), 0)) << "word " << i;
            page[4 * i] ^= 0x40;
        }
        // Word 0 is no part of the sum: set again after it changed, the sum is the same.
        uint32_t other = stored + 1;
        memcpy(&page[0], &other, 4);
        EXPECT_EQ(0, sum(page.data(), 0));
        EXPECT_EQ(1, sum(page.data(), 1));
        EXPECT_EQ(stored, word(page, 0));
    }
}

// A hatstat page as the format gives it, checksum set.
std::vector<uint8_t> hatstat(uint32_t version, uint64_t magic, vtte_t l1)
{
    std::vector<uint8_t> page(PAGE_SIZE, 0);
    excp_stat_hdr_t h{};
    h.esh_version = version;
    h.esh_magic = magic;
    h.esh_l1_dptp = l1;
    memcpy(h.esh_vvname, "fam0", 4);
    memcpy(page.data(), &h, sizeof(h));
    // This byte is written before the checksum is set, because the sum has to cover it. Every page
    // therefore leaves here with a valid checksum, whatever version, magic or pointer it was
    // given.
    page[PAGE_SIZE - 1] = 0x5A; // padding counts too
    hat_chksum_stat_pg(page.data(), 1);
    return page;
}

TEST_F(Formats, HatstatHeaderChecksInOrder)
{
    const vtte_t l1 = {VT_DPTP, 0, SA_ID, 0x123, 0};
    const vtte_t l1_data = {VT_DTTE, 0, SA_ID, 0x123, 0};
    const vtte_t l1_sd = {VT_DPTP, 0, SD_ID, 0x123, 0};
    struct Row {
        std::vector<uint8_t> page;
        int result;
        std::string line;
    } rows[] = {
        {hatstat(0, 0xef1234fe, l1), 1, ""},
        {hatstat(1, 0xef1234fe, l1), -2, "hat_fd_real_l1dptp statp version 1 bad\n"},
        {hatstat(0, 0xef1234ff, l1), -3, "hat_fd_real_l1dptp statp esh_magic 0xef1234ff bad\n"},
        {hatstat(0, 0xef1234fe, l1_data), -5, "hat_fd_real_l1dptp vt_type 1 bad\n"},
        {hatstat(0, 0xef1234fe, l1_sd), -6, "hat_fd_real_l1dptp vt_adm_bid 1 bad\n"},
        // A bad checksum is found first, whatever else is wrong.
        {hatstat(3, 1, l1_sd), -1, "hat_fd_real_l1dptp hat_chksum_stat_pg returned zero\n"},
    };
    // The bit is flipped after hatstat() set the checksum, so this row alone fails with -1. The
    // other faulty rows have a valid checksum and get as far as the check of their own field.
    rows[5].page[200] ^= 1;
    for (Row &r : rows) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(r.result, hat_vrfy_hatstatp(r.page.data()));
        EXPECT_EQ(r.line, testing::internal::GetCapturedStdout());
    }
}

TEST_F(Formats, P0HeaderNameVersionAndChecksum)
{
    std::vector<uint8_t> page(PAGE_SIZE, 0);
    adm_p0_toc_hdr_t h{};
    // Twelve bytes take in the terminating zero of the 11-character name.
    memcpy(h.atoch_name, "VOL_TOC_HDR", 12);
    memcpy(page.data(), &h, sizeof(h));
    adm_p0_check_sum(page.data(), 1);
    EXPECT_EQ(1, adm_vrfy_p0_htoc(page.data(), 1));
    page[1000] = 1; // the checksum no longer holds
    EXPECT_EQ(-1, adm_vrfy_p0_htoc(page.data(), 1));
    EXPECT_EQ(1, adm_vrfy_p0_htoc(page.data(), 0));
    // With the second argument 0 the checksum is not looked at, so the -1 here comes from the
    // version. It is put back to 0 before the name is damaged, so that each refusal has one cause.
    page[4] = 1; // atoch_ver
    EXPECT_EQ(-1, adm_vrfy_p0_htoc(page.data(), 0));
    page[4] = 0;
    page[20 + 3] = 'x'; // "VOLxTOC_HDR"
    EXPECT_EQ(-1, adm_vrfy_p0_htoc(page.data(), 0));
}

TEST_F(Formats, EntryConversions)
{
    struct Row {
        vtte_t e;
        uint64_t page;
    } rows[] = {
        {{VT_DPTP, 0, SA_ID, 0x12345, 0}, 0x12345},
        {{VT_DTTE, 5, SD_ID, 0xFFFFF, 1}, 0x1FFFFF},
        {{VT_DTTE, 0, SNP_SD_ID, 0, 0xABC}, 0xABC00000ull},
        {{VT_STTE, 0, SD_ID, 7, 0xFFFFFFFF}, 0xFFFFFFFF00007ull},
    };
    // The page number is the high 32 bits shifted left by 20, joined with the low 20 bits: high 1
    // and low 0xFFFFF give 0x1FFFFF. A page holds 32 blocks.
    for (const Row &r : rows) {
        EXPECT_EQ(r.page, mapaudit_tte2dpg(&r.e, 0));
        // tte2dblk asserts on a shared entry, which would end the test process; try_tte2dblk
        // accepts it.
        if (r.e.vt_type != VT_STTE) {
            EXPECT_EQ(r.page * 32, tte2dblk(&r.e, 0));
        }
        EXPECT_EQ(r.page * 32, try_tte2dblk(&r.e));
    }
    // The zero entry, whatever its flags, is the page 0xFEFEFEABCDE of space 7.
    vtte_t zero = zero_tte;
    // Setting all six flag bits must change neither the page number nor the comparison. Note the
    // opposite results for equal entries: vtte_compare gives 1, vtte_compare_sig gives 0.
    zero.vt_flags = 0x3F;
    EXPECT_EQ(0xFEFEFEABCDEull, mapaudit_tte2dpg(&zero, 0));
    EXPECT_EQ(1, vtte_compare(&zero, &zero_tte));
    EXPECT_EQ(0, vtte_compare_sig(&zero_tte, &zero_tte));
    uint8_t raw[8];
    memcpy(raw, &prevdata_inv_vtte, 8);
    EXPECT_EQ((std::vector<uint8_t>{0x08, 0, 0, 0, 0, 0, 0, 0}), std::vector<uint8_t>(raw, raw + 8));
    memcpy(raw, &zero_tte, 8);
    // Read as a little-endian number this is 0x00FEFEFEABCDEE01. The low 12 bits, 0xE01, hold type
    // 1 and space 7 (7 << 9 is 0xE00); the bits above them are the page 0xFEFEFEABCDE.
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0xEE, 0xCD, 0xAB, 0xFE, 0xFE, 0xFE, 0x00}), std::vector<uint8_t>(raw, raw + 8));
    // An invalid or in-memory entry has a page only when merely tried.
    const vtte_t mpg = {VT_MPG, 0, SA_ID, 9, 0};
    EXPECT_EQ(9u * 32, try_tte2dblk(&mpg));
    EXPECT_EQ(9u, mapaudit_tte2dpg(&mpg, 1));
}

TEST_F(Formats, EntryAssertions)
{
    // The page number of a non-page entry panics in every mode.
    ChildResult r = run_in_child([] {
        qor_init_panic(0);
        const vtte_t inv = {VT_INV, 0, 0, 1, 0};
        mapaudit_tte2dpg(&inv, 0);
    });
    // Death by a signal is reported as 128 plus its number, which tells a panic from the plain
    // exit status 1 of the check-mode assertions below.
    EXPECT_EQ(128 + SIGABRT, r.status);
    EXPECT_EQ(0u, r.out.find("Assertion failed: ptte->vt_type == VT_DPTP || ptte->vt_type == VT_DTTE || "
                             "ptte->vt_type == VT_STTE\nAssertion point: file: mapaudit_io, line: "))
        << r.out;
    // A block of a shared entry follows the convention: in check mode, status 1.
    r = run_in_child([] {
        const vtte_t shared = {VT_STTE, 0, SD_ID, 1, 0};
        tte2dblk(&shared, 0);
    });
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.out.find("Assertion failed: ptte->vt_type == VT_DPTP || ptte->vt_type == VT_DTTE\n"
                             "Assertion point: file: mapaudit_io, line: "))
        << r.out;
    r = run_in_child([] { bid2snpid(3); });
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.out.find("Assertion failed: ISAR5BID(bid)\n")) << r.out;
    EXPECT_EQ(2, bid2snpid(2));
}

// Each space gets a different size, so the value returned shows which one was read. A tp1 of NODSK
// stands for a volume without a second tp.
vvol_t record(uint32_t parent, uint8_t tptype, uint32_t tp1)
{
    vvol_t v{};
    v.v_parent = parent;
    v.v_tptype = tptype;
    v.v_tp[0].vvtp_tpid = 1;
    v.v_tp[1].vvtp_tpid = tp1;
    v.v_snp[0].vvsn_space.vvsp_sz = 0x100;
    v.v_snp[1].vvsn_space.vvsp_sz = 0x200;
    v.v_snp[2].vvsn_space.vvsp_sz = 0x300;
    return v;
}

TEST_F(Formats, DataSpaceOfAVolume)
{
    struct Row {
        uint8_t tptype;
        uint32_t tp1;
        bool snapshot;
        int type;
    } rows[] = {
        {VV_TPTYPE_TPVV, 9, true, AR_TYPE_SD2}, {VV_TPTYPE_TDVV, 9, true, AR_TYPE_SD2},
        {VV_TPTYPE_FULL, 9, true, AR_TYPE_SD},  {VV_TPTYPE_TPVV, NODSK, true, AR_TYPE_SD},
        {VV_TPTYPE_TPVV, 9, false, AR_TYPE_SD},
    };
    // SD2 needs three things together: a base of type TPVV or TDVV, a second tp on that base, and
    // a volume that has a parent. The snapshot's own type is FULL with no second tp in every row,
    // so the base's fields must decide.
    for (const Row &r : rows) {
        vvol_t base = record(NODSK, r.tptype, r.tp1);
        vvol_t snap = record(r.snapshot ? 100 : NODSK, VV_TPTYPE_FULL, NODSK);
        EXPECT_EQ(r.type, get_vv_ar_type(&base, &snap));
    }
    vvol_t base = record(NODSK, 0, NODSK);
    EXPECT_EQ(0x100u, mapaudit_get_vsz(&base, SA_ID));
    EXPECT_EQ(0x300u, mapaudit_get_vsz(&base, SNP_SD_ID));
    ChildResult r = run_in_child([] {
        vvol_t snap = record(100, 0, NODSK);
        // The snapshot is passed as its own base; its parent is 100, which breaks the rule that
        // the first argument has no parent.
        get_vv_ar_type(&snap, &snap);
    });
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.out.find("Assertion failed: base_vv->v_parent == NODSK\n")) << r.out;
}

TEST_F(Formats, FillOneAndPageRecords)
{
    uint8_t bits[4] = {0, 0, 0, 0};
    fill_one(bits, 0);
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), std::vector<uint8_t>(bits, bits + 4));
    // The count is of bits from the start, lowest bit of each byte first: 9 fills byte 0 and bit 0
    // of byte 1. The array is not cleared between calls.
    fill_one(bits, 9);
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0x01, 0, 0}), std::vector<uint8_t>(bits, bits + 4));
    fill_one(bits, 16);
    EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xFF, 0, 0}), std::vector<uint8_t>(bits, bits + 4));

    admpage_t *ap = malloc_admpage(65, 1);
    ASSERT_NE(nullptr, ap->ap_membits);
    ASSERT_NE(nullptr, ap->ap_dskpage);
    EXPECT_EQ(65u, ap->ap_mbmtoc.bmtoc_ntotal);
    EXPECT_EQ(0u, ap->ap_membits[0] | ap->ap_membits[1]); // two whole words
    EXPECT_EQ(0, ap->ap_dskpage[PAGE_SIZE - 1]);
    // free_admpage releases the buffers and nulls the bitmap pointer but leaves the record itself,
    // which is why it can still be read here and needs its own qor_free.
    free_admpage(ap);
    EXPECT_EQ(nullptr, ap->ap_membits);
    free_admpage(nullptr);
    qor_free(ap);

    admpage_t *bare = malloc_admpage(0, 0);
    EXPECT_EQ(nullptr, bare->ap_membits);
    EXPECT_EQ(nullptr, bare->ap_dskpage);
    EXPECT_EQ(0u, bare->ap_mbmtoc.bmtoc_ntotal);
    qor_free(bare);

    // A list of records is released whole (ASan finds what stays).
    mo_dlist_t list;
    dlist_init(&list);
    for (int i = 0; i < 3; i++)
        dlist_add_back(&list, &malloc_admpage(100, i == 1)->ap_link);
    // Unlike free_admpage, this releases the records as well as their buffers. The list head is on
    // the stack and is left as a valid empty list.
    free_admpagelist(&list);
    EXPECT_TRUE(dlist_empty(&list));
    EXPECT_EQ(nullptr, dlist_rm_front(&list));
    EXPECT_TRUE(dlist_empty(&list));
    EXPECT_EQ(nullptr, dlist_rm_front(nullptr));

    // One record has a bitmap and the other keeps its pointers as qor_alloc left them, so the
    // release must cope with both. The array needs no qor_free afterwards.
    admpage_t *array = static_cast<admpage_t *>(qor_alloc(sizeof(admpage_t) * 2));
    array[0].ap_membits = static_cast<uint64_t *>(qor_alloc(8));
    free_admpagearray(array, 2);
}

} // namespace
