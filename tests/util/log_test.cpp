// The shared log: line format, level filtering, the level file and its watcher, the tracing
// switch, the 1 MiB restart into the previous file and re-opening a file that another process replaced. Every scenario
// runs in a fresh child process, because the log starts once per process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <regex>

#include "log.h"
#include "util_fixture.h"
#include "vasa_paths.h"
#include "vasa_timing.h"

using namespace vptest;

namespace {

std::string log_path() { return vp_path(VP_PATH_LOG_FILE); }

// A scratch root that the parent's path seam points at too (the parent itself never logs).
struct LogRoot : Root {
    explicit LogRoot(bool with_log_dir = true) : Root(with_log_dir) { vp_set_path_root(dir); }
    ~LogRoot() { vp_set_path_root(""); }
};
std::string level_path() { return vp_path(VP_PATH_LOGLEVEL_FILE); }

int thread_count() {
    int n = 0;
    DIR *d = opendir("/proc/self/task");
    if (!d) return -1;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

// Rewrites a file in place (same inode), as "echo N > file" does.
void rewrite_in_place(const std::string &path, const std::string &text) {
    std::FILE *fp = std::fopen(path.c_str(), "r+");
    if (!fp) fp = std::fopen(path.c_str(), "w");
    if (!fp) return;
    if (ftruncate(fileno(fp), 0) != 0) {}
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fclose(fp);
}

// Saves a file the way editors do: a new file renamed over the old one.
void save_by_rename(const std::string &path, const std::string &text) {
    spit(path + ".tmp", text);
    std::rename((path + ".tmp").c_str(), path.c_str());
}

int level_now() { return __atomic_load_n(&vp_log_level, __ATOMIC_RELAXED); }

bool level_is(int v) {
    return eventually([v] { return __atomic_load_n(&vp_log_level, __ATOMIC_RELAXED) == v; });
}
bool tracing_is(int v) {
    return eventually([v] { return __atomic_load_n(&vp_http_tracing, __ATOMIC_RELAXED) == v; });
}

const char *kStampRe = R"(\[[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\]\.[0-9]{3})";

TEST(LogTest, LineFormatInFileAndOnStandardOutput) {
    LogRoot root;
    std::string out = root + "/stdout.txt";
    int rc = run_in_child(
        [&] {
            spit(level_path(), "3\n");
            log_debug(LOG_WARNING, "/some/dir/source.cpp", 42, "hello %d %s", 7, "there");
            log_debug(LOG_INFO, "bare.cpp", 9, "no slash");
            log_debug(LOG_NONE, "a/b/zero.cpp", 1, "level zero");
            log_debug(LOG_SEVERE, "x.cpp", 2, "%s", std::string(6000, 'L').c_str());
        },
        out);
    ASSERT_EQ(rc, 0);
    auto file = lines_of(slurp(log_path()));
    ASSERT_EQ(file.size(), 4u);
    std::string st = kStampRe;
    EXPECT_TRUE(std::regex_match(file[0], std::regex(st + " source\\.cpp:42: WARN hello 7 there"))) << file[0];
    EXPECT_TRUE(std::regex_match(file[1], std::regex(st + " bare\\.cpp:9: INFO no slash"))) << file[1];
    // Level 0 is written while logging is on, with a blank for its name.
    EXPECT_TRUE(std::regex_match(file[2], std::regex(st + " zero\\.cpp:1:   level zero"))) << file[2];
    EXPECT_TRUE(std::regex_match(file[3], std::regex(st + " x\\.cpp:2: ERROR L{6000}"))) << file[3].substr(0, 80);
    // The same lines on standard output.
    auto copy = lines_of(slurp(out));
    ASSERT_EQ(copy.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(copy[i].substr(copy[i].find(' ')), file[i].substr(file[i].find(' ')));
}

// The level file as read at the first line: what it holds and the level that results.
TEST(LogTest, LevelFileAtStart) {
    struct Case {
        const char *content;  // null: no level file
        int level;
    };
    const Case cases[] = {
        {nullptr, 2}, {"5", 5},   {"5\n", 5}, {"10", 3},  {"7", 3},   {"012", 3}, {"0", 0},
        {"abc", 0},   {"", 3},    {" 4", 4},  {"6xy", 6}, {"1234", 3}, {"-1", 3}, {"1\n9", 1},
    };
    for (const Case &c : cases) {
        LogRoot root;
        int rc = run_in_child([&] {
            if (c.content) spit(level_path(), c.content);
            for (int level = 0; level <= 6; ++level) log_debug(level, "f.cpp", level, "at %d", level);
            CK(level_now() == c.level);
        });
        EXPECT_EQ(rc, 0) << "level file: " << (c.content ? c.content : "(none)");
        // Exactly the lines up to the level (the level-0 line too), none when the level is 0.
        auto lines = lines_of(slurp(log_path()));
        size_t expected = c.level == 0 ? 0 : static_cast<size_t>(c.level) + 1;
        EXPECT_EQ(lines.size(), expected) << "level file: " << (c.content ? c.content : "(none)");
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find("f.cpp:" + std::to_string(i) + ": "), std::string::npos) << lines[i];
    }
}

// Each level's name in its line (level file 6 lets every line through).
TEST(LogTest, EveryLevelNameInItsLine) {
    LogRoot root;
    int rc = run_in_child([&] {
        spit(level_path(), "6");
        for (int level = 0; level <= 6; ++level) log_debug(level, "f.cpp", level, "at %d", level);
    });
    ASSERT_EQ(rc, 0);
    const char *const names[] = {" ", "ERROR", "WARN", "INFO", "CONFIG", "FINER", "FINEST"};
    auto lines = lines_of(slurp(log_path()));
    ASSERT_EQ(lines.size(), 7u);
    for (int level = 0; level <= 6; ++level) {
        std::string want = "f.cpp:" + std::to_string(level) + ": " + names[level] + " at " + std::to_string(level);
        EXPECT_EQ(lines[level].substr(lines[level].find(' ', lines[level].find(']')) + 1), want);
    }
}

TEST(LogTest, LevelZeroWritesNothingAnywhere) {
    LogRoot root;
    std::string out = root + "/stdout.txt";
    int rc = run_in_child(
        [&] {
            spit(level_path(), "0");
            log_debug(LOG_SEVERE, "f.cpp", 1, "hidden");
            log_event(LOG_SEVERE, "f.cpp", 2, "hidden too");
        },
        out);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(slurp(log_path()), "");
    EXPECT_EQ(slurp(out), "");
}

// The watcher follows in-place writes and rename-saves of the level file, turns tracing on and
// off with the switch file, survives deletions of other entries, and ends when the folder goes.
TEST(LogTest, WatcherFollowsLevelFileAndTracingSwitch) {
    LogRoot root;
    int rc = run_in_child([&] {
        vp_set_interval_ms(VP_IV_LOGLEVEL_PAUSE, 20);
        std::string conf_dir = vp_path(VP_PATH_CONF_DIR);
        std::string tracing = vp_path(VP_PATH_HTTP_TRACING_FILE);
        spit(vp_path(VP_PATH_CONF_FILE), "vp.port = 1\n");
        spit(level_path(), "0\n");
        int before = thread_count();
        log_debug(LOG_SEVERE, "f.cpp", 1, "first line starts the watcher");
        CK(level_now() == 0);
        CK(eventually([&] { return thread_count() > before; }));
        int running = thread_count();

        rewrite_in_place(level_path(), "4\n");
        CK(level_is(4));
        log_debug(LOG_CONFIG, "f.cpp", 2, "after in-place write");

        save_by_rename(level_path(), "6\n");
        CK(level_is(6));
        rewrite_in_place(level_path(), "3");  // the new file is watched
        CK(level_is(3));

        spit(tracing, "");
        CK(tracing_is(1));
        unlink(tracing.c_str());
        CK(tracing_is(0));
        rewrite_in_place(level_path(), "5");  // still watching after the switch went
        CK(level_is(5));

        unlink(vp_path(VP_PATH_CONF_FILE));
        rewrite_in_place(level_path(), "2");
        CK(level_is(2));

        // Editor style: old file moved aside, a new one written, the backup deleted.
        std::rename(level_path().c_str(), (level_path() + "~").c_str());
        spit(level_path(), "1\n");
        unlink((level_path() + "~").c_str());
        CK(level_is(1));

        // Deleted, then created again by a shell redirection.
        unlink(level_path().c_str());
        spit(level_path(), "4");
        CK(level_is(4));

        std::filesystem::remove_all(conf_dir);
        CK(eventually([&] { return thread_count() == running - 1; }));
        CK(level_now() == 4);
    });
    EXPECT_EQ(rc, 0);
    std::string text = slurp(log_path());
    EXPECT_NE(text.find("CONFIG after in-place write"), std::string::npos);
    EXPECT_EQ(text.find("first line starts the watcher"), std::string::npos);
}

TEST(LogTest, OversizedFileIsStartedAgainAtStartAndWhileRunning) {
    LogRoot root;
    const size_t kMax = 1048576;
    int rc = run_in_child([&] {
        spit(level_path(), "3");
        spit(log_path(), std::string(kMax + 1, 'x'));
        log_debug(LOG_INFO, "f.cpp", 1, "fresh start");
        std::string text = slurp(log_path());
        CK(text.find('x') == std::string::npos);
        CK(text.find("fresh start") != std::string::npos);

        // Lines of about 1 KiB until the file starts again.
        std::string filler(1000, 'y');
        size_t largest = 0;
        bool restarted = false;
        for (int i = 0; i < 1200 && !restarted; ++i) {
            log_debug(LOG_INFO, "f.cpp", 2, "line %d %s", i, filler.c_str());
            struct stat st;
            CK(stat(log_path().c_str(), &st) == 0);
            size_t size = static_cast<size_t>(st.st_size);
            if (size < largest) restarted = true;
            largest = std::max(largest, size);
        }
        CK(restarted);
        // The count passes 1 MiB by at most one line before the file is replaced.
        CK(largest > kMax && largest <= kMax + 1100);
        // The earlier lines went with the old file, which is kept as the previous one.
        CK(slurp(log_path()).find("fresh start") == std::string::npos);
        CK(slurp(log_path() + ".1").find("fresh start") != std::string::npos);
    });
    EXPECT_EQ(rc, 0);
}

// A client's breach line survives the restart that its own flood of lines brings about: the
// previous file keeps it, and only the restart after that one drops it.
TEST(LogTest, RestartKeepsTheBreachLinesOfBefore) {
    LogRoot root;
    int rc = run_in_child([&] {
        spit(level_path(), "3");
        spit(log_path(), std::string(1000, 'x') + "\n");
        log_debug(LOG_SEVERE, "f.cpp", 1, "Security Breach !! from 192.0.2.7:40000");
        std::string filler(1000, 'y');
        auto size_of = [](const std::string &path) {
            struct stat st;
            return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1LL;
        };
        // Lines of about 1 KiB until the file starts again (its size falls).
        auto fill_until_restart = [&] {
            long long largest = 0;
            for (int i = 0; i < 1200; ++i) {
                log_debug(LOG_INFO, "f.cpp", 2, "line %d %s", i, filler.c_str());
                long long size = size_of(log_path());
                if (size < largest) return true;
                largest = size;
            }
            return false;
        };
        CK(fill_until_restart());
        std::string previous = slurp(log_path() + ".1");
        CK(previous.compare(0, 1000, std::string(1000, 'x')) == 0);
        CK(previous.find("Security Breach !! from 192.0.2.7:40000") != std::string::npos);
        CK(previous.size() > 1048576);
        CK(slurp(log_path()).find("Security Breach") == std::string::npos);
        // The next restart replaces the previous file; there is never more than the one.
        CK(fill_until_restart());
        CK(slurp(log_path() + ".1").find("Security Breach") == std::string::npos);
        CK(!exists(log_path() + ".2"));
    });
    EXPECT_EQ(rc, 0);
}

TEST(LogTest, FileExactlyAtTheLimitIsKept) {
    LogRoot root;
    int rc = run_in_child([&] {
        spit(level_path(), "3");
        spit(log_path(), std::string(1048576, 'x'));
        log_debug(LOG_INFO, "f.cpp", 1, "appended");
        std::string text = slurp(log_path());
        CK(text.size() > 1048576 && text[0] == 'x');
        // Now over the limit by this process's count: the next line starts the file again.
        log_debug(LOG_INFO, "f.cpp", 2, "restarted");
        text = slurp(log_path());
        CK(text.find('x') == std::string::npos && text.find("restarted") != std::string::npos);
    });
    EXPECT_EQ(rc, 0);
}

// Another process deletes the file and creates a new one under the same name: this process must
// write into the new file, not into the one that is gone.
TEST(LogTest, ReopensAFileThatAnotherProcessReplaced) {
    LogRoot root;
    int rc = run_in_child([&] {
        spit(level_path(), "3");
        log_debug(LOG_INFO, "f.cpp", 1, "before");
        std::fflush(nullptr);
        pid_t other = fork();
        if (other == 0) {
            unlink(log_path().c_str());
            spit(log_path(), "written by the other process\n");
            _exit(0);
        }
        int status = 0;
        CK(waitpid(other, &status, 0) == other && WIFEXITED(status) && WEXITSTATUS(status) == 0);
        log_debug(LOG_INFO, "f.cpp", 2, "after replace");
        std::string text = slurp(log_path());
        CK(text.find("written by the other process") != std::string::npos);
        CK(text.find("after replace") != std::string::npos);

        // A plain deletion: the next line creates the file again.
        unlink(log_path().c_str());
        log_debug(LOG_INFO, "f.cpp", 3, "after delete");
        CK(slurp(log_path()).find("after delete") != std::string::npos);
    });
    EXPECT_EQ(rc, 0);
}

// A filtered line does nothing at all: not even the existence check that would re-create the file.
TEST(LogTest, FilteredLineTouchesNoFile) {
    LogRoot root;
    int rc = run_in_child([&] {
        spit(level_path(), "2");
        log_debug(LOG_WARNING, "f.cpp", 1, "start");
        unlink(log_path().c_str());
        log_debug(LOG_INFO, "f.cpp", 2, "filtered");
        CK(!exists(log_path()));
        log_debug(LOG_WARNING, "f.cpp", 3, "written");
        CK(exists(log_path()));
        CK(slurp(log_path()).find("written") != std::string::npos);
    });
    EXPECT_EQ(rc, 0);
}

TEST(LogTest, LogFileThatCannotBeCreatedTurnsLoggingOff) {
    LogRoot root(/*with_log_dir=*/false);
    std::string out = root + "/stdout.txt";
    int rc = run_in_child(
        [&] {
            spit(level_path(), "6");
            int before = thread_count();
            log_debug(LOG_SEVERE, "f.cpp", 1, "lost");
            log_debug(LOG_SEVERE, "f.cpp", 2, "lost too");
            CK(level_now() == 0);
            CK(thread_count() == before);  // no watcher
        },
        out);
    ASSERT_EQ(rc, 0);
    std::string expected = "########## fopen failed, \"" + root.dir + "/var/log/qor/vasa.log\": " +
                           std::strerror(ENOENT) + "\n";
    EXPECT_EQ(slurp(out), expected);
}

// log_event never starts the log: before the first log_debug it filters at level 3 and starts no
// watcher.
TEST(LogTest, LogEventDoesNotInitialise) {
    LogRoot root;
    int rc = run_in_child([&] {
        spit(level_path(), "6");
        int before = thread_count();
        log_event(LOG_CONFIG, "f.cpp", 1, "filtered at 3");
        log_event(LOG_INFO, "f.cpp", 2, "event");
        CK(thread_count() == before);
        CK(level_now() == 3);
        log_debug(LOG_CONFIG, "f.cpp", 3, "now at 6");
        CK(level_now() == 6);
    });
    EXPECT_EQ(rc, 0);
    std::string text = slurp(log_path());
    EXPECT_EQ(text.find("filtered at 3"), std::string::npos);
    EXPECT_NE(text.find("INFO event"), std::string::npos);
    EXPECT_NE(text.find("CONFIG now at 6"), std::string::npos);
}

// Lines of many threads never interleave in the file.
TEST(LogTest, ConcurrentLinesStayWhole) {
    LogRoot root;
    int rc = run_in_child([&] {
        spit(level_path(), "3");
        log_debug(LOG_INFO, "f.cpp", 1, "start");
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                std::string body(200, static_cast<char>('a' + t));
                for (int i = 0; i < 200; ++i) log_debug(LOG_INFO, "f.cpp", t, "%s", body.c_str());
            });
        for (auto &th : threads) th.join();
    });
    ASSERT_EQ(rc, 0);
    auto lines = lines_of(slurp(log_path()));
    ASSERT_EQ(lines.size(), 1u + 8 * 200);
    std::regex whole(std::string(kStampRe) + " f\\.cpp:[0-9]: INFO (a{200}|b{200}|c{200}|d{200}|e{200}|f{200}|g{200}|h{200})");
    for (size_t i = 1; i < lines.size(); ++i) ASSERT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
}

}  // namespace

namespace {

TEST(LogClientText, EscapedAndBounded) {
    const std::string g253(253, 'g');
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"vc-guid 42 <x> \"q\"", "vc-guid 42 <x> \"q\""},
        {"a\nb\r\tc", "a\\x0Ab\\x0D\\x09c"},
        {"back\\slash", "back\\x5Cslash"},
        {std::string("nul\0del\x7F", 8), "nul\\x00del\\x7F"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // UTF-8 stays as it is
        {std::string(256, 'g'), std::string(256, 'g')},
        {std::string(257, 'g'), g253 + "..."},
        {std::string(1 << 20, 'g'), g253 + "..."},
        // An escape is never cut in two, nor a UTF-8 sequence.
        {std::string(251, 'g') + "\n" + std::string(10, 'g'), std::string(251, 'g') + "..."},
        {std::string(250, 'g') + "\n" + std::string(10, 'g'), std::string(250, 'g') + "..."},
        {std::string(249, 'g') + "\n" + std::string(10, 'g'), std::string(249, 'g') + "\\x0A..."},
        {std::string(252, 'g') + "\xC3\xA9" + std::string(10, 'g'), std::string(252, 'g') + "..."},
        {std::string(251, 'g') + "\xC3\xA9" + std::string(10, 'g'), std::string(251, 'g') + "\xC3\xA9..."},
        // Escaped to more than the bound.
        {std::string(100, '\n'), [] {
             std::string s;
             for (int i = 0; i < 63; ++i) s += "\\x0A";
             return s + "...";
         }()},
    };
    for (const Case &c : cases) {
        const std::string out = log_client_text(c.in);
        EXPECT_EQ(out, c.out) << c.in.substr(0, 40);
        EXPECT_LE(out.size(), kLogClientTextMax);
    }
}

}  // namespace
