/*
 * Checks how a Vasa_VASAFault is filled and what each step leaves behind. A fault holds a kind, a
 * message id, a message and named parameters, and the kind also gives a standard text. Callers
 * assign the kind first, then set the id and message, then append a detail; the order matters
 * because storage faults copy message text into the parameter "param0". The tests cover the texts,
 * that filling order, copying and assignment, and the parameters themselves.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vasa_vasafault.h"

namespace {

// Relies on getKeyValue leaving its output alone when the key is missing, so "<absent>" remains
// and differs from a parameter that is stored but empty.
std::string param0(const Vasa_VASAFault &fault) {
    std::string v = "<absent>";
    fault.getKeyValue("param0", v);
    return v;
}

// Numbers outside 1 to 22 give an empty text but are kept as the id, as 23, -1 and 1000 show.
TEST(VasaFault, KindTexts) {
    const std::vector<std::pair<int, const char *>> table = {
        {0, ""},
        {1, "Invalid argument"},
        {2, "Invalid certificate"},
        {3, "Invalid login"},
        {4, "Invalid session"},
        {5, "Lost alarm"},
        {6, "Lost event"},
        {7, "Not found"},
        {8, "Not implement"},
        {9, "Error has occurred. Details: Storage fault"},
        {10, "Activate provider failed"},
        {11, "Inactive provider"},
        {12, "Incompatible volume"},
        {13, "Invalid profile"},
        {14, "Invalid statistics context"},
        {15, "Not cancellable"},
        {16, "Not supported"},
        {17, "Out of resource"},
        {18, "Permission denied"},
        {19, "Resource in use"},
        {20, "Snapshot too many"},
        {21, "Timeout"},
        {22, "Too many"},
        {23, ""},
        {-1, ""},
        {1000, ""},
    };
    for (const auto &row : table) {
        Vasa_VASAFault f;
        // Assigning an enum value sets the kind; the cast lets the table try numbers that have no
        // name.
        f = static_cast<Vasa_VASAFaultEnum>(row.first);
        EXPECT_EQ(f.getFaultString(), row.second) << row.first;
        EXPECT_EQ(f.getFaultId(), row.first);
    }
}

// The filling convention: kind, message id, kind text, then " : " and a detail.
TEST(VasaFault, FillingTable) {
    // One filling with its result, including what ends up in "param0".
    struct Row {
        Vasa_VASAFaultEnum kind;
        const char *msgId;
        const char *detail;  // nullptr: no appendMessage
        const char *message;
        const char *param0;  // "<absent>" when no parameter
    };
    // The storage fault rows show that "param0" follows the latest text, not the whole message.
    // After setMessage it holds the kind text; after appendMessage it holds just the detail, such
    // as " : qortcl_getvv failed", while the message holds both. The other kinds store no
    // parameter.
    const Row table[] = {
        {INVALID_ARGUMENT, "E0003", " : Invalid usageContext", "Invalid argument : Invalid usageContext", "<absent>"},
        {INVALID_SESSION, "E0003", nullptr, "Invalid session", "<absent>"},
        {NOT_FOUND, "E0003", " : There is no array object found for the specified Id.",
         "Not found : There is no array object found for the specified Id.", "<absent>"},
        {STORAGE_FAULT, "E0003", nullptr, "Error has occurred. Details: Storage fault",
         "Error has occurred. Details: Storage fault"},
        {STORAGE_FAULT, "E0003", " : qortcl_getvv failed", "Error has occurred. Details: Storage fault : qortcl_getvv failed",
         " : qortcl_getvv failed"},
        {STORAGE_FAULT, "CE0009", " : Details: Invalid EntityType enum",
         "Error has occurred. Details: Storage fault : Details: Invalid EntityType enum",
         " : Details: Invalid EntityType enum"},
        {NOT_IMPLEMENTED, "E0003", nullptr, "Not implement", "<absent>"},
        {TOO_MANY, "E0003", " : x", "Too many : x", "<absent>"},
    };
    for (const Row &row : table) {
        Vasa_VASAFault f;
        // SUCCESS first and the real kind second: the second assignment must fully replace the
        // first.
        f = SUCCESS;
        // The kind must be set before the message, since setMessage looks at the current kind to
        // decide whether to store "param0".
        f = row.kind;
        f.setMessageId(row.msgId);
        f.setMessage(f.getFaultString());
        if (row.detail) f.appendMessage(row.detail);
        EXPECT_EQ(f.getFaultId(), row.kind);
        EXPECT_EQ(f.getMessageId(), row.msgId);
        EXPECT_EQ(f.getMessage(), row.message);
        EXPECT_EQ(param0(f), row.param0) << row.message;
        // Setting and then appending must leave one parameter, not two, because the detail
        // overwrites the same key.
        EXPECT_EQ(f.getKeys().size(), std::string(row.param0) == "<absent>" ? 0u : 1u);
    }
}

// A default fault reads as success with empty texts, so it can be handed to a call without
// preparation.
TEST(VasaFault, DefaultAndValueConstruction) {
    Vasa_VASAFault d;
    EXPECT_EQ(d.getFaultId(), SUCCESS);
    EXPECT_EQ(d.getMessageId(), "");
    EXPECT_EQ(d.getMessage(), "");
    EXPECT_TRUE(d.getKeys().empty());

    Vasa_VASAFault c(NOT_FOUND, "E0003", "Not found");
    EXPECT_EQ(c.getFaultId(), NOT_FOUND);
    EXPECT_EQ(c.getMessageId(), "E0003");
    EXPECT_EQ(c.getMessage(), "Not found");
    EXPECT_TRUE(c.getKeys().empty());
}

// The two assignments differ: a kind clears the message id and message but keeps the parameters,
// while another fault replaces everything.
TEST(VasaFault, KindAssignmentKeepsParametersWholeAssignmentReplacesThem) {
    Vasa_VASAFault f;
    f = STORAGE_FAULT;
    f.setMessageId("E0003");
    f.setMessage(f.getFaultString());
    f.appendMessage(" : old detail");

    f = NOT_FOUND;
    EXPECT_EQ(f.getFaultId(), NOT_FOUND);
    EXPECT_EQ(f.getMessageId(), "");
    EXPECT_EQ(f.getMessage(), "");
    // The detail of the earlier storage fault is still there although the kind is now NOT_FOUND. A
    // fault object that is reused can therefore carry old parameters.
    EXPECT_EQ(param0(f), " : old detail");

    Vasa_VASAFault other(INVALID_ARGUMENT, "E0003", "Invalid argument");
    f = other;
    EXPECT_EQ(f.getFaultId(), INVALID_ARGUMENT);
    EXPECT_EQ(f.getMessage(), "Invalid argument");
    // The source had no parameters, so the old "param0" must be gone rather than merged in.
    EXPECT_TRUE(f.getKeys().empty());

    Vasa_VASAFault copy(f);
    EXPECT_EQ(copy.getMessageId(), "E0003");
    EXPECT_EQ(copy.getMessage(), "Invalid argument");
}

// The parameter is stored while the message is being set. Turning the fault into a storage fault
// afterwards, by setFaultId or by assignment, does not add it later.
TEST(VasaFault, MessageBeforeKindStoresNoParameter) {
    Vasa_VASAFault f;
    f = SUCCESS;
    f.setMessage("text");
    f.setFaultId(STORAGE_FAULT);  // touches nothing else
    EXPECT_EQ(f.getMessage(), "text");
    EXPECT_TRUE(f.getKeys().empty());
    f = STORAGE_FAULT;
    EXPECT_TRUE(f.getKeys().empty());
}

TEST(VasaFault, Parameters) {
    Vasa_VASAFault f;
    // An empty key is dropped without an error, and the list stays empty.
    f.setKeyValuePair("", "ignored");
    EXPECT_TRUE(f.getKeys().empty());
    f.setKeyValuePair("param0", "first");
    // A repeated key overwrites, so the last value wins and the key is listed once.
    f.setKeyValuePair("param0", "second");
    f.setKeyValuePair("b", "2");
    f.setKeyValuePair("A", "1");
    // Keys come back in byte order, not in the order of insertion: capital "A" sorts before "b",
    // and "param0" is last.
    EXPECT_EQ(f.getKeys(), (std::vector<std::string>{"A", "b", "param0"}));
    std::string v = "untouched";
    EXPECT_TRUE(f.getKeyValue("param0", v));
    EXPECT_EQ(v, "second");
    v = "untouched";
    // A missing key returns false and leaves the caller's string unchanged, which the param0
    // helper above depends on.
    EXPECT_FALSE(f.getKeyValue("missing", v));
    EXPECT_EQ(v, "untouched");
}

}  // namespace
