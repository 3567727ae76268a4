// Provider start-up and shut-down, each run in a child process under a scratch root (the
// configuration, the log and the provider's globals are process-wide).
#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "axis2_svc_skel_vasaService.h"
#include "log.h"
#include "util_fixture.h"
#include "vasa_certificate_manager.h"
#include "vasa_paths.h"
#include "vasa_modes.h"
#include "vasa_provider.h"
#include "vasa_provider_info.h"
#include "vasa_provider_steps.h"
#include "vasa_thread/vasa_thread.h"

namespace {

// Drives the provider's start-up and shut-down from outside and judges them by exit status, log
// and output. start_up() sets the scratch root, runs `before`, then vasa_provider_init(), then
// `after`, all in one child; the parent reads the results once that child has ended. Checks on
// globals, singletons, loaded libraries and threads therefore sit in the callbacks, while log
// checks sit in the parent. `before` is the place for what start-up must already find, such as a
// replaced step. The last tests work on periodic threads directly, without a start-up.
struct StartRun {
    int status = -1;
    std::string log;
    std::string out;   // standard output: every log line goes there too
};

// Runs `before`, the start-up, then `after` in a child under `root` (log level 6: every line).
StartRun start_up(const vptest::Root &root, const std::function<void()> &after = [] {},
             const std::function<void()> &before = [] {}) {
    vptest::spit(root + "/etc/zizuru/loglevel", "6\n");
    StartRun r;
    const std::string out = root + "/stdout.txt";
    r.status = vptest::run_in_child(
        [&] {
            // Comes before `before`, because that callback may already log, and the log file
            // belongs under the scratch root.
            vp_set_path_root(root.dir);
            before();
            vasa_provider_init();
            after();
        },
        out);
    r.log = vptest::slurp(root + "/var/log/qor/vasa.log");
    r.out = vptest::slurp(out);
    return r;
}

int count(const std::string &text, const std::string &part) {
    int n = 0;
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa". An
    // empty part would match at every position and once more at the end.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(StartUp, ClientCertificateAndOnHostSwitches) {
    // The switches take effect on the exact word "yes" and with their companion values present.
    // With "yes" and a user but no password, checking stays on although the user is stored; with
    // "Yes" not even the user is stored. In the same way, the host switch needs its address before
    // either value is set.
    struct Case {
        const char *what;
        const char *conf;    // nullptr: no configuration file
        bool disabled;
        const char *user;
        bool on_host;
        const char *ip;
        int warn_lines;      // "Checking client certificate is disabled!"
        int host_lines;      // "[WARNING]: Running vasa provider on a host!"
    } cases[] = {
        {"no file", nullptr, false, "", false, "", 0, 0},
        {"yes with user and password",
         "vp.disable.client.certificate.check = yes\nvp.configured.user = admin3\nvp.configured.password = pw-Xq93!\n",
         true, "admin3", false, "", 1, 0},
        {"Yes is not yes",
         "vp.disable.client.certificate.check=Yes\nvp.configured.user=admin3\nvp.configured.password=pw-Xq93!\n",
         false, "", false, "", 0, 0},
        {"user without password", "vp.disable.client.certificate.check=yes\nvp.configured.user=admin3\n", false,
         "admin3", false, "", 0, 0},
        {"password without user", "vp.disable.client.certificate.check=yes\nvp.configured.password=pw-Xq93!\n", false,
         "", false, "", 0, 0},
        {"on host without address", "vp.on.host=yes\n", false, "", false, "", 0, 0},
        {"on host with address", "vp.on.host=yes\nvp.on.host.ip=10.20.30.40\n", false, "", true, "10.20.30.40", 0, 1},
        {"on host Yes", "vp.on.host=Yes\nvp.on.host.ip=10.20.30.40\n", false, "", false, "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vptest::Root root;
        // Without this file start-up has to work from its defaults, which the first case expects
        // to be all off and empty.
        if (c.conf) vptest::spit(root + "/etc/zizuru/vasa.conf", c.conf);
        StartRun r = start_up(root, [&] {
            CK(vp_disable_client_cert == c.disabled);
            CK(vp_configured_user == c.user);
            CK(vp_on_host == c.on_host);
            CK(vp_on_host_ip == c.ip);
            // The password is kept only when checking is off.
            CK(vp_configured_password == (c.disabled ? "pw-Xq93!" : vp_configured_password));
        });
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count(r.log, " WARN Checking client certificate is disabled!\n"), c.warn_lines) << r.log;
        EXPECT_EQ(count(r.log, " ERROR [WARNING]: Running vasa provider on a host!\n"), c.host_lines) << r.log;
        // Searches for the password without its last character, so a clipped copy is caught as
        // well. Log lines also go to standard output, hence the second search.
        EXPECT_FALSE(has(r.log, "pw-Xq93")) << r.log;
        EXPECT_FALSE(has(r.out, "pw-Xq93")) << r.out;
    }
}

// The certificate manager comes up with the stores already on disk, and with client-certificate
// checking off answers every thumbprint with the configured user.
TEST(StartUp, TheCertificateManagerLoadsTheStoresOnDisk) {
    for (bool checking_off : {false, true}) {
        SCOPED_TRACE(checking_off);
        vptest::Root root;
        // The two stores chain: thumbprint 00aa leads to user u1 here, and u1 leads to its Base64
        // password in the next file. Both must be loaded for the lookup below to give a full
        // credential.
        vptest::spit(root + "/etc/zizuru/ssl/CA2USER.txt", "00aa=u1\n");
        vptest::spit(root + "/etc/zizuru/ssl/CA2PW.txt", "u1=cHcx\n\n");  // "pw1", as older files hold it
        if (checking_off)
            vptest::spit(root + "/etc/zizuru/vasa.conf",
                         "vp.disable.client.certificate.check=yes\nvp.configured.user=cfg\nvp.configured.password=c1\n");
        StartRun r = start_up(root, [&] {
            VasaCertificateManager *cm = VasaCertificateManager::getInstance();
            CK(cm->commandFile() == root.dir + "/etc/zizuru/ssl/vp_command.txt");
            Credential c = cm->retrieveCredential("00aa");
            CK(c.username == (checking_off ? "cfg" : "u1"));
            CK(c.password == (checking_off ? "c1" : "pw1"));
            // An empty thumbprint has no entry, so the stores give an empty user. With checking
            // off it gets the configured user like any other.
            CK(cm->retrieveCredential("").username == (checking_off ? "cfg" : ""));
        });
        EXPECT_EQ(r.status, 0) << r.out;
        // The scratch root holds no server certificate; start-up notes that and still ends with
        // status 0.
        EXPECT_TRUE(has(r.log, " INFO No server certificate file found\n")) << r.log;
    }
}

// The messaging library folder of the scratch root.
std::string lib_dir(const vptest::Root &root) { return root + "/opt/qor/lib"; }

void copy_file(const std::string &from, const std::string &to) {
    // The scratch root may not have the library folder yet, and copying a file does not create its
    // parents.
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

template <class F> F symbol(const std::string &lib, const char *name) {
    // RTLD_NOLOAD gives a handle only for a library that is already in the process, so a null
    // result means start-up did not load it; this lookup cannot load it by accident. The handle is
    // not closed, which keeps the library and the returned pointer valid until the child ends.
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_NOLOAD);
    return h ? reinterpret_cast<F>(dlsym(h, name)) : nullptr;
}

TEST(StartUp, TheMessagingLibraryIsTheRegularFileNotTheLink) {
    vptest::Root root;
    const std::string real = lib_dir(root) + "/libmsgbus.so.1";
    // A real copy rather than a link, because the test expects the loader to choose the regular
    // file.
    copy_file(MSGBUS_LIB, real);
    // The link leads to a library without the monitor call: loading it would show.
    std::filesystem::create_symlink(MSGBUS_NOMONITOR_LIB, lib_dir(root) + "/libmsgbus.so");
    StartRun r = start_up(root, [&] {
        // These counters live in the copy of the library loaded into the child, so they are read
        // here and not in the parent.
        auto calls = symbol<int (*)()>(real, "msgbus_monitor_calls");
        auto identity = symbol<const char *(*)()>(real, "msgbus_monitor_identity");
        auto flags = symbol<int (*)()>(real, "msgbus_monitor_flags");
        auto padded = symbol<int (*)()>(real, "msgbus_monitor_zero_padded");
        CK(calls && identity && flags && padded);
        CK(calls() == 1);
        CK(std::strcmp(identity(), "vasa_axis2_server") == 0);
        CK(flags() == 0);
        CK(padded() == 1);
        // Null shows that the library behind the link was not brought into the process at any
        // point of start-up.
        CK(dlopen(MSGBUS_NOMONITOR_LIB, RTLD_NOW | RTLD_NOLOAD) == nullptr);
        // A second start-up while running does nothing.
        vasa_provider_init();
        // Still one call after the second vasa_provider_init(), so a repeated start-up does not
        // spawn another monitor.
        CK(calls() == 1);
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.log, " FINER FOUND QOR library : " + real + "\n")) << r.log;
    EXPECT_TRUE(has(r.log, " INFO *** READY to load library ***\n")) << r.log;
    EXPECT_TRUE(has(r.log, " FINER *** DONE calling logmgr_spawn_monitorthread ***\n")) << r.log;
}

TEST(StartUp, WithoutTheLibraryOrItsFunctionStartUpGoesOn) {
    struct Case {
        const char *what;
        std::function<void(const vptest::Root &)> prepare;
        // Start-up has to survive each of these cases; what differs is the line it logs. The empty
        // text stands for a folder in which no file name matches: that is passed over in silence.
        std::string line;   // "" : no line about the library at all
    } cases[] = {
        {"no folder", [](const vptest::Root &) {}, " WARN  Cannot open QOR DIR : "},
        {"no library in it",
         [](const vptest::Root &root) {
             std::filesystem::create_directories(lib_dir(root));
             vptest::spit(lib_dir(root) + "/libother.so", "x");
         },
         ""},
        {"library without the function",
         [](const vptest::Root &root) { copy_file(MSGBUS_NOMONITOR_LIB, lib_dir(root) + "/libmsgbus.so.1"); },
         " WARN ##### Cannot load symbol error: "},
        {"not a library",
         [](const vptest::Root &root) {
             std::filesystem::create_directories(lib_dir(root));
             // The name fits, so the loader tries the file and fails on its content. Together with
             // the ".1" used elsewhere, this shows that the number after ".so" is not fixed.
             vptest::spit(lib_dir(root) + "/libmsgbus.so.7", "not an ELF file");
         },
         " WARN ##### Cannot load library error : "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vptest::Root root;
        c.prepare(root);
        // Start-up ends normally: the steps after the loader run too.
        StartRun r = start_up(root);
        EXPECT_EQ(r.status, 0) << r.out;
        // This line follows a completed call into the library, which none of the cases can reach.
        EXPECT_FALSE(has(r.log, "*** DONE calling")) << r.log;
        if (c.line.empty()) {
            // The search is case-sensitive, so the lower-case "qor" in paths does not count as a
            // match.
            EXPECT_FALSE(has(r.log, "QOR")) << r.log;
            EXPECT_FALSE(has(r.log, "library")) << r.log;
        } else {
            EXPECT_EQ(count(r.log, c.line), 1) << r.log;
        }
        // Here the text after the prefix is known, the folder's path. In the load and symbol cases
        // it comes from the system's dynamic loader, so only the prefix is compared.
        if (std::string(c.what) == "no folder") {
            EXPECT_TRUE(has(r.log, c.line + lib_dir(root) + "\n")) << r.log;
        }
    }
}

TEST(StartUp, AMissingSingletonEndsTheProcessWithMinusOneAndItsLine) {
    struct Case {
        const char *step;
        // Each line is matched as a whole, from its level to the line end. The null entry also
        // keeps the text comparisons below from running on a case without a line.
        const char *line;   // nullptr: the process ends without a line
    } cases[] = {
        {"configuration", "No configuration instance found"},
        {"certificate manager", "System is exiting due to un-initialized certificate manager instance..."},
        {"session manager", "System is exiting due to un-initialized session manager instance..."},
        {"provider information", "System is exiting due to un-initialized provider info instance..."},
        {"task counter", "System is exiting due to un-initialized Vasa Task Counter..."},
        {"task container", "System is exiting due to un-initialized Vasa Task Container..."},
        {"session housekeeping thread", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        vptest::Root root;
        bool found = false;
        // `after` is reached only if start-up gets past the failed step. It would then end the
        // child with 0, while the expected exit with -1 reaches the parent as 255, since an exit
        // status keeps its low 8 bits.
        StartRun r = start_up(
            root, [] { _exit(0); },
            [&] {
                // The loop variable is a reference, so this changes the step table itself and
                // vasa_provider_init() meets the failing step. It happens in the child, so the
                // parent's table stays intact for the next case.
                for (VasaStartStep &s : vasa_start_steps())
                    if (std::strcmp(s.what, c.step) == 0) s.run = [] { return false; };
            });
        // A flag set in the child would not reach the parent, so the name is looked up again here.
        // If a step were renamed, no step would be made to fail, and this check names that cause
        // before the status is compared.
        for (const VasaStartStep &s : vasa_start_steps()) found = found || std::strcmp(s.what, c.step) == 0;
        ASSERT_TRUE(found);
        EXPECT_EQ(r.status, 255) << r.out;
        if (c.line) {
            EXPECT_EQ(count(r.log, std::string(" ERROR ") + c.line + "\n"), 1) << r.log;
        }
        // The configuration line does not begin with "System is exiting", so its count is 0, as
        // for the step without a line. For the others exactly one such line means that start-up
        // stopped at the first failure.
        EXPECT_EQ(count(r.log, "System is exiting"), c.line && has(c.line, "System") ? 1 : 0) << r.log;
        // The messaging library step after them did not run.
        if (std::strcmp(c.step, "session housekeeping thread") != 0) {
            // The root has no library folder, so a library step that ran would have logged that it
            // cannot open it. The housekeeping step is left out because the library step has
            // already run by then.
            EXPECT_FALSE(has(r.log, "QOR DIR")) << r.log;
        }
    }
}

TEST(StartUp, MakesTheProviderInformationWithItsUid) {
    vptest::Root root;
    StartRun r = start_up(root, [&] {
        VasaProviderInfo *info = VasaProviderInfo::getInstance();
        // A UUID in text form has 32 hex digits and 4 hyphens.
        CK(info->getUid().size() == 36);
        CK(vptest::slurp(root + "/etc/zizuru/vp.uid") == info->getUid());
    });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "Provider version is 2.1.8\n")) << r.out;
}

// True while the task still runs its own code. The kernel wakes a joiner before it drops the task
// from /proc, but only after marking it exiting (PF_EXITING in the flags of its stat); a task
// already gone reads as an empty stat.
bool task_is_live(const std::string &tid) {
    const std::string stat = vptest::slurp("/proc/self/task/" + tid + "/stat");
    // The name in parentheses may itself hold blanks or a closing parenthesis, so the fields are
    // counted from the last one. An empty stat has none and ends here.
    const size_t comm_end = stat.rfind(')');
    if (comm_end == std::string::npos) return false;
    std::istringstream fields(stat.substr(comm_end + 1));
    std::string state, ppid, pgrp, session, tty, tpgid;
    unsigned long flags = 0;
    // After the name come the state, five fields that are not used, and the flags. From "77 (a b)
    // S 1 77 77 0 -1 4194304" this takes S and 4194304, whose bit 0x4 is clear, so the task is
    // live; 4194308 would mark it as exiting.
    if (!(fields >> state >> ppid >> pgrp >> session >> tty >> tpgid >> flags)) return false;
    const unsigned long kPfExiting = 0x4;
    return (flags & kPfExiting) == 0 && state != "Z" && state != "X";
}

// Thread ids of the calling process, its own thread included, without those already on their way
// out. They are sorted as text, the order std::includes needs when two such lists are compared.
std::vector<std::string> threads_of_this_process() {
    std::vector<std::string> out;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.' && task_is_live(e->d_name)) out.push_back(e->d_name);
        closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ShutDown, EveryProviderThreadEndsBeforeRemoveInstanceReturns) {
    vptest::Root root;
    StartRun r = start_up(
        root,
        [] {
            // Taken after start-up, so it already holds the session housekeeping thread that
            // shut-down must end.
            const std::vector<std::string> before = threads_of_this_process();
            // The threads the provider starts later, at their nominal intervals: the housekeeping kind (runs,
            // then waits 30 s) and the clean-up kind (waits 6 hours before its first run).
            std::atomic<int> runs{0};
            // RunFirst makes the job run at once, which gives the test a sign that the thread is
            // up. The WaitFirst thread below must not add to `runs` during the test.
            auto keeper = std::make_unique<VasaPeriodicThread>(VP_IV_SESSION_HOUSEKEEPING, VasaPeriodicThread::RunFirst,
                                                               [&] { ++runs; });
            auto cleanup = std::make_unique<VasaPeriodicThread>(VP_IV_MAP_CLEANUP, VasaPeriodicThread::WaitFirst,
                                                                [&] { ++runs; });
            CK(keeper->start() && cleanup->start());
            // A thread that is running refuses a second start.
            CK(!keeper->start());
            // Waits up to about 30 seconds for the first run, so a slow machine does not fail the
            // test, while a thread that does not run cannot hang it.
            for (int spin = 0; runs.load() == 0 && spin < 30000; ++spin)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            CK(runs.load() == 1);
            CK(threads_of_this_process().size() == before.size() + 2);
            // The skeleton the engine holds: its removal runs the provider's shut-down.
            axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_CRITICAL);
            auto start = std::chrono::steady_clock::now();
            // One call covers the whole path: removing the skeleton runs the provider's shut-down,
            // which has to wake and end threads that are waiting for 30 seconds or 6 hours.
            CK(axis2_remove_instance(axis2_svc_skel_vasaService_create(env), env) == 1);
            long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            // Start-up's session housekeeping thread ended too; nothing else that ran before.
            const std::vector<std::string> after = threads_of_this_process();
            // The two threads added above were not in `before`, so one fewer than before means
            // that they and the housekeeping thread are gone. With 3 threads before, there are 5
            // while they run and 2 at the end.
            CK(after.size() + 1 == before.size());
            // The count alone would not notice one thread ending while a new one appears; each
            // survivor must have been there before.
            CK(std::includes(before.begin(), before.end(), after.begin(), after.end()));
            CK(!keeper->running() && !cleanup->running());
            // Still 1: being woken for the stop does not make either thread run its job once more.
            CK(runs.load() == 1);
            // Besides the time, which is not judged, this line proves to the parent that the
            // callback got this far.
            std::printf("shut-down took %lld ms\n", ms);
            axutil_env_free(env);
        },
        [] {
            // Not a provider thread: the log's level watcher, started by the first line.
            log_debug(LOG_INFO, __FILE__, __LINE__, "before start-up");
        });
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has(r.out, "shut-down took")) << r.out;
}

TEST(ShutDown, WithoutAStartUpNothingHappens) {
    vptest::Root root;
    int status = vptest::run_in_child([&] {
        vp_set_path_root(root.dir);
        // Waits first, with an interval of 30 seconds, so the thread is sure to be idle while the
        // calls below are made.
        VasaPeriodicThread t(VP_IV_SESSION_HOUSEKEEPING, VasaPeriodicThread::WaitFirst, [] {});
        CK(t.start());
        vasa_provider_free();   // not started: it does not touch the thread
        CK(t.running());
        // No stop() comes before it, so join() itself has to ask the thread to end; merely waiting
        // would not return.
        t.join();
        CK(!t.running());
    });
    EXPECT_EQ(status, 0);
    // No log file at all, so neither the early vasa_provider_free() nor the thread wrote a line.
    EXPECT_FALSE(vptest::exists(root + "/var/log/qor/vasa.log"));
}

TEST(PeriodicThread, RunsEveryIntervalAndStopsAtOnceWhenAsked) {
    int status = vptest::run_in_child([] {
        // Set before the thread is made, and in the child, so the other tests keep the nominal
        // interval.
        vp_set_interval_ms(VP_IV_VOLCACHE_EMPTY, 1);
        std::atomic<int> runs{0};
        VasaPeriodicThread fast(VP_IV_VOLCACHE_EMPTY, VasaPeriodicThread::WaitFirst, [&] { ++runs; });
        CK(fast.start());
        for (int spin = 0; runs.load() < 5 && spin < 30000; ++spin) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        CK(runs.load() >= 5);
        // A job that is running when the stop comes finishes; none starts after.
        std::atomic<bool> inside{false}, release{false};
        VasaPeriodicThread busy(VP_IV_CONN_MONITOR, VasaPeriodicThread::RunFirst, [&] {
            inside = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        CK(busy.start());
        while (!inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The job is still spinning on `release`, which this same thread sets in the next line.
        // stop() may therefore only ask for the end; if it waited for the job, both would hang.
        busy.stop();
        // Has to come before stopAll(), which waits for the threads to end: the busy job cannot
        // return until it sees this.
        release = true;
        VasaPeriodicThread::stopAll();
        CK(!fast.running() && !busy.running());
        int after = runs.load();
        // About 20 of the 1 ms intervals, enough for a thread that was still alive to raise the
        // count.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        CK(runs.load() == after);
        // Stopped threads start again.
        CK(fast.start());
        // Ends the restarted thread while `runs`, which its job holds by reference, still exists.
        fast.join();
    });
    EXPECT_EQ(status, 0);
}

}  // namespace
