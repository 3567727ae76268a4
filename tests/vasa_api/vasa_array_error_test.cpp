// Array messages mapped to faults: every row of the table under its own command, the near misses
// around them, and the fault's texts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "log_capture.h"
#include "util_fixture.h"
#include "vasa_paths.h"
#include "vasa_vvol/vasa_array_error.h"

namespace {

// Messages are fed to generateFaultForOSError and the resulting fault is compared with a table
// written out here independently of the one in the program. The same kTable serves twice: once to
// map every row's text, and once to compare the program's rows in content and order. The last test
// covers messages that differ slightly from a row or arrive under another command, which fall back
// to a storage fault. The table lives for the whole process, so the tests share it once it is
// filled.
const char kNoSpace[] = "of space, but the system only has";
const char kNoDisk[] = "Could not find enough available disk space.";
const char kNoSaSd[] = "no SA/SD space";
const char kNoSd[] = "Insufficient SD space in CPG";
const char kNoSa[] = "Insufficient SA space in CPG";
const char kCpgLimit[] = "Additional VV size exceeds common provisioning group";
const char kGrowLimit[] = "VV size exceeds CPG";
const char kChildren[] = "has snapshot children which must be removed first.";
const char kInCopy[] = "it is in use for vvcopy";

struct Expected {
    VASA_QorApiEnum kind;
    std::vector<const char *> texts;
    Vasa_VASAFaultEnum fault;
};

// The table as the array's messages call for it, in its order.
const std::vector<Expected> kTable = {
    {VASA_CREATEVV_CREATEVV, {kNoSpace, kNoDisk, kNoSaSd, kNoSd, kCpgLimit, kNoSa}, OUT_OF_RESOURCE},
    {VASA_CLONEVV_CREATEVV, {kNoSpace, kNoDisk, kNoSaSd, kNoSd, kNoSa, kCpgLimit}, OUT_OF_RESOURCE},
    {VASA_CLONEVV_CREATEVVCOPY, {kNoSpace, kNoSd, kNoSa, kNoSaSd, kNoDisk, kCpgLimit}, OUT_OF_RESOURCE},
    {VASA_RESIZE_GROWVV, {kNoSpace, kNoDisk, kNoSaSd, kNoSd, kNoSa, kGrowLimit}, OUT_OF_RESOURCE},
    {VASA_SNAPVV_CREATEGROUPSV, {kNoSpace, kNoDisk, kNoSaSd, kNoSd, kNoSa}, OUT_OF_RESOURCE},
    {VASA_FASTCLONE_CREATEGROUPSV, {kNoSpace, kNoDisk, kNoSaSd, kNoSd, kNoSa}, OUT_OF_RESOURCE},
    {VASA_DELETEVV_REMOVEVV, {kChildren, kInCopy}, RESOURCE_IN_USE},
    {VASA_CANCELTASK_REMOVEVV, {kChildren}, RESOURCE_IN_USE},
    {VASA_COPYDIFFS_COPYDIFFS, {"not of the same VV family"}, INCOMPATIBLE_VOLUME},
    {VASA_GETEVENTS_GETLOG, {"stale event id"}, LOST_EVENT},
    {VASA_CANCELTASK_CANCELTASK, {"not active", "Could not locate the vv"}, NOT_CANCELLABLE},
};

// The marker survives when the fault has no such key, which keeps a missing param0 apart from an
// empty one.
std::string param0(const Vasa_VASAFault &fault) {
    std::string v = "<absent>";
    fault.getKeyValue("param0", v);
    return v;
}

// Every row, with the text inside a longer message as the array words it.
TEST(ArrayError, EveryRowUnderItsCommand) {
    for (const Expected &e : kTable) {
        for (const char *text : e.texts) {
            // The text stands between a prefix and a suffix, so a row has to match as a substring.
            // An equality test in the mapping would fail every row here.
            const std::string msg = std::string("Error: volume v7 ") + text + " (code 22)";
            Vasa_VASAFault f = generateFaultForOSError(e.kind, msg);
            EXPECT_EQ(f.getFaultId(), e.fault) << e.kind << " " << text;
            EXPECT_EQ(f.getMessageId(), "E0003");
            Vasa_VASAFault kind_only;
            // Assigning only the kind gives the standard text for it. The expected message is that
            // text, then " : ", then the array's whole message and not just the part that matched.
            kind_only = e.fault;
            EXPECT_EQ(f.getMessage(), kind_only.getFaultString() + " : " + msg);
            EXPECT_EQ(param0(f), "<absent>") << "only a storage fault carries param0";
        }
    }
}

TEST(ArrayError, TableHoldsTheRowsInOrderWithKindsOnly) {
    // The call is made for its side effect, so this test also works when it runs alone. The result
    // is of no interest.
    generateFaultForOSError(VASA_CREATEVV_CREATEVV, "");  // fills it
    std::vector<std::pair<VASA_QorApiEnum, std::string>> want;
    for (const Expected &e : kTable)
        for (const char *text : e.texts) want.emplace_back(e.kind, text);
    const std::vector<Vasa_QorApiError> &rows = vasa_api_errors();
    // The count is written out as well as derived: 6+6+6+6+5+5+2+1+1+1+2 = 41. A row dropped from
    // both tables would pass the next comparison but not this one.
    ASSERT_EQ(rows.size(), 41u);
    ASSERT_EQ(rows.size(), want.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].apiName, want[i].first) << i;
        EXPECT_EQ(rows[i].errorSubString, want[i].second) << i;
        // The message id and text belong to the fault handed back. If a mapping wrote them into
        // the shared row, they would show up here and in later faults.
        EXPECT_EQ(rows[i].fault.getMessageId(), "") << i;
        EXPECT_EQ(rows[i].fault.getMessage(), "") << i;
    }
}

TEST(ArrayError, NearMissesAreStorageFaults) {
    vptest::Root root;
    vp_set_path_root(root.dir);
    // Each case names the command, the message, and the expected fault. The warning is expected
    // when a defined or unlisted kind finds no row, but not for VASA_UNDEFINED, which gives a
    // storage fault without a lookup.
    struct Case {
        const char *what;
        VASA_QorApiEnum kind;
        std::string msg;
        Vasa_VASAFaultEnum fault;
        bool warn;  // "Definition not found for error:"
    } cases[] = {
        {"undefined never reads the table", VASA_UNDEFINED, kNoSd, STORAGE_FAULT, false},
        {"lower case", VASA_CREATEVV_CREATEVV, "insufficient sd space in cpg", STORAGE_FAULT, true},
        {"group snapshot has no CPG-limit row", VASA_SNAPVV_CREATEGROUPSV, kCpgLimit, STORAGE_FAULT, true},
        {"fast clone has no CPG-limit row", VASA_FASTCLONE_CREATEGROUPSV, kCpgLimit, STORAGE_FAULT, true},
        {"create has no grow-limit row", VASA_CREATEVV_CREATEVV, kGrowLimit, STORAGE_FAULT, true},
        {"grow-limit under resize", VASA_RESIZE_GROWVV, kGrowLimit, OUT_OF_RESOURCE, false},
        {"bind has no rows", VASA_BINDVV_CREATEVLUN, kNoSd, STORAGE_FAULT, true},
        {"unknown has no rows", VASA_UNKNOWN, "not active", STORAGE_FAULT, true},
        {"a kind outside the list", static_cast<VASA_QorApiEnum>(99), kChildren, STORAGE_FAULT, true},
        {"in-copy is a delete row only", VASA_CANCELTASK_REMOVEVV, kInCopy, STORAGE_FAULT, true},
        {"in-copy under delete", VASA_DELETEVV_REMOVEVV, "Volume v1 cannot be removed: it is in use for vvcopy",
         RESOURCE_IN_USE, false},
        {"without the full stop", VASA_DELETEVV_REMOVEVV, "has snapshot children which must be removed first",
         STORAGE_FAULT, true},
        {"cancel row under another command", VASA_DELETEVV_REMOVEVV, "Task 5 is not active", STORAGE_FAULT, true},
        {"task not active", VASA_CANCELTASK_CANCELTASK, "Task 5 is not active", NOT_CANCELLABLE, false},
        {"vv not located", VASA_CANCELTASK_CANCELTASK, "Could not locate the vv dst1", NOT_CANCELLABLE, false},
        {"empty message", VASA_CANCELTASK_CANCELTASK, "", STORAGE_FAULT, true},
        {"split across a line feed", VASA_GETEVENTS_GETLOG, "stale event\nid", STORAGE_FAULT, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Vasa_VASAFault f;
        std::string log = vptest::logged([&] { f = generateFaultForOSError(c.kind, c.msg); });
        EXPECT_EQ(f.getFaultId(), c.fault);
        EXPECT_EQ(f.getMessageId(), "E0003");
        // The level, the text, the unchanged message and the closing line feed are matched
        // together. A message that itself holds a line feed is therefore expected in the log as it
        // came.
        bool warned = log.find(" WARN Definition not found for error:" + c.msg + "\n") != std::string::npos;
        EXPECT_EQ(warned, c.warn) << log;
        if (!c.warn) {
            EXPECT_EQ(log.find("Definition not found"), std::string::npos) << log;
        }
        if (c.fault == STORAGE_FAULT) {
            // For "not active" under VASA_UNKNOWN this reads "Error has occurred. Details: Storage
            // fault : not active", and param0 is " : not active". An empty message still leaves
            // the " : " in both.
            EXPECT_EQ(f.getMessage(), "Error has occurred. Details: Storage fault : " + c.msg);
            EXPECT_EQ(param0(f), " : " + c.msg);
        }
    }
    // The root is process-wide and has to be cleared before the local scratch directory goes out
    // of scope. The checks above are EXPECTs, so a failed case does not skip this line.
    vp_set_path_root("");
}

}  // namespace
