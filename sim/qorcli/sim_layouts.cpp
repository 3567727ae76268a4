// The simulator's layout table: the field order of every reply interface, answered to
// "{getqorinterface}\n". This is the one place the order is written; each family adds the
// interfaces its queries reply with. A field "a,b" is member b of array a; the members of one
// array stand together.
#include "sim_family.h"

namespace {

const char *const kLayouts[] = {
    // system
    "getsys name id master cluster_bitmask online_bitmask sernum totalchunks freechunks sparechunks ldspacemb"
    " usedldspacemb vvadmmb vvsnapmb vvusermb vvtotmb systemmodel wwn systype location owner contact comment"
    " timezone totalnodes quadport syspcfg sysparms"
    " capacity,total capacity,allocate capacity,volumes capacity,basevvs capacity,basevvs_user"
    " capacity,basevvs_copy capacity,basevvs_admin capacity,cpgs capacity,cpgs_copy capacity,cpgs_copy_used"
    " capacity,cpgs_copy_unused capacity,cpgs_admin capacity,cpgs_admin_used capacity,cpgs_admin_unused"
    " capacity,unmapped capacity,system capacity,system_internal capacity,system_spare"
    " capacity,system_spare_used capacity,system_spare_unused capacity,free capacity,free_init"
    " capacity,free_uninit capacity,failed capacity,unavailable capacity,cpgs_usr capacity,cpgs_usr_used"
    " capacity,cpgs_usr_unused capacity,cpgs_svcnt capacity,cpgs_shdvcnt capacity,cpgs_virtualsz"
    " capacity,cpgs_totusedsz capacity,cpgs_tdvvddcsz capacity,cpgs_tdvvddssz capacity,cpgs_tdvvwrtsz"
    " fan,priNodeID fan,secNodeID fan,fanID fan,speedInt fan,statusInt fan,ledInt fan,speedStr fan,statusStr"
    " fan,ledStr fan,stateFlagsInt fan,speed1Int fan,speed1Str fan,hotplugLedInt fan,hotplugLedStr"
    " chsizemb",
    // users
    "getuser username domains,name domains,priv domains,isdefault domains,id domains,privInt",
    // events and alerts; "catkey" and "els" of an alert stand last
    "geteventlog timesecs time hires_time nodeid seq class severity type data components severityInt isdatachange"
    " componentsLong comps,typeInt comps,idSpecified comps,id comps,name comps,containers.typeInt"
    " comps,containers.idSpecified comps,containers.id comps,containers.name",
    "geteventlogtop nomoreevents fnum token evlist prstate prnode",
    "getlogwait lastid,seq lastid,nodeid lastid,time format count evlist",
    "getalerttop token alerts",
    "getalert id type stime num ltime ltime_secs ctime ctime_secs nid Sev Inf keycode edata stateInt evt fixevt"
    " catkey els",
};

std::vector<SimLayout> build() {
    std::vector<SimLayout> out;
    for (const char *entry : kLayouts) {
        std::vector<std::string> words = sim_split(entry, false);
        SimLayout layout;
        layout.iface = words[0];
        layout.fields.assign(words.begin() + 1, words.end());
        out.push_back(layout);
    }
    return out;
}

}  // namespace

const std::vector<SimLayout> &sim_layouts() {
    static const std::vector<SimLayout> table = build();
    return table;
}

const SimLayout *sim_find_layout(const std::string &iface) {
    for (const SimLayout &layout : sim_layouts())
        if (layout.iface == iface) return &layout;
    return nullptr;
}
