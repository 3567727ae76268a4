// Volume maps, CPG placement, volume sets and SCSI reservations. Every query appends one record
// per reply row; nested lists come from the array fields of the layouts.
#include "qortcl_vvmap.h"

#include "qortcl_blocks.h"

namespace {

// Builds the command text of five storage queries and turns the reply rows into records. Each
// table pairs a reply field name with the string member that receives it, so a further plain field
// needs a struct member and a table entry but no parsing code. The query functions hand the
// command and the caller's list to qortcl_getter, along with either a table, when the record is
// flat, or a row callback, when it holds nested lists or is filled by a shared helper. Nothing is
// kept between calls.
const QorField<QorVVMap_MapType> kMapFields[] = {
    {"vvoff", &QorVVMap_MapType::vvoff},
    {"length", &QorVVMap_MapType::length},
    {"ldid", &QorVVMap_MapType::ldid},
    {"ldoff", &QorVVMap_MapType::ldoff},
};

// Describes one element of QorVVCpgType::vvcpglist, not a whole row: the volume name sits outside
// the list and is read separately in qortcl_getvvcpg.
const QorField<QorVVCpg_InfoType> kCpgInfoFields[] = {
    {"cpgname", &QorVVCpg_InfoType::cpgname}, {"cpgid", &QorVVCpg_InfoType::cpgid},
    {"adm", &QorVVCpg_InfoType::adm},         {"snp", &QorVVCpg_InfoType::snp},
    {"usr", &QorVVCpg_InfoType::usr},         {"new_adm", &QorVVCpg_InfoType::new_adm},
    {"new_snp", &QorVVCpg_InfoType::new_snp}, {"new_usr", &QorVVCpg_InfoType::new_usr},
};

// Covers every member of QorSCSI2RSVType, all plain strings, which is why qortcl_getscsi2rsv can
// pass this table without a callback.
const QorField<QorSCSI2RSVType> kScsi2Fields[] = {
    {"scsi_level", &QorSCSI2RSVType::scsi_level},   {"vvname", &QorSCSI2RSVType::vvname},
    {"hostname", &QorSCSI2RSVType::hostname},       {"lpid", &QorSCSI2RSVType::lpid},
    {"hostwwn", &QorSCSI2RSVType::hostwwn},         {"third_wwn", &QorSCSI2RSVType::third_wwn},
    {"third_party", &QorSCSI2RSVType::third_party}, {"rsv_time", &QorSCSI2RSVType::rsv_time},
};

// Leaves out one member, reginfo: it is a list and cannot be bound as a string, so
// qortcl_getscsi3rsv fills it through kRegFields.
const QorField<QorSCSI3RSVType> kScsi3Fields[] = {
    {"scsi_level", &QorSCSI3RSVType::scsi_level}, {"vvname", &QorSCSI3RSVType::vvname},
    {"hostwwn", &QorSCSI3RSVType::hostwwn},       {"rsvkey", &QorSCSI3RSVType::rsvkey},
    {"hostname", &QorSCSI3RSVType::hostname},     {"lpid", &QorSCSI3RSVType::lpid},
    {"regcount", &QorSCSI3RSVType::regcount},     {"rsvtype", &QorSCSI3RSVType::rsvtype},
    {"rsvvalid", &QorSCSI3RSVType::rsvvalid},     {"rsvaptpl", &QorSCSI3RSVType::rsvaptpl},
    {"rsvgen", &QorSCSI3RSVType::rsvgen},         {"rsvtypeInt", &QorSCSI3RSVType::rsvtypeInt},
};

// The lpid and hostname here belong to a single registration, apart from the members of the same
// names in the surrounding reservation record.
const QorField<QorSCSI3RSV_RegType> kRegFields[] = {
    {"wwn", &QorSCSI3RSV_RegType::wwn},
    {"key", &QorSCSI3RSV_RegType::key},
    {"lpid", &QorSCSI3RSV_RegType::lpid},
    {"hostname", &QorSCSI3RSV_RegType::hostname},
};

// "{<word> <name>}\n", or "{<word> }\n" without a name.
std::string named(const char *word, const std::string &prefix, const std::string &name) {
    std::string cmd = std::string("{") + word + " ";
    // The prefix goes in only together with a name, so no option is left without its value:
    // "getvvset", "-name " and "db" give "{getvvset -name db}", while an empty name gives
    // "{getvvset }".
    if (!name.empty()) cmd += prefix + name;
    return cmd + "}\n";
}

}  // namespace

// An empty name sends the command without a volume. QorVVMapType has no name member, so the
// records themselves do not tell which volume they describe.
QortclStatus qortcl_getvvmap(const Credential &credential, const std::string &name,
                             std::vector<QorVVMapType> &vvmaps, std::string &error) {
    return qortcl_getter(credential, named("getvvmap", "", name), "getvvmap", {"getvvmap"}, vvmaps,
                         error, [](const Parser &parser, int row, QorVVMapType &rec, std::string &) {
                             // The six lists share one element type and one table, so only the
                             // reply array name ties a list to its data; a mixed-up pair would
                             // still compile.
                             qortcl_fill_all(parser, row, "sa", rec.sa, kMapFields);
                             qortcl_fill_all(parser, row, "sd", rec.sd, kMapFields);
                             qortcl_fill_all(parser, row, "usr", rec.usr, kMapFields);
                             qortcl_fill_all(parser, row, "new_sa", rec.new_sa, kMapFields);
                             qortcl_fill_all(parser, row, "new_sd", rec.new_sd, kMapFields);
                             qortcl_fill_all(parser, row, "new_usr", rec.new_usr, kMapFields);
                             return QORTCL_SUCCESS;
                         });
}

QortclStatus qortcl_getvvcpg(const Credential &credential, std::vector<QorVVCpgType> &cpgs,
                             std::string &error) {
    return qortcl_getter(credential, "{getvvcpg }\n", "getvvcpg", {"getvvcpg"}, cpgs, error,
                         [](const Parser &parser, int row, QorVVCpgType &rec, std::string &) {
                             rec.vvname = parser.getFirstValue(row, "vvname");
                             // The reply calls the array "vvcpginfo" while the member is
                             // vvcpglist; the string must follow the reply, not the struct.
                             qortcl_fill_all(parser, row, "vvcpginfo", rec.vvcpglist,
                                             kCpgInfoFields);
                             return QORTCL_SUCCESS;
                         });
}

QortclStatus qortcl_getvvset(const Credential &credential, const std::string &name,
                             std::vector<QorSetType> &sets, std::string &error) {
    // The command word is getvvset, but the names passed beside it are "getset"; the two differ on
    // purpose of the call and must not be aligned by a search and replace.
    return qortcl_getter(credential, named("getvvset", "-name ", name), "getset", {"getset"}, sets,
                         error, [](const Parser &parser, int row, QorSetType &rec, std::string &) {
                             qortcl_fill_set(parser, row, rec);
                             return QORTCL_SUCCESS;
                         });
}

QortclStatus qortcl_getscsi2rsv(const Credential &credential, const std::string &options,
                                std::vector<QorSCSI2RSVType> &rsv, std::string &error) {
    return qortcl_getter(credential, "{getscsi2rsv " + options + "}\n", "getscsi2rsv",
                         {"getscsi2rsv"}, rsv, error, kScsi2Fields);
}

QortclStatus qortcl_getscsi3rsv(const Credential &credential, const std::string &options,
                                std::vector<QorSCSI3RSVType> &rsv, std::string &error) {
    // Empty options give "{getscsi3rsv }", the same shape that named() produces without a name.
    return qortcl_getter(credential, "{getscsi3rsv " + options + "}\n", "getscsi3rsv",
                         {"getscsi3rsv"}, rsv, error,
                         [](const Parser &parser, int row, QorSCSI3RSVType &rec, std::string &) {
                             qortcl_fill(parser, row, rec, kScsi3Fields);
                             // Runs beside the flat fill because reginfo is nested; regcount comes
                             // from its own reply field, not from the size of this list.
                             qortcl_fill_all(parser, row, "reg", rec.reginfo, kRegFields);
                             return QORTCL_SUCCESS;
                         });
}
