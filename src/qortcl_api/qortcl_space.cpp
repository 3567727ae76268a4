// Space estimate and physical disk queries.
#include "qortcl_space.h"

#include "qortcl_blocks.h"

namespace {

// A flat record: with no nested block to read, the table goes straight to qortcl_getter and no
// callback is needed.
const QorField<QorSpaceType> kSpaceFields[] = {
    {"rawmb", &QorSpaceType::rawmb},
    {"usemb", &QorSpaceType::usemb},
    {"cleanmb", &QorSpaceType::cleanmb},
    {"cpginfo", &QorSpaceType::cpginfo},
};

// The only disk members read; the rest stay empty.
const QorField<QorPDType> kPDFields[] = {
    {"id", &QorPDType::id},
    {"devtype", &QorPDType::devtype},
    {"size", &QorPDType::size},
    {"totalchunks", &QorPDType::totalchunks},
    {"freechunks", &QorPDType::freechunks},
    {"sparechunks", &QorPDType::sparechunks},
    {"wwn", &QorPDType::wwn},
    {"state", &QorPDType::state},
};

// These belong to the nested "capacity" block and are separate from the totalchunks and freechunks
// of the disk itself.
const QorField<QorPD_CapacityType> kCapacityFields[] = {
    {"total", &QorPD_CapacityType::total},
    {"free", &QorPD_CapacityType::free},
};

}  // namespace

// A non-empty `gargs` is sent as it stands, and raidType and devType are then ignored.
QortclStatus qortcl_getspace(const Credential &credential, const std::string &raidType,
                             const std::string &devType, const std::string &gargs,
                             std::vector<QorSpaceType> &spaces, std::string &error) {
    std::string options = gargs;
    if (gargs.empty()) {
        // Each option brings its own blanks, so either can stand alone. "r5" and "FC" give
        // "{getspace  -t r5  -p -devtype FC }\n"; with all three arguments empty the command is
        // "{getspace }\n".
        if (!raidType.empty()) options += " -t " + raidType + " ";
        if (!devType.empty()) options += " -p -devtype " + devType + " ";
    }
    return qortcl_getter(credential, "{getspace " + options + "}\n", "getspace", {"getspace"},
                         spaces, error, kSpaceFields);
}

QortclStatus qortcl_getpd(const Credential &credential, std::vector<QorPDType> &pds,
                          std::string &error) {
    // A callback is used because each row needs two fills: the disk's own members, then the nested
    // capacity, which the flat table cannot reach.
    return qortcl_getter(credential, "{getpd}\n", "getpd", {"getpd"}, pds, error,
                         [](const Parser &parser, int row, QorPDType &rec, std::string &) {
                             qortcl_fill(parser, row, rec, kPDFields);
                             qortcl_fill_first(parser, row, "capacity", rec.capacity,
                                               kCapacityFields);
                             return QORTCL_SUCCESS;
                         });
}
