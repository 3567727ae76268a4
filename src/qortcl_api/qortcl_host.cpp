/*
 * Lists hosts and host sets, turning each reply row into a record. A host row is nested: plain
 * fields sit beside blocks for description, CHAP settings, agent data and paths, so each block has
 * its own field table and one row function applies them in turn. FC and iSCSI paths come from
 * separate blocks but end up in one path list, whose port positions are then cleaned of braces.
 * Host sets use the shared set filler instead.
 */
#include "qortcl_host.h"

#include "qortcl_blocks.h"

namespace {

const QorField<QorHostType> HOST_FIELDS[] = {
    {"id", &QorHostType::id},           {"name", &QorHostType::name},
    {"domain", &QorHostType::domain},   {"persona", &QorHostType::persona},
    {"uuid", &QorHostType::uuid},
};

const QorField<QorHost_DescType> DESC_FIELDS[] = {
    {"location", &QorHost_DescType::location}, {"ipaddr", &QorHost_DescType::ipaddr},
    {"os", &QorHost_DescType::os},             {"model", &QorHost_DescType::model},
    {"contact", &QorHost_DescType::contact},   {"comment", &QorHost_DescType::comment},
};

// Names and enabled flags are read here; no CHAP secret is among the fields.
const QorField<QorHost_ChapType> CHAP_FIELDS[] = {
    {"chap_enabled", &QorHost_ChapType::chap_enabled},
    {"chap_name", &QorHost_ChapType::chap_name},
    {"target_chap_enabled", &QorHost_ChapType::target_chap_enabled},
    {"target_chap_name", &QorHost_ChapType::target_chap_name},
};

const QorField<QorHost_HaType> HA_FIELDS[] = {
    {"hostname", &QorHost_HaType::hostname},
    {"os", &QorHost_HaType::os},
    {"arch", &QorHost_HaType::arch},
    {"osver", &QorHost_HaType::osver},
    {"ospatch", &QorHost_HaType::ospatch},
    {"ip", &QorHost_HaType::ip},
    {"mpsw", &QorHost_HaType::mpsw},
    {"mpswver", &QorHost_HaType::mpswver},
    {"clustersw", &QorHost_HaType::clustersw},
    {"clusterswver", &QorHost_HaType::clusterswver},
    {"clusterid", &QorHost_HaType::clusterid},
    {"clustername", &QorHost_HaType::clustername},
    {"lastupdateSecs", &QorHost_HaType::lastupdateSecs},
    {"hostid", &QorHost_HaType::hostid},
};

// An FC path carries no iSCSI name and no IP address.
const QorField<QorHost_PortType> FC_PATH_FIELDS[] = {
    {"type", &QorHost_PortType::type},           {"wwn", &QorHost_PortType::wwn},
    {"lpid", &QorHost_PortType::lpid},           {"hbafirmver", &QorHost_PortType::hbafirmver},
    {"hbavendor", &QorHost_PortType::hbavendor}, {"hbamodel", &QorHost_PortType::hbamodel},
    {"hbadrvver", &QorHost_PortType::hbadrvver}, {"hostspeed", &QorHost_PortType::hostspeed},
};

// Compared with the FC table, this one adds "iscsi_name" and "ipaddr"; the other fields are the
// same and go to the same members, so code reading a path can treat both kinds alike.
const QorField<QorHost_PortType> ISCSI_PATH_FIELDS[] = {
    {"type", &QorHost_PortType::type},
    {"wwn", &QorHost_PortType::wwn},
    {"iscsi_name", &QorHost_PortType::iscsi_name},
    {"ipaddr", &QorHost_PortType::ipaddr},
    {"lpid", &QorHost_PortType::lpid},
    {"hbafirmver", &QorHost_PortType::hbafirmver},
    {"hbavendor", &QorHost_PortType::hbavendor},
    {"hbamodel", &QorHost_PortType::hbamodel},
    {"hbadrvver", &QorHost_PortType::hbadrvver},
    {"hostspeed", &QorHost_PortType::hostspeed},
};

// A port position may arrive in one pair of braces.
void stripBraces(std::string &lpid) {
    // Each end is tested by itself, so "{0:1:2}" becomes "0:1:2" and a text without braces stays
    // as it is. The size is tested again for the second brace because a lone "{" is empty by then,
    // and back() must not be called on an empty string.
    if (lpid.size() >= 1 && lpid.front() == '{') lpid.erase(0, 1);
    if (lpid.size() >= 1 && lpid.back() == '}') lpid.pop_back();
}

// The error parameter is unnamed because nothing here reports a failure; it is there to match the
// row function the getter takes.
QortclStatus fillHost(const Parser &parser, int row, QorHostType &host, std::string &) {
    qortcl_fill(parser, row, host, HOST_FIELDS);
    qortcl_fill_first(parser, row, "desc", host.desc, DESC_FIELDS);
    qortcl_fill_first(parser, row, "chap", host.chap, CHAP_FIELDS);
    qortcl_fill_first(parser, row, "ha", host.ha, HA_FIELDS);
    // FC must be read before iSCSI: both calls fill the same vector, and the header promises FC
    // paths first.
    qortcl_fill_all(parser, row, "fc", host.pstart, FC_PATH_FIELDS);
    qortcl_fill_all(parser, row, "iscsi", host.pstart, ISCSI_PATH_FIELDS);
    // This has to follow both path calls, since it walks the combined list once.
    for (QorHost_PortType &path : host.pstart) stripBraces(path.lpid);
    return QORTCL_SUCCESS;
}

}  // namespace

QortclStatus qortcl_gethost(const Credential &credential, const std::string &hostname,
                            std::vector<QorHostType> &hosts, std::string &error) {
    // The name goes into the command as given; an empty one yields "{gethost }", which asks for
    // every host.
    return qortcl_getter(credential, "{gethost " + hostname + "}\n", "gethost", {"gethost"}, hosts, error, fillHost);
}

QortclStatus qortcl_gethostset(const Credential &credential, const std::string &name,
                               std::vector<QorSetType> &sets, std::string &error) {
    // As with domain sets, "-name" is sent together with a name or not at all.
    return qortcl_getter(credential, "{gethostset " + (name.empty() ? "" : "-name " + name) + "}\n", "getset",
                         {"getset"}, sets, error, [](const Parser &parser, int row, QorSetType &set, std::string &) {
                             qortcl_fill_set(parser, row, set);
                             return QORTCL_SUCCESS;
                         });
}
