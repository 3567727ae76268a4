/*
 * Builds a LUN list host by host: lists the VLUNs, resolves each exported name to its volumes by
 * separate queries and appends one LunInfo per VLUN that resolves. The order of hosts, listings
 * and set members carries through to the text lines, so comparing two caches as text checks order
 * as well as content. The first failing query ends the build with false and leaves in luns what
 * was gathered until then.
 */
#include "per_vlun_luns.h"

#include "qortcl_api.h"

namespace vptest {

namespace {

// Leaves domain, isRO and wwn as constructed. describe_luns prints those three in brackets, so
// they count in a comparison too.
void add_volumes(const std::vector<QorVVType> &vvs, LunInfo &info) {
    for (const QorVVType &vv : vvs) {
        VvProperty p;
        p.id = vv.id;
        p.name = vv.name;
        p.usrcpgid = vv.usrcpgid;
        p.snp_cpg_name = vv.snp_cpg_name;
        p.usr_cpg_name = vv.usr_cpg_name;
        p.tptype = vv.tptype;
        info.vvProperties.push_back(p);
    }
}

}  // namespace

bool per_vlun_luns(const Credential &credential, const std::vector<QorHostType> &hosts, std::vector<LunInfo> &luns,
                   std::string &error) {
    luns.clear();
    for (const QorHostType &host : hosts) {
        std::vector<QorVLunType> vluns, vlunsT;
        if (qortcl_getvlun(credential, "", host.name, "-filter isSublun=No", vluns, error) != QORTCL_SUCCESS ||
            qortcl_getvlun(credential, "", host.name, "-t -filter isSublun=No", vlunsT, error) != QORTCL_SUCCESS)
            return false;
        // Entries of the plain listing stay ahead of those listed with -t, and duplicates are not
        // merged.
        vluns.insert(vluns.end(), vlunsT.begin(), vlunsT.end());
        for (const QorVLunType &vlun : vluns) {
            LunInfo info;
            if (vlun.vname.find("set:") != std::string::npos) {
                std::vector<QorSetType> sets;
                if (qortcl_getvvset(credential, vlun.vname, sets, error) != QORTCL_SUCCESS) return false;
                // An unknown set drops the VLUN, but a known set whose members yield no volumes
                // still gives a LUN, with an empty volume list. A single volume that is not found
                // drops its VLUN.
                if (sets.empty()) continue;
                for (const std::string &member : sets[0].members) {
                    std::vector<QorVVType> vvs;
                    if (qortcl_getvv_name(credential, member, vvs, error) != QORTCL_SUCCESS) return false;
                    add_volumes(vvs, info);
                }
            } else {
                std::vector<QorVVType> vvs;
                if (qortcl_getvv_name(credential, vlun.vname, vvs, error) != QORTCL_SUCCESS) return false;
                if (vvs.empty()) continue;
                add_volumes(vvs, info);
            }
            const LunProperty p{vlun.lun, vlun.hwwn, vlun.vname, vlun.vwwn, vlun.hname, vlun.serial, vlun.isSubLUN};
            info.lunProperty = p;
            luns.push_back(info);
        }
    }
    return true;
}

std::vector<std::string> describe_luns(const std::vector<LunInfo> &luns) {
    std::vector<std::string> out;
    for (const LunInfo &l : luns) {
        const LunProperty &p = l.lunProperty;
        out.push_back("lun " + p.lun + " " + p.hwwn + " " + p.vname + " " + p.vwwn + " " + p.hname + " " + p.serial +
                      " " + p.isSubLun);
        for (const VvProperty &v : l.vvProperties)
            out.push_back("  vv " + v.id + " " + v.name + " [" + v.domain + "] " + v.usrcpgid + " " + v.snp_cpg_name +
                          " " + v.usr_cpg_name + " " + v.tptype + " [" + v.isRO + "] [" + v.wwn + "]");
    }
    return out;
}

}  // namespace vptest
