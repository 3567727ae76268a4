// Domains and domain sets.
#ifndef QORTCL_DOMAIN_H
#define QORTCL_DOMAIN_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"
#include "qortcl_set.h"

struct QorDomainType {
    std::string id;
    std::string name;
    std::string creation_time;
    std::string created_by;
    std::string comments;
    std::string creation_timeSecs;
    std::string retention_time_max;
};

// "{getdomain }\n": one record per domain, appended to `domains`.
QortclStatus qortcl_getdomain(const Credential &credential, std::vector<QorDomainType> &domains,
                              std::string &error);

// "{getdomainset [-name <name>]}\n": one record per domain set, appended to `sets`.
QortclStatus qortcl_getdomainset(const Credential &credential, const std::string &name,
                                 std::vector<QorSetType> &sets, std::string &error);

// "{setdomain <options> <name>}\n"; `error` takes the array's message.
QortclStatus qortcl_setdomain(const Credential &credential, const std::string &name,
                              const std::string &options, std::string &error);

#endif
