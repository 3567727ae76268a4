// In-process tests of mapaudit's library: the run settings and tunables back to their defaults,
// so that one test process can parse several command lines, and a scratch root for the fixed
// paths (with /var/log/qor made).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include "child.h"

#include "mapaudit.h"
#include "mapaudit_helper.h"

namespace mapaudit_test {

inline void reset_run_settings()
{
    mapaudit_all = 0;
    adm_fix = 0;
    manual_run = 1;
    wantcore = 1;
    whole_family = 1;
    report_empty_l2bmap = 1;
    sasdspace = 0;
    l2defrag = 0;
    l2cr = 0;
    pst_pfrec = 0;
    just_do_it = 0;
    sasd_fix_ignored = 0;
    taskid = 0;
    loglevel = 0;
    global_thdpool_sz = 0;
    bmap_sz = 0;
    fake_r5 = 0;
    fakesa_new = 0;
    fakesa_replay = 0;
    fakesa_name[0] = elroot_name[0] = mapaudit_output[0] = fake_dmap_name[0] = '\0';
    fake_dmap_flag = 0;
    atomic_set(&inj_btte, 0);
    inj_btte_level = 0;
    vvlstcnt = 0;
    qor_mkvar_reset(qor_mapaudit_var_table);
    qor_mkvar_reset(qor_defrag_var_table);
    qor_mkvar_reset(qor_updss_var_table);
    clear_error();
    exit_code = 0;
}

class RootedTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_.mkdirs("var/log/qor");
        setenv("QOR_ROOT", root_.path().c_str(), 1);
        setenv("QOR_INTERVALS", "1000", 1);
        reset_run_settings();
    }
    void TearDown() override
    {
        if (log_fp != nullptr) {
            close_logfile(log_fp, main_logfile);
            log_fp = nullptr;
        }
        reset_run_settings();
        unsetenv("QOR_ROOT");
        unsetenv("QOR_INTERVALS");
    }
    TempDir root_;
};

} // namespace mapaudit_test
