/*
 * Builds the volume commands as text, sends them and reads what comes back. The record queries by
 * name, WWN and key-value pairs all end in qortcl_getvv, whose rows fillVV turns into records; the
 * sliced query reads its brace-delimited rows itself. Commands that only need a status go through
 * qortcl_setter. Those that start a task and must return its id also read the reply text, and
 * isTaskId decides whether the id in it is accepted.
 */
#include "qortcl_vv.h"

#include "qortcl_blocks.h"
#include "qortcl_keyvalue.h"
#include "qortcl_lddata.h"
#include "qortcl_vv_fields.h"

using std::map;
using std::string;
using std::vector;

// Holds the plain text members of QorVVType. Its six list members are absent because they are
// nested and fillVV fills them separately. The bound is written out, so it must change together
// with the entries: one entry too many does not compile, while one too few leaves an empty entry
// at the end.
const QorField<QorVVType> VV_FIELDS[114] = {
    {"id", &QorVVType::id}, {"name", &QorVVType::name}, {"master", &QorVVType::master},
    {"replicant", &QorVVType::replicant}, {"replicant2", &QorVVType::replicant2},
    {"ro", &QorVVType::ro}, {"prnt", &QorVVType::prnt}, {"roch", &QorVVType::roch},
    {"rwch", &QorVVType::rwch}, {"physprnt", &QorVVType::physprnt},
    {"physprntsrcblocks", &QorVVType::physprntsrcblocks},
    {"physcomplete", &QorVVType::physcomplete}, {"copyofid", &QorVVType::copyofid},
    {"copyofname", &QorVVType::copyofname}, {"blocksize", &QorVVType::blocksize},
    {"admsz", &QorVVType::admsz}, {"admszr", &QorVVType::admszr}, {"snapsz", &QorVVType::snapsz},
    {"snapszr", &QorVVType::snapszr}, {"usrsz", &QorVVType::usrsz}, {"usrszr", &QorVVType::usrszr},
    {"virtualsz", &QorVVType::virtualsz}, {"virtualszr", &QorVVType::virtualszr},
    {"wwn", &QorVVType::wwn}, {"started", &QorVVType::started},
    {"unavailable", &QorVVType::unavailable}, {"policies", &QorVVType::policies},
    {"pol_str", &QorVVType::pol_str}, {"tptype", &QorVVType::tptype}, {"cpgid", &QorVVType::cpgid},
    {"usr_cpg_name", &QorVVType::usr_cpg_name}, {"snp_cpg_name", &QorVVType::snp_cpg_name},
    {"awarn", &QorVVType::awarn}, {"alimit", &QorVVType::alimit}, {"awarn2", &QorVVType::awarn2},
    {"alimit2", &QorVVType::alimit2}, {"creatime", &QorVVType::creatime},
    {"stalesv", &QorVVType::stalesv}, {"mapaudit", &QorVVType::mapaudit},
    {"admok", &QorVVType::admok}, {"physcopy", &QorVVType::physcopy},
    {"promote", &QorVVType::promote}, {"cpfail", &QorVVType::cpfail},
    {"postwarn", &QorVVType::postwarn}, {"postlimit", &QorVVType::postlimit},
    {"postsafail", &QorVVType::postsafail}, {"postsdfail", &QorVVType::postsdfail},
    {"postwarn2", &QorVVType::postwarn2}, {"postlimit2", &QorVVType::postlimit2},
    {"postsdfail2", &QorVVType::postsdfail2}, {"actualusedsa", &QorVVType::actualusedsa},
    {"actualusedsd", &QorVVType::actualusedsd}, {"actualusedsd2", &QorVVType::actualusedsd2},
    {"actualusedupdated", &QorVVType::actualusedupdated}, {"rcopystatus", &QorVVType::rcopystatus},
    {"domain", &QorVVType::domain}, {"usrcpgid", &QorVVType::usrcpgid}, {"isRO", &QorVVType::isRO},
    {"creatimeSecs", &QorVVType::creatimeSecs}, {"overallStateInt", &QorVVType::overallStateInt},
    {"failedStatesInt", &QorVVType::failedStatesInt},
    {"degradedStatesInt", &QorVVType::degradedStatesInt},
    {"additionalStatesInt", &QorVVType::additionalStatesInt}, {"isBaseTP", &QorVVType::isBaseTP},
    {"isSnapDynamic", &QorVVType::isSnapDynamic}, {"isPolStaless", &QorVVType::isPolStaless},
    {"isPolOnehost", &QorVVType::isPolOnehost}, {"isPolSystem", &QorVVType::isPolSystem},
    {"isPolTpbzero", &QorVVType::isPolTpbzero},
    {"isPolZeroPageDetect", &QorVVType::isPolZeroPageDetect},
    {"isPolNoCache", &QorVVType::isPolNoCache}, {"isPolReadCache", &QorVVType::isPolReadCache},
    {"geom_spt", &QorVVType::geom_spt}, {"geom_hpc", &QorVVType::geom_hpc},
    {"geom_ssz", &QorVVType::geom_ssz}, {"postwarnSecs", &QorVVType::postwarnSecs},
    {"postlimitSecs", &QorVVType::postlimitSecs}, {"postsafailSecs", &QorVVType::postsafailSecs},
    {"postsdfailSecs", &QorVVType::postsdfailSecs}, {"postwarn2Secs", &QorVVType::postwarn2Secs},
    {"postlimit2Secs", &QorVVType::postlimit2Secs},
    {"postsdfail2Secs", &QorVVType::postsdfail2Secs}, {"isMultiSpace", &QorVVType::isMultiSpace},
    {"isSnapshotDisable", &QorVVType::isSnapshotDisable},
    {"phcopyTaskId", &QorVVType::phcopyTaskId}, {"ssTaskId", &QorVVType::ssTaskId},
    {"usrtuneTaskId", &QorVVType::usrtuneTaskId}, {"snptuneTaskId", &QorVVType::snptuneTaskId},
    {"expiretimeSecs", &QorVVType::expiretimeSecs}, {"expiretime", &QorVVType::expiretime},
    {"comment", &QorVVType::comment}, {"spacecalctimeSecs", &QorVVType::spacecalctimeSecs},
    {"retentimeSecs", &QorVVType::retentimeSecs}, {"retentime", &QorVVType::retentime},
    {"grown_adm", &QorVVType::grown_adm}, {"grown_usr", &QorVVType::grown_usr},
    {"grown_snp", &QorVVType::grown_snp}, {"reclaimed_adm", &QorVVType::reclaimed_adm},
    {"reclaimed_usr", &QorVVType::reclaimed_usr}, {"reclaimed_snp", &QorVVType::reclaimed_snp},
    {"isPeer", &QorVVType::isPeer}, {"uuid", &QorVVType::uuid}, {"hidden", &QorVVType::hidden},
    {"baseid", &QorVVType::baseid}, {"udid", &QorVVType::udid},
    {"isPolFilesystem", &QorVVType::isPolFilesystem}, {"allocatedsd", &QorVVType::allocatedsd},
    {"tdvv", &QorVVType::tdvv}, {"tdvvddcsz", &QorVVType::tdvvddcsz},
    {"tdvvddssz", &QorVVType::tdvvddssz}, {"tdvvwrtsz", &QorVVType::tdvvwrtsz},
    {"space_unshared", &QorVVType::space_unshared},
    {"space_committed", &QorVVType::space_committed}, {"space_ts", &QorVVType::space_ts},
};

// One table serves the three statistic lists of a volume, as their entries share one type.
const QorField<QorVVStatType> VVSTAT_FIELDS[4] = {
    {"l2total", &QorVVStatType::l2total},
    {"l2free", &QorVVStatType::l2free},
    {"dbtotal", &QorVVStatType::dbtotal},
    {"dbnow", &QorVVStatType::dbnow},
};

namespace {

// Fills one record from one row: first the flat fields, then the six nested lists. The unnamed
// string is there only to match the callback shape that qortcl_getter expects, since nothing in
// here reports an error.
QortclStatus fillVV(const Parser &parser, int row, QorVVType &vv, string &) {
    qortcl_fill(parser, row, vv, VV_FIELDS);
    qortcl_fill_all(parser, row, "sadmstat", vv.sadmstat, VVSTAT_FIELDS);
    qortcl_fill_all(parser, row, "sdatastat", vv.sdatastat, VVSTAT_FIELDS);
    qortcl_fill_all(parser, row, "susrstat", vv.susrstat, VVSTAT_FIELDS);
    qortcl_fill_all(parser, row, "lddata_user", vv.lddata_user, LDDATA_FIELDS);
    qortcl_fill_all(parser, row, "lddata_snp", vv.lddata_snp, LDDATA_FIELDS);
    qortcl_fill_all(parser, row, "lddata_adm", vv.lddata_adm, LDDATA_FIELDS);
    return QORTCL_SUCCESS;
}

}  // namespace

// Uses the same fillVV as qortcl_getvv, but on a reply that is already parsed, so no command is
// sent. A new nested list added to fillVV therefore reaches both paths.
void qortcl_vv_records(const Parser &parser, std::vector<QorVVType> &vvs) {
    string error;
    // Counts the records already in the list as well, because rows are appended: 10 present and
    // 200 rows reserve room for 210, and the loop then never reallocates.
    vvs.reserve(vvs.size() + static_cast<size_t>(parser.getCount()));
    for (int row = 0; row < parser.getCount(); ++row) {
        // The record is created in the list first and filled in place, which spares moving its
        // many strings afterwards.
        vvs.emplace_back();
        fillVV(parser, row, vvs.back(), error);
    }
}

QortclStatus qortcl_getvv(const Credential &credential, const string &args, const string &options,
                          vector<QorVVType> &vvs, string &error) {
    // Cleared before the query, so a failed call does not leave the volumes of an earlier one
    // behind.
    vvs.clear();
    error.clear();
    // With `args` "vol1" and no options the command is "{getvv -showbulkvvs vol1}". `args` comes
    // first, so a selector such as "-wwn ..." stands ahead of the options.
    string cmd = "{getvv -showbulkvvs " + args;
    if (!options.empty()) cmd += " " + options;
    cmd += "}\n";
    return qortcl_getter(credential, cmd, "getvv", {"getvv"}, vvs, error, fillVV);
}

QortclStatus qortcl_getvv_name(const Credential &credential, const string &name,
                               vector<QorVVType> &vvs, string &error) {
    // An empty name would leave the command without any selection. It is answered here as success
    // with no volumes, and nothing is sent.
    if (name.empty()) {
        vvs.clear();
        error.clear();
        return QORTCL_SUCCESS;
    }
    return qortcl_getvv(credential, name, "", vvs, error);
}

QortclStatus qortcl_getvv_wwn(const Credential &credential, const string &wwn,
                              vector<QorVVType> &vvs, string &error) {
    // Without a value, "-wwn " would stand alone in the command, so an empty WWN also yields an
    // empty result without a query.
    if (wwn.empty()) {
        vvs.clear();
        error.clear();
        return QORTCL_SUCCESS;
    }
    return qortcl_getvv(credential, "-wwn " + wwn, "", vvs, error);
}

QortclStatus qortcl_getvv_kv(const Credential &credential, const string &ifkvKeyValuePairs,
                             const string &ifkmKeyValuePairs, vector<QorVVType> &vvs,
                             string &error) {
    // One of the two texts is enough for a query; only when both are empty is there nothing to
    // select by.
    if (ifkvKeyValuePairs.empty() && ifkmKeyValuePairs.empty()) {
        vvs.clear();
        error.clear();
        return QORTCL_SUCCESS;
    }
    // Each text travels as one braced word; one that would close it early is not sent.
    if (!qortcl_isBraceable(ifkvKeyValuePairs) || !qortcl_isBraceable(ifkmKeyValuePairs)) {
        // `error` stays empty in this case, so the caller has to go by the returned status.
        vvs.clear();
        error.clear();
        return QORTCL_ARGUMENT_ERROR;
    }
    string args;
    // The pairs "a=1" and the keys "b=*" give "-ifkv {a=1} -ifkm {b=*}". The braces keep each text
    // together as one word even when it contains blanks.
    if (!ifkvKeyValuePairs.empty()) args += "-ifkv {" + ifkvKeyValuePairs + "}";
    if (!ifkmKeyValuePairs.empty()) args += " -ifkm {" + ifkmKeyValuePairs + "}";
    return qortcl_getvv(credential, args, "", vvs, error);
}

// Asks for chosen fields only and reads the rows from the reply text, where each volume is a
// brace-enclosed group of values in the order of `fields`. Values carry no names in the reply, so
// that order is the only link between a value and its field.
QortclStatus qortcl_getvv_sliced(const Credential &credential, const vector<string> &fields,
                                 const vector<string> &filters, vector<map<string, string>> &vvs,
                                 string &error) {
    if (fields.empty()) return QORTCL_ARGUMENT_ERROR;
    string cmd = "{getvv_sliced -field ";
    // Each field is followed by a comma, the last one too. Fields "name" and "id" with the filter
    // "x" give "{getvv_sliced -field name,id, -filter x,}".
    for (const string &f : fields) cmd += f + ",";
    if (!filters.empty()) {
        cmd += " -filter ";
        for (const string &f : filters) cmd += f + ",";
    }
    cmd += "}\n";
    string message;
    QortclStatus status = qortcl_setter_msg(credential, cmd, message, error);
    if (status != QORTCL_SUCCESS) return status;
    // Finds one group at a time, skipping any text between groups. In "{vol1 7} {vol2 9}" the
    // first pair of braces is at 0 and 7, so the row is the six characters "vol1 7". Groups are
    // taken as flat: the first closing brace ends the row.
    size_t open = message.find('{');
    size_t close = open == string::npos ? string::npos : message.find('}', open);
    while (open != string::npos && close != string::npos) {
        const string row = message.substr(open + 1, close - open - 1);
        if (!row.empty()) {
            vector<string> values;
            size_t start = 0;
            // Splits at every single blank, so two blanks in a row produce an empty value between
            // them. "vol1  7" becomes "vol1", "" and "7", which keeps the later values at their
            // positions.
            for (;;) {
                size_t blank = row.find(' ', start);
                values.push_back(row.substr(start, blank == string::npos ? string::npos : blank - start));
                if (blank == string::npos) break;
                start = blank + 1;
            }
            // Values can be assigned by position only when their number equals that of the fields.
            // With two fields, a row of three words is left out, and the call still succeeds with
            // the other rows.
            if (values.size() == fields.size()) {
                map<string, string> vv;
                for (size_t i = 0; i < fields.size(); ++i) vv[fields[i]] = values[i];
                vvs.push_back(std::move(vv));
            }
        }
        // Continues behind the group just read. An opening brace without a closing one ends the
        // loop.
        open = message.find('{', close + 1);
        close = open == string::npos ? string::npos : message.find('}', open);
    }
    return QORTCL_SUCCESS;
}

// ---- Volume commands ----

namespace {

const char NO_TASK_ID[] = "the reply carries no task id: ";

// An array task id: decimal digits only, short enough for any integer the caller reads it as.
bool isTaskId(const string &text) {
    // The empty text needs its own test, as the digit loop below would let it pass. The longest
    // accepted id, 18 nines, is below the signed 64-bit maximum of 9223372036854775807, which has
    // 19 digits.
    if (text.empty() || text.size() > 18) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

QortclStatus qortcl_creategroupsv(const Credential &credential, const string &options,
                                  string &error) {
    error.clear();
    return qortcl_setter(credential, "{creategroupsv " + options + "}\n", error);
}

QortclStatus qortcl_createvv(const Credential &credential, const string &options, string &error) {
    return qortcl_setter(credential, "{createvv -bulkvv " + options + "}\n", error);
}

QortclStatus qortcl_createtpvv(const Credential &credential, const string &options,
                               string &error) {
    return qortcl_setter(credential, "{createtpvv -bulkvv " + options + "}\n", error);
}

QortclStatus qortcl_createvvcopy(const Credential &credential, const string &options,
                                 QorCreateVVCopyType &result, string &error) {
    // No earlier copy record may pass for this one's.
    result = QorCreateVVCopyType();
    string message;
    QortclStatus status =
        qortcl_setter_msg(credential, "{createvvcopy " + options + "}\n", message, error);
    if (status != QORTCL_SUCCESS) return status;
    // Strips the braces only if the first closing brace is also the last character, so that the
    // reply is one single group. "{a b}" becomes "a b", while "{a} {b}" stays as it is. `message`
    // is kept unchanged for the error text.
    string words = message;
    if (!words.empty() && words.front() == '{' && words.find('}') == words.size() - 1)
        words = words.substr(1, words.size() - 2);
    vector<string> w;
    size_t start = 0;
    // Collects at most seven words, the number that the record holds; anything after the seventh
    // is ignored. The test for empty text keeps an empty reply from counting as one empty word.
    while (!words.empty() && w.size() < 7) {
        size_t blank = words.find(' ', start);
        w.push_back(words.substr(start, blank == string::npos ? string::npos : blank - start));
        if (blank == string::npos) break;
        start = blank + 1;
    }
    // The array has already accepted the command at this point, so this error does not prove that
    // no copy was started. The reply goes into `error` to let the caller see what came back, and
    // `result` is still empty.
    if (w.size() < 7 || !isTaskId(w[6])) {
        error = NO_TASK_ID + message;
        return QORTCL_PARSER_ERROR;
    }
    result.parent = w[0];
    result.child = w[1];
    result.offset = w[2];
    result.flags = w[3];
    result.copied = w[4];
    result.total = w[5];
    result.task = w[6];
    return QORTCL_SUCCESS;
}

QortclStatus qortcl_growvv(const Credential &credential, const string &name, const string &size,
                           string &error) {
    // `size` is the amount to add, not the new total, and it precedes the name in the command:
    // "vol1" and "10g" give "{growvv -sizeinc 10g vol1}".
    return qortcl_setter(credential, "{growvv -sizeinc " + size + " " + name + "}\n", error);
}

QortclStatus qortcl_growtpvv(const Credential &credential, const string &name, const string &size,
                             string &error) {
    return qortcl_setter(credential, "{growtpvv -sizeinc " + size + " " + name + "}\n", error);
}

QortclStatus qortcl_promotesv(const Credential &credential, const string &parentName,
                              const string &vcName, string &taskId, string &error) {
    taskId.clear();
    string cmd = "{promotesv -standby ";
    // "-target" is left out when no parent is given. With parent "base" and snapshot "snap1" the
    // command is "{promotesv -standby -target base snap1}".
    if (!parentName.empty()) cmd += "-target " + parentName + " ";
    cmd += vcName + "}\n";
    string message;
    QortclStatus status = qortcl_setter_msg(credential, cmd, message, error);
    if (status != QORTCL_SUCCESS) return status;
    // The id is the word after "Task ", or the rest of the text if no blank follows. In "Task 4711
    // has ..." the id starts at 5 and the blank is at 9, which gives "4711". Without "Task " the
    // id stays empty and isTaskId rejects it.
    size_t at = message.find("Task ");
    string id;
    if (at != string::npos) {
        at += 5;
        size_t end = message.find(' ', at);
        id = message.substr(at, end == string::npos ? string::npos : end - at);
    }
    if (!isTaskId(id)) {
        error = NO_TASK_ID + message;
        return QORTCL_PARSER_ERROR;
    }
    taskId = id;
    return QORTCL_SUCCESS;
}

QortclStatus qortcl_removevv(const Credential &credential, const string &name,
                             const string &options, string &error) {
    return qortcl_setter(credential, "{removevv " + options + " " + name + "}\n", error);
}

QortclStatus qortcl_setvv(const Credential &credential, const string &name, const string &options,
                          string &error) {
    // The name follows "-n" here, whereas qortcl_removevv and qortcl_setvvset put it last without
    // an option.
    return qortcl_setter(credential, "{setvv " + options + " -n " + name + "}\n", error);
}

QortclStatus qortcl_setvvset(const Credential &credential, const string &name,
                             const string &options, string &error) {
    return qortcl_setter(credential, "{setvvset " + options + " " + name + "}\n", error);
}

QortclStatus qortcl_copydiffs(const Credential &credential, const string &srcVvWwn,
                              const string &baseVvWwn, const string &dstVvWwn, string &taskId,
                              string &error) {
    taskId.clear();
    string message;
    QortclStatus status = qortcl_setter_msg(
        credential, "{copydiffs -standby " + srcVvWwn + " " + baseVvWwn + " " + dstVvWwn + "}\n",
        message, error);
    if (status != QORTCL_SUCCESS) return status;
    // The whole reply is expected to be the id. Trailing newlines must go first, because isTaskId
    // accepts nothing but digits: "4711\n" would be refused. The copy leaves `message` intact for
    // the error text.
    string id = message;
    while (!id.empty() && id.back() == '\n') id.pop_back();
    if (!isTaskId(id)) {
        error = NO_TASK_ID + message;
        return QORTCL_PARSER_ERROR;
    }
    taskId = id;
    return QORTCL_SUCCESS;
}

QortclStatus qortcl_updatesnapspace(const Credential &credential, const vector<string> &vvNames,
                                    string &taskid, string &error) {
    error.clear();
    string cmd = "{updatesnapspace";
    for (const string &name : vvNames) cmd += " " + name;
    cmd += "}\n";
    string reply;
    // Works on the raw reply instead of going through qortcl_setter_msg, so the status inside the
    // reply has to be checked here before the text is searched. `taskid` is written only on
    // success and otherwise keeps the caller's value.
    QortclStatus status = qortcl_execute(credential, cmd, reply);
    if (status != QORTCL_SUCCESS) return status;
    if (!Parser::getStatus(reply, error)) return QORTCL_STATUS_ERROR;
    static const char PHRASE[] = "has been started to calculate actual space usage";
    size_t task = reply.find("Task");
    size_t phrase = reply.find(PHRASE);
    // The id stands between "Task " and the blank before the phrase.
    if (task != string::npos && phrase != string::npos && phrase >= task + 6) {
        // For "Task 4711 has been started ..." the phrase begins at 10, so the length is 10 - 1 -
        // 5 = 4. The condition above keeps this unsigned subtraction from wrapping: at its limit,
        // a phrase 6 characters behind "Task", the length is 0 and isTaskId refuses the empty id.
        string id = reply.substr(task + 5, phrase - 1 - (task + 5));
        if (isTaskId(id)) {
            taskid = id;
            return QORTCL_SUCCESS;
        }
    }
    // Reached when either text is absent or the id is not numeric, even though the array reported
    // success for the command itself.
    error = "updatesnapspace task is not started";
    return QORTCL_STATUS_ERROR;
}

QortclStatus qortcl_updatevvspace(const Credential &credential, const string &name,
                                  const string &wwn, string &error) {
    error.clear();
    // The name wins if both are given. Only a WWN gets the "WWN:" prefix, which marks it as such
    // in the place of a name: "ABC1" gives "{updatevvspace WWN:ABC1}".
    string target = !name.empty() ? name : (!wwn.empty() ? "WWN:" + wwn : string());
    return qortcl_setter(credential, "{updatevvspace " + target + "}\n", error);
}
