// The space estimate (-u): a volume's exception tables walked in estimate mode, its SA, SD and
// SD2 pages counted and reported to sysmgr with RETURN_SNAP_SPACE, a failure with
// RETURN_SPACE_ERR.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "mapaudit_excp.h"
#include "mapaudit_family.h"
#include "mapaudit_helper.h"
#include "mapaudit_toc.h"
#include "mapaudit_ldmap.h"
#include "mapaudit_sysmgr.h"

namespace {

void close_test_file(FILE **fs, const char *name)
{
    if (*fs == nullptr)
        return;
    int rc = fclose(*fs);
    *fs = nullptr;
    if (rc != 0) {
        int err = errno;
        log_err_exit(MA_EXIT_IO, "Error closing file '%s', errno %d: %s\n.", name, err, strerror(err));
    }
}

} // namespace

int estimate_SASD_space(vvol_t *vv, vvol_t *base)
{
    clear_error();
    // Each estimate reports its own counters: those of an earlier family are not its findings.
    atomic_set(&ercnt, 0);
    atomic_set(&nfercnt, 0);
    atomic_set(&excp_ercnt, 0);
    const bool test_files = fakesa_new || fakesa_replay;
    if (check_meta_exist(vv) == 1) {
        if (test_files) {
            if (elroot_name[0] != '\0')
                elroot_fs = get_file_fs(elroot_name, fakesa_new);
            if (mapaudit_output[0] != '\0')
                mapaudit_output_fs = get_file_fs(mapaudit_output, 1);
            if (fakesa_replay && elroot_fs != nullptr)
                set_vv_sz_elroot(base);
        }
        if (!error_recorded() && claim_excp_pages(vv, base, base) != 0 && !error_recorded())
            MA_ERROR("Invalid excp page claim\n");
    }
    if (test_files) {
        close_test_file(&mapaudit_output_fs, mapaudit_output);
        close_test_file(&elroot_fs, elroot_name);
    }
    if (!error_recorded())
        return 0;
    talktosysmgr(RETURN_SPACE_ERR, error_string, vv->v_name, 0, 0, nullptr, static_cast<uint32_t>(atomic_read(&ercnt)),
                 static_cast<uint32_t>(atomic_read(&excp_ercnt)));
    return 1;
}
