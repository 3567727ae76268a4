// Logical disk commands, and the clean-up of a removed volume's logical disks.
#include "qortcl_ld.h"

#include <set>

#include "qortcl_blocks.h"

namespace {

// Pairs each reply field name with the member that receives it. Values stay text, which matters
// for "usedblocks": the clean-up below compares it as a string.
const QorField<QorLDType> kLDFields[] = {
    {"id", &QorLDType::id},
    {"name", &QorLDType::name},
    {"rtype", &QorLDType::rtype},
    {"state", &QorLDType::state},
    {"owner", &QorLDType::owner},
    {"backup", &QorLDType::backup},
    {"backup2", &QorLDType::backup2},
    {"backup3", &QorLDType::backup3},
    {"toc_owner", &QorLDType::toc_owner},
    {"toc_backup", &QorLDType::toc_backup},
    {"toc_backup2", &QorLDType::toc_backup2},
    {"toc_backup3", &QorLDType::toc_backup3},
    {"blocksize", &QorLDType::blocksize},
    {"blocks", &QorLDType::blocks},
    {"usedblocks", &QorLDType::usedblocks},
    {"chunkcount", &QorLDType::chunkcount},
    {"rowsize", &QorLDType::rowsize},
    {"stepsize", &QorLDType::stepsize},
    {"setsize", &QorLDType::setsize},
    {"log", &QorLDType::log},
    {"logld", &QorLDType::logld},
    {"lgcnt", &QorLDType::lgcnt},
    {"writethru", &QorLDType::writethru},
    {"refcnt", &QorLDType::refcnt},
    {"ldck", &QorLDType::ldck},
    {"availability", &QorLDType::availability},
    {"cavailability", &QorLDType::cavailability},
    {"data_cmp_dsks", &QorLDType::data_cmp_dsks},
    {"data_cmp_secs", &QorLDType::data_cmp_secs},
    {"devtype", &QorLDType::devtype},
    {"tptype", &QorLDType::tptype},
    {"cpgid", &QorLDType::cpgid},
    {"keep_pinned", &QorLDType::keep_pinned},
    {"domain", &QorLDType::domain},
    {"devtypeInt", &QorLDType::devtypeInt},
    {"availabilityInt", &QorLDType::availabilityInt},
    {"cavailabilityInt", &QorLDType::cavailabilityInt},
    {"minavailabilityInt", &QorLDType::minavailabilityInt},
    {"spaceUsageInt", &QorLDType::spaceUsageInt},
    {"isPreserved", &QorLDType::isPreserved},
    {"overallStateInt", &QorLDType::overallStateInt},
    {"failedStatesInt", &QorLDType::failedStatesInt},
    {"degradedStatesInt", &QorLDType::degradedStatesInt},
    {"additionalStatesInt", &QorLDType::additionalStatesInt},
    {"minspeed", &QorLDType::minspeed},
    {"isar1", &QorLDType::isar1},
    {"creatime", &QorLDType::creatime},
    {"isPreservedMeta", &QorLDType::isPreservedMeta},
    {"totalnodes", &QorLDType::totalnodes},
    {"setdata", &QorLDType::setdata},
    {"ldpatternid", &QorLDType::ldpatternid},
    {"ldpattern", &QorLDType::ldpattern},
    {"uuid", &QorLDType::uuid},
    {"growpolicy", &QorLDType::growpolicy},
    {"allocatepolicy", &QorLDType::allocatepolicy},
    {"tot_rs", &QorLDType::tot_rs},
    {"ldck_done", &QorLDType::ldck_done},
    {"incons_num", &QorLDType::incons_num},
    {"hidden", &QorLDType::hidden},
    {"snapblocks", &QorLDType::snapblocks},
    {"thinblocks", &QorLDType::thinblocks},
    {"system", &QorLDType::system},
};

}  // namespace

// `arg` becomes the rest of the command unchanged, so the caller supplies the complete option
// text; an empty one lists every logical disk.
QortclStatus qortcl_getld(const Credential &credential, const std::string &arg,
                          std::vector<QorLDType> &lds, std::string &error) {
    error.clear();
    return qortcl_getter(credential, "{getld " + arg + "}\n", "getld", {"getld"}, lds, error,
                         kLDFields);
}

// Removes by name, not by id, which is why the clean-up has to list the disks before it can remove
// them.
QortclStatus qortcl_removeld(const Credential &credential, const std::string &name,
                             const std::string &options, std::string &error) {
    error.clear();
    return qortcl_setter(credential, "{removeld " + options + " " + name + "}\n", error);
}

// Works in three passes: reduce the ids to a set and list those disks, check the whole listing
// against the set, then remove the unused ones one by one. The check must finish before the first
// removal, since a removal cannot be taken back when a later row proves the filter was ignored.
QortclStatus qortcl_removeld_unused(const Credential &credential,
                                    const std::vector<std::string> &ldids,
                                    const std::string &options, std::vector<std::string> &removed,
                                    std::string &error) {
    error.clear();
    removed.clear();
    // The set drops duplicate ids and later answers whether a listed disk was asked for. Empty ids
    // are left out because they would put an empty alternative into the filter.
    std::set<std::string> asked;
    for (const std::string &id : ldids)
        if (!id.empty()) asked.insert(id);
    // Without this return an empty request would send a filter that names no id.
    if (asked.empty()) return QORTCL_SUCCESS;

    // The set orders ids as text, so 7, 12 and 7 again give "-filter id=12|7". The separator goes
    // before each id except the first.
    std::string filter = "-filter id=";
    for (auto it = asked.begin(); it != asked.end(); ++it)
        filter += (it == asked.begin() ? "" : "|") + *it;
    std::vector<QorLDType> lds;
    QortclStatus status = qortcl_getld(credential, filter, lds, error);
    if (status != QORTCL_SUCCESS) return status;
    // Any text left by the successful listing is dropped, because the messages of failed removals
    // are joined onto `error` below and its emptiness decides whether a separator is needed.
    error.clear();

    // A listing that names a disk not asked for means the filter was not applied: removing by
    // "usedblocks" alone would take the unused disks of other volumes too.
    for (const QorLDType &ld : lds) {
        if (asked.count(ld.id) == 0) {
            error = "getld returned logical disk " + ld.id + " (" + ld.name +
                    "), which was not asked for; no logical disk removed";
            return QORTCL_API_ERROR;
        }
    }

    status = QORTCL_SUCCESS;
    // Names already handled in this call. A name is entered before its removal is attempted, so a
    // repeated row leads neither to a second removal of a disk that is gone nor to a second try of
    // one that failed.
    std::set<std::string> tried;
    for (const QorLDType &ld : lds) {
        // An exact text match: "0.5" is skipped, and so is an empty value or "0", so a disk whose
        // usage is not reported in the expected form is kept.
        if (ld.usedblocks != "0.0") continue;
        if (!tried.insert(ld.name).second) continue;
        // Each removal gets its own message string because the called function clears the one it
        // is given, which would wipe the messages collected so far.
        std::string why;
        QortclStatus one = qortcl_removeld(credential, ld.name, options, why);
        if (one == QORTCL_SUCCESS) {
            removed.push_back(ld.name);
            continue;
        }
        // A later success does not reset the status, so one failure among several disks is still
        // reported. `removed` can therefore hold names even when the result is an error.
        status = one;
        // Two failures read as "ld1: first message; ld2: second message".
        error += (error.empty() ? "" : "; ") + ld.name + ": " + why;
    }
    return status;
}
