// A VVol's life through the whole chain in SOAP 1.1 and 1.2: zeep with CA1's client certificate,
// tlsrelay, the engine host and the provider on the simulated array. The client asks the test to
// move array tasks on; the model ends as it began, and every body validates against the schema.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>


#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "chain_fixture.h"
#include "sim_model.h"

namespace gwtest {
namespace {

const char kUser[] = "lifeuser";
const char kPassword[] = "life-pw";
const char kArrayUid[] = "5170:array:5170";
const char kPeId[] = "naa.2ff70002ac001b5c";
const char kHostWwn[] = "10000000c9d05171";

const std::string kSeed = std::string("system name=lifearray id=5170 sernum=1605170 systemmodel={Sim 9000}"
                                      " wwn=2FF70002AC001B5C\n"
                                      "cpg name=lifecpg id=1 uuid=33333333-0000-0000-0000-000000005170"
                                      " sdgrow.gargs={-t r5 -devtype FC} sdgrow.glimit=0\n"
                                      "host name=life-esx fc={10000000C9D05171 0:0:1}\n"
                                      "user name=") +
                          kUser + " password={" + kPassword + "} domain=all priv=super\n";

// The client as a child process whose questions ("ASK finish <n>") the test answers on its
// standard input; everything it wrote.
std::string converse(const std::vector<std::string> &args, SimHarness &h) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) return "no pipes";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(to[0], 0);
        dup2(from[1], 1);
        dup2(from[1], 2);
        for (int fd : {to[0], to[1], from[0], from[1]}) close(fd);
        std::vector<char *> argv;
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(to[0]);
    close(from[1]);
    FILE *in = fdopen(from[0], "r");
    std::string out;
    char line[8192];
    while (std::fgets(line, sizeof line, in)) {
        out += line;
        long task = 0;
        if (std::sscanf(line, "ASK finish %ld", &task) == 1) {
            bool finished;
            {
                auto lock = h.sim.modelLock();
                finished = sim_task_finish(h.sim.model(), task);
            }
            h.sim.notifyModelChanged();
            if (!finished) out += "(no running task " + std::to_string(task) + ")\n";
            if (write(to[1], "ok\n", 3) != 3) break;
        }
    }
    std::fclose(in);
    close(to[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

// What followed "RESULT " or "FAULT " on the line of the call `label`.
std::string answer(const std::string &out, const std::string &label) {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("CALL " + label + " ", 0) != 0) continue;
        size_t at = line.find(" RESULT ");
        if (at == std::string::npos) at = line.find(" FAULT ");
        return at == std::string::npos ? line : line.substr(at + 1);
    }
    return "no call " + label;
}

// One "key=value" word of a summary.
std::string word(const std::string &summary, const std::string &key) {
    const size_t at = summary.find(" " + key + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 2;
    return summary.substr(from, summary.find(' ', from) - from);
}

class VvolLifecycle : public WholeChain {
protected:
    // Whatever the provider left on the array: volumes, exports, binding and task key-values.
    std::vector<std::string> leftovers() {
        std::vector<std::string> found;
        auto lock = h.sim.modelLock();
        SimModel &m = h.sim.model();
        for (const auto &v : m.volumes.volumes) found.push_back("volume " + v.second.get("name"));
        for (const auto &e : m.map.vluns) found.push_back("export " + e.vname + " to " + e.hname);
        const auto keys = [&](const std::string &owner, const SimKeyValues &kv) {
            for (const auto &p : kv)
                if (p.first.rfind("VP-IN-host", 0) == 0 || p.first == "VP-IN-numofhostbound" ||
                    p.first.rfind("VP-Task-", 0) == 0)
                    found.push_back(owner + " key " + p.first);
        };
        for (const auto &t : m.volumes.tasks) keys("task " + t.second.get("taskid"), t.second.keyvalues);
        for (const auto &d : m.users.domains) keys("domain " + d.first, d.second.keyvalues);
        return found;
    }
};

TEST_F(VvolLifecycle, CreatedBoundClonedSnapshottedAndDeletedInBothSoapVersions) {
    ASSERT_TRUE(start(kSeed));
    {
        // The first volume made gets array id 12345: SOAP 1.1's VVol; its clones and snapshot take
        // 12346 to 12348, and SOAP 1.2's VVol gets 12349.
        auto lock = h.sim.modelLock();
        h.sim.model().volumes.next_volume_id = 12345;
    }
    // Each version's VVol: its array id, its sub-LUN (1000000 + id) and the secondary id
    // ((sub-LUN + 0xD2000000) << 16) it is bound under.
    const std::map<std::string, std::string> secondary = {{"11", "0xD20F72790000"}, {"12", "0xD20F727D0000"}};
    const Certs &c = Certs::get();
    const std::string bodies = h.root + "/bodies";
    std::filesystem::create_directories(bodies);
    for (const char *version : {"11", "12"}) {
        SCOPED_TRACE(std::string("SOAP ") + version);
        const std::string out = converse({"/usr/bin/python3", LIFECYCLE_ZEEP, VASA_WSDL, endpoint(), version, bodies,
                                          c.ca1, c.client1.cert, c.client1.key, kUser, kPassword, kArrayUid, kPeId, kHostWwn},
                                         h);
        const std::string provider_log = slurp(h.root + "/var/log/qor/vasa.log");
        EXPECT_EQ(answer(out, "containers").rfind("RESULT list 1 ", 0), 0u) << out;
        const std::string created = answer(out, "create");
        ASSERT_EQ(created.rfind("RESULT task createVirtualVolume Success ", 0), 0u) << out << provider_log;
        const std::string vvol = word(created, "result");
        EXPECT_EQ(vvol.rfind("naa.", 0), 0u) << created;
        EXPECT_EQ(answer(out, "info"), "RESULT list 1 " + vvol) << out;
        EXPECT_EQ(answer(out, "phantom-update"), "FAULT InvalidArgument Invalid argument") << out;
        EXPECT_EQ(answer(out, "phantom-cancel"), "FAULT NotFound Not found") << out;
        EXPECT_EQ(answer(out, "tasks-none"), "RESULT list 0 ") << out;
        EXPECT_EQ(answer(out, "pe-context"), "RESULT -") << out;
        // Bound behind the array's endpoint under a secondary id of its sub-LUN.
        EXPECT_EQ(answer(out, "bind"), "RESULT list 1 " + vvol + ":" + kPeId + "/" + secondary.at(version)) << out;

        // A clone listed and followed while it runs, then to its end, after which it is forgotten.
        const std::string clone = answer(out, "clone");
        const std::string task = word(clone, "id");
        EXPECT_EQ(clone, "RESULT task cloneVirtualVolume Running id=" + task +
                             " result=None cancelled=False cancelable=True progress=0")
            << out;
        EXPECT_EQ(task.rfind("5170:os:", 0), 0u) << clone;
        EXPECT_EQ(answer(out, "tasks-clone"), "RESULT list 1 " + task) << out;
        EXPECT_EQ(word(answer(out, "clone-running"), "id"), task) << out;
        EXPECT_EQ(answer(out, "clone-running").rfind("RESULT task cloneVirtualVolume Running ", 0), 0u) << out;
        const std::string done = answer(out, "clone-done");
        const std::string copy = word(done, "result");
        EXPECT_EQ(done, "RESULT task cloneVirtualVolume Success id=" + task + " result=" + copy +
                            " cancelled=False cancelable=False progress=100")
            << out;
        EXPECT_TRUE(copy.rfind("naa.", 0) == 0 && copy != vvol) << done;
        EXPECT_EQ(answer(out, "clone-forgotten"), "FAULT NotFound Not found : Could not find key-value pair for the task")
            << out;
        // A second clone cancelled while it runs: its copy's destination goes with it.
        const std::string doomed = word(answer(out, "clone-cancel"), "id");
        EXPECT_NE(doomed, task) << out;
        EXPECT_EQ(answer(out, "tasks-doomed"), "RESULT list 1 " + doomed) << out;
        EXPECT_EQ(answer(out, "cancel"), "RESULT -") << out;
        EXPECT_EQ(answer(out, "cancelled"), "RESULT task cloneVirtualVolume Error id=" + doomed +
                                                " result=None cancelled=True cancelable=False progress=0")
            << out;

        // A snapshot under its reserved id, the VVol reverted to it and followed to the end, then resized.
        const std::string prepared = answer(out, "prepare");
        EXPECT_EQ(prepared.rfind("RESULT task prepareToSnapshotVirtualVolume Success ", 0), 0u) << out;
        const std::string reserved = word(prepared, "result");
        const std::string snap = reserved.rfind("prepared:", 0) == 0 ? reserved.substr(9) : "";
        EXPECT_EQ(snap.rfind("naa.", 0), 0u) << prepared;
        EXPECT_EQ(answer(out, "snapshot"), "RESULT list 1 " + snap + ":ok") << out;
        EXPECT_EQ(answer(out, "revert").rfind("RESULT task revertVirtualVolume Running ", 0), 0u) << out;
        EXPECT_EQ(word(answer(out, "revert-done"), "result"), vvol) << out;
        EXPECT_EQ(answer(out, "revert-done").rfind("RESULT task revertVirtualVolume Success ", 0), 0u) << out;
        EXPECT_EQ(answer(out, "resize").rfind("RESULT task resizeVirtualVolume Success ", 0), 0u) << out;
        EXPECT_EQ(answer(out, "delete-snapshot"), "RESULT -") << out;

        EXPECT_EQ(answer(out, "delete-clone"), "RESULT -") << out;
        EXPECT_EQ(answer(out, "tasks-end"), "RESULT list 0 ") << out;
        EXPECT_EQ(answer(out, "unbind"), "RESULT list 1 " + vvol + ":ok") << out;
        EXPECT_EQ(answer(out, "delete"), "RESULT -") << out;
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>()) << "the array ends as it began";

    // Every body that came back, response or fault, against the schema.
    std::string files;
    for (const auto &entry : std::filesystem::directory_iterator(bodies)) files += " '" + entry.path().string() + "'";
    const std::string report = shell("xmllint --noout --schema '" VASA2_XSD "'" + files + " 2>&1; echo rc=$?", true);
    EXPECT_NE(report.find("rc=0"), std::string::npos) << report;
}

}  // namespace
}  // namespace gwtest
