// VLUN commands: the listing (getter) and the creation and removal of one export (setters).
#include "qortcl_vlun.h"

#include "qortcl_blocks.h"

namespace {

// Each entry pairs a field name of the reply with the member that receives it. Since all the
// members are strings, a name paired with the wrong member still compiles and shows up only as
// swapped values.
const QorField<QorVLunType> kVLunFields[] = {
    {"lun", &QorVLunType::lun},
    {"vname", &QorVLunType::vname},
    {"hname", &QorVLunType::hname},
    {"hwwn", &QorVLunType::hwwn},
    {"port", &QorVLunType::port},
    {"type", &QorVLunType::type},
    {"porttype", &QorVLunType::porttype},
    {"domain", &QorVLunType::domain},
    {"typeInt", &QorVLunType::typeInt},
    {"porttypeInt", &QorVLunType::porttypeInt},
    {"overallStateInt", &QorVLunType::overallStateInt},
    {"multipathTypeInt", &QorVLunType::multipathTypeInt},
    {"failedpathTypeInt", &QorVLunType::failedpathTypeInt},
    {"failedpathintervalSec", &QorVLunType::failedpathintervalSec},
    {"hostdevicename", &QorVLunType::hostdevicename},
    {"vwwn", &QorVLunType::vwwn},
    {"isSubLUN", &QorVLunType::isSubLUN},
    {"status", &QorVLunType::status},
    {"id", &QorVLunType::id},
    {"serial", &QorVLunType::serial},
};

}  // namespace

QortclStatus qortcl_getvlun(const Credential &credential, const std::string &vvname,
                            const std::string &hostname, const std::string &args,
                            std::vector<QorVLunType> &vluns, std::string &error) {
    // Builds the command from the filters that are set. With volume "vol1" and host "h1" it
    // becomes "{getvlun -v vol1 -host h1}"; with the host alone, two blanks stand before "-host",
    // as each later part brings its own leading blank.
    std::string cmd = "{getvlun ";
    if (!vvname.empty()) cmd += "-v " + vvname;
    if (!hostname.empty()) cmd += " -host " + hostname;
    if (!args.empty()) cmd += " " + args;
    cmd += "}\n";
    return qortcl_getter(credential, cmd, "getvlun", {"getvlun"}, vluns, error, kVLunFields);
}

QortclStatus qortcl_createvlun(const Credential &credential, const std::string &vvname,
                               const std::string &lunno, const std::string &hostname, bool sublun,
                               std::string &error) {
    // The option has to stand ahead of the three positional words. Volume "vol1", LUN "5" and host
    // "h1" with `sublun` set give "{createvlun -sublun vol1 5 h1}".
    std::string cmd = sublun ? "{createvlun -sublun " : "{createvlun ";
    cmd += vvname + " " + lunno + " " + hostname + "}\n";
    return qortcl_setter(credential, cmd, error);
}

QortclStatus qortcl_removevlun(const Credential &credential, const std::string &vvname,
                               const std::string &lunno, const std::string &hostname,
                               std::string &error) {
    // Names the export by the same three words, in the same order, as qortcl_createvlun. There is
    // no counterpart to `sublun` here.
    return qortcl_setter(credential, "{removevlun " + vvname + " " + lunno + " " + hostname + "}\n",
                         error);
}
