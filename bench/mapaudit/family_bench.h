// What the benchmarks of whole mapaudit runs share: a program run with its output to a file, cat
// of an image, and the recipe of a family of a base and its chain of snapshots whose SA holds a
// level-3 table per data page of each volume (about 100,000 used pages for 32 volumes of 3100).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "famgen/famgen.h"

extern char **environ;

namespace mapaudit_bench {

// Runs argv with standard output to out_path; its exit status, -1 when it could not start.
inline int spawn(const std::vector<std::string> &args, const std::string &out_path)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The elapsed time on the first line of out_path holding `ending` ("... ending at time ... elapsed
// time N") at or after a line holding `after` (any line when empty); -1 when there is none.
inline double elapsed_seconds(const std::string &out_path, const std::string &ending, const std::string &after = "")
{
    std::ifstream in(out_path);
    std::string line;
    bool seen = after.empty();
    while (std::getline(in, line)) {
        seen = seen || line.find(after) != std::string::npos;
        size_t el = line.find("elapsed time ");
        if (seen && line.find(ending) != std::string::npos && el != std::string::npos)
            return std::atof(line.c_str() + el + 13);
    }
    return -1;
}

inline double cat_seconds(const std::string &image)
{
    auto t0 = std::chrono::steady_clock::now();
    spawn({"cat", image}, "/dev/null");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Family fb (id 100): a base and volumes - 1 read-only snapshots in a chain, each with tables
// data pages spread one to a level-3 table.
inline std::string family_recipe(int volumes, int tables)
{
    std::ostringstream recipe;
    recipe << "nodes 2\nfamily fb\nid 100\nsa 1792M\nsd 1792M\nsize 0x" << std::hex << tables * 0x10000 << std::dec
           << "\ntype thin\npages " << tables << "\nlayout spread\n";
    for (int i = 1; i < volumes; i++)
        recipe << "snap fb.s" << i << " parent=" << (i == 1 ? std::string("fb") : "fb.s" + std::to_string(i - 1))
               << " kind=ro pages=" << tables << "\n";
    return recipe.str();
}

// That family generated into a scratch root named after prefix (QOR_ROOT and QOR_INTERVALS set
// for the runs, the log folder made); the root, or "" with the reason printed.
inline std::string generate_family(const std::string &prefix, int volumes, int tables)
{
    std::string tmpl = "/tmp/" + prefix + ".XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr)
        return "";
    ::setenv("QOR_ROOT", tmpl.c_str(), 1);
    ::setenv("QOR_INTERVALS", "1000", 1);
    std::string error;
    if (!famgen::generate(family_recipe(volumes, tables), tmpl, error)) {
        std::fprintf(stderr, "famgen: %s\n", error.c_str());
        std::error_code ec;
        std::filesystem::remove_all(tmpl, ec);
        return "";
    }
    std::filesystem::create_directories(tmpl + "/var/log/qor");
    return tmpl;
}

} // namespace mapaudit_bench
