// VLUNs: the exports of volumes (or volume sets) to hosts under LUN numbers.
#ifndef QORTCL_VLUN_H
#define QORTCL_VLUN_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

// One row of the "getvlun" interface.
struct QorVLunType {
    std::string lun;
    std::string vname;
    std::string hname;
    std::string hwwn;
    std::string port;
    std::string type;
    std::string porttype;
    std::string domain;
    std::string typeInt;
    std::string porttypeInt;
    std::string overallStateInt;
    std::string multipathTypeInt;
    std::string failedpathTypeInt;
    std::string failedpathintervalSec;
    std::string hostdevicename;
    std::string vwwn;
    std::string isSubLUN;
    std::string status;
    std::string id;
    std::string serial;
};

// Lists VLUNs, narrowed by volume, host and further options (each left out when empty); rows
// are appended to `vluns`, which a reply without rows empties.
QortclStatus qortcl_getvlun(const Credential &credential, const std::string &vvname,
                            const std::string &hostname, const std::string &args,
                            std::vector<QorVLunType> &vluns, std::string &error);
QortclStatus qortcl_createvlun(const Credential &credential, const std::string &vvname,
                               const std::string &lunno, const std::string &hostname, bool sublun,
                               std::string &error);
QortclStatus qortcl_removevlun(const Credential &credential, const std::string &vvname,
                               const std::string &lunno, const std::string &hostname,
                               std::string &error);

#endif
