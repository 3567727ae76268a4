// Admin page I/O, the descriptor and worker pools, page records, checksums and entry operations
// (mapaudit_io.h).
#include "mapaudit_io.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "mapaudit_env.h"
#include "mapaudit_family.h"
#include "mapaudit_helper.h"

// Set by init_thread_pool and put back to null by clear_thread_pool.
qor_thdpool_t *global_thdpool;
// The one descriptor pool that admvvio draws on, so init_fd_pool must have filled it in before the
// first page is read or written.
ctl_fpl_t *vvsa_cfpl;

// Entries are compared byte by byte in vtte_compare_sig, so this entry and the next one differ by
// their flag alone although both have type VT_INV.
const vtte_t inv_vtte = {VT_INV, 0, 0, 0, 0};
const vtte_t prevdata_inv_vtte = {VT_INV, VT_FLAG_PREVDATA_INV, 0, 0, 0};
// It carries the type VT_DTTE, so it passes the type checks of mapaudit_tte2dpg and tte2dblk like
// an ordinary data entry.
const vtte_t zero_tte = {VT_DTTE, 0, VT_ZERO_BID, VT_ZERO_ADDR_LO, VT_ZERO_ADDR_HI};
// Prefixes indexed 0 to 3, each level from 2 on indented two columns more than the one before.
const char *const trees[4] = {"--", "\\__", "  \\__", "    \\__"};
const char *const space_labels[ADM_NSPACES] = {"SA", "SD", "SD2"};

namespace {

// Used in messages only. The path that is really opened comes from mapaudit_path, which may lead
// elsewhere on the simulated array.
const char kVvsaText[] = "/dev/qordev/vvsa/";

// Runs a listing command with its output going where standard output goes. False when the
// command could not be started at all.
bool run_listing(const char *const argv[])
{
    // Text still buffered here would otherwise appear after the output of the child, which writes
    // to the same descriptor directly.
    fflush(stdout);
    int report[2];
    // The pipe tells a failed start from a good one. A successful exec closes the child's write
    // end through O_CLOEXEC, so the parent reads 0 bytes; a failed exec leaves the child running,
    // and it sends its errno.
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (pid == 0) {
        close(report[0]);
        execvp(argv[0], const_cast<char *const *>(argv));
        int err = errno;
        ssize_t w = write(report[1], &err, sizeof(err));
        (void)w;
        // _exit skips the exit handlers and stdio buffers the child inherited from the parent;
        // running them here would repeat the parent's work.
        _exit(127);
    }
    // The parent must drop its own write end before reading, or the read would never see end of
    // file after a successful exec.
    close(report[1]);
    int err = 0;
    ssize_t got;
    do {
        got = read(report[0], &err, sizeof(err));
    } while (got < 0 && errno == EINTR);
    close(report[0]);
    int status = 0;
    // Reaps the child so that no zombie stays behind, and holds the caller until the listing is
    // complete, which keeps later output below it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return got == 0;
}

// Called by admvvio just before it stops the run over a device that cannot be opened. The lines go
// to standard output rather than the main log, so that they stand next to what the two commands
// print. If the first command cannot be started, the second is not tried.
void report_missing_device()
{
    log_info(0, nullptr, "Active VVSA's under %s:\n", kVvsaText);
    std::string dir = mapaudit_path(MA_PATH_VVSA_DIR);
    const char *ls[] = {"ls", "-al", dir.c_str(), nullptr};
    if (!run_listing(ls)) {
        log_info(0, nullptr, "Error running cmd '%s'\n", "ls -al /dev/qordev/vvsa/");
        return;
    }
    log_info(0, nullptr, "Active VVSA's from Sysmgr:\n");
    const char *showvv[] = {"showvv", nullptr};
    if (!run_listing(showvv))
        log_info(0, nullptr, "Error running cmd '%s'\n", "showvv");
    log_info(0, nullptr, "\n");
}

// The calling thread's id, asked of the platform once per thread (it costs a system call).
int64_t my_thread_id()
{
    static thread_local int64_t id = -1;
    if (id < 0)
        id = static_cast<int64_t>(qor_my_thread_id());
    return id;
}

// Word 0 is left out because it holds the sum itself. The addition wraps modulo 2^32: words
// 0xFFFFFFFF and 2 with the rest zero give 1. The words are copied out with memcpy, so the page
// needs no particular alignment.
uint32_t page_sum(const void *page)
{
    const uint8_t *p = static_cast<const uint8_t *>(page);
    uint32_t sum = 0;
    for (int i = 1; i < ADM_PAGE_WORDS; i++) {
        uint32_t w;
        memcpy(&w, p + 4 * i, 4);
        sum += w;
    }
    return sum;
}

// With set, word 0 is overwritten, so this must be the last change made to a page before it is
// written. An all-zero page matches, since its sum and its word 0 are both 0.
int check_sum(void *page, int set)
{
    uint32_t sum = page_sum(page);
    if (set) {
        memcpy(page, &sum, 4);
        return 1;
    }
    uint32_t stored;
    memcpy(&stored, page, 4);
    return stored == sum ? 1 : 0;
}

} // namespace

// global_thdpool_sz must have its final value before this call, as it is passed on here.
void init_thread_pool(void)
{
    global_thdpool = qor_thdpool_create(1, global_thdpool_sz, 2, 0, -1, "global_thread_pool", nullptr, nullptr);
    if (global_thdpool == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to create global thread pools.\n");
}

void clear_thread_pool(void)
{
    if (global_thdpool != nullptr)
        qor_thdpool_destroy(global_thdpool);
    global_thdpool = nullptr;
}

// The caller's pointer is set last, once the slots, mutex and condition variable are ready.
// Failure to allocate ends the run, so callers need no check.
void init_fd_pool(ctl_fpl_t **pool)
{
    ctl_fpl_t *ctl = static_cast<ctl_fpl_t *>(qor_alloc(sizeof(ctl_fpl_t)));
    if (ctl == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc cfpl, size 0x%x.\n", static_cast<unsigned>(sizeof(ctl_fpl_t)));
    size_t slots = sizeof(fdpool_t) * ADM_MAX_FD_USAGE;
    ctl->fpl = static_cast<fdpool_t *>(qor_alloc(slots));
    if (ctl->fpl == nullptr) {
        qor_free(ctl);
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc cfpl->fpl, size 0x%x.\n", static_cast<unsigned>(slots));
    }
    // Closed descriptors are -1 because 0 is a valid descriptor number.
    for (int i = 0; i < ADM_MAX_FD_USAGE; i++)
        ctl->fpl[i] = fdpool_t{NODSK, -1, -1, -1, -1};
    qor_mutex_init(&ctl->fpl_mtx);
    qor_cv_init(&ctl->fpl_cv);
    *pool = ctl;
}

// Takes no lock and does not look at the owners, so every slot must have been retired and no
// thread may still be doing page I/O. A null pool is accepted, which makes a second call harmless.
void clear_fd_pool(ctl_fpl_t **pool)
{
    ctl_fpl_t *ctl = *pool;
    if (ctl == nullptr)
        return;
    for (int i = 0; i < ADM_MAX_FD_USAGE; i++) {
        fdpool_t *s = &ctl->fpl[i];
        if (s->dev_fd >= 0 && close(s->dev_fd) != 0)
            log_err_exit(MA_EXIT_IO, "Unable to close device %d, i %d, errno is %d : %s.\n",
                         static_cast<int>(s->dev_id), i, errno, strerror(errno));
        s->dev_fd = -1;
        if (s->fake_fd >= 0 && close(s->fake_fd) != 0)
            log_err_exit(MA_EXIT_IO, "Unable to close fake file for device %d, i %d, errno is %d : %s.\n",
                         static_cast<int>(s->dev_id), i, errno, strerror(errno));
        s->fake_fd = -1;
    }
    qor_free(ctl->fpl);
    qor_free(ctl);
    *pool = nullptr;
}

// The first scan looks for a free slot that last served this device and keeps its descriptors.
// Failing that, the second takes the lowest free slot and closes what it held. If slot 3 is free
// and last served device 7, a request for 7 gets it with the device still open; a request for 9
// with no free slot of its own may get the same slot closed. The caller must therefore open the
// device when dev_fd is negative.
int acquire_fd_slot(ctl_fpl_t *pool, uint32_t dev_id)
{
    qor_mutex_enter(&pool->fpl_mtx);
    int i;
    for (;;) {
        for (i = 0; i < ADM_MAX_FD_USAGE; i++) {
            if (pool->fpl[i].user == -1 && pool->fpl[i].dev_id == dev_id)
                break;
        }
        if (i < ADM_MAX_FD_USAGE)
            break;
        for (i = 0; i < ADM_MAX_FD_USAGE; i++) {
            if (pool->fpl[i].user == -1)
                break;
        }
        if (i < ADM_MAX_FD_USAGE) {
            fdpool_t *s = &pool->fpl[i];
            if (s->dev_fd >= 0 && close(s->dev_fd) != 0) {
                int err = errno;
                // The mutex is released before the stop report, so that other threads are not held
                // on it while the report runs.
                qor_mutex_exit(&pool->fpl_mtx);
                log_err_exit(MA_EXIT_IO, "Unable to close device %d, i %d, errno %d: %s.\n",
                             static_cast<int>(s->dev_id), i, err, strerror(err));
            }
            s->dev_fd = -1;
            // The size belonged to the previous device; forgetting it makes admvvio ask again for
            // the new one.
            s->dev_size = -1;
            if (fakesa_new && s->fake_fd >= 0 && close(s->fake_fd) != 0) {
                int err = errno;
                qor_mutex_exit(&pool->fpl_mtx);
                log_err_exit(MA_EXIT_IO, "Unable to close fake file from device %d, i %d, errno %d : %s.\n",
                             static_cast<int>(s->dev_id), i, err, strerror(err));
            }
            s->fake_fd = -1;
            break;
        }
        // The wait gives up the mutex, and another thread may take the freed slot first, so both
        // scans start again after waking.
        qor_cv_wait(&pool->fpl_cv, &pool->fpl_mtx);
    }
    // Ownership is recorded before the mutex is released. From then on the owner may open and use
    // the slot's descriptors without the lock, because both scans pass over slots that have a
    // user.
    pool->fpl[i].user = my_thread_id();
    pool->fpl[i].dev_id = dev_id;
    qor_mutex_exit(&pool->fpl_mtx);
    MA_ASSERT(i < ADM_MAX_FD_USAGE);
    return i;
}

// The descriptors and the device id stay in the slot for the next request for the same device.
// Waking one waiter is enough, since a free slot suits a request for any device.
void retire_fd_slot(ctl_fpl_t *pool, int slot)
{
    qor_mutex_enter(&pool->fpl_mtx);
    pool->fpl[slot].user = -1;
    qor_cv_signal(&pool->fpl_cv);
    qor_mutex_exit(&pool->fpl_mtx);
}

// With O_CREAT a missing file is no reason to wait. The open is tried even when the wait runs out,
// so errno then tells the caller why it failed; the result is negative in that case and reporting
// is left to the caller.
int open_retry(const char *path, int flags)
{
    if (!(flags & O_CREAT)) {
        struct stat st;
        for (unsigned waited = 0; stat(path, &st) != 0 && waited <= 600; waited += MA_OPEN_RETRY_SECS)
            mapaudit_sleep(MA_OPEN_RETRY_SECS);
    }
    return open(path, flags, 0600);
}

// O_TRUNC is held back from the open itself so that nothing is emptied before the type is known.
// O_NONBLOCK is taken off again before the descriptor is returned. Since failures end the run
// here, the caller always gets a usable descriptor.
int open_test_file(const char *path, int flags)
{
    // O_NONBLOCK: a FIFO opens at once (and is refused below) instead of waiting for a peer.
    int fd = open(path, (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        int err = errno;
        log_err_exit(MA_EXIT_IO, "Cannot open file '%s', errno is %d : %s.\n", path, err,
                     err == ELOOP ? "a symbolic link, which is not followed" : strerror(err));
    }
    struct stat st;
    // The check is made on the open descriptor, not on the path, so it concerns the very file that
    // will be used even if the name is changed meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        log_err_exit(MA_EXIT_IO, "Cannot open file '%s': not a regular file.\n", path);
    }
    // Truncated only once it is known to be a regular file of its own.
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0 || ((flags & O_TRUNC) && ftruncate(fd, 0) != 0)) {
        int err = errno;
        close(fd);
        log_err_exit(MA_EXIT_IO, "Cannot open file '%s', errno is %d : %s.\n", path, err, strerror(err));
    }
    return fd;
}

// The page passes through a pool slot: the slot is taken, its device opened if needed, the range
// checked, the page transferred and perhaps copied, and the slot retired. Error paths do not
// retire the slot because they end the process.
int admvvio(vvol_t *base, int op, uint64_t blk_off, void *buf, uint32_t len)
{
    if (op == DO_WRITE)
        MA_ASSERT(adm_fix);
    // In replay the slots are keyed by NODSK, which is also the id of an unused slot. Such a slot
    // is recognised as not yet open by its negative dev_fd.
    uint32_t dev_id = NODSK;
    if (!fakesa_replay) {
        dev_id = base->v_id;
        uint64_t sa_sz = mapaudit_get_vsz(base, SA_ID);
        // The SA size is in blocks, like the offset. With a size of 0x100, offset 0xFF passes and
        // 0x100 does not. Only the start is compared here; the end of the page is checked against
        // the device size below.
        if (blk_off >= sa_sz) {
            if (sasdspace) {
                // The caller gets a page of zeros, and no slot has been taken yet that would have
                // to be retired.
                memset(buf, 0, len);
                return 0;
            }
            log_err_exit(MA_EXIT_BEYOND_SA,
                         "VVSA /dev/qordev/vvsa/%d, size 0x%llx, op 0x%x, voff 0x%llx out of admin VV space.\n",
                         static_cast<int>(dev_id), static_cast<unsigned long long>(sa_sz), op,
                         static_cast<unsigned long long>(blk_off));
        }
    }
    off_t pos = static_cast<off_t>(blk_off * ADM_BLOCK_SIZE);
    int slot = acquire_fd_slot(vvsa_cfpl, dev_id);
    fdpool_t *s = &vvsa_cfpl->fpl[slot];
    if (s->dev_fd < 0) {
        std::string path = fakesa_replay ? std::string(fakesa_name)
                                         : mapaudit_path(MA_PATH_VVSA_DIR) + std::to_string(dev_id);
        // The same flag that the assertion above demands for writes decides whether the device is
        // opened for writing.
        int flags = adm_fix ? O_RDWR : O_RDONLY;
        if (!fakesa_replay)
            flags |= VVSA_OPEN_FLAG;
        s->dev_fd = fakesa_replay ? open_test_file(path.c_str(), flags) : open_retry(path.c_str(), flags);
        if (s->dev_fd < 0) {
            // errno is saved first because the logging calls below may change it.
            int err = errno;
            log_info(0, nullptr, "Cannot open file '%s', errno is %d : %s.\n", path.c_str(), err, strerror(err));
            if (!fakesa_replay)
                report_missing_device();
            log_err_exit(MA_EXIT_IO, "\n");
        }
        // The fake file is opened without O_TRUNC because each slot opens it anew; truncating
        // would lose the pages that other slots have already copied.
        if (fakesa_new)
            s->fake_fd = open_test_file(fakesa_name, O_RDWR | O_CREAT);
    } else {
        MA_ASSERT(s->dev_fd >= 0);
        if (fakesa_new)
            MA_ASSERT(s->fake_fd >= 0);
    }
    // The size is asked once per descriptor and again only when a page lies beyond it (the
    // device may have grown): a page read is then the read alone.
    if (!fakesa_new && (s->dev_size < 0 || s->dev_size < pos + static_cast<off_t>(len))) {
        // A 16 KiB page at byte 0x8000 needs a size of at least 0xC000. When a copy is being made
        // this test is skipped, and a page past the end shows up as a read of 0 bytes instead.
        s->dev_size = lseek(s->dev_fd, 0, SEEK_END);
        if (s->dev_size < pos + static_cast<off_t>(len)) {
            long long size = s->dev_size;
            s->dev_size = -1;
            log_err_exit(MA_EXIT_IO, "VVSA %s%d, op 0x%x out of range. filesz 0x%llx, off 0x%llx, len 0x%x.\n",
                         kVvsaText, static_cast<int>(dev_id), op, static_cast<unsigned long long>(size),
                         static_cast<unsigned long long>(pos), len);
        }
    }
    // Positioned transfers: the descriptor's offset is never moved, so nothing else can skew it.
    if (pos < 0 || blk_off > static_cast<uint64_t>(INT64_MAX) / ADM_BLOCK_SIZE)
        log_err_exit(MA_EXIT_IO, "Unable to seek VVSA %s%d op 0x%x to off 0x%llx, errno is %d: %s.\n", kVvsaText,
                     static_cast<int>(dev_id), op, static_cast<unsigned long long>(blk_off * ADM_BLOCK_SIZE), EINVAL,
                     strerror(EINVAL));
    MA_ASSERT(len == PAGE_SIZE);
    uint8_t *p = static_cast<uint8_t *>(buf);
    // A transfer may move fewer bytes than asked. If 4096 of 16384 bytes arrive, the next turn
    // asks for the remaining 12288 at pos + 4096. An interrupted call is repeated without moving
    // on.
    for (uint32_t done = 0; done < len;) {
        ssize_t n = op == DO_READ ? pread(s->dev_fd, p + done, len - done, pos + done)
                                  : pwrite(s->dev_fd, p + done, len - done, pos + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A result of 0 means no progress, such as end of file, and does not set errno, so 0
            // is reported rather than a stale value.
            int err = n < 0 ? errno : 0;
            log_err_exit(MA_EXIT_IO, "VVSA %s%d, fails op 0x%x, off 0x%llx, len 0x%x, errno %d: %s.\n", kVvsaText,
                         static_cast<int>(dev_id), op, static_cast<unsigned long long>(pos), len, err,
                         strerror(err));
        }
        done += static_cast<uint32_t>(n);
    }
    // The copy goes to the same byte offset as in the device, so a later replay finds each page
    // where admvvio looks for it. Offsets that were not read stay unwritten.
    if (fakesa_new) {
        MA_ASSERT(op == DO_READ && fakesa_new);
        for (uint32_t done = 0; done < len;) {
            ssize_t n = pwrite(s->fake_fd, p + done, len - done, pos + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                int err = n < 0 ? errno : 0;
                log_err_exit(MA_EXIT_IO, "Failed Write to fake SA %s, off 0x%llx, len 0x%x, errno %d: %s.\n",
                             fakesa_name, static_cast<unsigned long long>(pos), len, err, strerror(err));
            }
            done += static_cast<uint32_t>(n);
        }
    }
    retire_fd_slot(vvsa_cfpl, slot);
    return 0;
}

// With nbits 0 no bit map is allocated, and without with_page no page buffer. Ownership passes to
// the caller, who frees the buffers with free_admpage and the record itself separately.
admpage_t *malloc_admpage(uint32_t nbits, int with_page)
{
    admpage_t *ap = static_cast<admpage_t *>(qor_alloc(sizeof(admpage_t)));
    if (ap == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc admpage, size 0x%x.\n", static_cast<unsigned>(sizeof(admpage_t)));
    dlist_init(&ap->ap_link);
    qor_mutex_init(&ap->ap_mtx);
    if (nbits != 0) {
        // The bit map is rounded up to whole 64-bit words: 1 bit takes 8 bytes, 65 bits take 16.
        size_t bytes = (static_cast<size_t>(nbits) + 63) / 64 * 8;
        ap->ap_membits = static_cast<uint64_t *>(qor_alloc(bytes));
        if (ap->ap_membits == nullptr)
            log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc admpage bits, size 0x%x.\n", static_cast<unsigned>(bytes));
        ap->ap_mbmtoc.bmtoc_ntotal = nbits;
    }
    if (with_page) {
        ap->ap_dskpage = static_cast<uint8_t *>(qor_alloc(PAGE_SIZE));
        if (ap->ap_dskpage == nullptr)
            log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc admpage page, size 0x%x.\n", PAGE_SIZE);
    }
    return ap;
}

// Frees what the record points to but not the record, because a record may be an element of an
// array. The pointers are cleared so that the record does not keep stale addresses.
void free_admpage(admpage_t *ap)
{
    if (ap == nullptr)
        return;
    qor_free(ap->ap_dskpage);
    ap->ap_dskpage = nullptr;
    qor_free(ap->ap_membits);
    ap->ap_membits = nullptr;
    qor_free(ap->ap_claimer);
    ap->ap_claimer = nullptr;
}

// Each record must be an allocation of its own, as it is freed singly. It is taken off the list
// first because the link lies inside the memory being freed.
void free_admpagelist(mo_dlist_t *list)
{
    mo_dlist_t *node;
    while ((node = dlist_rm_front(list)) != nullptr) {
        admpage_t *ap = ADMPAGE_OF(node);
        free_admpage(ap);
        qor_free(ap);
    }
}

// The records share one allocation, so their buffers go one by one and the array in a single call
// at the end.
void free_admpagearray(admpage_t *array, uint32_t count)
{
    if (array == nullptr)
        return;
    for (uint32_t i = 0; i < count; i++)
        free_admpage(&array[i]);
    qor_free(array);
}

// Sets the first count bits, lowest bit of each byte first, and leaves later bits as they were.
// For 13, byte 0 becomes 0xFF and byte 1 is ORed with 0x1F, so its top three bits are kept. When
// count is a multiple of 8, no byte past the filled ones is touched.
void fill_one(void *bits, uint32_t count)
{
    uint8_t *b = static_cast<uint8_t *>(bits);
    memset(b, 0xFF, count / 8);
    if (count % 8 != 0)
        b[count / 8] |= static_cast<uint8_t>((1u << (count % 8)) - 1);
}

int hat_chksum_stat_pg(void *page, int set)
{
    return check_sum(page, set);
}

int adm_p0_check_sum(void *page, int set)
{
    return check_sum(page, set);
}

// The checks run in a fixed order and the first that fails decides the code, so a page with a bad
// checksum gives -1 whatever else is wrong with it. The header is copied to a local, so the page
// may have any alignment.
int hat_vrfy_hatstatp(const void *page)
{
    excp_stat_hdr_t h;
    memcpy(&h, page, sizeof(h));
    if (h.esh_checksum != page_sum(page)) {
        qor_print("hat_fd_real_l1dptp hat_chksum_stat_pg returned zero\n");
        return -1;
    }
    if (h.esh_version != 0) {
        qor_print("hat_fd_real_l1dptp statp version %d bad\n", static_cast<int>(h.esh_version));
        return -2;
    }
    if (h.esh_magic != ESH_MAGIC) {
        qor_print("hat_fd_real_l1dptp statp esh_magic 0x%0llx bad\n", static_cast<unsigned long long>(h.esh_magic));
        return -3;
    }
    if (h.esh_l1_dptp.vt_type != VT_DPTP) {
        qor_print("hat_fd_real_l1dptp vt_type %d bad\n", static_cast<int>(h.esh_l1_dptp.vt_type));
        return -5;
    }
    if (h.esh_l1_dptp.vt_adm_bid != SA_ID) {
        qor_print("hat_fd_real_l1dptp vt_adm_bid %d bad\n", static_cast<int>(h.esh_l1_dptp.vt_adm_bid));
        return -6;
    }
    return 1;
}

// Name and version are tested even when check is 0; check adds only the checksum.
int adm_vrfy_p0_htoc(const void *page, int check)
{
    adm_p0_toc_hdr_t h;
    memcpy(&h, page, sizeof(h));
    if (memcmp(h.atoch_name, ADM_P0_HDR_NAME, sizeof(ADM_P0_HDR_NAME)) != 0 || h.atoch_ver != 0)
        return -1;
    if (check && h.atoch_chksum != page_sum(page))
        return -1;
    return 1;
}

// Gives equality only, not an order: 0 for identical bytes and 1 for any difference, including one
// in the flags alone.
int vtte_compare_sig(const vtte_t *a, const vtte_t *b)
{
    return memcmp(a, b, sizeof(vtte_t)) == 0 ? 0 : 1;
}

int vtte_compare(const vtte_t *a, const vtte_t *b)
{
    return vtte_compare_sig(a, b);
}

// try_only drops the type check, for callers that want the number from an entry whose type is not
// known to be valid.
uint64_t mapaudit_tte2dpg(const vtte_t *ptte, int try_only)
{
    if (!try_only && ptte->vt_type != VT_DPTP && ptte->vt_type != VT_DTTE && ptte->vt_type != VT_STTE) {
        qor_print_no_evt("Assertion failed: %s\n",
                         "ptte->vt_type == VT_DPTP || ptte->vt_type == VT_DTTE || ptte->vt_type == VT_STTE");
        qor_panic("Assertion point: file: %s, line: %d\n", "mapaudit_io", __LINE__);
    }
    return vtte_page(ptte);
}

// Its own check is narrower than that of mapaudit_tte2dpg, since VT_STTE is not accepted here. The
// inner call passes 1 so that the type is not tested twice.
uint64_t tte2dblk(const vtte_t *ptte, int try_only)
{
    if (!try_only)
        MA_ASSERT(ptte->vt_type == VT_DPTP || ptte->vt_type == VT_DTTE);
    return mapaudit_tte2dpg(ptte, 1) * ADM_PAGE_BLOCKS;
}

uint64_t try_tte2dblk(const vtte_t *e)
{
    return tte2dblk(e, 1);
}

// The two numberings coincide, so the work is the assertion: the result is then fit to index
// v_snp, as mapaudit_get_vsz does.
int bid2snpid(int bid)
{
    MA_ASSERT_AS(bid == SA_ID || ISAR5BID(bid), "ISAR5BID(bid)");
    return bid;
}

// snpid is used as an index without a check, so it must be valid already. admvvio compares the
// result with block offsets.
uint64_t mapaudit_get_vsz(const vvol_t *vv, int snpid)
{
    return vv->v_snp[snpid].vvsn_space.vvsp_sz;
}

// AR_TYPE_SD2 needs three things together: a thin base volume, a vv that has a parent, and a
// second tp entry in the base with an id other than NODSK. The base passed as its own vv has no
// parent and so gives AR_TYPE_SD.
int get_vv_ar_type(const vvol_t *base_vv, const vvol_t *vv)
{
    MA_ASSERT(base_vv != NULL && vv != NULL);
    MA_ASSERT(base_vv->v_parent == NODSK);
    bool thin = base_vv->v_tptype == VV_TPTYPE_TPVV || base_vv->v_tptype == VV_TPTYPE_TDVV;
    if (thin && vv->v_parent != NODSK && base_vv->v_tp[1].vvtp_tpid != NODSK)
        return AR_TYPE_SD2;
    return AR_TYPE_SD;
}

void mapaudit_pools_create(void)
{
    init_thread_pool();
    init_fd_pool(&vvsa_cfpl);
}

// Undoes mapaudit_pools_create in reverse order. The descriptors are closed while the worker pool
// still exists, so the workers must have finished their page I/O before this call.
void mapaudit_pools_destroy(void)
{
    clear_fd_pool(&vvsa_cfpl);
    clear_thread_pool();
}
