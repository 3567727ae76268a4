// The P0 page check (mapaudit_toc.h).
#include "mapaudit_toc.h"

#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "mapaudit_family.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"

// The P0 page read by the last mapaudit_check_p0toc_pg. It stays loaded after that call, whether
// the check passed or not, and p0_names_page reads it until free_p0toc.
admpage_t *htoc;
char ar1mystr[P0_NAME_LEN];
char ar5mystr[2][P0_NAME_LEN];
atomic_t ercnt;
atomic_t nfercnt;

namespace {


adm_p0_toc_entry_t *entry_of(uint8_t *page, int bid)
{
    return reinterpret_cast<adm_p0_toc_entry_t *>(page + ADM_P0_ENTRY_OFF(bid));
}

// Both callers have just changed bytes of the page, so the checksum is redone before the write.
// The whole page goes out, so the buffer must hold all of P0, not just an entry.
void write_p0(vvol_t *vv, uint8_t *page)
{
    adm_p0_check_sum(page, 1);
    admvvio(vv, DO_WRITE, 0, page, PAGE_SIZE);
}

} // namespace

// The name buffer must hold P0_NAME_LEN bytes. Other ids are cut to their low 16 bits and printed
// as four hex digits: 26 gives "SD001AFBMAP".
void get_p0_fmap_str(int bid, char *name)
{
    MA_ASSERT_AS(name != NULL, "mystr");
    if (bid == SA_ID)
        snprintf(name, P0_NAME_LEN, "R1ADM_FBMAP");
    else if (bid == SD_ID)
        snprintf(name, P0_NAME_LEN, "R5ADM_FBMAP");
    else
        snprintf(name, P0_NAME_LEN, "SD%04XFBMAP", static_cast<unsigned>(bid) & 0xFFFF);
}

// Must run before mapaudit_check_p0toc_pg: until then the expected names are empty strings, and a
// properly named entry would compare as corrupted.
void mapaudit_p0_names_init(void)
{
    get_p0_fmap_str(SA_ID, ar1mystr);
    get_p0_fmap_str(SD_ID, ar5mystr[0]);
    get_p0_fmap_str(SNP_SD_ID, ar5mystr[1]);
}

// Returns the first byte that differs, or null when all match; a size of 0 also gives null.
const uint8_t *mem_non_pattern(const void *buf, size_t size, uint8_t byte)
{
    const uint8_t *p = static_cast<const uint8_t *>(buf);
    for (size_t i = 0; i < size; i++) {
        if (p[i] != byte)
            return p + i;
    }
    return nullptr;
}

// Three results: 0 for an entry of all zeros (unused), 1 for one whose name and both ids match, -1
// for anything else. Callers must compare with 1 or -1, since -1 is also true in a condition.
int adm_vrfy_p0_etoc(const adm_p0_toc_entry_t *e, const char *name, int bid)
{
    if (mem_non_pattern(e, sizeof(*e), 0) == nullptr)
        return 0;
    if (strncmp(e->atoce_name, name, P0_NAME_LEN) != 0 || e->atoce_dsk_bid != SA_ID || e->atoce_my_bid != bid)
        return -1;
    return 1;
}

// The entry must lie inside the page at header, because clearing it writes that page back. Without
// adm_fix the entry is only logged and keeps its bytes.
void clear_p0toce(vvol_t *vv, void *header, adm_p0_toc_entry_t *e, int bid)
{
    MA_ASSERT(ISAR5BID(bid));
    log_info(0, log_fp, "P0TOC_E BID %d should be cleared!\n", bid);
    if (adm_fix) {
        memset(e, 0, sizeof(*e));
        write_p0(vv, static_cast<uint8_t *>(header));
    }
}

// Returns 1 when the page can be used, 0 otherwise. The entries handed back point into htoc's
// page, so they dangle after free_p0toc or another call of this function.
int mapaudit_check_p0toc_pg(vvol_t *vv, adm_p0_toc_entry_t **sa, adm_p0_toc_entry_t *sd[2])
{
    free_p0toc();
    htoc = malloc_admpage(0, 1);
    uint8_t *page = htoc->ap_dskpage;
    admvvio(vv, DO_READ, 0, page, PAGE_SIZE);
    if (adm_vrfy_p0_htoc(page, 1) != 1) {
        MA_ERROR("%sP0_HTOC Corrupted p0_htoc, cannot fix.\n", trees[0]);
        return 0;
    }
    *sa = entry_of(page, SA_ID);
    if (adm_vrfy_p0_etoc(*sa, ar1mystr, SA_ID) != 1) {
        MA_ERROR("%s%s P0_ETOC Corrupted p0_etoc, cannot fix.\n", trees[0], space_labels[SA_ID]);
        return 0;
    }
    // The space id less one indexes both sd and the expected names, so SD_ID fills slot 0 and
    // SNP_SD_ID slot 1.
    for (int bid = SD_ID; bid <= SNP_SD_ID; bid++) {
        adm_p0_toc_entry_t *e = entry_of(page, bid);
        sd[bid - 1] = e;
        int valid = adm_vrfy_p0_etoc(e, ar5mystr[bid - 1], bid);
        if (mapaudit_get_vsz(vv, bid) == 0) {
            // A valid entry may be the root of a space whose size the records lost: clearing it
            // would drop that space's bitmaps for good, so only an invalid one is cleared.
            if (valid == 1) {
                atomic_inc(&nfercnt);
                MA_ERROR("%s%s P0_ETOC Valid p0_etoc for a space of size 0, cannot fix.\n", trees[0], space_labels[bid]);
                return 0;
            }
            if (valid == -1)
                clear_p0toce(vv, page, e, bid);
            // Clearing may have written the page, so a recorded error ends the check before
            // further entries are judged.
            if (error_recorded())
                return 0;
        } else if (valid != 1) {
            MA_ERROR("%s%s P0_ETOC Corrupted p0_etoc, cannot fix.\n", trees[0], space_labels[bid]);
            return 0;
        }
    }
    uint8_t *tail = page + ADM_P0_USED_BYTES;
    // Reached only after the header has passed, so zeroing the tail never puts a new checksum on a
    // page with a corrupted header.
    if (mem_non_pattern(tail, PAGE_SIZE - ADM_P0_USED_BYTES, 0) != nullptr) {
        if (!adm_fix) {
            MA_ERROR("%sP0_HTOC Rest of p0_htoc page is not zero.\n", trees[0]);
            return 0;
        }
        memset(tail, 0, PAGE_SIZE - ADM_P0_USED_BYTES);
        write_p0(vv, page);
    }
    log_info(5, log_fp, "%sP0_HTOC + SA P0_ETOC + 2 SD P0_ETOC's@0x0.\n", trees[0]);
    return 1;
}

// Resetting the pointer makes a second call harmless and tells p0_names_page that no page is
// loaded.
void free_p0toc(void)
{
    if (htoc != nullptr) {
        free_admpage(htoc);
        qor_free(htoc);
        htoc = nullptr;
    }
}

// Matches only the exact offsets stored in the entries, not offsets inside what they name. With no
// page loaded, only offset 0, P0 itself, counts as named.
int p0_names_page(uint64_t off)
{
    if (off == 0)
        return 1;
    if (htoc == nullptr || htoc->ap_dskpage == nullptr)
        return 0;
    for (int bid = 0; bid < ADM_NSPACES; bid++) {
        adm_p0_toc_entry_t e;
        memcpy(&e, htoc->ap_dskpage + ADM_P0_ENTRY_OFF(bid), sizeof e);
        for (uint64_t named : {e.atoce_l2toc_off, e.atoce_l1bmap_off, e.atoce_stat_off, e.atoce_dmap_off,
                               e.atoce_l1xbmp_off})
            if (named != 0 && named == off)
                return 1;
    }
    return 0;
}
