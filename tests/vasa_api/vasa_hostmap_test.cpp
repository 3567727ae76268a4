// Host bindings kept on volumes, against the simulated array over TLS: the exact key-value
// commands the array receives, what stays on the volume, and concurrent bindings of one volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qortcl_api.h"
#include "sim_array_test.h"
#include "vasa_func_helper/vasa_hostmap.h"

namespace {

// Runs VasaHostMap's save, remove, removeAll and getHostName against a simulated array seeded from
// this text, checking both the commands sent and the key-values left behind. A volume records its
// bindings as a count, VP-IN-numofhostbound, and one hostuuid and hostwwn pair for each number
// from 1 up to it. Each changing call reads the volume by id, then writes to it by name. The
// seeded volumes are the starting states: none, one, two, three or five bindings, with other keys
// beside them or no keys at all. Tests refer to them by id, so ids and contents here must change
// together with the expectations.
const char kSeed[] =
    "system name=simarray id=4242 sernum=1604242\n"
    "user name=u1 password=pw1 domain=all priv=super\n"
    "host name=esx1 id=3 fc={10000000C9AAAA01 0:0:1} iscsi={iqn.1998-01.test:esx1 1:2:1 10.0.0.11}\n"
    "host name=esx2 id=5 fc={10000000C9BBBB01 0:0:2}\n"
    "vv name=fresh id=10\n"
    "vv name=three id=11 kv.VP-IN-numofhostbound=3 kv.VP-IN-hostuuid1=host-a kv.VP-IN-hostwwn1=wa"
    " kv.VP-IN-hostuuid2=host-b kv.VP-IN-hostwwn2=wb kv.VP-IN-hostuuid3=host-c kv.VP-IN-hostwwn3=wc\n"
    "vv name=other3 id=18 kv.VP-IN-numofhostbound=3 kv.VP-IN-hostuuid1=host-a kv.VP-IN-hostwwn1=wa"
    " kv.VP-IN-hostuuid2=host-b kv.VP-IN-hostwwn2=wb kv.VP-IN-hostuuid3=host-c kv.VP-IN-hostwwn3=wc\n"
    "vv name=only id=12 kv.VP-IN-numofhostbound=1 kv.VP-IN-hostuuid1=HOST-A kv.VP-IN-hostwwn1=wa\n"
    "vv name=mixed id=13 kv.VP-IN-vvol-req-sizeMB=1024 kv.VP-MD-VMW_VVolName=vm1.vmdk"
    " kv.VP-IN-numofhostbound=2 kv.VP-IN-hostuuid1=host-a kv.VP-IN-hostwwn1=10000000c9aaaa01"
    " kv.VP-IN-hostuuid2=host-b kv.VP-IN-hostwwn2=iqn.1998-01.TEST:esx1\n"
    "vv name=plain id=14 kv.VP-IN-vvol-req-sizeMB=1024\n"
    "vv name=bare id=15\n"
    "vv name=notvvol id=16 kv.VP-IN-numofhostbound=1 kv.VP-IN-hostuuid1=host-a kv.VP-IN-hostwwn1=10000000C9AAAA01\n"
    "vv name=lookups id=17 kv.VP-MD-VMW_VVolName=vm2.vmdk kv.VP-IN-numofhostbound=5"
    " kv.VP-IN-hostuuid1=prefix kv.VP-IN-hostwwn1=10000000C9AAAA01FF"
    " kv.VP-IN-hostuuid2=nowwn"
    " kv.VP-IN-hostuuid3=nobody kv.VP-IN-hostwwn3=10000000C9CCCC01"
    " kv.VP-IN-hostuuid4=second kv.VP-IN-hostwwn4=10000000C9BBBB01"
    " kv.VP-IN-hostuuid5=empty kv.VP-IN-hostwwn5=\n";

// gtest constructs the fixture anew for each test, so kSeed is handed over again and tests can
// reuse volumes 10, 11 and 13. Within one test the changes add up from call to call.
class HostMapTest : public SimArrayTest {
protected:
    HostMapTest() : SimArrayTest(kSeed, 5, 2) {}
    void SetUp() override {
        SimArrayTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the next step would go on with a half-built fixture.
        if (HasFatalFailure()) return;
        settle(cred(), "{gethost }\n", "gethost", true);
    }

    // The volume's key-values as the array lists them, decoded, "key=value" in the array's order.
    std::vector<std::string> keys(const std::string &vvId) {
        // The listing is asked from the array itself, so tests compare commands() before calling
        // this, or clear the log afterwards. A key that is overwritten keeps its place in the
        // listing and a new key goes to the end, which is why expected lists are not always in
        // number order.
        std::vector<QorKeyValuesType> pairs;
        std::string error;
        EXPECT_EQ(qortcl_getkeyvalues(cred(), "vv", vvId, "", pairs, error), QORTCL_SUCCESS) << error;
        std::vector<std::string> out;
        for (const QorKeyValuesType &kv : decodeKeyValuePairs(pairs)) out.push_back(kv.key + "=" + kv.value);
        return out;
    }
    // Compared character by character, including the space before the closing brace. setvv has no
    // such space.
    std::string getkv(const std::string &vvId) { return "{getkeyvalues vv " + vvId + " }\n"; }
    std::string setvv(const std::string &options, const std::string &name) {
        return "{setvv " + options + " -n " + name + "}\n";
    }
};

// The first save finds no key-values and takes that as a count of 0, so it writes number 1. Count,
// uuid and WWN travel in a single -setkv, so the count can't cover a binding that was not written.
TEST_F(HostMapTest, SaveTakesTheNextNumberInOneWrite) {
    std::string error;
    ASSERT_TRUE(VasaHostMap::save(cred(), "10", "fresh", "host-a", "10000000C9AAAA01", error)) << error;
    ASSERT_TRUE(VasaHostMap::save(cred(), "10", "fresh", "host-b", "iqn.1998-01.test:esx1", error)) << error;
    // The same host again gets a number of its own.
    ASSERT_TRUE(VasaHostMap::save(cred(), "10", "fresh", "host-a", "10000000C9AAAA02", error)) << error;
    EXPECT_EQ(commands(),
              (std::vector<std::string>{
                  getkv("10"),
                  setvv("-setkv {VP-IN-numofhostbound=1,VP-IN-hostuuid1=host-a,VP-IN-hostwwn1=10000000C9AAAA01}",
                        "fresh"),
                  getkv("10"),
                  setvv("-setkv {VP-IN-numofhostbound=2,VP-IN-hostuuid2=host-b,VP-IN-hostwwn2=iqn.1998-01.test:esx1}",
                        "fresh"),
                  getkv("10"),
                  setvv("-setkv {VP-IN-numofhostbound=3,VP-IN-hostuuid3=host-a,VP-IN-hostwwn3=10000000C9AAAA02}",
                        "fresh"),
              }));
    // The count was the first key ever stored on this volume and later saves overwrite it in
    // place, so it stays at the front.
    EXPECT_EQ(keys("10").front(), "VP-IN-numofhostbound=3");
}

// Numbers stay without gaps: the last binding moves into the freed number. With slot 2 of 3
// removed, host-c goes from 3 to 2 and the count to 2 in one write, and only then are the keys of
// number 3 cleared. Removing the last number moves nothing, and removing the only binding takes a
// single clear that includes the count.
TEST_F(HostMapTest, RemoveWritesTheNewCountAndTheMovedBindingBeforeClearingTheOld) {
    // Order matters in this table: the host-z case expects volume 18 as the HOST-C case left it.
    // Volume 18 starts as a copy of 11, so that the slot 3 case also begins with three bindings.
    struct Case {
        const char *what;
        const char *vvId, *vvName, *host;
        std::vector<std::string> writes;  // the setvv option texts, in order
        std::vector<std::string> after;   // the volume's key-values afterwards
    } cases[] = {
        {"slot 2 of 3", "11", "three", "host-b",
         {"-setkv {VP-IN-numofhostbound=2,VP-IN-hostuuid2=host-c,VP-IN-hostwwn2=wc}",
          "-clrkey VP-IN-hostuuid3,VP-IN-hostwwn3"},
         {"VP-IN-numofhostbound=2", "VP-IN-hostuuid1=host-a", "VP-IN-hostwwn1=wa", "VP-IN-hostuuid2=host-c",
          "VP-IN-hostwwn2=wc"}},
        {"slot 3 of 3 (uuid given in capitals)", "18", "other3", "HOST-C",
         {"-setkv {VP-IN-numofhostbound=2}", "-clrkey VP-IN-hostuuid3,VP-IN-hostwwn3"},
         {"VP-IN-numofhostbound=2", "VP-IN-hostuuid1=host-a", "VP-IN-hostwwn1=wa", "VP-IN-hostuuid2=host-b",
          "VP-IN-hostwwn2=wb"}},
        {"the only binding (stored in capitals)", "12", "only", "host-a",
         {"-clrkey VP-IN-numofhostbound,VP-IN-hostuuid1,VP-IN-hostwwn1"},
         {}},
        {"a host that is not recorded", "18", "other3", "host-z", {},
         {"VP-IN-numofhostbound=2", "VP-IN-hostuuid1=host-a", "VP-IN-hostwwn1=wa", "VP-IN-hostuuid2=host-b",
          "VP-IN-hostwwn2=wb"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        h.sim.clearLog();
        std::string error;
        ASSERT_TRUE(VasaHostMap::remove(cred(), c.vvId, c.vvName, c.host, error)) << error;
        // The read comes first in each case. For a host that is not recorded it is the only
        // command, and remove still returns true.
        std::vector<std::string> expected = {getkv(c.vvId)};
        for (const std::string &w : c.writes) expected.push_back(setvv(w, c.vvName));
        EXPECT_EQ(commands(), expected);
        EXPECT_EQ(keys(c.vvId), c.after);
    }
}

TEST_F(HostMapTest, AFailedClearLeavesEveryBindingWholeAndTheNextSaveWritesOverTheRest) {
    // Only the second command of the removal fails. The -setkv before it has already taken effect,
    // so remove returns false on a volume that has changed.
    answer("-clrkey", "1 {Error: key-value store busy}\n");
    std::string error;
    EXPECT_FALSE(VasaHostMap::remove(cred(), "11", "three", "host-a", error));
    EXPECT_EQ(error, "Error: key-value store busy");
    // Count 2, the moved binding in number 1; number 3 lies beyond the count.
    EXPECT_EQ(keys("11"), (std::vector<std::string>{"VP-IN-numofhostbound=2", "VP-IN-hostuuid1=host-c",
                                                     "VP-IN-hostwwn1=wc", "VP-IN-hostuuid2=host-b", "VP-IN-hostwwn2=wb",
                                                     "VP-IN-hostuuid3=host-c", "VP-IN-hostwwn3=wc"}));
    // host-c is bound once: removing it takes number 1, not the leftover number 3.
    h.sim.clearLog();
    ASSERT_TRUE(VasaHostMap::remove(cred(), "11", "three", "host-c", error)) << error;
    // Index 0 is the read, 1 the write and 2 the clear. Host-b moves from number 2 to 1, which
    // shows that the search and the move go by the count of 2 and don't reach number 3.
    EXPECT_EQ(commands()[1],
              setvv("-setkv {VP-IN-numofhostbound=1,VP-IN-hostuuid1=host-b,VP-IN-hostwwn1=wb}", "three"));
    ASSERT_TRUE(VasaHostMap::save(cred(), "11", "three", "host-d", "wd", error)) << error;
    ASSERT_TRUE(VasaHostMap::save(cred(), "11", "three", "host-e", "we", error)) << error;
    // The count was 1, so host-d takes number 2 and host-e number 3. Number 2 had been cleared, so
    // its keys are new and come last, while host-e replaces the leftover host-c keys where they
    // stood.
    EXPECT_EQ(keys("11"), (std::vector<std::string>{"VP-IN-numofhostbound=3", "VP-IN-hostuuid1=host-b",
                                                     "VP-IN-hostwwn1=wb", "VP-IN-hostuuid3=host-e", "VP-IN-hostwwn3=we",
                                                     "VP-IN-hostuuid2=host-d", "VP-IN-hostwwn2=wd"}));
}

TEST_F(HostMapTest, RemoveAllClearsOnlyTheBindingKeys) {
    std::string error;
    // The count and both numbered pairs go in one clear, built from what the read returned. The
    // size and VVol name keys are not named in it and so remain.
    ASSERT_TRUE(VasaHostMap::removeAll(cred(), "13", "mixed", error)) << error;
    EXPECT_EQ(commands(), (std::vector<std::string>{
                              getkv("13"), setvv("-clrkey VP-IN-numofhostbound,VP-IN-hostuuid1,VP-IN-hostwwn1,"
                                                 "VP-IN-hostuuid2,VP-IN-hostwwn2",
                                                 "mixed")}));
    EXPECT_EQ(keys("13"), (std::vector<std::string>{"VP-IN-vvol-req-sizeMB=1024", "VP-MD-VMW_VVolName=vm1.vmdk"}));

    // Key-values but no binding: nothing written.
    h.sim.clearLog();
    ASSERT_TRUE(VasaHostMap::removeAll(cred(), "14", "plain", error)) << error;
    EXPECT_EQ(commands(), (std::vector<std::string>{getkv("14")}));

    // No key-values at all, or no volume named.
    EXPECT_FALSE(VasaHostMap::removeAll(cred(), "15", "bare", error));
    EXPECT_EQ(error, "Can't find key-value pair");
    // Either empty argument alone is refused with a message, unlike save and remove, which return
    // true for empty arguments.
    for (auto ids : {std::make_pair("", "bare"), std::make_pair("15", "")}) {
        error.clear();
        EXPECT_FALSE(VasaHostMap::removeAll(cred(), ids.first, ids.second, error));
        EXPECT_EQ(error, "vvId or vvName is empty");
    }
}

// True from save or remove doesn't prove that something was written: an empty id, name, host or
// WWN makes the call a successful no-op. The log is not cleared in between, so the single read
// expected at the end covers every call in the test.
TEST_F(HostMapTest, EmptyArgumentsWriteNothing) {
    std::string error;
    EXPECT_TRUE(VasaHostMap::save(cred(), "", "fresh", "h", "w", error));
    EXPECT_TRUE(VasaHostMap::save(cred(), "10", "", "h", "w", error));
    EXPECT_TRUE(VasaHostMap::save(cred(), "10", "fresh", "", "w", error));
    EXPECT_TRUE(VasaHostMap::save(cred(), "10", "fresh", "h", "", error));
    EXPECT_TRUE(VasaHostMap::remove(cred(), "", "three", "host-a", error));
    EXPECT_TRUE(VasaHostMap::remove(cred(), "11", "", "host-a", error));
    // A volume without key-values: read, nothing written.
    EXPECT_TRUE(VasaHostMap::remove(cred(), "15", "bare", "host-a", error));
    // A non-empty start value shows that getHostName empties the name even when it returns early.
    std::string name = "kept";
    EXPECT_TRUE(VasaHostMap::getHostName(cred(), "", "host-a", name, error));
    EXPECT_EQ(name, "");
    EXPECT_TRUE(VasaHostMap::getHostName(cred(), "13", "", name, error));
    EXPECT_EQ(commands(), (std::vector<std::string>{getkv("15")}));
}

TEST_F(HostMapTest, FailingCommandsAreFailures) {
    std::string error;
    EXPECT_FALSE(VasaHostMap::save(cred(), "99", "fresh", "h", "w", error));  // no volume 99 to read
    EXPECT_NE(error, "");
    error.clear();
    // The read by id 10 succeeds and the write by name fails, so this reaches the second command,
    // whose error has to come back naming the volume.
    EXPECT_FALSE(VasaHostMap::save(cred(), "10", "gone", "h", "w", error));  // no volume "gone" to write
    EXPECT_NE(error.find("gone"), std::string::npos) << error;
    EXPECT_FALSE(VasaHostMap::remove(cred(), "99", "three", "host-a", error));
    EXPECT_FALSE(VasaHostMap::removeAll(cred(), "99", "three", error));
    std::string name;
    EXPECT_FALSE(VasaHostMap::getHostName(cred(), "99", "host-a", name, error));
    // Volume 13 can be read and does record host-a, so the failure comes from listing the hosts,
    // after the binding was found.
    answer("gethost", "1 {Error: no hosts}\n");
    EXPECT_FALSE(VasaHostMap::getHostName(cred(), "13", "host-a", name, error));
    EXPECT_EQ(name, "");
}

// The uuid leads to the recorded WWN, and that to the host with the same FC port or iSCSI name.
// True with an empty name is a valid result, so a caller has to check both. Volume 16 records
// esx1's port but lacks the VP-MD-VMW_VVolName key that 13 and 17 carry, and gets no name. For the
// prefix row, esx1's 10000000C9AAAA01 is the first 16 characters of the recorded 18, which must
// not count as a match.
TEST_F(HostMapTest, HostNameByTheWholeInitiatorIgnoringCase) {
    struct Case {
        const char *vvId, *host;
        bool ok;
        const char *name, *error;
    } cases[] = {
        {"13", "host-a", true, "esx1", ""},     // FC port WWN in other letter case
        {"13", "HOST-B", true, "esx1", ""},     // iSCSI name in other letter case
        {"17", "second", true, "esx2", ""},     // the second host's port
        {"17", "prefix", false, "", ""},        // a port WWN that is only the start of the initiator
        {"17", "nobody", false, "", ""},        // no host has the initiator
        {"17", "nowwn", false, "", "Can't find host WWN"},
        {"17", "empty", false, "", "Can't find host WWN"},
        {"17", "unknown", true, "", ""},        // not recorded
        {"16", "host-a", true, "", ""},         // recorded, but no virtual volume
        {"15", "host-a", false, "", "no key-value pair found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.vvId) + " " + c.host);
        // Both outputs start with old text, so each row also checks that they are reset, including
        // the failures that give no message.
        std::string name = "stale", error = "stale";
        EXPECT_EQ(VasaHostMap::getHostName(cred(), c.vvId, c.host, name, error), c.ok);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(HostMapTest, UuidsWithListCharactersAreStoredAndReadBackUnchanged) {
    // The text holds each character that could break the list: braces, a comma, an equals sign and
    // a backslash. The backslash is sent as \x5C and the equals sign unchanged, so a pair has to
    // be split at its first equals sign.
    const std::string odd = "{host,one}=x\\}";
    const std::string wwn = "10000000c9aaaa01";
    std::string error;
    ASSERT_TRUE(VasaHostMap::save(cred(), "10", "fresh", odd, wwn, error)) << error;
    // Both bindings have the same WWN, so the later removal can only tell them apart by uuid. It
    // moves "plain" from number 2 to 1.
    ASSERT_TRUE(VasaHostMap::save(cred(), "10", "fresh", "plain", wwn, error)) << error;
    // One braced list of three pairs: the value's braces and commas are escaped.
    EXPECT_EQ(commands()[1],
              setvv("-setkv {VP-IN-numofhostbound=1,VP-IN-hostuuid1=\\{host\\,one\\}=x\\x5C\\}," 
                    "VP-IN-hostwwn1=10000000c9aaaa01}",
                    "fresh"));
    EXPECT_EQ(keys("10"), (std::vector<std::string>{"VP-IN-numofhostbound=2", "VP-IN-hostuuid1=" + odd,
                                                     "VP-IN-hostwwn1=" + wwn, "VP-IN-hostuuid2=plain",
                                                     "VP-IN-hostwwn2=" + wwn}));
    // Found again by its own text, and removed as one binding.
    ASSERT_TRUE(VasaHostMap::remove(cred(), "10", "fresh", odd, error)) << error;
    EXPECT_EQ(keys("10"),
              (std::vector<std::string>{"VP-IN-numofhostbound=1", "VP-IN-hostuuid1=plain", "VP-IN-hostwwn1=" + wwn}));
}

// A save reads the count and then writes the next number. If two saves on one volume overlapped
// between those steps, both would take the same number and one binding would be lost.
TEST_F(HostMapTest, EightThreadsBindingOneVolumeKeepAllEightBindings) {
    std::vector<std::thread> threads;
    // Each thread writes its own int. A vector of bool packs its elements into shared bits, so the
    // same writes would be a data race.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &failures] {
            std::string error;
            const std::string n = std::to_string(t);
            if (!VasaHostMap::save(cred(), "10", "fresh", "host-" + n, "wwn-" + n, error)) failures[t] = 1;
        });
    }
    // Joining comes before the flags are read and before the volume is listed, so all writes are
    // finished by then.
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(failures, std::vector<int>(8, 0));
    std::vector<std::string> after = keys("10");
    // One count key and two keys for each of eight bindings make 17. A number used twice would
    // leave fewer.
    ASSERT_EQ(after.size(), 17u);
    std::set<std::string> hosts, numbers;
    for (const std::string &kv : after) {
        if (kv.rfind("VP-IN-hostuuid", 0) != 0) continue;
        // The prefix "VP-IN-hostuuid" is 14 characters long, so "VP-IN-hostuuid3=host-c" gives
        // number 3 and host host-c. Sets are compared because which thread gets which number
        // differs between runs.
        numbers.insert(kv.substr(14, kv.find('=') - 14));
        hosts.insert(kv.substr(kv.find('=') + 1));
    }
    EXPECT_EQ(hosts, (std::set<std::string>{"host-0", "host-1", "host-2", "host-3", "host-4", "host-5", "host-6",
                                            "host-7"}));
    EXPECT_EQ(numbers, (std::set<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_NE(std::find(after.begin(), after.end(), "VP-IN-numofhostbound=8"), after.end());
}

}  // namespace
