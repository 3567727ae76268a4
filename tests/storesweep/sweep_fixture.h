// storesweep in process against the kernel and system manager model serving this test's famgen
// array: the process's bitmaps, injection points and tunables made once, a thread pool of the
// test's own (a thread keeps its connection to the array it first called), the globals a run
// leaves behind forgotten.
#pragma once

#include "model_fixture.h"
#include "storesweep.h"
#include "storesweep_mcall.h"

namespace sweeptest {

class SweepFixture : public arraytest::ModelTest {
protected:
    static void SetUpTestSuite()
    {
        alloc_crc_bmaps();
        storesweep_init_inj();
        storesweep_init_dvars();
    }
    void SetUp() override
    {
        ModelTest::SetUp();
        forget();
        init_thread_pool();
    }
    void TearDown() override
    {
        destroy_thread_pool();
        free_dds_info();
        forget();
        serial_ddc_scan = 0;
        max_dds_segs = SS_DEF_SEGS;
        ModelTest::TearDown();
    }
    static void forget()
    {
        error_function = nullptr;
        error_string[0] = '\0';
        exit_code = 0;
    }
};

} // namespace sweeptest
