// The L2 bitmap checks (mapaudit_l2h.h).
#include "mapaudit_l2h.h"

#include <stdarg.h>
#include <string.h>

#include <string>

#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_l1h.h"
#include "mapaudit_l2toc.h"
#include "mapaudit_ldmap.h"
#include "mapaudit_stat.h"
#include "mapaudit_toc.h"

namespace {

unsigned long long ull(uint64_t v)
{
    return static_cast<unsigned long long>(v);
}

// The work list of one space's check.
mo_dlist_t cl2_dlist_head = {&cl2_dlist_head, &cl2_dlist_head};
// Items dispatched and items finished; the difference is the number in flight. Workers and the
// dispatching thread change them under cl2_bmp_mtx.
uint32_t cl2_bmp_disp_cnt, cl2_bmp_done_cnt;
qor_mutex_t cl2_bmp_mtx;
qor_cv_t cl2_bmp_done_cv;

bool is_l1_magic(uint32_t magic)
{
    return magic == BMAP_XSR5_MAGIC || magic == BMAP_AR5_L1H_MAGIC || magic == BMAP_AR1_L1H_MAGIC;
}

// Words of the bitmap area: to the end of the page for L1 pages, to the bottom halves otherwise.
uint32_t area_words(uint32_t magic)
{
    // The last word scanned depends on the kind of page: for L2 pages it stops short of the bottom
    // halves, which check_bottomhalf examines on its own.
    return is_l1_magic(magic) ? (PAGE_SIZE - ADM_L1_BMAP_OFF) / 8 : (ADM_L2H_BMAP_END - ADM_L2H_BMAP_OFF) / 8;
}


uint64_t *disk_bits(uint8_t *page)
{
    return reinterpret_cast<uint64_t *>(page + ADM_L2H_BMAP_OFF);
}

const uint64_t *disk_bits(const uint8_t *page)
{
    return reinterpret_cast<const uint64_t *>(page + ADM_L2H_BMAP_OFF);
}

// Whether the disk bitmap of a record's n pages marks one free.
bool disk_has_free(const uint8_t *page, uint32_t n)
{
    // With no picture and magic 0, expected_word gives a mask of the valid bits, so stray bits
    // past n do not count as free pages. For n = 70 the second word is masked with 0x3f.
    const uint64_t *d = disk_bits(page);
    for (uint32_t i = 0; i < (n + 63) / 64; i++)
        if ((d[i] & expected_word(nullptr, i, n, 0)) != 0)
            return true;
    return false;
}

// The picture copied over the disk bitmap (result 1 of the comparison).
void copy_picture(uint8_t *page, const admpage_t *rec)
{
    const uint32_t n = rec->ap_mbmtoc.bmtoc_ntotal;
    uint64_t *d = disk_bits(page);
    for (uint32_t i = 0; i < (n + 63) / 64; i++)
        d[i] = expected_word(rec->ap_membits, i, n, 0);
}

// The mutex and condition variable are made on the first call only and reused for later spaces;
// the list and counters start afresh on each call. The previous check must have drained its items
// first.
void init_check_l2bmap_wi(void)
{
    static bool made;
    if (!made) {
        qor_mutex_init(&cl2_bmp_mtx);
        qor_cv_init(&cl2_bmp_done_cv);
        made = true;
    }
    dlist_init(&cl2_dlist_head);
    cl2_bmp_disp_cnt = cl2_bmp_done_cnt = 0;
}

arg_cl2bmap_wi_t *malloc_cl2bmap_wi(void)
{
    arg_cl2bmap_wi_t *it = static_cast<arg_cl2bmap_wi_t *>(qor_alloc(sizeof(arg_cl2bmap_wi_t)));
    MA_ASSERT_AS(it != NULL, "cl2bmp != NULL");
    // The worker sets some result fields only in certain cases while cleanup_check_l2bmap_wi adds
    // them all up, so they have to start at zero.
    memset(it, 0, sizeof *it);
    return it;
}

void args_check_l2h_bitmap(arg_cl2bmap_wi_t *it, vvol_t *vv, admpage_t *ap, mo_dlist_t *l1h, mo_dlist_t *l1xh,
                           uint32_t seq, int kind)
{
    it->cl2_vv = vv;
    it->cl2_ap = ap;
    it->cl2_l1h = l1h;
    it->cl2_l1xh = l1xh;
    it->cl2_seqno = seq;
    it->cl2_ar1 = kind;
}

// Builds a log name from the volume, space label and L2 sequence number, so concurrent workers of
// one check write to separate files. The buffer must hold MA_PATH_LEN bytes.
void set_l2bmap_logfile(arg_cl2bmap_wi_t *it, char *buf)
{
    MA_ASSERT_AS(it != NULL && buf != NULL, "cl2bmp != NULL && l2bmap_log != NULL");
    // strnlen limits the read to MA_NAME_LEN characters, so a volume name that fills its field
    // without a terminator is still handled.
    const std::string name = std::string(mapaudit_log_dir) +
                             std::string(it->cl2_vv->v_name, strnlen(it->cl2_vv->v_name, MA_NAME_LEN)) + ".l2bmap." +
                             space_labels[ar_to_sid(it->cl2_ar1)] + "." + std::to_string(it->cl2_seqno);
    qor_strncpy(buf, name.c_str(), MA_PATH_LEN);
}

// Queues one L2 bitmap for a pool thread. The item stays on the work list after its worker ends,
// because cleanup_check_l2bmap_wi still reads the results from it.
void dispatch_check_l2bmap_wi(vvol_t *vv, admpage_t *ap, mo_dlist_t *l1h, mo_dlist_t *l1xh, uint32_t seq, int kind)
{
    arg_cl2bmap_wi_t *it = malloc_cl2bmap_wi();
    args_check_l2h_bitmap(it, vv, ap, l1h, l1xh, seq, kind);
    // The item is counted and linked before it is handed to the pool. Otherwise a fast worker
    // could raise the done count above the dispatched count and trip the assertion in
    // wait_check_l2bmap_wi.
    qor_mutex_enter(&cl2_bmp_mtx);
    cl2_bmp_disp_cnt++;
    dlist_add_back(&cl2_dlist_head, &it->cl2_link);
    qor_mutex_exit(&cl2_bmp_mtx);
    // The worker opens this log first thing, so the name must be in place before the dispatch
    // below.
    set_l2bmap_logfile(it, it->cl2_log);
    log_info(-1, log_fp, "%s%s\n", log_file_tag, it->cl2_log);
    if (qor_thdpool_dispatch(global_thdpool, check_l2h_bitmap, it) != 0)
        qor_panic("qor_thdpool_dispatch failed");
}

// Blocks until at most slack items are unfinished: with 10 dispatched and slack 4 it returns once
// 6 are done. Slack 0 drains them all.
void wait_check_l2bmap_wi(uint32_t slack)
{
    qor_mutex_enter(&cl2_bmp_mtx);
    MA_ASSERT(cl2_bmp_disp_cnt >= cl2_bmp_done_cnt);
    // The condition is tested again after every wakeup, since a wait can end before enough items
    // have finished.
    while (cl2_bmp_done_cnt + slack < cl2_bmp_disp_cnt)
        qor_cv_wait(&cl2_bmp_done_cv, &cl2_bmp_mtx);
    // Both counts are copied under the lock, so that the assertions below compare values taken at
    // the same moment while workers go on.
    const uint32_t disp = cl2_bmp_disp_cnt, done = cl2_bmp_done_cnt;
    qor_mutex_exit(&cl2_bmp_mtx);
    if (slack == 0)
        MA_ASSERT_AS(disp == done, "cl2_bmp_disp_cnt == cl2_bmp_done_cnt");
    else
        MA_ASSERT_AS(disp <= done + slack, "cl2_bmp_disp_cnt <= cl2_bmp_done_cnt + delta");
}

void free_cl2bmap_wi_list(void)
{
    MA_ASSERT(cl2_bmp_disp_cnt == cl2_bmp_done_cnt);
    // The list node is freed as if it were the item, so cl2_link must remain the first member of
    // arg_cl2bmap_wi_t.
    while (!dlist_empty(&cl2_dlist_head))
        qor_free(dlist_rm_front(&cl2_dlist_head));
    cl2_bmp_disp_cnt = cl2_bmp_done_cnt = 0;
}

// The items' statistics added to admstat; the pages of the checked records.
uint64_t cleanup_check_l2bmap_wi(void)
{
    // No worker may still be running: the items are read here without a lock and then freed.
    // Adding the results on this one thread also spares the workers from locking admstat.
    MA_ASSERT(cl2_bmp_disp_cnt == cl2_bmp_done_cnt);
    uint64_t pages = 0;
    for (mo_dlist_t *node = cl2_dlist_head.next; node != &cl2_dlist_head; node = node->next) {
        // This cast, too, relies on the link being the item's first member.
        const arg_cl2bmap_wi_t *it = reinterpret_cast<const arg_cl2bmap_wi_t *>(node);
        const int sid = ar_to_sid(it->cl2_ar1);
        const uint32_t n = it->cl2_ap->ap_mbmtoc.bmtoc_ntotal;
        admstat.vadmstat_nl2bmap_total[sid]++;
        admstat.vadmstat_npgs_total[sid] += n;
        admstat.vadmstat_nl2bmap_free[sid] += it->cl2_nl2bmap_free;
        admstat.vadmstat_npgs_free[sid] += it->cl2_npgs_free;
        admstat.vadmstat_npgs_freed_mapaudit[sid] += it->cl2_npgs_freed_mapaudit;
        admstat.vadmstat_nl2bmap_freed_mapaudit[sid] += it->cl2_nl2bmap_freed_mapaudit;
        pages += n;
    }
    free_cl2bmap_wi_list();
    return pages;
}

// Formats one piece of a report and lets report_dump_buf track the line length in len. A piece
// longer than 127 characters is cut off.
void log_item(FILE *fp, int *len, const char *fmt, ...) QOR_PRINTF(3, 4);
void log_item(FILE *fp, int *len, const char *fmt, ...)
{
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    report_dump_buf(buf, len, fp);
}

} // namespace

// Word i of the expected bitmap. A null membits stands for a record without claims: all pages
// free, or all flag bytes zero on an L1XH page. For cnt = 70, word 0 is all ones and word 1 is
// 0x3f. A real picture is returned unmasked, so its builder must have cleared the bits past cnt.
uint64_t expected_word(const uint64_t *membits, uint32_t i, uint32_t cnt, uint32_t magic)
{
    if (membits != nullptr)
        return membits[i];
    if (magic == BMAP_XSR5_MAGIC)
        return 0;
    // When cnt is a multiple of 64 there is no partial last word, and its final word falls through
    // to all ones.
    if (i == cnt / 64 && cnt % 64 != 0)
        return (uint64_t{1} << (cnt % 64)) - 1;
    return ~uint64_t{0};
}

// Returns 0 when disk and picture agree, 1 when the disk merely lacks free bits, and 2 when it
// marks something free that the picture does not or has bits set past the end. With picture 1110,
// disk 0110 gives 1 and freed 1, while disk 0111 gives 2. Callers treat 1 as a quiet correction
// and 2 as an error.
int compare_bitmap(const admpage_t *rec, const uint8_t *dskpage, uint32_t *freed)
{
    const uint32_t n = rec->ap_mbmtoc.bmtoc_ntotal;
    const uint32_t w = (n + 63) / 64;
    uint32_t magic;
    // The magic is the disk page's own, not the record's, and it decides how much of the page
    // counts as bitmap area.
    memcpy(&magic, dskpage, sizeof magic);
    const uint64_t *d = disk_bits(dskpage);
    if (freed != nullptr)
        *freed = 0;
    int result = 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < w; i++) {
        const uint64_t m = expected_word(rec->ap_membits, i, n, magic);
        // One bit that is free only on disk settles the result, whatever was counted so far; freed
        // then stays 0.
        if (d[i] & ~m)
            return 2;
        if (d[i] != m) {
            result = 1;
            count += static_cast<uint32_t>(__builtin_popcountll(m & ~d[i]));
        }
    }
    // Words past the last page the record covers must be zero, as a set bit there would offer a
    // page that does not exist.
    const uint32_t words = area_words(magic);
    for (uint32_t i = w; i < words; i++)
        if (d[i] != 0)
            return 2;
    if (freed != nullptr)
        *freed = result == 1 ? count : 0;
    return result;
}

// Prints the words that differ and also corrects them in the caller's page buffer, so afterwards
// the bitmap area matches the picture. Writing it to disk is left to the caller.
void report_mismatch(uint64_t *dskbits, const uint64_t *membits, uint32_t cnt, uint32_t magic, FILE *fp)
{
    log_info(0, fp, "      Should be         From Disk\n");
    // For an L1XH page cnt is in bits although the page holds a byte per L2 bitmap, so the caller
    // passes 8 times the number of bitmaps.
    MA_ASSERT(magic != BMAP_XSR5_MAGIC || !(cnt % 8));
    const uint32_t w = (cnt + 63) / 64;
    for (uint32_t i = 0; i < w; i++) {
        const uint64_t e = expected_word(membits, i, cnt, magic), d = dskbits[i];
        if (e == d)
            continue;
        // A closing bracket marks a word where the disk lacks an expected bit, even if it also has
        // extra ones; an opening bracket marks only extra bits. Expected 0xc against disk 0x4 gets
        // the closing one, 0xe against 0xf the opening one.
        log_info(0, fp, "%4x: %016llx  %016llx%s", i, ull(e), ull(d), (e & ~d) ? " ]\n" : (d & ~e) ? " [\n" : "\n");
        dskbits[i] = e;
    }
    const uint32_t words = area_words(magic);
    for (uint32_t i = w; i < words; i++) {
        if (dskbits[i] == 0)
            continue;
        log_info(0, fp, "%4x: %016llx  %016llx [\n", i, 0ull, ull(dskbits[i]));
        dskbits[i] = 0;
    }
    log_info(0, fp, "\n");
}

// Breaks the line only after a piece has brought it to 60 characters or more, so pieces stay whole
// and lines can run longer. A tab counts as one character.
void report_dump_buf(const char *text, int *linelen, FILE *fp)
{
    log_info(0, fp, "%s", text);
    *linelen += static_cast<int>(strlen(text));
    if (*linelen >= 60) {
        log_info(0, fp, "\n");
        *linelen = 0;
    }
}

// Magic and sequence number are printed in any case to identify the page, other fields only when
// they differ, with the disk value in angle brackets. Neither header is changed.
void report_mismatch_bmtoc(const adm_bmap_toc_t *m, const adm_bmap_toc_t *d, FILE *fp)
{
    int len = 0;
    if (m->bmtoc_magic == d->bmtoc_magic)
        log_item(fp, &len, "BMTOC magic 0x%08x\t", m->bmtoc_magic);
    else
        log_item(fp, &len, "BMTOC magic 0x%08x <0x%08x>\t", m->bmtoc_magic, d->bmtoc_magic);
    if (m->bmtoc_seq == d->bmtoc_seq)
        log_item(fp, &len, "seq 0x%08x\t", m->bmtoc_seq);
    else
        log_item(fp, &len, "seq 0x%08x <0x%08x>\t", m->bmtoc_seq, d->bmtoc_seq);
    if (m->bmtoc_bid != d->bmtoc_bid)
        log_item(fp, &len, "bid 0x%04x <0x%04x>\t", m->bmtoc_bid, d->bmtoc_bid);
    if (m->bmtoc_dsk_bid != d->bmtoc_dsk_bid)
        log_item(fp, &len, "dsk_bid 0x%04x <0x%04x>\t", m->bmtoc_dsk_bid, d->bmtoc_dsk_bid);
    if (m->bmtoc_flags != d->bmtoc_flags)
        log_item(fp, &len, "dsk_flags 0x%04x <0x%04x>\t", m->bmtoc_flags, d->bmtoc_flags);
    if (m->bmtoc_off != d->bmtoc_off)
        log_item(fp, &len, "off 0x%016llx <0x%016llx>\t", ull(m->bmtoc_off), ull(d->bmtoc_off));
    if (m->bmtoc_dsk_off != d->bmtoc_dsk_off)
        log_item(fp, &len, "dsk_off 0x%016llx <0x%016llx>\t", ull(m->bmtoc_dsk_off), ull(d->bmtoc_dsk_off));
    if (m->bmtoc_nxt_dsk_off != d->bmtoc_nxt_dsk_off)
        log_item(fp, &len, "nxt_dsk_off 0x%016llx <0x%016llx>\t", ull(m->bmtoc_nxt_dsk_off),
                 ull(d->bmtoc_nxt_dsk_off));
    if (m->bmtoc_ntotal != d->bmtoc_ntotal)
        log_item(fp, &len, "ntotal 0x%08x <0x%08x>\t", m->bmtoc_ntotal, d->bmtoc_ntotal);
    if (m->bmtoc_nfree != d->bmtoc_nfree)
        log_item(fp, &len, "nfree 0x%08x <0x%08x>\t", m->bmtoc_nfree, d->bmtoc_nfree);
    log_info(0, fp, "\n");
}

uint64_t *adm_get_bmap_bh(uint8_t *dskpage, int which)
{
    if (which != DEL_FBMAP && which != FREE_FBMAP)
        return nullptr;
    return reinterpret_cast<uint64_t *>(dskpage + ADM_BH_OFF(which));
}

// The bottom halves are expected to be all zero. Nonzero words are logged and cleared in the page
// buffer, and wrtbk is raised but not lowered, so a mismatch the caller found earlier is kept.
void check_bottomhalf(uint8_t *dskpage, int which, int *wrtbk, uint32_t seq, int kind, FILE *fp)
{
    uint64_t *bh = adm_get_bmap_bh(dskpage, which);
    if (bh == nullptr)
        return;
    bool found = false;
    for (int i = 0; i < ADM_BH_WORDS; i++) {
        if (bh[i] == 0)
            continue;
        if (!found)
            log_info(0, fp, "\n%s bh of L2bmap for %d-th %s     From Disk\n", which == DEL_FBMAP ? "del_fbmap" : "free_fbmap",
                     static_cast<int>(seq), space_labels[ar_to_sid(kind)]);
        found = true;
        if (wrtbk != nullptr)
            *wrtbk = 1;
        // The number in parentheses is the first bit of the word: word 3 starts at bit 192.
        log_info(0, fp, "  %3d (%6d):                         0x%016llx\n", i, i * 64, ull(bh[i]));
        bh[i] = 0;
    }
    if (found)
        log_info(0, fp, "\n");
}

// Runs on a pool thread for one L2 bitmap. It compares the disk page with the record, corrects the
// buffer, passes the outcome up to the L1H and L1XH pictures, and writes the page in fix mode.
// wrtbk means a real mismatch, which counts as an error; quiet means the disk only missed pages
// that the check found free.
void check_l2h_bitmap(void *arg)
{
    arg_cl2bmap_wi_t *it = static_cast<arg_cl2bmap_wi_t *>(arg);
    it->cl2_fp = open_logfile(it->cl2_log, "a");
    MA_ASSERT_AS(it->cl2_fp != NULL, "cl2bmp->cl2_fp != NULL");
    FILE *fp = it->cl2_fp;
    admpage_t *rec = it->cl2_ap;
    adm_bmap_toc_t &mh = rec->ap_mbmtoc;
    const uint32_t seq = it->cl2_seqno;
    const char *label = space_labels[ar_to_sid(it->cl2_ar1)];
    uint8_t *page = static_cast<uint8_t *>(qor_alloc(PAGE_SIZE));
    if (page == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc l2h page, size 0x%x.\n", PAGE_SIZE);
    admvvio(it->cl2_vv, DO_READ, mh.bmtoc_dsk_off, page, PAGE_SIZE);
    admpage_t *l1 = find_l1h_by_l2seq(it->cl2_l1h, seq);
    int wrtbk = 0, quiet = 0;
    uint32_t freed = 0;
    uint32_t magic;
    // Taken before any correction, because the header in the buffer is overwritten further down.
    memcpy(&magic, page, sizeof magic);
    // Read by the L1H check, after every L2 bitmap check has ended.
    rec->ap_disk_free = disk_has_free(page, mh.bmtoc_ntotal) ? 1 : 0;
    const int cmp = compare_bitmap(rec, page, &freed);
    if (cmp == 2) {
        log_info(0, fp, "\nMismatch bitmap detected for %d-th %s  L2H@%lld.\n", static_cast<int>(seq), label,
                 static_cast<long long>(mh.bmtoc_dsk_off));
        report_mismatch(disk_bits(page), rec->ap_membits, mh.bmtoc_ntotal, magic, fp);
        wrtbk = 1;
    } else if (cmp == 1) {
        // Missing free bits are filled in without a report here; the header comparison below then
        // accounts for them through nfree.
        copy_picture(page, rec);
    }
    if (memcmp(&mh, page, ADM_HDR_CMP_LEN) != 0) {
        adm_bmap_toc_t d;
        memcpy(&d, page, sizeof d);
        const uint32_t disk_nfree = d.bmtoc_nfree;
        // If raising the disk's nfree by the newly freed pages makes the headers equal, the header
        // was only behind. Disk 10, freed 3 and expected 13 is quiet; expected 15 is a wrong
        // header. After a result of 2 freed is 0, so a differing nfree is reported.
        d.bmtoc_nfree += freed;
        if (memcmp(&mh, &d, ADM_HDR_CMP_LEN) != 0) {
            // The header is read again because the copy's nfree was raised above, and the report
            // must show the value from disk.
            memcpy(&d, page, sizeof d);
            log_info(0, fp, "\nFixable wrong header detected for %d-th %s  L2H@%lld.\n", static_cast<int>(seq), label,
                     static_cast<long long>(mh.bmtoc_dsk_off));
            report_mismatch_bmtoc(&mh, &d, fp);
            wrtbk = 1;
        } else {
            log_info(0, log_fp, "\n%d-th %s  L2H@%lld - extra free pages - nfree 0x%llx <0x%llx>.\n",
                     static_cast<int>(seq), label, static_cast<long long>(mh.bmtoc_dsk_off), ull(mh.bmtoc_nfree),
                     ull(disk_nfree));
            quiet = 1;
        }
    }
    memcpy(page, &mh, sizeof mh);
    check_bottomhalf(page, DEL_FBMAP, &wrtbk, seq, it->cl2_ar1, fp);
    check_bottomhalf(page, FREE_FBMAP, &wrtbk, seq, it->cl2_ar1, fp);
    const uint32_t nfree = mh.bmtoc_nfree;
    const bool only_quiet = quiet && !wrtbk;
    if (l1 != nullptr) {
        // Many L2 bitmaps share one L1H record, so other workers may be updating its bits and
        // nfree at the same time.
        qor_mutex_enter(&l1->ap_mtx);
        // The L1H picture starts with all bits set, so a bitmap with free pages needs no update; a
        // full or holey one clears its bit. Clearing the same bit twice records an error, so a
        // sequence number may be summarized only once.
        if (nfree != 0) {
            if (rec->ap_holey) {
                summarize_l2h_to_l1h(l1, seq, 0);
            } else {
                it->cl2_nl2bmap_free = 1;
                // In the quiet case nfree is the disk's count plus freed. If it equals freed, the
                // disk showed the bitmap as full and the check alone made it usable.
                if (only_quiet && nfree == freed)
                    it->cl2_nl2bmap_freed_mapaudit = 1;
            }
        } else {
            summarize_l2h_to_l1h(l1, seq, 0);
        }
        qor_mutex_exit(&l1->ap_mtx);
    }
    it->cl2_npgs_free = nfree;
    if (only_quiet)
        it->cl2_npgs_freed_mapaudit = freed;
    admpage_t *x = it->cl2_l1xh != nullptr ? find_l1h_by_l2seq(it->cl2_l1xh, seq) : nullptr;
    if (x != nullptr) {
        qor_mutex_enter(&x->ap_mtx);
        // The L1XH byte of a reclaimed bitmap was already set by l1x_probe_zerold_inactive_l2bmap,
        // and summarize_l2h_to_l1xh asserts that the byte is still zero.
        if (!rec->ap_holey)
            summarize_l2h_to_l1xh(x, seq, nfree == mh.bmtoc_ntotal);
        qor_mutex_exit(&x->ap_mtx);
        if (rec->ap_holey)
            MA_ASSERT_AS(nfree == mh.bmtoc_ntotal, "admbmp->bmtoc_nfree == admbmp->bmtoc_ntotal");
    }
    // Quiet corrections are written as well, but only wrtbk adds to the error count below.
    if (adm_fix && (wrtbk || quiet))
        admvvio(it->cl2_vv, DO_WRITE, mh.bmtoc_dsk_off, page, PAGE_SIZE);
    atomic_add(wrtbk, &ercnt);
    if (l2cr && rec->ap_vvcnt > 0) {
        log_info(0, fp, "seq %d usage:", static_cast<int>(seq));
        for (int i = 0; i < rec->ap_vvcnt; i++)
            log_info(0, fp, "(%d %d) ", static_cast<int>(rec->ap_vvid[i]), static_cast<int>(rec->ap_refcnt[i]));
        log_info(0, fp, "\n");
    }
    qor_free(page);
    close_logfile(fp, it->cl2_log);
    it->cl2_fp = nullptr;
    // This must be the last step: once all items are counted as done, the waiting thread may free
    // this one, so it must not be touched afterwards.
    qor_mutex_enter(&cl2_bmp_mtx);
    cl2_bmp_done_cnt++;
    qor_cv_signal(&cl2_bmp_done_cv);
    qor_mutex_exit(&cl2_bmp_mtx);
}

// Splits a run of empty L2 bitmaps along the L2 TOC entries that cover it, adding to full for
// entries wholly inside the run and to partial for the others. With entries 0-15 and 16-31, a run
// of 22 from 10 gives one partial entry (6 bitmaps) and one full entry. The counters add up over
// several runs.
void rpt_empty_l2(int kind, uint32_t first, uint32_t len, uint32_t *full, uint32_t *partial)
{
    log_info(0, log_fp, "\t%s Empty L2 bmaps starting seq %d, for %d pages\n", space_labels[ar_to_sid(kind)],
             static_cast<int>(first), static_cast<int>(len));
    // Computed in 64 bits so that first + len cannot wrap.
    const uint64_t end = uint64_t{first} + len;
    for (uint64_t seq = first; seq < end;) {
        const adm_bmap_toc_t *e = l2seq_to_l2toce(kind, static_cast<uint32_t>(seq));
        if (e == nullptr)
            break;
        const uint64_t eend = uint64_t{e->bmtoc_seq} + e->bmtoc_ntotal;
        if (seq != e->bmtoc_seq || end < eend) {
            (*partial)++;
            log_info(3, log_fp, "\t\tPartial L2_TOC_E starting seq %d, for %d pgs, empty l2 sid %d, for %d pgs\n",
                     static_cast<int>(e->bmtoc_seq), static_cast<int>(e->bmtoc_ntotal), static_cast<int>(seq),
                     static_cast<int>((end < eend ? end : eend) - seq));
        } else {
            (*full)++;
            log_info(3, log_fp, "\t\tall L2_TOC_E starting seq %d, for %d pgs\n", static_cast<int>(seq),
                     static_cast<int>(eend - seq));
        }
        // Continues at the next entry, which relies on the entry found covering seq.
        seq = eend;
    }
}

// Reclaimed bitmaps get no work item, so their totals are added here, with all pages counted as
// free. The 64-bit factor keeps the product from overflowing 32 bits.
uint64_t update_reclaimed_stats(int kind, uint32_t count)
{
    const int sid = ar_to_sid(kind);
    admstat.vadmstat_nl2bmap_total[sid] += count;
    admstat.vadmstat_npgs_total[sid] += int64_t{ADM_SD_L2BMAP_PAGES} * count;
    admstat.vadmstat_npgs_free[sid] += int64_t{ADM_SD_L2BMAP_PAGES} * count;
    return uint64_t{ADM_SD_L2BMAP_PAGES} * count;
}

// Walks the records in sequence order, sorts them into reclaimed, empty, full and partly full from
// their expected headers, and hands all but the reclaimed ones to the pool. The L1H and L1XH
// pictures are complete only when this returns, so check_l1h and check_l1xh must come after it.
void check_l2h(vvol_t *vv, admpage_t *recs, mo_dlist_t *l1h, mo_dlist_t *l1xh, uint32_t count, int kind,
               uint64_t *total)
{
    const char *label = space_labels[ar_to_sid(kind)];
    const bool report = report_empty_l2bmap > 1;
    init_check_l2bmap_wi();
    uint32_t reclaimed = 0, empty = 0, full = 0, run_start = 0, run_len = 0, toc_full = 0, toc_partial = 0;
    for (uint32_t seq = 0; seq < count; seq++) {
        admpage_t *r = &recs[seq];
        const adm_bmap_toc_t &h = r->ap_mbmtoc;
        // A reclaimed bitmap is neither read nor compared; it only clears its L1H bit, so that the
        // L1H page does not offer it as having free pages.
        if (kind != AR_TYPE_SA && r->ap_holey) {
            reclaimed++;
            admpage_t *l1 = find_l1h_by_l2seq(l1h, seq);
            if (l1 != nullptr) {
                // Workers dispatched in earlier rounds may be updating the same L1H record.
                qor_mutex_enter(&l1->ap_mtx);
                summarize_l2h_to_l1h(l1, seq, 0);
                qor_mutex_exit(&l1->ap_mtx);
            }
            continue;
        }
        if (h.bmtoc_nfree == h.bmtoc_ntotal) {
            if (run_len == 0)
                run_start = seq;
            run_len++;
            empty++;
        } else {
            // A run of empty bitmaps is reported when the first non-empty one ends it.
            if (run_len != 0 && report)
                rpt_empty_l2(kind, run_start, run_len, &toc_full, &toc_partial);
            run_len = 0;
        }
        if (h.bmtoc_nfree == 0)
            full++;
        // True when the defragmented pages account for all pages in use.
        if (r->ap_defraged != 0 && h.bmtoc_nfree != 0 && r->ap_defraged == h.bmtoc_ntotal - h.bmtoc_nfree)
            log_info(5, nullptr, "L2 %d is defraged fully.\n", static_cast<int>(seq));
        dispatch_check_l2bmap_wi(vv, r, l1h, l1xh, seq, kind);
        // Keeps at most global_thdpool_sz items unfinished, so the queue does not grow with the
        // size of the space.
        wait_check_l2bmap_wi(static_cast<uint32_t>(global_thdpool_sz));
    }
    // All workers must have ended before the cleanup reads their results and frees the items.
    wait_check_l2bmap_wi(0);
    *total = cleanup_check_l2bmap_wi() + update_reclaimed_stats(kind, reclaimed);
    if (report) {
        // A run that reaches the last bitmap has no non-empty one after it to trigger the report
        // in the loop.
        if (run_len != 0)
            rpt_empty_l2(kind, run_start, run_len, &toc_full, &toc_partial);
        log_info(0, log_fp, "\t%s has %d/%d partial/all free L2TOC_E\n", label, static_cast<int>(toc_partial),
                 static_cast<int>(toc_full));
    }
    // What is left over is partly full: 100 bitmaps with 40 full, 30 empty and 5 reclaimed leave
    // 25.
    const int partial = static_cast<int>(count - full - empty - reclaimed);
    log_info(0, log_fp, "\n\t%s has %d/%d/%d/%d/%d reclaimed, empty, partial full, full, total L2 bmaps.\n", label,
             static_cast<int>(reclaimed), static_cast<int>(empty), partial, static_cast<int>(full),
             static_cast<int>(count));
    if (mapaudit_output_fs != nullptr)
        fprintf(mapaudit_output_fs, "check_l2h:\t%s\t%d/%d/%d/%d/%d\n\n", label, static_cast<int>(reclaimed),
                static_cast<int>(empty), partial, static_cast<int>(full), static_cast<int>(count));
}
