// Two runs of the main job at once on one machine: each picks its own addresses, so neither
// stops the other, and both end with exit status 0 with the events of their own array.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The pid is -1 before the fork and also when the fork fails. The tests check it before they wait,
// because waitpid on -1 would take any child.
struct DemoProcess {
    pid_t pid = -1;
    std::string out;
};

DemoProcess start(const std::string &out, const char *arg = nullptr) {
    DemoProcess r;
    r.out = out;
    r.pid = fork();
    if (r.pid == 0) {
        // Stdout moves to the file first and stderr is then pointed at the same descriptor, so
        // both share one file and one write position. The child leaves by _exit, which skips the
        // exit handlers inherited from the test program; 126 marks a failed redirection and 127 a
        // failed exec.
        std::FILE *f = std::freopen(out.c_str(), "w", stdout);
        if (!f || dup2(1, 2) < 0) _exit(126);
        // When arg is null it ends the argument list itself, and the program starts without
        // options.
        execl(VP_DEMO, VP_DEMO, arg, static_cast<char *>(nullptr));
        _exit(127);
    }
    return r;
}

std::string text(const std::string &path) {
    // A file that cannot be opened gives an empty string, so the failure shows up in the searches
    // of the caller.
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each line after the one before it in `out`, from `first` on.
void expect_in_order(const std::string &out, const std::string &first, const std::vector<std::string> &lines) {
    // If the starting line is missing, the ASSERT leaves this helper alone and the calling test
    // goes on.
    size_t at = out.find(first);
    ASSERT_NE(at, std::string::npos) << first << "\n" << out;
    for (const std::string &line : lines) {
        // The search resumes at the start of the last match, not behind it, so a repeated line
        // counts twice only if a different line stands between. The alternating delete lines below
        // meet this.
        const size_t next = out.find(line, at);
        EXPECT_NE(next, std::string::npos) << line << "\n" << out;
        // A missing line leaves the position where it was, so the lines after it are still
        // checked.
        if (next != std::string::npos) at = next;
    }
}

TEST(DemoRun, TwoRunsAtOnceBothSucceed) {
    // mkdtemp writes the chosen name over the Xs, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/vp-demo-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    // Both processes are forked before either is waited for, which is what lets the runs overlap.
    DemoProcess runs[] = {start(std::string(dir) + "/first.txt"), start(std::string(dir) + "/second.txt")};
    for (DemoProcess &r : runs) {
        ASSERT_GT(r.pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(r.pid, &status, 0), r.pid);
        const std::string out = text(r.out);
        // Death by a signal fails as well as a nonzero status. At most the last 6000 characters
        // are printed: an output of 10000 is shown from 4000 on.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out.substr(out.size() > 6000 ? out.size() - 6000 : 0);
        EXPECT_NE(out.find("== array: qorsim: listening on 127."), std::string::npos);
        // The getEvents step: nothing before the VVol work, then the script's CPG and licence once each.
        expect_in_order(out, "-> getEvents -1: the session's first call",
                        {"<- 0 events\n", "-> createVirtualVolume", "-- getEvents, called again and again",
                         "<- event 0: Policy New of StorageCapability 7001:cpg:2, BrisenEvent10000010, BrisenEventMsg "
                         "\"{StorageCapability:7001:cpg:2}-CPG demo-cpg2 created\"\n",
                         "<- event 1: Policy Update of CapabilitySchema 7001:schema:com.vexa.kelm.spbm.cap.schema.v1, "
                         "BrisenEvent10000010, BrisenEventMsg",
                         "<- event 2: Policy New of ResourceAssociation 7001:domain:00007001-9999-0000-0000-000000000000, "
                         "BrisenEvent10000010",
                         "<- event 3: System Update of StorageArray 7001:array:7001, BrisenEvent10000008\n",
                         "-> unregisterVASACertificate"});
        // Events are numbered from 0 and four are expected, so a number 4 would be one too many.
        EXPECT_EQ(out.find("<- event 4:"), std::string::npos) << out;
        // The VVol steps: made, bound, cloned, snapshotted, unbound, deleted.
        expect_in_order(out, "-> createVirtualVolume",
                        {"-> bindVirtualVolume", "<- bound behind ", "-> cloneVirtualVolume", "<- Success",
                         "-> snapshotVirtualVolume", " taken\n", "-> unbindVirtualVolume", " unbound\n",
                         "-> deleteVirtualVolume", "<- deleted\n", "-> deleteVirtualVolume", "<- deleted\n",
                         "-> deleteVirtualVolume", "<- deleted\n", "<- 0 running\n"});
        // The discovery steps, then the policy steps on the VVol before it is deleted.
        expect_in_order(out, "-> queryArrays: the array 7001:array:7001\n",
                        {"<- array \"demo-array\": vendor Kelmdata, model VV, firmware 4.2.1.512, serial number 1607001",
                         "<- processor 7001:node:1demo-node0: node 0 / demo-node0\n", "<- port 7001:fcp:",
                         "<- LUN \"demo-lun\" (naa.", "<- capability FullBaseFCR5NoRC \"FullBaseFCR5NoRC\": Fully Provisioned",
                         "<- category Data Reduction: zeroDetect, dedup\n",
                         "<- profile 7001c0de-0000-4000-8000-000000000001 \"demo-cpg\": provisioningGroup {demo-cpg}",
                         "-> createVirtualVolume", "-> queryComplianceResult naa.",
                         "<- no result: the VVol carries no storage profile yet\n", "-> updateStorageProfileForVirtualVolume naa.",
                         "<- Success (task 7001:ph:", "-> queryComplianceResult naa.",
                         "<- compliant against profile 7001c0de-0000-4000-8000-000000000001, mismatch false\n",
                         "-> queryDRSMigrationCapabilityForPerformance: from the VVol's volume 7001:vv:",
                         "<- false: one CPG backs both", "-> deleteVirtualVolume naa."});
        // The getAlarms step: the seed's alert of node 1, once.
        expect_in_order(out, "-> getAlarms -1: the array's alert list",
                        {"<- alarm 0: Red Object alarm of StorageProcessor 7001:node:2demo-node1, BrisenAlert1a0002, "
                         "BrisenAlertMsg \"{StorageProcessor:7001:node:2demo-node1}-Node 1 power supply degraded\\n\"\n",
                         "-> getAlarms 0: the same list read again\n<- 0 alarms"});
        EXPECT_EQ(out.find("<- alarm 1:"), std::string::npos) << out;
    }
    // Each run's array listened on its own address.
    const std::string a = text(runs[0].out), b = text(runs[1].out);
    // Cuts from the marker to the end of its line, or gives an empty string without a marker. Two
    // empty strings are equal, so the comparison below fails in that case too.
    auto addr = [](const std::string &out) {
        const size_t at = out.find("qorsim: listening on ");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    EXPECT_NE(addr(a), addr(b));
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

// The array tools alone: mapaudit's fixable family consistent after its fix, the unfixable one
// still fatally corrupt, the runs that name no family, and how to run it by hand.
TEST(DemoRun, ArrayToolsAlone) {
    char dir[] = "/tmp/vp-demo-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    DemoProcess r = start(std::string(dir) + "/tools.txt", "--tools");
    ASSERT_GT(r.pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(r.pid, &status, 0), r.pid);
    const std::string out = text(r.out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find("== array: qorsim"), std::string::npos) << out; // no chain
    // Starting at the first check after a fix keeps earlier output about mfix from satisfying the
    // search for "consistent".
    size_t at = out.find("-- check again: mapaudit -n mfix\n");
    ASSERT_NE(at, std::string::npos) << out;
    // The order ties an exit status to its run: 1 comes after the invalid volume name, 7 after the
    // run with no volumes to check. The newline keeps "exit status 1" from matching a longer
    // number such as 10.
    for (const char *line : {"| Adm volume for vv family 'mfix' is consistent.\n", "-- check again: mapaudit -n mbad\n",
                             "| Adm volume for vv family 'mbad' is inconsistent and has fatal corruption, can not be fixed.\n",
                             "| error: Invalid volume name: nosuch\n", "exit status 1\n", "| error: No volumes to check.\n",
                             "exit status 7\n", "famgen list names the corruptions", "  by hand: QOR_ROOT="}) {
        const size_t next = out.find(line, at);
        EXPECT_NE(next, std::string::npos) << line << "\n" << out;
        if (next != std::string::npos) at = next;
    }
    // Searched from the beginning of the output, since this line is not tied to the sequence
    // above.
    EXPECT_NE(out.find("sysmgr: RETURN_CK_STATUS mfix NIL starting=0 fixing=10 is_valid=1\n"), std::string::npos) << out;
    const size_t root = out.find("== scratch root: ");
    if (root != std::string::npos) {
        // The marker is 17 characters long, so path is the rest of its line. The rfind at position
        // 0 is a prefix test: rm -rf runs on a name taken from the program's output, and a path
        // that does not begin with /tmp/vasa-run- is left alone.
        const std::string path = out.substr(root + 17, out.find('\n', root) - root - 17);
        if (path.rfind("/tmp/vasa-run-", 0) == 0) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}

}  // namespace
