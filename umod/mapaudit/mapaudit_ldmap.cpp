// The LD maps of a family and the test harness files (mapaudit_ldmap.h).
#include "mapaudit_ldmap.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "mapaudit_adm.h"
#include "mapaudit_family.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_sysmgr.h"

// Builds, for the base volume of a family, four arrays that turn a block offset in SA, SD, SD2 or
// user space into an LD and an offset on it. get_vvldmap drives this: its SA step obtains showmp,
// the region list, from sysmgr or a replay file, and the later steps take their slice of that list
// through lookup_vlmap and expand it with build_map. Failures are recorded, not returned, so
// error_recorded() is tested between the steps. The list and maps stay in globals until
// free_vvldmap. The remaining functions open test files and carry sizes and table roots through
// the elroot file.
showvvmp_t *showmp;
vlmap_t *sadmap, *sddmap, *sd2dmap, *usrdmap;
uint64_t sadmap_len, sddmap_len, sd2dmap_len, usrdmap_len;
FILE *fake_dmap_fs;
FILE *elroot_fs;
FILE *mapaudit_output_fs;

namespace {

// Indexed by space id, with user space placed after the three snapshot spaces as 3. The same
// number picks the label here, the size field in sizes_agree and the slice in lookup_vlmap.
const char *const kSpaceLabel[] = {"SA", "SD", "SD2", "usr"};
#define USR_SPACE 3
#define MIB_BLOCKS 2048

// For these two types get_usr_vvldmap skips the size comparison, and write_elroot stores the
// answer as the thin flag, 1 or 0.
bool thin(const vvol_t *vv)
{
    return vv->v_tptype == VV_TPTYPE_TPVV || vv->v_tptype == VV_TPTYPE_TDVV;
}

std::string name_of(const vvol_t *vv)
{
    // A name that fills all MA_NAME_LEN bytes has no ending zero, so the length is bounded before
    // the string is built.
    return std::string(vv->v_name, strnlen(vv->v_name, MA_NAME_LEN));
}

// Pointer and length are cleared together, so mapaudit_get_a_lid answers NODSK for this space once
// its map is gone.
void release(vlmap_t **map, uint64_t *len)
{
    qor_free(*map);
    *map = nullptr;
    *len = 0;
}

// The end of the last region of a space: its size as the region list gives it.
uint64_t regions_size(int space)
{
    vlmap_t *first = nullptr;
    uint32_t n = 0;
    lookup_vlmap(space, &first, &n);
    // Relies on the list being ordered by volume offset: a last region at 0x30000 with length
    // 0x10000 gives a size of 0x40000. Without regions the size is 0 and first is not read.
    return n != 0 ? first[n - 1].vlm_vvoff + first[n - 1].vlm_length : 0;
}

// The first number printed is the count of entries the size calls for, the second the count filled
// when the walk ended.
void inconsistent(int space, uint64_t len, uint64_t idx)
{
    if (space == SA_ID)
        MA_ERROR("SA vlmap inconsistent 0x%llx 0x%llx.\n", static_cast<unsigned long long>(len),
                 static_cast<unsigned long long>(idx));
    else if (space == USR_SPACE)
        MA_ERROR("usr vlmap inconsistent 0x%llx 0x%llx.\n", static_cast<unsigned long long>(len),
                 static_cast<unsigned long long>(idx));
    else
        MA_ERROR("%s vlmap inconsistent 0x%llx 0x%llx.\n", kSpaceLabel[space], static_cast<unsigned long long>(len),
                 static_cast<unsigned long long>(idx));
}

// One map: an entry per v_subdiv step of the space's regions, which must cover it exactly.
void build_map(const vvol_t *vv, int space, uint64_t size, vlmap_t **map, uint64_t *len)
{
    // The step must not be 0, since the next line divides by it; get_vvldmap has refused such a
    // record before any map is built.
    uint64_t step = vv->v_subdiv;
    // Rounds up, so a partial last step still counts: with a step of 65536, 131072 blocks need 2
    // entries and 131073 need 3.
    uint64_t n = size / step + (size % step != 0 ? 1 : 0);
    // One entry is allocated even for an empty space, so the allocation never asks for 0 bytes and
    // null can be taken as failure.
    vlmap_t *m = static_cast<vlmap_t *>(qor_alloc(sizeof(vlmap_t) * (n != 0 ? n : 1)));
    if (m == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc %s vlmap, size 0x%llx.\n", kSpaceLabel[space],
                     static_cast<unsigned long long>(sizeof(vlmap_t) * n));
    vlmap_t *first = nullptr;
    uint32_t count = 0;
    lookup_vlmap(space, &first, &count);
    uint64_t idx = 0;
    bool ok = true;
    for (uint32_t r = 0; r < count && ok; r++) {
        // A region whose length is no multiple of the step never meets its end: inconsistent.
        for (uint64_t off = 0; off != first[r].vlm_length; off += step) {
            // The first test keeps writes inside the array, the second ends a walk that has
            // stepped over the region's end. A length of 0x18000 with a step of 0x10000 goes
            // through 0, 0x10000 and 0x20000; the loop condition alone would never stop it.
            if (idx >= n || off > first[r].vlm_length) {
                ok = false;
                break;
            }
            m[idx].vlm_ldid = first[r].vlm_ldid;
            // Each entry gets its own place on the LD: a region at LD offset 0x40000 gives
            // 0x40000, then 0x50000 for a step of 0x10000. The volume offset is not stored,
            // because the index stands for it.
            m[idx].vlm_ldoff = static_cast<uint32_t>(first[r].vlm_ldoff + off);
            idx++;
        }
    }
    // The size comes from the last region's end but idx counts the lengths, so a gap shows up
    // here. Regions at 0 and 0x20000, each 0x10000 long, give n = 3 with a step of 0x10000, but
    // idx stops at 2.
    if (!ok || idx != n) {
        inconsistent(space, n, idx);
        // A partly filled map is never handed out; the caller's pointer becomes null instead.
        qor_free(m);
        *map = nullptr;
        *len = 0;
        return;
    }
    *map = m;
    *len = n;
}

// Compares the region list's size of a space with the record's: in fix mode a difference is an
// error, in check mode the record takes the list's size. False on the error.
bool sizes_agree(vvol_t *vv, int space, uint64_t from_regions)
{
    // Points into the volume's own record, so the store at the end of check mode changes the size
    // held there, not a local copy.
    uint64_t *rec = space == USR_SPACE ? &vv->v_usr.vvsp_sz : &vv->v_snp[space].vvsn_space.vvsp_sz;
    if (from_regions == *rec)
        return true;
    if (adm_fix) {
        const char *l = kSpaceLabel[space];
        MA_ERROR("Cannot fix vv '%s' since %s size mismtaches between vlmap (0x%llx blocks) and %s size (0x%llx "
                 "blocks).\n",
                 name_of(vv).c_str(), l, static_cast<unsigned long long>(from_regions), l,
                 static_cast<unsigned long long>(*rec));
        return false;
    }
    *rec = from_regions;
    return true;
}

// The newline stays in the line, and replay_dmap uses it to recognise the end of its header. False
// means end of file or a read error.
bool read_line(FILE *fs, std::string &line)
{
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t n = getline(&buf, &cap, fs);
    if (n < 0) {
        // getline may have allocated the buffer even when it returns -1, so it is freed on this
        // path too.
        free(buf);
        return false;
    }
    line.assign(buf, static_cast<size_t>(n));
    free(buf);
    return true;
}

// The region list of a replay, from the fake dmap file.
void replay_dmap(vvol_t *vv)
{
    std::string line;
    char name[MA_NAME_LEN] = {};
    unsigned usr = 0, sa = 0, sd = 0, sd2 = 0, total = 0;
    int used = 0;
    // %n adds nothing to the 6 conversions but stores how many characters they used, and the
    // character there must end the line. For "vv1\t2\t1\t1\t0\t4\n" used is 13 and line[13] is the
    // newline. It is tested last because used is meaningful only when all six fields were read.
    if (!read_line(fake_dmap_fs, line) ||
        sscanf(line.c_str(), "%31[^\t\n]\t%u\t%u\t%u\t%u\t%u%n", name, &usr, &sa, &sd, &sd2, &total, &used) != 6 ||
        (line[used] != '\n' && line[used] != '\0')) {
        MA_ERROR("Error with fake_dmap file, cannot read its header line.\n");
        return;
    }
    if (name_of(vv) != name) {
        MA_ERROR("Error with fake_dmap file, vv name not match %s %s\n", name, name_of(vv).c_str());
        return;
    }
    // Added in 64 bits, so four large counts cannot wrap round to a matching total. lookup_vlmap
    // finds each slice by adding these counts, so they have to cover the list exactly.
    if (static_cast<uint64_t>(usr) + sa + sd + sd2 != total) {
        MA_ERROR("Error with fake_dmap file, region counts %u, %u, %u and %u do not add up to %u\n", usr, sa, sd,
                 sd2, total);
        return;
    }
    // Read at most one line more than the header promises: the list is as long as the file.
    std::vector<vlmap_t> regions;
    // With a total of 2 the loop may take a third line, and the comparison after it then reports 3
    // regions instead of ignoring the surplus.
    while (regions.size() <= total && read_line(fake_dmap_fs, line)) {
        void *ptr = nullptr;
        unsigned ld = 0, ldoff = 0, length = 0;
        unsigned long long vvoff = 0;
        // The leading pointer is parsed only to get past it; vlm_next stays null in the rebuilt
        // region.
        if (sscanf(line.c_str(), "%p\t0x%x\t0x%x\t0x%x\t0x%llx", &ptr, &ld, &ldoff, &length, &vvoff) != 5) {
            MA_ERROR("Error with fake_dmap file, region line %u not parsed\n",
                     static_cast<unsigned>(regions.size() + 1));
            return;
        }
        vlmap_t r{};
        r.vlm_ldid = ld;
        r.vlm_ldoff = ldoff;
        r.vlm_length = length;
        r.vlm_vvoff = vvoff;
        regions.push_back(r);
    }
    if (regions.size() != total) {
        MA_ERROR("Error with fake_dmap file, showvvmp_count = %u, actual vvmap count = %u\n", total,
                 static_cast<unsigned>(regions.size()));
        return;
    }
    // Allocated only after the whole file has been accepted, so a refused file never replaces
    // showmp. Header and regions share one block, as in a live reply.
    showmp = static_cast<showvvmp_t *>(qor_alloc(sizeof(showvvmp_t) + sizeof(vlmap_t) * total));
    if (showmp == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc showvvmp, size 0x%llx.\n",
                     static_cast<unsigned long long>(sizeof(showvvmp_t) + sizeof(vlmap_t) * total));
    memcpy(showmp->showvvmp_name, name, MA_NAME_LEN);
    showmp->showvvmp_usrcnt = usr;
    showmp->showvvmp_snpcnt[0] = sa;
    showmp->showvvmp_snpcnt[1] = sd;
    showmp->showvvmp_snpcnt[2] = sd2;
    showmp->showvvmp_count = total;
    // An empty vector may give a null data(), which memcpy must not receive even for 0 bytes.
    if (total != 0)
        memcpy(showmp->showvvmp_vlmaps, regions.data(), sizeof(vlmap_t) * total);
}

// The region list from sysmgr; the reply is kept as showmp.
void live_dmap(vvol_t *vv)
{
    mcall_t *mc = mcall_alloc(MCVV_SHOWMP, sizeof(showvvmp_t));
    if (mc == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc MCVV_SHOWMP, size 0x%x.\n",
                     static_cast<unsigned>(sizeof(showvvmp_t)));
    showvvmp_t *q = reinterpret_cast<showvvmp_t *>(mc);
    mc->mc_size = sizeof(showvvmp_t);
    memcpy(q->showvvmp_name, vv->v_name, MA_NAME_LEN);
    q->showvvmp_count = 0;
    q->showvvmp_mapaudit = 1;
    q->showvvmp_hidden = 1;
    int rc = qorcall_rty_mgmtipc_qfull(&mc, 0, 0);
    if (rc != 0) {
        exit_code = MA_EXIT_SYSMGR;
        MA_ERROR("Get vlmap failed for volume %s.\n%s\n", name_of(vv).c_str(), mc->mc_ertxt);
        mcall_free(mc);
        return;
    }
    // The call takes the address of mc and may leave another buffer there, so the request pointer
    // from before it must not be used again.
    q = reinterpret_cast<showvvmp_t *>(mc);
    uint64_t counts = static_cast<uint64_t>(q->showvvmp_usrcnt) + q->showvvmp_snpcnt[0] + q->showvvmp_snpcnt[1] +
                      q->showvvmp_snpcnt[2];
    uint64_t bytes = sizeof(showvvmp_t) + sizeof(vlmap_t) * static_cast<uint64_t>(q->showvvmp_count);
    // Two conditions guard later reads: the four counts must add up to the list's length, because
    // lookup_vlmap derives positions from them, and the regions must lie inside the reply, because
    // they are copied out of it below.
    if (counts != q->showvvmp_count || bytes > mc->mc_size) {
        exit_code = MA_EXIT_SYSMGR;
        MA_ERROR("Get vlmap failed for volume %s.\nregion counts %llu of %u regions in a reply of %u bytes\n",
                 name_of(vv).c_str(), static_cast<unsigned long long>(counts), q->showvvmp_count, mc->mc_size);
        mcall_free(mc);
        return;
    }
    // The message is freed at the end of this function, so the list needs a block of its own;
    // free_vvldmap releases it.
    showmp = static_cast<showvvmp_t *>(qor_alloc(bytes));
    if (showmp == nullptr)
        log_err_exit(MA_EXIT_RESOURCE, "Unable to malloc showvvmp, size 0x%llx.\n",
                     static_cast<unsigned long long>(bytes));
    memcpy(showmp, mc, bytes);
    mcall_free(mc);
}

// Writes the form replay_dmap parses: decimal counts in the header, hexadecimal region fields and
// tabs between them. A change to either function's format needs the same change in the other.
void write_dmap(const vvol_t *vv)
{
    fprintf(fake_dmap_fs, "%s\t%u\t%u\t%u\t%u\t%u\n", name_of(vv).c_str(), showmp->showvvmp_usrcnt,
            showmp->showvvmp_snpcnt[0], showmp->showvvmp_snpcnt[1], showmp->showvvmp_snpcnt[2],
            showmp->showvvmp_count);
    for (uint32_t i = 0; i < showmp->showvvmp_count; i++) {
        const vlmap_t &r = showmp->showvvmp_vlmaps[i];
        fprintf(fake_dmap_fs, "%p\t0x%x\t0x%x\t0x%x\t0x%llx\n", static_cast<void *>(r.vlm_next), r.vlm_ldid,
                r.vlm_ldoff, r.vlm_length, static_cast<unsigned long long>(r.vlm_vvoff));
    }
}

// Runs before the other spaces because it sets showmp, which they only read. It also holds the
// fake dmap stream from opening to closing.
void get_sa_vvldmap(vvol_t *vv)
{
    bool with_dmap = fake_dmap_flag != 0;
    if (with_dmap) {
        // With fakesa_new set the file is opened for writing and emptied; otherwise it is opened
        // for reading.
        fake_dmap_fs = get_file_fs(fake_dmap_name, fakesa_new);
        rewind(fake_dmap_fs);
    }
    if (fakesa_replay && with_dmap) {
        replay_dmap(vv);
    } else {
        live_dmap(vv);
        // Sizes are compared before the list is saved, so after a size error a newly opened dmap
        // file stays empty. A space without regions is not compared.
        if (showmp != nullptr && showmp->showvvmp_snpcnt[0] != 0 && !sizes_agree(vv, SA_ID, regions_size(SA_ID))) {
            // the error is recorded; no map
        } else if (showmp != nullptr && fakesa_new && with_dmap) {
            write_dmap(vv);
        }
    }
    if (!error_recorded() && showmp != nullptr && showmp->showvvmp_snpcnt[0] != 0)
        build_map(vv, SA_ID, regions_size(SA_ID), &sadmap, &sadmap_len);
    if (with_dmap) {
        // Buffered lines may reach the disk only at fclose, so a full disk can first show here.
        // errno is saved before another call can change it.
        if (fclose(fake_dmap_fs) != 0) {
            int err = errno;
            fake_dmap_fs = nullptr;
            log_err_exit(MA_EXIT_IO, "Error closing file '%s', errno %d: %s.\n", fake_dmap_name, err, strerror(err));
        }
        fake_dmap_fs = nullptr;
    }
    // Only the map is dropped here. showmp stays allocated, and get_vvldmap returns on the
    // recorded error before a later space reads it.
    if (error_recorded())
        release(&sadmap, &sadmap_len);
}

void get_an_sd_vvldmap(vvol_t *vv, int sdid)
{
    MA_ASSERT(sdid == SD_ID || sdid == SNP_SD_ID);
    if (showmp->showvvmp_snpcnt[sdid] == 0)
        return;
    if (!sizes_agree(vv, sdid, regions_size(sdid)))
        return;
    vlmap_t **map = sdid == SD_ID ? &sddmap : &sd2dmap;
    uint64_t *len = sdid == SD_ID ? &sddmap_len : &sd2dmap_len;
    uint64_t size = regions_size(sdid);
    // Needed for the log line only; build_map works out the same count again from size.
    uint64_t n = size / vv->v_subdiv + (size % vv->v_subdiv != 0 ? 1 : 0);
    log_info(5, log_fp, "%s dmap size is 0x%llx and returned 0x%x.\n", kSpaceLabel[sdid],
             static_cast<unsigned long long>(n), showmp->showvvmp_snpcnt[sdid]);
    build_map(vv, sdid, size, map, len);
}

void get_usr_vvldmap(vvol_t *vv)
{
    if (showmp->showvvmp_usrcnt == 0)
        return;
    uint64_t size = regions_size(USR_SPACE);
    // For a thin volume the list's size is used as it stands: it is neither compared with the
    // record nor written into it, which sizes_agree would do in check mode.
    if (!thin(vv) && !sizes_agree(vv, USR_SPACE, size))
        return;
    uint64_t n = size / vv->v_subdiv + (size % vv->v_subdiv != 0 ? 1 : 0);
    log_info(5, log_fp, "usr dmap size is %lld and returned %d.\n", static_cast<long long>(n),
             static_cast<int>(showmp->showvvmp_usrcnt));
    build_map(vv, USR_SPACE, size, &usrdmap, &usrdmap_len);
}

} // namespace

void lookup_vlmap(int snp_id, vlmap_t **first, uint32_t *count)
{
    if (snp_id < 0 || snp_id > USR_SPACE)
        qor_panic("lookup_vlmap: unknown snp_id 0x%x code.\n", static_cast<unsigned>(snp_id));
    uint32_t at = 0;
    // Regions are stored in the order SA, SD, SD2, user, so a space begins after the counts of
    // those before it. With counts of 4, 10 and 2, SD2 begins at 14 and user space at 16. showmp
    // must be set before this is called.
    for (int s = 0; s < snp_id && s < ADM_NSPACES; s++)
        at += showmp->showvvmp_snpcnt[s];
    *first = &showmp->showvvmp_vlmaps[at];
    *count = snp_id == USR_SPACE ? showmp->showvvmp_usrcnt : showmp->showvvmp_snpcnt[snp_id];
}

// A previous family's maps have to be released with free_vvldmap first, since showmp and the map
// pointers are overwritten here without being freed.
void get_vvldmap(vvol_t *vv)
{
    // Lookups divide by the step: a record without one cannot be mapped.
    if (vv->v_subdiv == 0) {
        MA_ERROR("Volume '%s' has no region step (v_subdiv 0).\n", name_of(vv).c_str());
        return;
    }
    // The elroot file keeps sizes in MiB: a generating run over other sizes could not be
    // replayed as it was read.
    if (fakesa_new) {
        for (int s = 0; s < ADM_NSPACES; s++) {
            // A MiB is 2048 blocks and the elroot file stores the quotient: 4096 blocks are
            // written as 2, but 4097 would be written as 2 as well and come back as 4096.
            if (mapaudit_get_vsz(vv, s) % MIB_BLOCKS != 0) {
                MA_ERROR("Cannot generate test files for vv '%s': its %s size 0x%llx blocks is not a whole MiB.\n",
                         name_of(vv).c_str(), kSpaceLabel[s],
                         static_cast<unsigned long long>(mapaudit_get_vsz(vv, s)));
                return;
            }
        }
        if (vv->v_usr.vvsp_sz % MIB_BLOCKS != 0) {
            MA_ERROR("Cannot generate test files for vv '%s': its usr size 0x%llx blocks is not a whole MiB.\n",
                     name_of(vv).c_str(), static_cast<unsigned long long>(vv->v_usr.vvsp_sz));
            return;
        }
    }
    get_sa_vvldmap(vv);
    if (error_recorded() || showmp == nullptr)
        return;
    get_an_sd_vvldmap(vv, SD_ID);
    if (error_recorded())
        return;
    get_an_sd_vvldmap(vv, SNP_SD_ID);
    if (error_recorded())
        return;
    get_usr_vvldmap(vv);
}

void free_vvldmap(void)
{
    release(&sadmap, &sadmap_len);
    release(&sddmap, &sddmap_len);
    release(&sd2dmap, &sd2dmap_len);
    release(&usrdmap, &usrdmap_len);
    // The maps hold copies of LD ids and offsets, not pointers into the list, so the list can go
    // in any order relative to them.
    qor_free(showmp);
    showmp = nullptr;
}

FILE *get_file_fs(const char *path, int write)
{
    const int fd = open_test_file(path, write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY);
    // The stream takes over fd, so the caller's fclose closes both. The mode string has to agree
    // with the flags used to open the descriptor.
    FILE *fs = fdopen(fd, write ? "w" : "r");
    if (fs == nullptr) {
        int err = errno;
        log_err_exit(MA_EXIT_IO, "Cannot open file '%s', errno is %d: %s.\n", path, err, strerror(err));
    }
    return fs;
}

void write_elroot(FILE *fs, const vvol_t *vv, const vtte_t *root)
{
    int64_t raw;
    // The first 8 bytes of the root entry are written as one signed decimal number;
    // set_vv_sz_elroot copies the same bits back into v_elroot.
    memcpy(&raw, root, sizeof(raw));
    fprintf(fs, "%s\t%lld", name_of(vv).c_str(), static_cast<long long>(raw));
    // A volume without a parent is the base and gets nine fields, a snapshot gets five. The reader
    // expects the base's line first and tells the lines apart by that position.
    if (vv->v_parent == NODSK) {
        fprintf(fs, "\t%lld\t%lld\t%lld\t%lld\t%d\t%d\t%d\n",
                static_cast<long long>(mapaudit_get_vsz(vv, SA_ID) / MIB_BLOCKS),
                static_cast<long long>(mapaudit_get_vsz(vv, SD_ID) / MIB_BLOCKS),
                static_cast<long long>(mapaudit_get_vsz(vv, SNP_SD_ID) / MIB_BLOCKS),
                static_cast<long long>(vv->v_usr.vvsp_sz / MIB_BLOCKS), static_cast<int>(bmap_sz), thin(vv) ? 1 : 0,
                static_cast<int>(fake_r5));
        return;
    }
    vvol_t *parent = vv->v_parent < MA_MAX_VVID ? mvid2vvol[vv->v_parent] : nullptr;
    vvol_t *copyof = mapaudit_get_vv_copyof(const_cast<vvol_t *>(vv));
    // A missing name is written as "-", because the reader splits at blanks and needs all five
    // fields.
    fprintf(fs, "\t%s\t%s\t%s\n", parent != nullptr ? name_of(parent).c_str() : "-",
            copyof != nullptr ? name_of(copyof).c_str() : "-", vv->v_readonly ? "ro" : "rw");
}

void set_vv_sz_elroot(vvol_t *base)
{
    // The replay's input is unusable: the run fails, not only this family's check.
    struct Fails {
        // The destructor runs at every return, so the error paths below need not set a status
        // themselves. A status that is already nonzero is kept.
        ~Fails()
        {
            if (error_recorded() && exit_code == 0)
                exit_code = MA_EXIT_ERROR;
        }
    } fails;
    rewind(elroot_fs);
    std::string line;
    char name[MA_NAME_LEN] = {};
    unsigned long long root = 0, sa = 0, sd = 0, sd2 = 0, usr = 0;
    unsigned bmap = 0, thin_flag = 0, r5 = 0;
    // %llu also accepts a minus sign and wraps, so a root written as a negative number regains its
    // 64 bits: -1 becomes all ones.
    if (!read_line(elroot_fs, line) || sscanf(line.c_str(), "%31s%llu%llu%llu%llu%llu%u%u%u", name, &root, &sa, &sd,
                                              &sd2, &usr, &bmap, &thin_flag, &r5) != 9) {
        MA_ERROR("Error with elroot file, cannot read its base line.\n");
        return;
    }
    if (name_of(base) != name) {
        MA_ERROR("Error with elroot file, vv name not match %s %s\n", name, name_of(base).c_str());
        return;
    }
    // Tested before the first assignment to the base, so a refused base line leaves its record
    // unchanged.
    if (bmap > MA_MAX_BMAP_SZ) {
        MA_ERROR("Error with elroot file, bmap size %u above %d\n", bmap, MA_MAX_BMAP_SZ);
        return;
    }
    // Turns MiB back into blocks: 3 in the file becomes 6144.
    base->v_snp[SA_ID].vvsn_space.vvsp_sz = sa * MIB_BLOCKS;
    base->v_snp[SD_ID].vvsn_space.vvsp_sz = sd * MIB_BLOCKS;
    base->v_snp[SNP_SD_ID].vvsn_space.vvsp_sz = sd2 * MIB_BLOCKS;
    base->v_usr.vvsp_sz = usr * MIB_BLOCKS;
    memcpy(&base->v_elroot, &root, sizeof(base->v_elroot));
    bmap_sz = bmap;
    fake_r5 = r5;
    while (read_line(elroot_fs, line)) {
        char sname[MA_NAME_LEN] = {}, parent[MA_NAME_LEN] = {}, copyof[MA_NAME_LEN] = {}, kind[4] = {};
        long long sroot = 0;
        // The parent, copy and kind fields are read only to check the line's shape; the root is
        // what gets applied. Lines accepted earlier stay applied if a later one is refused.
        if (sscanf(line.c_str(), "%31s%lld%31s%31s%3s", sname, &sroot, parent, copyof, kind) != 5) {
            MA_ERROR("wrong volume %.*s\n", MA_NAME_LEN, line.c_str());
            return;
        }
        vvol_t *vv = nullptr;
        for (uint16_t i = 0; i < vvcnt && vv == nullptr; i++) {
            if (name_of(&vvs[i]) == sname)
                vv = &vvs[i];
        }
        if (vv == nullptr) {
            MA_ERROR("wrong volume %s\n", sname);
            return;
        }
        memcpy(&vv->v_elroot, &sroot, sizeof(vv->v_elroot));
        // A snapshot's line carries no sizes, so its user size is taken from the base.
        vv->v_usr.vvsp_sz = base->v_usr.vvsp_sz;
    }
}
