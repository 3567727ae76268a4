// Adaptive optimisation configurations: up to three CPGs tied together as tiers 0, 1 and 2.
#ifndef QORTCL_AOCFG_H
#define QORTCL_AOCFG_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

struct QorAOCfgType {
    std::string id;
    std::string name;
    std::string t0cpg;
    std::string t0cpgid;
    std::string t1cpg;
    std::string t1cpgid;
    std::string t2cpg;
    std::string t2cpgid;
    std::string mode;
    std::string domain;
    std::string domainid;
};

// "{getaocfg }\n": one record per configuration, appended to `aocfg`.
QortclStatus qortcl_getaocfg(const Credential &credential, std::vector<QorAOCfgType> &aocfg,
                             std::string &error);

#endif
