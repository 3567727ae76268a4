// Key-value, volume and CPG commands against the simulated array over TLS: the exact command
// texts the array receives, the records read from its replies, and the failure statuses.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "log.h"
#include "qortcl/qortcl.h"
#include "qortcl_api.h"
#include "sim_array_test.h"
#include "sim_model.h"

namespace {

// One list drives both the seed and the check: seedText() writes a value for each name here, and
// VolumeRowFillsEveryMemberFromItsOwnField compares the member of the same name. A name must
// therefore be spelled exactly as both the array's field and the member of QorVVType. Adding one
// here extends both sides at once; the nested stat and layout lists are handled separately.
#define VV_TEXT_MEMBERS(X) X(id) X(name) X(master) X(replicant) X(replicant2) X(ro) X(prnt) \
    X(roch) X(rwch) X(physprnt) X(physprntsrcblocks) X(physcomplete) X(copyofid) X(copyofname) \
    X(blocksize) X(admsz) X(admszr) X(snapsz) X(snapszr) X(usrsz) X(usrszr) X(virtualsz) \
    X(virtualszr) X(wwn) X(started) X(unavailable) X(policies) X(pol_str) X(tptype) X(cpgid) \
    X(usr_cpg_name) X(snp_cpg_name) X(awarn) X(alimit) X(awarn2) X(alimit2) X(creatime) \
    X(stalesv) X(mapaudit) X(admok) X(physcopy) X(promote) X(cpfail) X(postwarn) X(postlimit) \
    X(postsafail) X(postsdfail) X(postwarn2) X(postlimit2) X(postsdfail2) X(actualusedsa) \
    X(actualusedsd) X(actualusedsd2) X(actualusedupdated) X(rcopystatus) X(domain) X(usrcpgid) \
    X(isRO) X(creatimeSecs) X(overallStateInt) X(failedStatesInt) X(degradedStatesInt) \
    X(additionalStatesInt) X(isBaseTP) X(isSnapDynamic) X(isPolStaless) X(isPolOnehost) \
    X(isPolSystem) X(isPolTpbzero) X(isPolZeroPageDetect) X(isPolNoCache) X(isPolReadCache) \
    X(geom_spt) X(geom_hpc) X(geom_ssz) X(postwarnSecs) X(postlimitSecs) X(postsafailSecs) \
    X(postsdfailSecs) X(postwarn2Secs) X(postlimit2Secs) X(postsdfail2Secs) X(isMultiSpace) \
    X(isSnapshotDisable) X(phcopyTaskId) X(ssTaskId) X(usrtuneTaskId) X(snptuneTaskId) \
    X(expiretimeSecs) X(expiretime) X(comment) X(spacecalctimeSecs) X(retentimeSecs) \
    X(retentime) X(grown_adm) X(grown_usr) X(grown_snp) X(reclaimed_adm) X(reclaimed_usr) \
    X(reclaimed_snp) X(isPeer) X(uuid) X(hidden) X(baseid) X(udid) X(isPolFilesystem) \
    X(allocatedsd) X(tdvv) X(tdvvddcsz) X(tdvvddssz) X(tdvvwrtsz) X(space_unshared) \
    X(space_committed) X(space_ts)

// Works as the volume list above does, for QorCpgType. Nested records such as sagrow or lddata_sd
// are not in it; seedText() and CpgRecordWithItsNestedLists spell those out by hand, so the two
// must be changed together.
#define CPG_TEXT_MEMBERS(X) X(id) X(name) X(warnp) X(satotal) X(satotalr) X(saused) X(sausedr) \
    X(sdtotal) X(sdtotalr) X(sdused) X(sdusedr) X(usrtotal) X(usrtotalr) X(usrused) X(usrusedr) \
    X(svtotal) X(svtotalr) X(sgtotal) X(sgtotalr) X(sacnt) X(sdcnt) X(usrcnt) X(svcnt) X(sgcnt) \
    X(uvcnt) X(domain) X(overallStateInt) X(failedStatesInt) X(degradedStatesInt) \
    X(additionalStatesInt) X(comment) X(uuid) X(aocfgid) X(rmusrcpgcnt) X(rmsnapcpgcnt) \
    X(shared) X(shdvcnt) X(virtualsz) X(totusedsz) X(tdvvddcsz) X(tdvvddssz) X(tdvvwrtsz)

// A distinct value for every text field of the fully described volume, so that a field read
// into a neighbouring member is caught.
std::string vvValue(const std::string &field) {
    // The fixed values are those other seed lines or tests depend on: id 7 is what "-filter id=7"
    // finds, vvall is looked up by name, and usr_cpg_name has to name a seeded CPG. The remaining
    // fields get a derived text, for example master gives "master~v".
    if (field == "id") return "7";
    if (field == "name") return "vvall";
    if (field == "domain") return "dom1";
    if (field == "usr_cpg_name") return "cpgA";
    if (field == "comment") return "a comment with blanks";
    return field + "~v";
}

// The suffix differs from that of vvValue(), so a field name both records share still has two
// values: virtualsz is "virtualsz~c" here and "virtualsz~v" on the volume.
std::string cpgValue(const std::string &field) {
    if (field == "id") return "1";
    if (field == "name") return "cpgA";
    if (field == "domain") return "dom1";
    if (field == "comment") return "cpg comment";
    return field + "~c";
}

// Builds the text the simulated array is loaded from, one object a line with its fields as
// name=value. The ids, domains and key-values chosen here are what the expected counts and ids in
// the tests below are worked out from.
std::string seedText() {
    std::string vv = "vv";
// The member name is turned into text twice, so SEED_VV(id) appends " id={7}". The braces keep a
// value with blanks, such as the comment, in one piece.
#define SEED_VV(m) vv += std::string(" " #m "={") + vvValue(#m) + "}";
    VV_TEXT_MEMBERS(SEED_VV)
#undef SEED_VV
    for (const char *list : {"sadmstat", "sdatastat", "susrstat"})
        for (const char *m : {"l2total", "l2free", "dbtotal", "dbnow"})
            vv += std::string(" ") + list + "." + m + "=" + list + "-" + m;
    // The list name is part of each value, giving "lddata_user-raid" beside "lddata_snp-raid".
    // That exposes a mix-up between two lists as well as one between two members of the same list.
    for (const char *list : {"lddata_user", "lddata_snp", "lddata_adm"})
        for (const char *m : {"raid", "avail", "cfgavail", "setsize", "rowsize", "stepsize", "devtypeInt",
                              "devspeed", "setdata"})
            vv += std::string(" ") + list + "." + m + "=" + list + "-" + m;
    std::string cpg = "cpg";
// The list macro gives the plain fields. The nested records appended after it are filled in part
// on purpose: a member left out, such as sdgrow.gwarn, must be read as an empty string.
#define SEED_CPG(m) cpg += std::string(" " #m "={") + cpgValue(#m) + "}";
    CPG_TEXT_MEMBERS(SEED_CPG)
#undef SEED_CPG
    cpg += " sagrow.gwarn=w1 sagrow.glimit=0 sagrow.gsize=32768 sagrow.gpoint=p1 sagrow.gargs={-t r1 -devtype SSD}"
           " sdgrow.gargs={-t r5 -devtype FC} sdgrow.glimit=4096"
           " saalert.warnpost=wp saalert.failpostSecs=fps sdalert.limitpost=lp"
           " lddata_sa.raid=1 lddata_sa.devtypeInt=4 lddata_sd.raid=5 lddata_sd.devtypeInt=1 lddata_sd.setdata=sd9";
    // Two domains split the objects: cpgA and its volumes vvall, plain1 and plain2 belong to dom1,
    // cpgB and its volume other3 to dom2. User u2 is limited to dom2 and so sees one CPG and one
    // volume. The color blue is on plain1 (id 8) and other3 (id 10), red on plain2 (id 9).
    return "domain name=dom1 id=3\n"
           "domain name=dom2 id=4\n"
           "user name=u1 password=pw1 domain=all priv=super\n"
           "user name=u2 password=pw2 domain=dom2 priv=edit\n" +
           cpg + "\n" +
           "cpg name=cpgB id=2 domain=dom2 usrused=10 usrtotal=20\n" + vv + "\n" +
           "vv name=plain1 id=8 usr_cpg_name=cpgA sizemb=1024 wwn=60AB00000000000000000000000000C1"
           " kv.VP-MD-color=blue kv.VP-MD-size=10\n"
           "vv name=plain2 id=9 usr_cpg_name=cpgA kv.VP-MD-color=red\n"
           "vv name=other3 id=10 usr_cpg_name=cpgB kv.VP-MD-color=blue\n";
}

// googletest builds a new fixture object for each test, so the seed text is handed to the base
// class anew each time and a test can state its expectations from the seed alone.
class VolumeFamilyTest : public SimArrayTest {
protected:
    VolumeFamilyTest() : SimArrayTest(seedText()) {}
};

// ---- key-values ----

TEST_F(VolumeFamilyTest, KeyValueCommandTexts) {
    // The call takes the error text as a parameter, so the loop can pass a new string for each
    // case, while the result vectors are captured by reference and shared between cases.
    struct Case {
        std::function<QortclStatus(std::string &)> call;
        const char *text;
    };
    std::vector<QorKeyValuesType> pairs;
    std::vector<std::string> ids;
    // Blanks are part of the expectation. getkeyvalues leaves one before the closing brace whether
    // or not a key is given, and the pairs of okv_query and setkv have braces of their own inside
    // those of the command.
    const Case cases[] = {
        {[&](std::string &e) { return qortcl_getkeyvalues(cred(), "vv", "8", "", pairs, e); },
         "{getkeyvalues vv 8 }\n"},
        {[&](std::string &e) { return qortcl_getkeyvalues(cred(), "DOM", "3", "VP-SC-uuid", pairs, e); },
         "{getkeyvalues DOM 3 VP-SC-uuid }\n"},
        {[&](std::string &e) { return qortcl_okv_query(cred(), "vv", "VP-MD-color=blue", ids, e); },
         "{okv_query vv -ifkv {VP-MD-color=blue}}\n"},
        {[&](std::string &e) { return qortcl_setkv(cred(), "domain", "dom1", "VP-SC-uuid=abc-1", e); },
         "{setkv -domain dom1 -setkv {VP-SC-uuid=abc-1}}\n"},
    };
    for (const Case &c : cases) {
        // Emptied for each case, so that the count of one below refers to this call and not to the
        // sum of the cases so far.
        h.sim.clearLog();
        std::string error;
        EXPECT_EQ(c.call(error), QORTCL_SUCCESS) << c.text << ": " << error;
        EXPECT_EQ(lastCommand(), c.text);
        EXPECT_EQ(h.sim.commandCount(), 1u) << "no layout is fetched for " << c.text;
    }
}

TEST_F(VolumeFamilyTest, KeyValueArgumentChecksSendNothing) {
    // The filled vectors and the error text are markers: a call that cleared, appended or wrote a
    // message before checking its arguments would change them, which the last three checks would
    // show.
    std::vector<QorKeyValuesType> pairs = {{"keep", "me"}};
    std::vector<std::string> ids = {"keep"};
    std::string error = "untouched";
    h.sim.clearLog();
    EXPECT_EQ(qortcl_getkeyvalues(cred(), "", "8", "", pairs, error), QORTCL_ARGUMENT_ERROR);
    EXPECT_EQ(qortcl_getkeyvalues(cred(), "vv", "", "", pairs, error), QORTCL_ARGUMENT_ERROR);
    EXPECT_EQ(qortcl_okv_query(cred(), "", "a=b", ids, error), QORTCL_ARGUMENT_ERROR);
    EXPECT_EQ(qortcl_okv_query(cred(), "TASK", "", ids, error), QORTCL_ARGUMENT_ERROR);
    EXPECT_EQ(qortcl_setkv(cred(), "", "d", "a=b", error), QORTCL_ARGUMENT_ERROR);
    EXPECT_EQ(qortcl_setkv(cred(), "domain", "", "a=b", error), QORTCL_ARGUMENT_ERROR);
    EXPECT_EQ(qortcl_setkv(cred(), "domain", "d", "", error), QORTCL_ARGUMENT_ERROR);
    // Pairs that would close their brace early and become further arguments.
    EXPECT_EQ(qortcl_setkv(cred(), "domain", "dom1", "a=b} -clrkey {c", error), QORTCL_ARGUMENT_ERROR);
    // Placed between the braces of -ifkv, this text would give {a=b}} {x}: the first closing brace
    // ends the pairs, the second ends the whole command, and {x} is left over outside it.
    EXPECT_EQ(qortcl_okv_query(cred(), "TASK", "a=b}} {x", ids, error), QORTCL_ARGUMENT_ERROR);
    // The log was cleared once, ahead of the first call, so this zero covers all the rejected
    // calls together.
    EXPECT_EQ(h.sim.commandCount(), 0u);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(pairs.size(), 1u);
    EXPECT_EQ(ids.size(), 1u);
}

// A value with blanks stays one value: the pairs of setkv are one braced argument.
TEST_F(VolumeFamilyTest, SetkvOnDomainReadBackByKey) {
    // Writes by type "domain" and name dom1, then reads by type "DOM" and id 3, which the seed
    // gives to dom1: the two commands address the same object in different ways.
    std::string error;
    ASSERT_EQ(qortcl_setkv(cred(), "domain", "dom1", "VP-SC-uuid=" + encodeKeyValue("id with, blanks"), error),
              QORTCL_SUCCESS)
        << error;
    // A second key on the same domain, so that reading by key has something to leave out. Without
    // it the size of one below would hold even if the key were ignored.
    ASSERT_EQ(qortcl_setkv(cred(), "domain", "dom1", "other=1", error), QORTCL_SUCCESS) << error;
    std::vector<QorKeyValuesType> pairs;
    ASSERT_EQ(qortcl_getkeyvalues(cred(), "DOM", "3", "VP-SC-uuid", pairs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(pairs.size(), 1u);
    // The pairs come back still encoded; the comparison with the plain text needs the decoding
    // step first.
    std::vector<QorKeyValuesType> plain = decodeKeyValuePairs(pairs);
    EXPECT_EQ(plain[0].key, "VP-SC-uuid");
    EXPECT_EQ(plain[0].value, "id with, blanks");

    // Emptied so that the name found in the message must come from the refused call that follows.
    error.clear();
    EXPECT_EQ(qortcl_setkv(cred(), "domain", "nosuch", "a=b", error), QORTCL_STATUS_ERROR);
    EXPECT_NE(error.find("nosuch"), std::string::npos) << error;
    // A user of another domain does not reach dom1.
    EXPECT_EQ(qortcl_setkv(cred("u2", "pw2"), "domain", "dom1", "a=b", error), QORTCL_STATUS_ERROR);
}

// What the provider stores on a volume comes back, through the array and the reply parser,
// exactly as it went in.
TEST_F(VolumeFamilyTest, KeyValuesRoundTripThroughTheArray) {
    // Each value holds something that has a meaning on the way: commas and equal signs separate
    // pairs, braces and backslashes are Tcl syntax, blanks separate words. "\\x41" is four
    // characters, a backslash and x41, and must not come back as the letter A. The empty value and
    // the trailing blank must survive too.
    const std::vector<std::string> values = {
        "a,b,,c", "back\\\\slash\\", "k=v=w", "two  blanks ", "{braced}", "}{", "\\x41", "caf\xC3\xA9\t",
        "\"quoted\"", "[bracket] $x", "", "\\", "\\{\\}"};
    // Joined as one argument, "VP-MD-k0=...,VP-MD-k1=...", with keys and values encoded one by
    // one. The separating commas and equal signs are added after encoding, so they stay distinct
    // from those inside a value.
    std::string pairsText;
    for (size_t i = 0; i < values.size(); ++i)
        pairsText += (i ? "," : "") + encodeKeyValue("VP-MD-k" + std::to_string(i)) + "=" + encodeKeyValue(values[i]);
    std::string error;
    ASSERT_EQ(qortcl_setkv(cred(), "vv", "plain2", pairsText, error), QORTCL_SUCCESS) << error;
    // Filled beforehand because getkeyvalues adds to the vector instead of replacing it.
    std::vector<QorKeyValuesType> pairs = {{"earlier", "pair"}};
    ASSERT_EQ(qortcl_getkeyvalues(cred(), "vv", "9", "", pairs, error), QORTCL_SUCCESS) << error;
    std::vector<QorKeyValuesType> plain = decodeKeyValuePairs(pairs);
    // With 13 values that makes 15 pairs. It is an ASSERT since the indexes below would run past
    // the end of a shorter result.
    ASSERT_EQ(plain.size(), values.size() + 2);  // the earlier pair and VP-MD-color stay in front
    EXPECT_EQ(plain[0].key, "earlier");
    EXPECT_EQ(plain[1].key, "VP-MD-color");
    for (size_t i = 0; i < values.size(); ++i) {
        // The offset of 2 skips the two pairs in front; the check also requires that the array
        // returns the new keys in the order they were sent.
        EXPECT_EQ(plain[i + 2].key, "VP-MD-k" + std::to_string(i));
        EXPECT_EQ(plain[i + 2].value, values[i]) << "stored as " << pairs[i + 2].value;
    }
}

TEST_F(VolumeFamilyTest, KeyValueRepliesAndRefusals) {
    std::vector<QorKeyValuesType> pairs = {{"old", "pair"}};
    std::string error;
    answer("getkeyvalues", "0 {}\n");
    EXPECT_EQ(qortcl_getkeyvalues(cred(), "vv", "8", "", pairs, error), QORTCL_SUCCESS);
    // An empty list in the reply clears the vector, while a list with pairs is appended to it. The
    // call still succeeds, and the error text tells the caller that nothing was there.
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(error, "Empty tcllist");

    // An unknown id is reported by getkeyvalues as a parser error, whereas setkv and okv_query
    // report a refusal as a status error. Callers have to check for the right one.
    EXPECT_EQ(qortcl_getkeyvalues(cred(), "vv", "999", "", pairs, error), QORTCL_PARSER_ERROR);
    EXPECT_NE(error.find("999"), std::string::npos) << error;

    // The ids found are appended behind "first". The seed has blue on ids 8 and 10, hence the
    // three entries expected.
    std::vector<std::string> ids = {"first"};
    EXPECT_EQ(qortcl_okv_query(cred(), "vv", "VP-MD-color=blue", ids, error), QORTCL_SUCCESS);
    EXPECT_EQ(ids, (std::vector<std::string>{"first", "8", "10"}));
    ids.clear();
    // The same search as u2 leaves out id 8, which is in dom1.
    EXPECT_EQ(qortcl_okv_query(cred("u2", "pw2"), "vv", "VP-MD-color=blue", ids, error), QORTCL_SUCCESS);
    EXPECT_EQ(ids, (std::vector<std::string>{"10"}));
    // An empty list, a list holding just a line break, and one with two blanks between the ids:
    // extra white space must produce neither an id nor an empty entry.
    for (const char *reply : {"0 {}\n", "0 {\n}\n", "0 { 12  13\n}\n"}) {
        ids.clear();
        // Unlike getkeyvalues, okv_query leaves the error text alone when the list is empty, so
        // "kept" has to survive.
        error = "kept";
        answer("okv_query", reply);
        EXPECT_EQ(qortcl_okv_query(cred(), "TASK", "a=b", ids, error), QORTCL_SUCCESS) << reply;
        EXPECT_EQ(error, "kept");
        // The expected count is taken from the reply itself: the one containing 12 has two ids,
        // the others none.
        EXPECT_EQ(ids.size(), std::string(reply).find("12") != std::string::npos ? 2u : 0u) << reply;
    }
    h.sim.refuse(1, "okv_query", "no such type");
    EXPECT_EQ(qortcl_okv_query(cred(), "NOPE", "a=b", ids, error), QORTCL_STATUS_ERROR);
    EXPECT_EQ(error, "no such type");
}

// ---- volumes ----

TEST_F(VolumeFamilyTest, VolumeQueryCommandTexts) {
    // Shared by the cases without being cleared in between. The sizes checked below hold because a
    // volume query replaces the contents, where the key-value queries append.
    std::vector<QorVVType> vvs;
    struct Case {
        std::function<QortclStatus(std::string &)> call;
        const char *text;
        size_t found;
    };
    // Empty parts leave their blanks behind, so two blanks precede plain1 when no options are
    // given and -ifkm when there is no key-value. The last column follows from the seed: four
    // volumes in all, blue on two, and one of those two also has VP-MD-size. The WWN is searched
    // in lower case although it is seeded in upper case.
    const Case cases[] = {
        {[&](std::string &e) { return qortcl_getvv(cred(), "", "", vvs, e); }, "{getvv -showbulkvvs }\n", 4},
        {[&](std::string &e) { return qortcl_getvv(cred(), "", "plain1", vvs, e); },
         "{getvv -showbulkvvs  plain1}\n", 1},
        {[&](std::string &e) { return qortcl_getvv(cred(), "-filter id=7", "", vvs, e); },
         "{getvv -showbulkvvs -filter id=7}\n", 1},
        {[&](std::string &e) { return qortcl_getvv_name(cred(), "plain1", vvs, e); },
         "{getvv -showbulkvvs plain1}\n", 1},
        {[&](std::string &e) { return qortcl_getvv_wwn(cred(), "60ab00000000000000000000000000c1", vvs, e); },
         "{getvv -showbulkvvs -wwn 60ab00000000000000000000000000c1}\n", 1},
        {[&](std::string &e) { return qortcl_getvv_kv(cred(), "VP-MD-color=blue", "VP-MD-size=*", vvs, e); },
         "{getvv -showbulkvvs -ifkv {VP-MD-color=blue} -ifkm {VP-MD-size=*}}\n", 1},
        {[&](std::string &e) { return qortcl_getvv_kv(cred(), "VP-MD-color=blue", "", vvs, e); },
         "{getvv -showbulkvvs -ifkv {VP-MD-color=blue}}\n", 2},
        {[&](std::string &e) { return qortcl_getvv_kv(cred(), "", "VP-MD-size=*", vvs, e); },
         "{getvv -showbulkvvs  -ifkm {VP-MD-size=*}}\n", 1},
    };
    std::string error;
    // Sent ahead of the loop because the first volume query also fetches the layouts, which would
    // make the command count of the first case 2.
    ASSERT_EQ(qortcl_getvv(cred(), "", "", vvs, error), QORTCL_SUCCESS) << error;  // layouts cached
    for (const Case &c : cases) {
        h.sim.clearLog();
        EXPECT_EQ(c.call(error), QORTCL_SUCCESS) << c.text << ": " << error;
        EXPECT_EQ(lastCommand(), c.text);
        EXPECT_EQ(h.sim.commandCount(), 1u) << c.text;
        EXPECT_EQ(vvs.size(), c.found) << c.text;
    }
}

TEST_F(VolumeFamilyTest, VolumeRowFillsEveryMemberFromItsOwnField) {
    // Three blank records and an old message go in; one record and an empty message must come out,
    // so both are replaced on success.
    std::vector<QorVVType> vvs(3);
    std::string error = "old";
    ASSERT_EQ(qortcl_getvv_name(cred(), "vvall", vvs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(vvs.size(), 1u);
    EXPECT_EQ(error, "");
    // Refers into vvs, as the lists gathered below do. The query for plain2 further down refills
    // the vector, which is why the checks after it go through vvs[0] again.
    const QorVVType &vv = vvs[0];
// Expands to a comparison such as vv.master against vvValue("master"), with the member name as the
// message, so a failure tells which field was misread.
#define CHECK_VV(m) EXPECT_EQ(vv.m, vvValue(#m)) << #m;
    VV_TEXT_MEMBERS(CHECK_VV)
#undef CHECK_VV
    struct StatList {
        const char *name;
        const std::vector<QorVVStatType> &list;
    };
    for (const StatList &l : {StatList{"sadmstat", vv.sadmstat}, StatList{"sdatastat", vv.sdatastat},
                              StatList{"susrstat", vv.susrstat}}) {
        // Must hold before the element at 0 is touched; an empty list would otherwise be read out
        // of bounds.
        ASSERT_EQ(l.list.size(), 1u) << l.name;
        // Rebuilds the form used by seedText(), for example "sadmstat-" followed by "l2total".
        const std::string p = std::string(l.name) + "-";
        EXPECT_EQ(l.list[0].l2total, p + "l2total");
        EXPECT_EQ(l.list[0].l2free, p + "l2free");
        EXPECT_EQ(l.list[0].dbtotal, p + "dbtotal");
        EXPECT_EQ(l.list[0].dbnow, p + "dbnow");
    }
    struct LdList {
        const char *name;
        const std::vector<QorLDDataType> &list;
    };
    for (const LdList &l : {LdList{"lddata_user", vv.lddata_user}, LdList{"lddata_snp", vv.lddata_snp},
                            LdList{"lddata_adm", vv.lddata_adm}}) {
        ASSERT_EQ(l.list.size(), 1u) << l.name;
        const std::string p = std::string(l.name) + "-";
        const QorLDDataType &d = l.list[0];
        EXPECT_EQ(d.raid, p + "raid");
        EXPECT_EQ(d.avail, p + "avail");
        EXPECT_EQ(d.cfgavail, p + "cfgavail");
        EXPECT_EQ(d.setsize, p + "setsize");
        EXPECT_EQ(d.rowsize, p + "rowsize");
        EXPECT_EQ(d.stepsize, p + "stepsize");
        EXPECT_EQ(d.devtypeInt, p + "devtypeInt");
        EXPECT_EQ(d.devspeed, p + "devspeed");
        EXPECT_EQ(d.setdata, p + "setdata");
    }
    // A volume described by few fields: the rest empty, its lists empty but the user-space layout
    // its CPG's growth arguments give.
    ASSERT_EQ(qortcl_getvv_name(cred(), "plain2", vvs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(vvs.size(), 1u);
    EXPECT_EQ(vvs[0].name, "plain2");
    // The seed line of plain2 has no domain of its own; dom1 is that of cpgA.
    EXPECT_EQ(vvs[0].domain, "dom1");  // from its CPG
    EXPECT_EQ(vvs[0].master, "");
    EXPECT_TRUE(vvs[0].sadmstat.empty());
    ASSERT_EQ(vvs[0].lddata_user.size(), 1u);
    // The sdgrow.gargs of cpgA are {-t r5 -devtype FC}: r5 gives raid 5, and FC goes with
    // devtypeInt 1, the same pair the seed has in lddata_sd.
    EXPECT_EQ(vvs[0].lddata_user[0].raid, "5");
    EXPECT_EQ(vvs[0].lddata_user[0].devtypeInt, "1");
    EXPECT_EQ(vvs[0].lddata_user[0].avail, "");
    EXPECT_TRUE(vvs[0].lddata_snp.empty());
}

TEST_F(VolumeFamilyTest, VolumeQueryOutcomes) {
    std::vector<QorVVType> vvs(2);
    std::string error = "old";
    // Wrappers with nothing to look for send nothing.
    h.sim.clearLog();
    // An empty name counts as a search without a result: success, with the old records and the old
    // message removed.
    EXPECT_EQ(qortcl_getvv_name(cred(), "", vvs, error), QORTCL_SUCCESS);
    EXPECT_TRUE(vvs.empty());
    EXPECT_EQ(error, "");
    // Filled again, as the call above has emptied the vector and the next check would otherwise
    // hold whatever the calls did.
    vvs.resize(1);
    error = "old";
    EXPECT_EQ(qortcl_getvv_wwn(cred(), "", vvs, error), QORTCL_SUCCESS);
    EXPECT_EQ(qortcl_getvv_kv(cred(), "", "", vvs, error), QORTCL_SUCCESS);
    EXPECT_TRUE(vvs.empty());
    EXPECT_EQ(h.sim.commandCount(), 0u);
    // A search text that would break out of its braces.
    EXPECT_EQ(qortcl_getvv_kv(cred(), "a=b} {c", "", vvs, error), QORTCL_ARGUMENT_ERROR);
    EXPECT_EQ(h.sim.commandCount(), 0u);

    // Nothing found: success, empty list, "Empty tcllist".
    vvs.resize(2);
    EXPECT_EQ(qortcl_getvv_name(cred(), "nosuch", vvs, error), QORTCL_SUCCESS);
    EXPECT_TRUE(vvs.empty());
    EXPECT_EQ(error, "Empty tcllist");
    // Volumes of other domains are not listed.
    EXPECT_EQ(qortcl_getvv_name(cred("u2", "pw2"), "plain1", vvs, error), QORTCL_SUCCESS);
    EXPECT_TRUE(vvs.empty());
    EXPECT_EQ(qortcl_getvv(cred("u2", "pw2"), "", "", vvs, error), QORTCL_SUCCESS);
    ASSERT_EQ(vvs.size(), 1u);
    EXPECT_EQ(vvs[0].name, "other3");

    // A refusal is a parse failure of the query, with the array's message.
    vvs.resize(2);
    // The query functions for volumes give a parser error for a refusal too, so this status does
    // not prove that the reply was malformed; the message tells the two cases apart, as the next
    // reply shows.
    EXPECT_EQ(qortcl_getvv(cred(), "-bogus", "", vvs, error), QORTCL_PARSER_ERROR);
    EXPECT_TRUE(vvs.empty());
    EXPECT_EQ(error, "Invalid option -bogus");
    answer("getvv", "0 done\n");
    EXPECT_EQ(qortcl_getvv(cred(), "", "", vvs, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "Wrong format of tcl list, missing start or end braces");

    // A layout the array refuses: the query fails as a connection failure, with its message.
    Parser::resetQorInterface();
    // Takes effect because the cached layouts were dropped just before. With them still in place
    // the query would not ask for layouts and would never meet this refusal.
    h.sim.refuse(1, "getqorinterface", "layouts unavailable");
    vvs.resize(2);
    h.sim.clearLog();
    EXPECT_EQ(qortcl_getvv_name(cred(), "plain1", vvs, error), QORTCL_CONN_ERROR);
    EXPECT_EQ(error, "layouts unavailable");
    EXPECT_TRUE(vvs.empty());
    // The query stops at the failed layout fetch; its own command must not have been sent.
    EXPECT_EQ(h.sim.count("{getvv -showbulkvvs plain1}\n"), 0u);
    // The next query fetches the layouts first, then sends its own command.
    h.sim.clearLog();
    EXPECT_EQ(qortcl_getvv_name(cred(), "plain1", vvs, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(vvs.size(), 1u);
    // Two commands, the layouts and the query: the failed fetch was not remembered as done.
    ASSERT_EQ(h.sim.commandCount(), 2u);
    EXPECT_EQ(h.sim.count("{getqorinterface}\n"), 1u);
}

TEST_F(VolumeFamilyTest, SlicedVolumeQuery) {
    // The map already present shows that this query appends, unlike getvv.
    std::vector<std::map<std::string, std::string>> vvs = {{{"earlier", "map"}}};
    std::string error = "kept";
    h.sim.clearLog();
    // At least one field is required, since the fields name the values of the returned rows. The
    // filters may be empty, as a later call shows.
    EXPECT_EQ(qortcl_getvv_sliced(cred(), {}, {}, vvs, error), QORTCL_ARGUMENT_ERROR);
    EXPECT_EQ(h.sim.commandCount(), 0u);
    EXPECT_EQ(vvs.size(), 1u);

    ASSERT_EQ(qortcl_getvv_sliced(cred(), {"name", "wwn"}, {"name=plain1"}, vvs, error), QORTCL_SUCCESS);
    // A comma follows each field and each filter, the last one included. With no filters the
    // -filter option is left out altogether.
    EXPECT_EQ(lastCommand(), "{getvv_sliced -field name,wwn, -filter name=plain1,}\n");
    EXPECT_EQ(error, "kept");
    ASSERT_EQ(vvs.size(), 2u);
    EXPECT_EQ(vvs[1].at("name"), "plain1");
    EXPECT_EQ(vvs[1].at("wwn"), "60AB00000000000000000000000000C1");

    ASSERT_EQ(qortcl_getvv_sliced(cred(), {"name", "wwn"}, {}, vvs, error), QORTCL_SUCCESS);
    EXPECT_EQ(lastCommand(), "{getvv_sliced -field name,wwn,}\n");
    // Two maps from before plus one for each of the four seeded volumes. Volumes seeded without a
    // WWN still give a row.
    EXPECT_EQ(vvs.size(), 2u + 4u);

    // Rows of another value count are skipped; a value with a blank splits.
    vvs.clear();
    answer("getvv_sliced", "0 {{vv1 2048} {vv2} {vv3 a b}}\n");
    // Two fields were asked for, so a row needs two values: {vv1 2048} fits, {vv2} has one and
    // {vv3 a b} has three. The call succeeds all the same, so a caller is not told about skipped
    // rows.
    ASSERT_EQ(qortcl_getvv_sliced(cred(), {"name", "virtualsz"}, {}, vvs, error), QORTCL_SUCCESS);
    ASSERT_EQ(vvs.size(), 1u);
    EXPECT_EQ(vvs[0].at("name"), "vv1");
    EXPECT_EQ(vvs[0].at("virtualsz"), "2048");

    h.sim.refuse(1, "getvv_sliced", "bad field");
    EXPECT_EQ(qortcl_getvv_sliced(cred(), {"nosuch"}, {}, vvs, error), QORTCL_STATUS_ERROR);
    EXPECT_EQ(error, "bad field");
    // A refusal leaves the maps collected so far in place, whereas getvv empties its vector.
    EXPECT_EQ(vvs.size(), 1u);
}

// ---- CPGs ----

TEST_F(VolumeFamilyTest, CpgRecordWithItsNestedLists) {
    std::vector<QorCpgType> cpgs(2);
    std::string error;
    h.sim.clearLog();
    ASSERT_EQ(qortcl_getcpg(cred(), "cpgA", cpgs, error), QORTCL_SUCCESS) << error;
    // The layouts may be fetched first, so the comparison is with the last command and not with
    // the whole log.
    EXPECT_EQ(lastCommand(), "{getcpg cpgA}\n");
    ASSERT_EQ(cpgs.size(), 1u);
    const QorCpgType &c = cpgs[0];
// Same scheme as for the volume, here against cpgValue().
#define CHECK_CPG(m) EXPECT_EQ(c.m, cpgValue(#m)) << #m;
    CPG_TEXT_MEMBERS(CHECK_CPG)
#undef CHECK_CPG
    EXPECT_EQ(c.sagrow.gwarn, "w1");
    EXPECT_EQ(c.sagrow.glimit, "0");
    EXPECT_EQ(c.sagrow.gsize, "32768");
    EXPECT_EQ(c.sagrow.gpoint, "p1");
    EXPECT_EQ(c.sagrow.gargs, "-t r1 -devtype SSD");
    EXPECT_EQ(c.sdgrow.gargs, "-t r5 -devtype FC");
    EXPECT_EQ(c.sdgrow.glimit, "4096");
    // Not seeded, though its neighbours in sdgrow are: a missing member of a nested record is an
    // empty string and no error.
    EXPECT_EQ(c.sdgrow.gwarn, "");
    EXPECT_EQ(c.saalert.warnpost, "wp");
    EXPECT_EQ(c.saalert.failpostSecs, "fps");
    EXPECT_EQ(c.saalert.limitpost, "");
    EXPECT_EQ(c.sdalert.limitpost, "lp");
    EXPECT_EQ(c.lddata_sa.raid, "1");
    EXPECT_EQ(c.lddata_sa.devtypeInt, "4");
    EXPECT_EQ(c.lddata_sd.raid, "5");
    EXPECT_EQ(c.lddata_sd.devtypeInt, "1");
    EXPECT_EQ(c.lddata_sd.setdata, "sd9");

    // The provider splits the growth options into words.
    std::vector<std::string> words;
    // gargs arrives as one value without its outer braces, which is what lets it be split at the
    // blanks here.
    ASSERT_TRUE(Parser::parseToList(c.sdgrow.gargs, words));
    EXPECT_EQ(words, (std::vector<std::string>{"-t", "r5", "-devtype", "FC"}));

    ASSERT_EQ(qortcl_getcpg(cred(), "", cpgs, error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(lastCommand(), "{getcpg }\n");
    ASSERT_EQ(cpgs.size(), 2u);
    EXPECT_EQ(cpgs[1].name, "cpgB");
    EXPECT_EQ(cpgs[1].sdgrow.gargs, "");  // no nested list: an empty sub-record

    ASSERT_EQ(qortcl_getcpg(cred("u2", "pw2"), "", cpgs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(cpgs.size(), 1u);
    EXPECT_EQ(cpgs[0].name, "cpgB");
    ASSERT_EQ(qortcl_getcpg(cred(), "gone", cpgs, error), QORTCL_SUCCESS);
    EXPECT_TRUE(cpgs.empty());
    EXPECT_EQ(error, "Empty tcllist");
}

// Fixed replies: an empty nested list is an empty sub-record; two nested rows leave the last;
// a nested list that does not fit its layout ends the query, keeping the earlier CPGs.
TEST_F(VolumeFamilyTest, CpgNestedListReplies) {
    std::vector<QorCpgType> cpgs;
    std::string error;
    // Fetches the layouts, by which the nested lists of the fixed replies are read.
    ASSERT_EQ(qortcl_getcpg(cred(), "", cpgs, error), QORTCL_SUCCESS) << error;  // layouts cached

    // Values are assigned by position, so the zeros fill the fields between the name and sagrow.
    // sagrow then has two rows of five values each, gwarn first and gargs last.
    answer("getcpg", "0 {{1 c1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"
                     " {{1 2 3 4 {-t r1}} {5 6 7 8 {-t r6}}} {{}} {} {} dom {} {} {} {} {} {{}}}}\n");
    ASSERT_EQ(qortcl_getcpg(cred(), "", cpgs, error), QORTCL_SUCCESS) << error;
    ASSERT_EQ(cpgs.size(), 1u);
    EXPECT_EQ(cpgs[0].name, "c1");
    // The second row has overwritten the first: 5 and "-t r6" instead of 1 and "-t r1".
    EXPECT_EQ(cpgs[0].sagrow.gwarn, "5");
    EXPECT_EQ(cpgs[0].sagrow.gargs, "-t r6");
    EXPECT_EQ(cpgs[0].sdgrow.gargs, "");
    EXPECT_EQ(cpgs[0].domain, "dom");
    EXPECT_EQ(cpgs[0].lddata_sd.raid, "");

    // The short row c1 is accepted with its remaining fields unset. In c2 the place of sagrow
    // holds seven bare values where rows are expected, so reading stops there and c3 is not
    // reached.
    answer("getcpg", "0 {{1 c1} {2 c2 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 {1 2 3 4 5 6 7}} {3 c3}}\n");
    EXPECT_EQ(qortcl_getcpg(cred(), "", cpgs, error), QORTCL_PARSER_ERROR);
    ASSERT_EQ(cpgs.size(), 1u);
    EXPECT_EQ(cpgs[0].name, "c1");
    EXPECT_NE(error, "");

    h.sim.refuse(1, "getcpg", "CPG listing refused");
    // Three records are put in so that the clearing can be seen. A refused query empties the
    // vector, while the malformed reply above kept c1.
    cpgs.resize(3);
    EXPECT_EQ(qortcl_getcpg(cred(), "", cpgs, error), QORTCL_PARSER_ERROR);
    EXPECT_EQ(error, "CPG listing refused");
    EXPECT_TRUE(cpgs.empty());
}

TEST_F(VolumeFamilyTest, CpgLayoutsFetchedBeforeTheCommand) {
    std::vector<QorCpgType> cpgs(1);
    std::string error;
    h.sim.clearLog();
    ASSERT_EQ(qortcl_getcpg(cred(), "cpgB", cpgs, error), QORTCL_SUCCESS) << error;
    // One layout fetch caches the four layouts, then the command itself.
    std::vector<SimLogEntry> log = h.sim.log();
    // Logins are in the log as well and are filtered out, leaving the commands in the order they
    // were sent.
    std::vector<std::string> sent;
    for (const SimLogEntry &e : log)
        if (!e.login) sent.push_back(e.text);
    // The exact list depends on the layouts not being cached when the test starts; otherwise the
    // first entry would be absent.
    EXPECT_EQ(sent, (std::vector<std::string>{"{getqorinterface}\n", "{getcpg cpgB}\n"}));
}

TEST_F(VolumeFamilyTest, CompactCpg) {
    std::string error = "old";
    h.sim.clearLog();
    // An empty CPG name is caught before sending, but reported as a status error with a message,
    // where the key-value functions return an argument error and leave the text alone.
    EXPECT_EQ(qortcl_compactcpg(cred(), "", "-trimonly", error), QORTCL_STATUS_ERROR);
    EXPECT_EQ(error, "invalid arguments");
    EXPECT_EQ(h.sim.commandCount(), 0u);

    EXPECT_EQ(qortcl_compactcpg(cred(), "cpgA", "-trimonly", error), QORTCL_SUCCESS) << error;
    EXPECT_EQ(lastCommand(), "{compactcpg -trimonly cpgA}\n");
    EXPECT_EQ(error, "");
    EXPECT_EQ(qortcl_compactcpg(cred(), "cpgA", "", error), QORTCL_SUCCESS) << error;
    // With no option the blank meant to follow it remains, hence the two blanks.
    EXPECT_EQ(lastCommand(), "{compactcpg  cpgA}\n");
    {
        // Held while the test looks into the array's model. The block ends the lock's life before
        // the next command is sent to the array.
        auto lock = h.sim.modelLock();
        // One for each of the two accepted commands; the call with the empty name never reached
        // the array.
        EXPECT_EQ(h.sim.model().volumes.cpgs["cpgA"].compactions, 2);
    }
    EXPECT_EQ(qortcl_compactcpg(cred(), "nosuch", "-trimonly", error), QORTCL_STATUS_ERROR);
    EXPECT_EQ(error, "CPG nosuch does not exist");
}

// Needs no array, since the decision is made from the two texts in the record alone.
TEST(CpgCompaction, ThresholdIn64Bits) {
    struct Case {
        const char *used, *total;
        bool due;
    };
    // Compaction is due from 95 percent on: 95 of 100 is, 94 of 100 is not, and 0 of 0 counts as
    // due. In the row near the 64-bit limit, used times 100 would overflow even a signed 64-bit
    // number, yet about 97.8 percent must still be due. An empty, partly numeric or negative
    // amount is not due.
    const Case cases[] = {
        {"95", "100", true},
        {"94", "100", false},
        {"0", "0", true},
        {"95000000", "100000000", true},              // used * 100 beyond 32 bits
        {"94999999", "100000000", false},
        {"9000000000000000000", "9200000000000000000", true},
        {"", "100", false},
        {"12x", "100", false},
        {"-5", "100", false},
    };
    for (const Case &c : cases) {
        // A new record for each case, with just the two amounts set, so no other field can
        // influence the result.
        QorCpgType cpg;
        cpg.usrused = c.used;
        cpg.usrtotal = c.total;
        EXPECT_EQ(qortcl_cpgCompactionDue(cpg), c.due) << c.used << " of " << c.total;
    }
}

}  // namespace
