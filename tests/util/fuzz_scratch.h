// A scratch root for the fuzz targets that read the provider's files: in memory where there is
// such a folder (rewriting a file on disk waits for the disk), with the configuration folder made,
// and removed with all in it when the run ends.
#ifndef VP_FUZZ_SCRATCH_H
#define VP_FUZZ_SCRATCH_H

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "vasa_paths.h"

inline void fuzz_scratch_root(const char *name) {
    static std::string root;
    std::string shm = std::string("/dev/shm/") + name + "_XXXXXX", tmp = std::string("/tmp/") + name + "_XXXXXX";
    const char *dir = mkdtemp(&shm[0]);
    if (!dir) dir = mkdtemp(&tmp[0]);
    if (!dir) std::abort();
    root = dir;
    vp_set_path_root(root);
    std::string conf_dir = vp_path(VP_PATH_CONF_DIR);
    for (size_t at = conf_dir.find('/', root.size() + 1); at != std::string::npos; at = conf_dir.find('/', at + 1))
        mkdir(conf_dir.substr(0, at).c_str(), 0700);
    std::atexit([] {
        nftw(root.c_str(), [](const char *path, const struct stat *, int, struct FTW *) { return ::remove(path); }, 16,
             FTW_DEPTH | FTW_PHYS);
    });
}

#endif
