// mapaudit's final dump beside cat.
//  - dump_logs of a run whose main log chains N files (default 1,000) of M MB in all (default
//    200), written to /dev/null, beside cat of the same files to /dev/null. Both read warm files:
//    cat runs twice on each freshly written set (the second time counts), then the dump writes
//    it out and deletes it.
//    Target: at least 50% of cat's MB/s. For scale, cat of one file holding the same bytes is
//    shown too (cat takes a fresh buffer for each file it reads, which costs page faults).
// Each figure is the best of several rounds.
//   mapaudit_bench [MB, default 200] [files, default 1000] [rounds, default 5]
#include <fcntl.h>
#include <ftw.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mapaudit.h"
#include "mapaudit_helper.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

// A run's logs: the main log with one chain line per file, each file of 100-byte lines.
std::vector<std::string> write_logs(size_t total_bytes, int files)
{
    if (setup_mapaudit_logger() != 0) {
        std::fprintf(stderr, "logger set-up failed\n");
        std::exit(1);
    }
    std::vector<std::string> paths = {main_logfile};
    std::string line(99, 'x');
    line += '\n';
    size_t per_file = total_bytes / static_cast<size_t>(files);
    std::string block;
    while (block.size() + line.size() <= per_file)
        block += line;
    for (int i = 0; i < files; i++) {
        char path[MA_PATH_LEN];
        log_info(0, log_fp, "file %d follows\n", i);
        FILE *fp = open_chained_log(log_fp, ("l2h_" + std::to_string(i)).c_str(), path);
        fwrite(block.data(), 1, block.size(), fp);
        close_logfile(fp, path);
        paths.push_back(path);
    }
    fflush(log_fp);
    return paths;
}

double time_cat(const std::vector<std::string> &paths)
{
    std::vector<char *> argv = {const_cast<char *>("cat")};
    for (const std::string &p : paths)
        argv.push_back(const_cast<char *>(p.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    auto t0 = Clock::now();
    if (posix_spawnp(&pid, "cat", &fa, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run cat\n");
        std::exit(1);
    }
    int st;
    waitpid(pid, &st, 0);
    double s = seconds_since(t0);
    posix_spawn_file_actions_destroy(&fa);
    return s;
}

double time_dump()
{
    fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
    auto t0 = Clock::now();
    dump_logs();
    fflush(stdout);
    double s = seconds_since(t0);
    dup2(saved, 1);
    close(saved);
    return s;
}

} // namespace

int main(int argc, char **argv)
{
    long mb = argc > 1 ? std::atol(argv[1]) : 200;
    int files = argc > 2 ? std::atoi(argv[2]) : 1000;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    char tmpl[] = "/tmp/mapaudit_bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        return 1;
    std::string root = tmpl;
    std::string logs = root + "/var/log/qor";
    std::system(("mkdir -p " + logs).c_str());
    setenv("QOR_ROOT", root.c_str(), 1);
    setenv("QOR_INTERVALS", "1000", 1);
    vvlist = static_cast<char(*)[MA_NAME_LEN]>(qor_alloc(MA_NAME_LEN));
    vvlstcnt = 0;

    size_t total = static_cast<size_t>(mb) * 1000000;
    double best_dump = 1e9, best_cat = 1e9, one_file = 0;
    size_t bytes = 0;
    for (int r = 0; r < rounds; r++) {
        std::vector<std::string> paths = write_logs(total, files);
        bytes = 0;
        for (const std::string &p : paths) {
            struct stat st;
            if (stat(p.c_str(), &st) == 0)
                bytes += static_cast<size_t>(st.st_size);
        }
        // The first read of fresh files pays for their writing; the second one is warm.
        time_cat(paths);
        best_cat = std::min(best_cat, time_cat(paths));
        if (r == 0) {
            std::string all = root + "/all";
            std::string cmd = "cat";
            for (const std::string &p : paths)
                cmd += " " + p;
            std::system((cmd + " > " + all).c_str());
            time_cat({all});
            one_file = time_cat({all});
            unlink(all.c_str());
        }
        best_dump = std::min(best_dump, time_dump());
        // Another round's directory needs the next second's name.
        sleep(1);
    }
    nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);

    double dump_mbs = bytes / 1e6 / best_dump, cat_mbs = bytes / 1e6 / best_cat;
    double pct = 100.0 * dump_mbs / cat_mbs;
    std::printf("dump_logs: %.1f MB in %d chained files: %.3f s (%.0f MB/s)\n", bytes / 1e6, files, best_dump,
                dump_mbs);
    std::printf("cat:       the same files:                %.3f s (%.0f MB/s)\n", best_cat, cat_mbs);
    std::printf("cat:       one file of the same bytes:    %.3f s (%.0f MB/s)\n", one_file, bytes / 1e6 / one_file);
    std::printf("RESULT|mapaudit|dump_logs, %.0f MB in %d chained files to /dev/null|%.0f MB/s, cat %.0f MB/s "
                "(%.0f%%)|at least 50%% of cat|%s\n",
                bytes / 1e6, files, dump_mbs, cat_mbs, pct, pct >= 50.0 ? "met" : "not met");
    std::printf("RESULT|mapaudit|cat of one file of the same bytes, for scale|%.0f MB/s||-\n", bytes / 1e6 / one_file);
    return 0;
}
