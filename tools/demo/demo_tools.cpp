// The main job's array-tools step: the hot patch loaded into the kernel harness (hotpatch_sim),
// a page-table fetch retried through a busy I/O gate, the rollback, and the module's printk lines.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "demo.h"

int run_array_tools(const DemoRun &run) {
    std::string program = run.build + "/sim/kernel/hotpatch_sim";
    std::string module = run.build + "/tools/kernelpatch/hotpatch.so";
    std::string out = run.root + "/hotpatch_sim.out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char *argv[] = {program.data(), module.data(), nullptr};
    pid_t pid = -1;
    int status = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::printf("== hot patch: hotpatch_sim loads hotpatch.so into the kernel harness:\n");
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);) std::printf("  | %s\n", line.c_str());
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) std::printf("== hot patch: hotpatch_sim failed (status %d)\n", status);
    return ok ? 0 : 1;
}
