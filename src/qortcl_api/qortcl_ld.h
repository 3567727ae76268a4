// Logical disks: the record, the query and the removal.
#ifndef QORTCL_LD_H
#define QORTCL_LD_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

// One row of the "getld" interface. `usedblocks` reads "0.0" for a disk that holds no data.
struct QorLDType {
    std::string id;
    std::string name;
    std::string rtype;
    std::string state;
    std::string owner;
    std::string backup;
    std::string backup2;
    std::string backup3;
    std::string toc_owner;
    std::string toc_backup;
    std::string toc_backup2;
    std::string toc_backup3;
    std::string blocksize;
    std::string blocks;
    std::string usedblocks;
    std::string chunkcount;
    std::string rowsize;
    std::string stepsize;
    std::string setsize;
    std::string log;
    std::string logld;
    std::string lgcnt;
    std::string writethru;
    std::string refcnt;
    std::string ldck;
    std::string availability;
    std::string cavailability;
    std::string data_cmp_dsks;
    std::string data_cmp_secs;
    std::string devtype;
    std::string tptype;
    std::string cpgid;
    std::string keep_pinned;
    std::string domain;
    std::string devtypeInt;
    std::string availabilityInt;
    std::string cavailabilityInt;
    std::string minavailabilityInt;
    std::string spaceUsageInt;
    std::string isPreserved;
    std::string overallStateInt;
    std::string failedStatesInt;
    std::string degradedStatesInt;
    std::string additionalStatesInt;
    std::string minspeed;
    std::string isar1;
    std::string creatime;
    std::string isPreservedMeta;
    std::string totalnodes;
    std::string setdata;
    std::string ldpatternid;
    std::string ldpattern;
    std::string uuid;
    std::string growpolicy;
    std::string allocatepolicy;
    std::string tot_rs;
    std::string ldck_done;
    std::string incons_num;
    std::string hidden;
    std::string snapblocks;
    std::string thinblocks;
    std::string system;
};

// Lists logical disks, all or those the option text `arg` selects ("-filter id=12|7"); rows are
// appended to `lds`, which a reply without rows empties. `error` is cleared first.
QortclStatus qortcl_getld(const Credential &credential, const std::string &arg,
                          std::vector<QorLDType> &lds, std::string &error);
// Removes one logical disk; `error` is cleared first and then takes the array's message.
QortclStatus qortcl_removeld(const Credential &credential, const std::string &name,
                             const std::string &options, std::string &error);

// Removes those of the logical disks `ldids` that hold no data ("usedblocks" "0.0"), for the
// clean-up after a fully provisioned volume is removed. The disks are listed by id first; when
// the listing holds any disk whose id was not asked for (a filter the array did not apply),
// nothing is removed and the result is QORTCL_API_ERROR. A failed removal does not stop the
// others; the result is then the last failure, with every failed disk's message in `error`.
// `removed` is set to the names of the disks removed.
QortclStatus qortcl_removeld_unused(const Credential &credential,
                                    const std::vector<std::string> &ldids,
                                    const std::string &options, std::vector<std::string> &removed,
                                    std::string &error);

#endif
