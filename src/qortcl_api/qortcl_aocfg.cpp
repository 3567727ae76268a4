/*
 * Lists the adaptive optimisation configurations through the shared getter, which needs no row
 * code here because each reply field is plain text bound to a member by the table.
 */
#include "qortcl_aocfg.h"

#include "qortcl_blocks.h"

namespace {

const QorField<QorAOCfgType> AOCFG_FIELDS[] = {
    {"id", &QorAOCfgType::id},           {"name", &QorAOCfgType::name},
    {"t0cpg", &QorAOCfgType::t0cpg},     {"t0cpgid", &QorAOCfgType::t0cpgid},
    {"t1cpg", &QorAOCfgType::t1cpg},     {"t1cpgid", &QorAOCfgType::t1cpgid},
    {"t2cpg", &QorAOCfgType::t2cpg},     {"t2cpgid", &QorAOCfgType::t2cpgid},
    {"mode", &QorAOCfgType::mode},       {"domain", &QorAOCfgType::domain},
    {"domainid", &QorAOCfgType::domainid},
};

}  // namespace

QortclStatus qortcl_getaocfg(const Credential &credential, std::vector<QorAOCfgType> &aocfg,
                             std::string &error) {
    // Earlier contents of the list stay in front; only an "Empty tcllist" reply clears it.
    return qortcl_getter(credential, "{getaocfg }\n", "getaocfg", {"getaocfg"}, aocfg, error, AOCFG_FIELDS);
}
