/*
 * Turns domain queries and changes into brace-delimited command texts and runs them through the
 * shared getter and setter. The getter copies reply rows into records, by a field table for
 * domains and by a row function for domain sets.
 */
#include "qortcl_domain.h"

#include "qortcl_blocks.h"

namespace {

const QorField<QorDomainType> DOMAIN_FIELDS[] = {
    {"id", &QorDomainType::id},
    {"name", &QorDomainType::name},
    {"creation_time", &QorDomainType::creation_time},
    {"created_by", &QorDomainType::created_by},
    {"comments", &QorDomainType::comments},
    {"creation_timeSecs", &QorDomainType::creation_timeSecs},
    {"retention_time_max", &QorDomainType::retention_time_max},
};

}  // namespace

QortclStatus qortcl_getdomain(const Credential &credential, std::vector<QorDomainType> &domains,
                              std::string &error) {
    return qortcl_getter(credential, "{getdomain }\n", "getdomain", {"getdomain"}, domains, error, DOMAIN_FIELDS);
}

QortclStatus qortcl_getdomainset(const Credential &credential, const std::string &name,
                                 std::vector<QorSetType> &sets, std::string &error) {
    // An empty name leaves the option out, giving "{getdomainset }"; the name "d1" gives
    // "{getdomainset -name d1}". The row function has no failure of its own, so it reports success
    // for each row.
    return qortcl_getter(credential, "{getdomainset " + (name.empty() ? "" : "-name " + name) + "}\n", "getset",
                         {"getset"}, sets, error, [](const Parser &parser, int row, QorSetType &set, std::string &) {
                             qortcl_fill_set(parser, row, set);
                             return QORTCL_SUCCESS;
                         });
}

QortclStatus qortcl_setdomain(const Credential &credential, const std::string &name,
                              const std::string &options, std::string &error) {
    // Options stand before the name and are passed on unchanged.
    return qortcl_setter(credential, "{setdomain " + options + " " + name + "}\n", error);
}
