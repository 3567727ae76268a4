// libFuzzer target of the configuration file's lines: any bytes as the file, read afresh, then
// every key looked up; a value read back must be trimmed and free of line feeds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#include "log.h"
#include "vasa_config.h"
#include "fuzz_scratch.h"
#include "vasa_paths.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    vp_log_level = 0;
    fuzz_scratch_root("vp_config_fuzz");
    // The log's first use reads the level file: off, so the run writes no log.
    std::FILE *level = std::fopen(vp_path(VP_PATH_LOGLEVEL_FILE), "w");
    if (!level) std::abort();
    std::fputs("0\n", level);
    std::fclose(level);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::FILE *fp = std::fopen(vp_path(VP_PATH_CONF_FILE), "w");
    if (!fp) std::abort();
    std::fwrite(data, 1, size, fp);
    std::fclose(fp);
    VasaConfig::destroyInstance();
    for (unsigned key = 0; key < VASA_CONFIG_KEY_COUNT; ++key) {
        const char *value = get_config(key);
        if (!value) continue;
        std::string v = value;
        if (v.find('\n') != std::string::npos) std::abort();
    }
    // A line's own name, as the file spells it.
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t eq = text.find('=');
    // (A NUL byte in a line ends the value as read back: the trim saw past it.)
    if (eq != std::string::npos && text.find('\0') == std::string::npos) {
        std::string name = text.substr(0, eq);
        size_t b = name.find_first_not_of(' ');
        if (b != std::string::npos) {
            name = name.substr(b, name.find_last_not_of(' ') - b + 1);
            const char *v = VasaConfig::getInstance()->getProperty(name);
            if (v && (*v == ' ' || (*v && v[std::string(v).size() - 1] == ' '))) std::abort();
        }
    }
    return 0;
}
