// Volumes (VVs): the volume record and the volume queries and commands.
#ifndef QORTCL_VV_H
#define QORTCL_VV_H

#include <map>
#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_cpg.h"
#include "qortcl_error.h"

class Parser;

// One entry of a volume's statistic lists.
struct QorVVStatType {
    std::string l2total;
    std::string l2free;
    std::string dbtotal;
    std::string dbnow;
};

// One volume, one row of the "getvv" reply.
struct QorVVType {
    std::string id;
    std::string name;
    std::string master;
    std::string replicant;
    std::string replicant2;
    std::string ro;
    std::string prnt;
    std::string roch;
    std::string rwch;
    std::string physprnt;
    std::string physprntsrcblocks;
    std::string physcomplete;
    std::string copyofid;
    std::string copyofname;
    std::string blocksize;
    std::string admsz;
    std::string admszr;
    std::string snapsz;
    std::string snapszr;
    std::string usrsz;
    std::string usrszr;
    std::string virtualsz;
    std::string virtualszr;
    std::string wwn;
    std::string started;
    std::string unavailable;
    std::string policies;
    std::string pol_str;
    std::string tptype;
    std::string cpgid;
    std::string usr_cpg_name;
    std::string snp_cpg_name;
    std::string awarn;
    std::string alimit;
    std::string awarn2;
    std::string alimit2;
    std::string creatime;
    std::string stalesv;
    std::string mapaudit;
    std::string admok;
    std::string physcopy;
    std::string promote;
    std::string cpfail;
    std::vector<QorVVStatType> sadmstat;
    std::vector<QorVVStatType> sdatastat;
    std::vector<QorVVStatType> susrstat;
    std::string postwarn;
    std::string postlimit;
    std::string postsafail;
    std::string postsdfail;
    std::string postwarn2;
    std::string postlimit2;
    std::string postsdfail2;
    std::string actualusedsa;
    std::string actualusedsd;
    std::string actualusedsd2;
    std::string actualusedupdated;
    std::string rcopystatus;
    std::string domain;
    std::string usrcpgid;
    std::string isRO;
    std::string creatimeSecs;
    std::string overallStateInt;
    std::string failedStatesInt;
    std::string degradedStatesInt;
    std::string additionalStatesInt;
    std::string isBaseTP;
    std::string isSnapDynamic;
    std::string isPolStaless;
    std::string isPolOnehost;
    std::string isPolSystem;
    std::string isPolTpbzero;
    std::string isPolZeroPageDetect;
    std::string isPolNoCache;
    std::string isPolReadCache;
    std::string geom_spt;
    std::string geom_hpc;
    std::string geom_ssz;
    std::vector<QorLDDataType> lddata_user;
    std::vector<QorLDDataType> lddata_snp;
    std::vector<QorLDDataType> lddata_adm;
    std::string postwarnSecs;
    std::string postlimitSecs;
    std::string postsafailSecs;
    std::string postsdfailSecs;
    std::string postwarn2Secs;
    std::string postlimit2Secs;
    std::string postsdfail2Secs;
    std::string isMultiSpace;
    std::string isSnapshotDisable;
    std::string phcopyTaskId;
    std::string ssTaskId;
    std::string usrtuneTaskId;
    std::string snptuneTaskId;
    std::string expiretimeSecs;
    std::string expiretime;
    std::string comment;
    std::string spacecalctimeSecs;
    std::string retentimeSecs;
    std::string retentime;
    std::string grown_adm;
    std::string grown_usr;
    std::string grown_snp;
    std::string reclaimed_adm;
    std::string reclaimed_usr;
    std::string reclaimed_snp;
    std::string isPeer;
    std::string uuid;
    std::string hidden;
    std::string baseid;
    std::string udid;
    std::string isPolFilesystem;
    std::string allocatedsd;
    std::string tdvv;
    std::string tdvvddcsz;
    std::string tdvvddssz;
    std::string tdvvwrtsz;
    std::string space_unshared;
    std::string space_committed;
    std::string space_ts;
};

// One record per row of a parsed "getvv" reply, appended to `vvs` in row order: the fill behind
// the volume queries (benchmarks and tests reach it here).
void qortcl_vv_records(const Parser &parser, std::vector<QorVVType> &vvs);

// The volumes the bulk listing gives for `args` and `options` (passed unchanged); `vvs` and
// `error` are emptied first.
QortclStatus qortcl_getvv(const Credential &credential, const std::string &args,
                          const std::string &options, std::vector<QorVVType> &vvs,
                          std::string &error);
QortclStatus qortcl_getvv_name(const Credential &credential, const std::string &name,
                               std::vector<QorVVType> &vvs, std::string &error);
QortclStatus qortcl_getvv_wwn(const Credential &credential, const std::string &wwn,
                              std::vector<QorVVType> &vvs, std::string &error);
// Volumes carrying the pairs `ifkvKeyValuePairs` ("k=v,...") and the keys of
// `ifkmKeyValuePairs` ("k=*,..."), both escaped by the caller.
QortclStatus qortcl_getvv_kv(const Credential &credential, const std::string &ifkvKeyValuePairs,
                             const std::string &ifkmKeyValuePairs, std::vector<QorVVType> &vvs,
                             std::string &error);
// Chosen fields of the volumes, one field-to-value map per volume, appended to `vvs`.
QortclStatus qortcl_getvv_sliced(const Credential &credential,
                                 const std::vector<std::string> &fields,
                                 const std::vector<std::string> &filters,
                                 std::vector<std::map<std::string, std::string>> &vvs,
                                 std::string &error);

// ---- Volume commands ----

// One started volume copy, the words of the createvvcopy reply in order; `task` is the id of
// the array task that carries out the copy.
struct QorCreateVVCopyType {
    std::string parent;
    std::string child;
    std::string offset;
    std::string flags;
    std::string copied;
    std::string total;
    std::string task;
};

// Options and names are inserted into the command texts unchanged.
QortclStatus qortcl_creategroupsv(const Credential &credential, const std::string &options,
                                  std::string &error);
QortclStatus qortcl_createvv(const Credential &credential, const std::string &options,
                             std::string &error);
QortclStatus qortcl_createtpvv(const Credential &credential, const std::string &options,
                               std::string &error);
// Starts a physical copy. `result` is emptied first and filled only from a reply that names
// a numeric task id; any other accepted reply is QORTCL_PARSER_ERROR.
QortclStatus qortcl_createvvcopy(const Credential &credential, const std::string &options,
                                 QorCreateVVCopyType &result, std::string &error);
QortclStatus qortcl_growvv(const Credential &credential, const std::string &name,
                           const std::string &size, std::string &error);
QortclStatus qortcl_growtpvv(const Credential &credential, const std::string &name,
                             const std::string &size, std::string &error);
// Promotes snapshot `vcName` onto `parentName` (its own parent when empty). `taskId` is
// emptied first and set only from a numeric task id; a reply without one is
// QORTCL_PARSER_ERROR.
QortclStatus qortcl_promotesv(const Credential &credential, const std::string &parentName,
                              const std::string &vcName, std::string &taskId, std::string &error);
QortclStatus qortcl_removevv(const Credential &credential, const std::string &name,
                             const std::string &options, std::string &error);
QortclStatus qortcl_setvv(const Credential &credential, const std::string &name,
                          const std::string &options, std::string &error);
QortclStatus qortcl_setvvset(const Credential &credential, const std::string &name,
                             const std::string &options, std::string &error);
// Copies the differences between two volumes into a third; `taskId` as for promotesv.
QortclStatus qortcl_copydiffs(const Credential &credential, const std::string &srcVvWwn,
                              const std::string &baseVvWwn, const std::string &dstVvWwn,
                              std::string &taskId, std::string &error);
// Starts the calculation of the actual space usage of `vvNames`; `taskid` gets its task id.
QortclStatus qortcl_updatesnapspace(const Credential &credential,
                                    const std::vector<std::string> &vvNames, std::string &taskid,
                                    std::string &error);
// Refreshes the space figures of the volume `name` (or, without a name, of the volume `wwn`).
QortclStatus qortcl_updatevvspace(const Credential &credential, const std::string &name,
                                  const std::string &wwn, std::string &error);

#endif
