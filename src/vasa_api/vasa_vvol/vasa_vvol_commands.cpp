// The commands that create and change VVol volumes.
#include <strings.h>

#include <cctype>
#include <set>

#include "log.h"
#include "qortcl_api.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_storage_profile.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_lookup.h"
#include "vasa_vvol/vasa_vvol_util.h"

using std::string;
using std::vector;

namespace {

// Checked arguments are turned into option strings for the array's commands, and failures come
// back as text in `error`. Names, comments and key-value texts are tested before they are joined
// in, because a stray space, quote or brace would change the command's meaning. createVV creates,
// tags and then polls until the volume is listed, and undoes its work through vvol_remove_created.
// createGroupSnapshot builds on two others: createVC makes the snapshots together, then updateVV
// gives each its WWN and key-values. Some refusals leave `error` empty, which callers must allow
// for.
const int kCreateLookups = 20;

// Key-value text stays inside its "-setkv {" "}" pair: its braces balance, it does not end in an
// escaping backslash, and it holds no line end or other control byte.
bool kv_text_fits(const string &kv) {
    // The cast matters where char is signed: byte 0xC3 would read as -61 and be refused as a
    // control byte, while as 195 it passes, so UTF-8 text is accepted.
    for (char c : kv)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return qortcl_isBraceable(kv);
}

// A comment stands between double quotes inside the command's braces.
bool comment_fits(const string &comment) {
    // Stricter than kv_text_fits: even balanced braces and a backslash anywhere are refused,
    // because the text has to survive both the quotes and the braces around it. An empty comment
    // passes, and the callers then leave the option out.
    for (char c : comment) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '"' || c == '\\' || c == '{' || c == '}') return false;
    }
    return true;
}

// toupper is defined only for unsigned char values and EOF, hence the cast before the call.
string upper(string text) {
    for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Logs the reason, replaces whatever `error` held and returns false, so that a check can end with
// a single return statement.
bool refuse(string &error, const string &why) {
    VP_LOG(LOG_SEVERE, "%s", why.c_str());
    error = why;
    return false;
}

}  // namespace

// Returns true only if the volume was removed. With a WWN or a parent id, the volume is read again
// and must match. With neither, removal goes by name alone, which suits only a caller that has
// just created that name. `error` is added to, never overwritten, so the failure that led here
// stays at its front.
bool vvol_remove_created(const Credential &credential, const string &name, const string &wwn, string &error,
                         const string &parentId) {
    string removeError;
    if (!wwn.empty() || !parentId.empty()) {
        // Only the volume this call made: the name is looked up again, and the array must list
        // exactly the WWN the creation gave, or a snapshot of the parent it was made of.
        vector<QorVVType> vvs;
        if (qortcl_getvv_name(credential, name, vvs, removeError) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "volume %s made by a failed creation could not be read: %s\n", name.c_str(),
                   removeError.c_str());
            error += " : volume " + name + " could not be removed: " + removeError;
            return false;
        }
        // Exactly one volume with this very name is required, so an empty or ambiguous answer
        // removes nothing. WWNs are compared without regard to case.
        if (vvs.size() != 1 || vvs.front().name != name ||
            (!wwn.empty() && strcasecmp(vvs.front().wwn.c_str(), wwn.c_str()) != 0)) {
            VP_LOG(LOG_SEVERE, "volume %s made by a failed creation is no longer listed as WWN %s\n", name.c_str(),
                   wwn.c_str());
            error += " : volume " + name + " could not be removed: it is not listed as " +
                     (wwn.empty() ? "the volume made" : "WWN " + wwn);
            return false;
        }
        // Used where the WWN was never learned: a volume of the same name with another parent is
        // left alone.
        if (!parentId.empty() && vvs.front().copyofid != parentId) {
            VP_LOG(LOG_SEVERE, "volume %s made by a failed creation is no longer a snapshot of volume %s\n",
                   name.c_str(), parentId.c_str());
            error += " : volume " + name + " could not be removed: it is not listed as a snapshot of volume " +
                     parentId;
            return false;
        }
    }
    if (qortcl_removevv(credential, name, "", removeError) == QORTCL_SUCCESS) return true;
    VP_LOG(LOG_SEVERE, "volume %s made by a failed creation could not be removed: %s\n", name.c_str(),
           removeError.c_str());
    // An earlier text such as "create failed" becomes "create failed : volume v1 could not be
    // removed: " followed by the array's reason.
    error += " : volume " + name + " could not be removed: " + removeError;
    return false;
}

// Writes two pairs on the task in one command: the client's uuid, and the VVol id under the
// caller's key, as in "VP-Task-ClientId=...,VP-Task-CloneVVid=naa....". Both values are encoded,
// but `key` goes in as it is and must be plain text.
bool vvol_tag_task(const Credential &credential, const string &taskId, const string &clientUuid, const string &key,
                   const string &vvolId, string &error) {
    const string pairs = "VP-Task-ClientId=" + encodeKeyValue(clientUuid) + "," + key + "=" + encodeKeyValue(vvolId);
    if (!kv_text_fits(pairs)) return refuse(error, "Invalid task key-value text");
    return qortcl_settask(credential, taskId, "setkv", pairs, error) == QORTCL_SUCCESS;
}

// On success the volume is listed, holds its key-values, and `vvWwn` is its WWN; on failure
// `vvWwn` is empty. The names and the key-value text are checked before the first command, so a
// refusal leaves nothing on the array.
bool createVV(const Credential &credential, const string &usrcpg, const string &snpcpg, const string &name,
              long sizeInMB, bool isTpvv, bool isZeroDetect, bool isDedup, const string &kvstring, string &vvWwn,
              string &error) {
    vvWwn.clear();
    error.clear();
    if (name.empty()) {
        error = "Invalid name";
        return false;
    }
    if (usrcpg.empty()) {
        error = "Invalid usr cpg";
        return false;
    }
    if (!vvol_is_array_name(name)) return refuse(error, "Invalid name");
    if (!vvol_is_array_name(usrcpg)) return refuse(error, "Invalid usr cpg");
    if (!snpcpg.empty() && !vvol_is_array_name(snpcpg)) return refuse(error, "Invalid snp cpg");
    if (!kv_text_fits(kvstring)) return refuse(error, "Invalid key-value text");

    // Deduplicated volumes count as thin even if isTpvv is false. This flag picks both the CPG
    // option and the create command, which must agree.
    const bool thin = isTpvv || isDedup;
    string options;
    if (!snpcpg.empty()) options += " -snp_cpg " + snpcpg;
    // Zero detection is honoured only for a thin volume without dedup. Thin with zero detection in
    // CPG U gives "-pol zero_detect -usrboundary U name 1024", dedup gives "-tdvv -usrboundary U
    // name 1024", and a full volume gives "-pol no_zero_detect -usr_cpg U name 1024".
    if (!isDedup) options += isZeroDetect && isTpvv ? " -pol zero_detect " : " -pol no_zero_detect ";
    if (isDedup) options += " -tdvv ";
    options += (thin ? " -usrboundary " : " -usr_cpg ") + usrcpg;
    options += " " + name;
    // A size of zero or less is left out of the command instead of being sent.
    if (sizeInMB > 0) options += " " + std::to_string(sizeInMB);

    if (thin) {
        if (qortcl_createtpvv(credential, options, error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "createVV failed, qortcl_createtpvv returns error: %s\n", error.c_str());
            return false;
        }
    } else if (qortcl_createvv(credential, options, error) != QORTCL_SUCCESS) {
        return false;
    }

    // From here the volume is ours: a later failure removes it, so that a retry leaves no orphan.
    if (!kvstring.empty() && qortcl_setvv(credential, name, " -setkv {" + kvstring + "}", error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "createVV failed, qortcl_setvv returns error: %s\n", error.c_str());
        // The WWN has not been read yet, so the removal can only go by the name just created.
        vvol_remove_created(credential, name, "", error);
        return false;
    }

    // Creation can return before the volume shows up in a lookup, so the name is looked up to 20
    // times with 19 waits between. A lookup error is not retried: it ends the creation and the
    // volume is removed.
    for (int look = 1; look <= kCreateLookups; ++look) {
        vector<QorVVType> vvs;
        if (qortcl_getvv_name(credential, name, vvs, error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "qortcl_getvv_name returns error: %s\n", error.c_str());
            vvol_remove_created(credential, name, "", error);
            return false;
        }
        if (!vvs.empty()) {
            vvWwn = vvs.front().wwn;
            error.clear();
            return true;
        }
        if (look < kCreateLookups) vp_sleep_interval(VP_IV_CREATEVV_POLL);
    }
    VP_LOG(LOG_SEVERE, "qortcl_getvv_name returns empty after re-try\n");
    error = "Volume " + name + " is not listed after it was created";
    vvol_remove_created(credential, name, "", error);
    return false;
}

// Starts a copy and returns its task id without waiting for it to end. Offline, the destination
// must already exist; online, the command also names the CPGs and provisioning for it. An empty
// source, destination or user CPG fails with `error` left empty.
bool createVVCopy(const Credential &credential, const string &srcName, const string &destName,
                  const string &destUsrcpg, const string &destSnpcpg, bool isTpvv, bool isTdvv, bool isOnline,
                  string &taskId, string &error) {
    VP_LOG(LOG_INFO, "createVVCopy, srcName = %s; destName = %s; destUsrcpg = %s; destSnpcpg = %s\n",
           log_client_text(srcName).c_str(), log_client_text(destName).c_str(), log_client_text(destUsrcpg).c_str(),
           log_client_text(destSnpcpg).c_str());
    error.clear();
    taskId.clear();
    if (srcName.empty() || destName.empty() || destUsrcpg.empty()) return false;
    if (!vvol_is_array_name(srcName) || !vvol_is_array_name(destName))
        return refuse(error, "createVVCopy, invalid volume name");
    // The CPG names are checked only for an online copy, the one case in which they enter the
    // command.
    if (isOnline && (!vvol_is_array_name(destUsrcpg) || (!destSnpcpg.empty() && !vvol_is_array_name(destSnpcpg))))
        return refuse(error, "createVVCopy, invalid cpg name");

    string options = "-p " + srcName;
    if (!isOnline) {
        options += " " + destName;
    } else {
        // Dedup wins if both flags are set. An online thin copy of a to b with user CPG U and
        // snapshot CPG S reads "-p a -online -tpvv -snp_cpg S U b".
        options += isTdvv ? " -online -tdvv " : " -online ";
        if (!isTdvv && isTpvv) options += " -tpvv ";
        if (!destSnpcpg.empty()) options += " -snp_cpg  " + destSnpcpg;
        options += " " + destUsrcpg + " " + destName;
    }
    QorCreateVVCopyType copy;
    if (qortcl_createvvcopy(credential, options, copy, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "createVVCopy, qortcl_createvvcopy failed, error = %s\n", error.c_str());
        return false;
    }
    taskId = copy.task;
    return true;
}

// Takes all snapshots of the group in one command, each given as parent:snapshot, so {a: a1, b:
// b1} ends the command with "a:a1 b:b1". An empty group fails without an error text. The type,
// comment, times and key-values apply to the whole group.
bool createVC(const Credential &credential, const VCInfo &vCInfo, const string &kvString, string &error) {
    error.clear();
    if (vCInfo.vcGroup.empty()) return false;
    string volumes;
    for (const auto &pair : vCInfo.vcGroup) {  // the map keeps parent names in ascending order
        if (!vvol_is_array_name(pair.first) || !vvol_is_array_name(pair.second))
            return refuse(error, "createVC failed, invalid volume name");
        volumes += " " + pair.first + ":" + pair.second;
    }
    if (!comment_fits(vCInfo.comment)) return refuse(error, "createVC failed, invalid comment");
    if (!kv_text_fits(kvString)) return refuse(error, "createVC failed, invalid key-value text");

    const bool readOnly = vCInfo.vcType == SNAPSHOT_READ_ONLY;
    string options;
    if (!vCInfo.comment.empty()) options += " -comment \"" + vCInfo.comment + "\"";
    // Zero or negative times mean that none was asked for, and the option is left out.
    if (vCInfo.expireTimeSec > 0) options += " -exp " + std::to_string(static_cast<long long>(vCInfo.expireTimeSec));
    if (vCInfo.retainTimeSec > 0) options += " -retain " + std::to_string(static_cast<long long>(vCInfo.retainTimeSec));
    if (readOnly) options += " -ro ";
    // The no-block option is sent only together with -ro; for a read-write group the flag has no
    // effect.
    if (readOnly && vCInfo.noblocking) options += " -noblock ";
    if (!kvString.empty()) options += " -setkv {" + kvString + "}";
    options += volumes;
    if (qortcl_creategroupsv(credential, options, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "createVC failed, erorr: %s\n", error.c_str());
        return false;
    }
    return true;
}

// The whole list is checked before the first snapshot is made. All entries must share one snapshot
// type and one parent type, because a single createVC call serves them all. An empty list or mixed
// types return false with an empty `error`; the fast clone turns a failure without text into
// INVALID_ARGUMENT.
bool createGroupSnapshot(const Credential &credential, const vector<SnapPreparation> &snapPreps,
                         const vector<string> &kvStrings, string &error) {
    error.clear();
    if (snapPreps.empty()) {
        VP_LOG(LOG_SEVERE, "createGroupSnapshot failed, snapPreps is empty\n");
        return false;
    }
    const SnapPreparation &first = snapPreps.front();
    for (const SnapPreparation &prep : snapPreps) {
        if (prep.snapType != first.snapType || prep.parentType != first.parentType) {
            VP_LOG(LOG_SEVERE, "createGroupSnapshot failed, children/parent type inconsistent \n");
            return false;
        }
        // The reserved id is checked now because it is applied only after the snapshots exist,
        // when a refusal would come too late.
        if (!prep.vvolId.empty() && !isValidNaaPrefixId(prep.vvolId))
            return refuse(error, "createGroupSnapshot failed, invalid reserved vvolId");
    }
    // One snapshot per parent: a parent named twice would lose one of its snapshots after the
    // others were made.
    std::set<string> parents;
    for (const SnapPreparation &prep : snapPreps)
        if (!parents.insert(prep.parentName).second)
            return refuse(error, "createGroupSnapshot failed, parent " + prep.parentName + " named twice");
    // One key-value text per preparation; a missing one would read past the list.
    if (kvStrings.size() < snapPreps.size())
        return refuse(error, "createGroupSnapshot failed, a key-value text is missing");

    VCInfo info;
    info.noblocking = true;
    // A read-only snapshot of a read-only parent is made in two steps through a read-write one in
    // between. For parent p and snapshot s the first command holds "p:stm" and the second, with
    // -ro, "stm:s". Other combinations need one command.
    if (first.parentType == RO && first.snapType == SNAPSHOT_READ_ONLY) {
        info.vcType = SNAPSHOT_READ_WRITE;
        for (const SnapPreparation &prep : snapPreps) info.vcGroup[prep.parentName] = prep.snapName + "tm";
        if (!createVC(credential, info, "", error)) {
            VP_LOG(LOG_SEVERE, "createGroupSnapshot failed, createVC RW return error \n");
            return false;
        }
        info.vcType = SNAPSHOT_READ_ONLY;
        // Without this the second command would repeat the p:stm pairs of the first.
        info.vcGroup.clear();
        for (const SnapPreparation &prep : snapPreps) info.vcGroup[prep.snapName + "tm"] = prep.snapName;
        if (!createVC(credential, info, "", error)) {
            VP_LOG(LOG_SEVERE, "createGroupSnapshot failed, createVC RO return error \n");
            return false;
        }
    } else {
        info.vcType = first.snapType;
        for (const SnapPreparation &prep : snapPreps) info.vcGroup[prep.parentName] = prep.snapName;
        // The group gets no key-values here, because each snapshot has its own text, written by
        // updateVV below.
        if (!createVC(credential, info, "", error)) {
            VP_LOG(LOG_SEVERE, "createGroupSnapshot failed, createVC return error \n");
            return false;
        }
    }

    for (size_t i = 0; i < snapPreps.size(); ++i) {
        UpdateVVInfo update;
        update.vvName = snapPreps[i].snapName;
        // The first four characters, "naa.", are cut off and the rest is put in upper case, so
        // "naa.60ab" would be sent as "60AB". Without a reserved id the snapshot keeps the WWN the
        // array gave it.
        if (!snapPreps[i].vvolId.empty()) update.newWwn = upper(snapPreps[i].vvolId.substr(4));
        update.kvString = kvStrings[i];
        if (!updateVV(credential, update, error)) {
            VP_LOG(LOG_SEVERE, "createGroupSnapshot failed, updateVV return error \n");
            return false;
        }
    }
    return true;
}

// Puts all requested changes into one setvv command. Having nothing to do is a success: an empty
// volume name, or no field that yields an option, returns true without calling the array.
bool updateVV(const Credential &credential, const UpdateVVInfo &info, string &error) {
    error.clear();
    if (info.vvName.empty()) {
        VP_LOG(LOG_INFO, "updateVV failed, vv name is empty\n");
        return true;
    }
    if (!vvol_is_array_name(info.vvName) || (!info.newVvName.empty() && !vvol_is_array_name(info.newVvName)))
        return refuse(error, "updateVV failed, invalid volume name");
    if (!comment_fits(info.comment)) return refuse(error, "updateVV failed, invalid comment");
    // The WWN is expected bare, without the "naa." prefix, as createGroupSnapshot prepares it.
    if (!info.newWwn.empty() && !vvol_is_wwn(info.newWwn)) return refuse(error, "updateVV failed, invalid wwn");
    if (!kv_text_fits(info.kvString)) return refuse(error, "updateVV failed, invalid key-value text");

    string options;
    if (!info.newVvName.empty()) options += " -name " + info.newVvName;
    if (!info.comment.empty()) options += " -comment \"" + info.comment + "\"";
    if (info.expireTimeSec > 0) options += " -exp " + std::to_string(static_cast<long long>(info.expireTimeSec));
    if (info.retainTimeSec > 0) options += " -retain " + std::to_string(static_cast<long long>(info.retainTimeSec));
    if (!info.newWwn.empty()) options += " -wwn " + info.newWwn;
    if (!info.kvString.empty()) options += " -setkv {" + info.kvString + "}";
    if (options.empty()) {
        VP_LOG(LOG_INFO, "updateVV failed, option is empty\n");
        return true;
    }
    if (qortcl_setvv(credential, info.vvName, options, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_INFO, "updateVV failed, qortcl_setvv returns error\n");
        return false;
    }
    return true;
}

// Makes sure the volume has a CPG for snapshots and returns its name in `snpcpg`. The passed
// volume is not updated when one is set, so callers must read `snpcpg` rather than its
// snp_cpg_name.
bool vasa_vvol_util_setSnapCpg(const Credential &credential, const QorVVType &baseVV,
                               const Vasa_StorageProfile &storageProfile, string &snpcpg, Vasa_VASAFault &fault) {
    snpcpg.clear();
    // Only a volume whose copyofid is "-2" goes further; for others the call succeeds with
    // `snpcpg` empty and changes nothing.
    if (baseVV.copyofid != "-2") return true;
    // A CPG already set on the volume wins over whatever the profile names.
    if (!baseVV.snp_cpg_name.empty()) {
        snpcpg = baseVV.snp_cpg_name;
        return true;
    }
    string cpg;
    // The choice falls through in order: the profile's first snapshot CPG, its first ordinary CPG,
    // then the volume's own user CPG. With no snapshot CPGs and an ordinary list starting with c1,
    // c1 is taken even if the volume itself lies in c2.
    const vector<string> snapCpgs = getSnapCpg(storageProfile);
    if (!snapCpgs.empty()) cpg = snapCpgs.front();
    if (cpg.empty()) {
        const vector<string> cpgs = getCpg(storageProfile);
        if (!cpgs.empty()) cpg = cpgs.front();
    }
    if (cpg.empty()) cpg = baseVV.usr_cpg_name;
    if (cpg.empty()) {
        VP_LOG(LOG_WARNING, "vasa_vvol_util_setSnapCpg, snpcpg empty");
        return vasa_fail(fault, STORAGE_FAULT, " : Can't find a snap cpg to use");
    }
    // The CPG may come from the client's profile: only an array name goes into the command.
    if (!vvol_is_array_name(cpg) || !vvol_is_array_name(baseVV.name)) {
        VP_LOG(LOG_WARNING, "vasa_vvol_util_setSnapCpg, invalid snap cpg %s", log_client_text(cpg).c_str());
        return vasa_fail(fault, STORAGE_FAULT, " : Invalid snap cpg name");
    }
    string error;
    // The key-value and the real setting go in one command, so the recorded name and the CPG in
    // use are changed together.
    const string options = " -setkv {VP-SP-vexa-snapCpg=" + cpg + "} -snp_cpg " + cpg;
    if (qortcl_setvv(credential, baseVV.name, options, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "vasa_vvol_util_setSnapCpg, qortcl_setvv failed, error: %s", error.c_str());
        fault = generateFaultForOSError(VASA_UNDEFINED, error);
        return false;
    }
    // The volume has just changed on the array, so what is cached under its WWN no longer matches
    // and has to go.
    vvol_cache_forget(credential, baseVV.wwn, 1);
    snpcpg = cpg;
    return true;
}

std::map<string, string> encodeMetadata(const std::map<string, string> &metadata) {
    std::map<string, string> encoded;
    for (const auto &entry : metadata) {
        string key;
        // An equals sign separates key from value in the stored pairs, so one inside a key is
        // written as the four characters \x3D: "a=b" becomes "a\x3Db". Values do not get this
        // extra step.
        for (char c : encodeKeyValue(entry.first)) key += c == '=' ? string("\\x3D") : string(1, c);
        encoded[key] = encodeKeyValue(entry.second);
    }
    return encoded;
}
