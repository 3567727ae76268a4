// libFuzzer target of the level file: any bytes as the file; the level read from it is one of
// 0..6, and a file that does not start with one leaves the level as it was.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"
#include "fuzz_scratch.h"
#include "vasa_paths.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz_scratch_root("vp_level_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::FILE *fp = std::fopen(vp_path(VP_PATH_LOGLEVEL_FILE), "w");
    if (!fp) std::abort();
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
    // An out-of-range level before, so that a level left alone is seen as left alone.
    vp_log_level = 7;
    read_level_file(-1);
    if (vp_log_level != 7 && (vp_log_level < 0 || vp_log_level > 6)) std::abort();
    if (size == 0 && vp_log_level != 7) std::abort();
    if (size >= 2 && data[0] >= '0' && data[0] <= '6' && (data[1] == '\n' || data[1] == '\0') &&
        vp_log_level != data[0] - '0')
        std::abort();
    vp_log_level = 0;
    return 0;
}
