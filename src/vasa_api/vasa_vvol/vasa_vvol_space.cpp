// Space statistics of VVols and of storage containers, in MiB, from the array's volume, CPG and
// system records.
#include <cctype>
#include <cstdlib>
#include <map>

#include "log.h"
#include "qortcl_api.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_timing.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_cache_util.h"
#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

// Computes how much space VVols and storage containers use. For a VVol, getSpaceStatsForVV reads
// the volume through the cache, has the array refresh figures that are too old, and then derives
// committed and unshared space differently for copies and for other volumes; the client operation
// calls it one VVol at a time and leaves out those that cannot be read. For a container, the
// capability-to-CPG entries are combined with the system capacity of each device type, giving one
// record per requested profile or one sum for the whole container.
constexpr long kCacheWindowSecs = 5;
// The age of the space figures by their own timestamp, apart from the cache window above, which
// applies to reading the volume record. Figures exactly 30 seconds old still count as fresh.
constexpr time_t kSpaceFreshSecs = 30;
constexpr long long kMiB = 1048576;
const char kReqSizeKey[] = "VP-IN-vvol-req-sizeMB";

// The leading decimal digits of `text` (0 when there are none).
long long leading_number(const std::string &text) {
    // Stops at the first character that is no digit, so "512.7" gives 512 and both "" and "-2"
    // give 0.
    long long n = 0;
    for (char c : text) {
        // The cast matters: isdigit is undefined for a negative char.
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        n = n * 10 + (c - '0');
    }
    return n;
}

// A text read as a floating-point number, truncated toward zero.
long long truncated(const std::string &text) { return static_cast<long long>(std::strtod(text.c_str(), nullptr)); }

// The space the array reserves for the volume: (admszr + usrszr) x blocksize, in whole MiB.
long reserved_mib(const QorVVType &vv) {
    // The sizes are added before the division so that rounding down happens once. With 1024 and
    // 8192 blocks of 512 bytes, 4718592 bytes give 4 MiB.
    return static_cast<long>((leading_number(vv.admszr) + leading_number(vv.usrszr)) * leading_number(vv.blocksize) /
                             kMiB);
}

// Missing and Failed are kept apart because a volume the array does not list yields an entry
// without figures, while a failed read ends the whole call.
enum class Lookup { Found, Missing, Failed };

// Copies out the first record found and leaves vv alone otherwise. On Failed the error text is
// never empty, so callers can pass it on as it is.
Lookup look_up(const Credential &cred, const std::string &wwn, long window, QorVVType &vv, std::string &error) {
    std::vector<QorVVType> vvs;
    if (VasaCacheUtil::getInstance()->getVVCache(cred, wwn, vvs, error, window) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "getVVCache call failed");
        if (error.empty()) error = "getVVCache call failed";
        return Lookup::Failed;
    }
    if (vvs.empty()) return Lookup::Missing;
    vv = vvs.front();
    return Lookup::Found;
}

// The snapshot's base volume, through the session's VV-id-to-WWN map when it is known there.
Lookup base_of(const Credential &cred, const std::string &vvolId, const QorVVType &snap, QorVVType &base,
               std::string &error) {
    std::string baseWwn;
    // A known base id spares the getBaseVV call. If the mapped WWN is no longer listed the answer
    // is Missing; the slower way is not tried.
    if (VasaSessionProfile::getWwnForVvId(snap.baseid, baseWwn)) {
        const Lookup found = look_up(cred, baseWwn, kCacheWindowSecs, base, error);
        if (found == Lookup::Missing) VP_LOG(LOG_WARNING, "getSpaceStatsForVV, getVVCache returned empty");
        return found;
    }
    QorVVType family;
    if (!getBaseVV(cred, vvolId, family, error)) {
        VP_LOG(LOG_WARNING, "getBaseVV failed, error: %s", error.c_str());
        return Lookup::Failed;
    }
    if (family.wwn.empty()) {
        VP_LOG(LOG_WARNING, "getBaseVV returned empty");
        return Lookup::Missing;
    }
    // Only the WWN is taken from getBaseVV; the record itself comes through the cache, as it does
    // for a mapped id.
    const Lookup found = look_up(cred, family.wwn, kCacheWindowSecs, base, error);
    if (found == Lookup::Missing) VP_LOG(LOG_WARNING, "getSpaceStatsForVV, getVVCache returned empty");
    // Remembered only after the base was really found, so the next snapshot with this baseid takes
    // the short way above.
    if (found == Lookup::Found) VasaSessionProfile::addWwnEntryForVvId(base.id, base.wwn);
    return found;
}

}  // namespace

// Gives one entry per id, in order. It stops at the first failed read and returns false, with the
// entries finished so far still in space. A null profile or an empty id list also returns false,
// but with an empty error.
bool getSpaceStatsForVV(VasaSessionProfile *sessionProfile, const std::vector<std::string> &vvolIds,
                        std::vector<VSpaceStats> &space, std::string &error) {
    space.clear();
    error.clear();
    if (vvolIds.empty() || sessionProfile == nullptr) return false;
    const Credential &cred = session_profile_credential(sessionProfile);
    for (const std::string &vvolId : vvolIds) {
        std::string wwn;
        getVVWwn(vvolId, wwn);
        // Upper case gives ids that differ only in letter case the same WWN for the lookup.
        for (char &c : wwn) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        VSpaceStats entry;
        entry.objectId = vvolId;
        entry.unsharedValid = true;

        QorVVType vv;
        Lookup found = look_up(cred, wwn, kCacheWindowSecs, vv, error);
        if (found == Lookup::Failed) return false;
        if (found == Lookup::Missing) {
            VP_LOG(LOG_WARNING, "getVVCache returned empty");
            space.push_back(entry);
            continue;
        }
        // A space_ts that is empty or not a number reads as 0 and so counts as too old, which
        // leads to an update.
        if (vp_now() - static_cast<time_t>(leading_number(vv.space_ts)) > kSpaceFreshSecs) {
            std::string updateError;
            if (qortcl_updatevvspace(cred, vv.name, "", updateError) == QORTCL_SUCCESS) {
                // Read with a window of 0 because the record fetched above still has the figures
                // from before the update. The volume may also have gone since then, hence the
                // second check for Missing.
                found = look_up(cred, wwn, 0, vv, error);
                if (found == Lookup::Failed) return false;
                if (found == Lookup::Missing) {
                    VP_LOG(LOG_WARNING, "getVVCache call returned empty");
                    space.push_back(entry);
                    continue;
                }
            } else {
                // The figures at hand, older than the window, are better than none.
                VP_LOG(LOG_WARNING, "qortcl_updatevvspace failed, error: %s", updateError.c_str());
            }
        }
        // A copyofid of "-2" marks a volume that is no copy. For a copy, committed is the larger
        // of its own committed space and its base's reservation: 300 MiB against a base of 10240
        // gives 10240. Unshared space is the copy's own figure.
        if (vv.copyofid != "-2") {
            QorVVType base;
            const Lookup baseFound = base_of(cred, vvolId, vv, base, error);
            if (baseFound == Lookup::Failed) return false;
            if (baseFound == Lookup::Missing) {
                space.push_back(entry);
                continue;
            }
            const long own = static_cast<long>(leading_number(vv.space_committed) / kMiB);
            const long reserved = reserved_mib(base);
            entry.committed = own > reserved ? own : reserved;
            entry.unshared = static_cast<long>(leading_number(vv.space_unshared) / kMiB);
        } else {
            // A volume that is no copy is charged its full reservation, both as committed and as
            // unshared.
            entry.committed = entry.unshared = reserved_mib(vv);
        }
        std::vector<QorKeyValuesType> pairs;
        if (qortcl_getkeyvalues(cred, "vv", vv.id, "", pairs, error) != QORTCL_SUCCESS) {
            VP_LOG(LOG_SEVERE, "qortcl_getkeyvalues failed");
            return false;
        }
        bool sized = false;
        // The requested size wins over the array's own size, which may be larger. The first
        // matching key decides, and a value of "2048.9" counts as 2048.
        for (const QorKeyValuesType &pair : decodeKeyValuePairs(pairs)) {
            if (pair.key != kReqSizeKey) continue;
            entry.logical = static_cast<long>(truncated(pair.value));
            sized = true;
            break;
        }
        if (!sized) {
            VP_LOG(LOG_SEVERE, "Can't find real size for vvid = %s", vv.id.c_str());
            // Without a recorded size the volume's virtual size stands in: 2097152 blocks of 512
            // bytes are 1024 MiB.
            const double bytes = std::strtod(vv.blocksize.c_str(), nullptr) * std::strtod(vv.virtualsz.c_str(), nullptr);
            entry.logical = static_cast<long>(static_cast<long long>(bytes) / kMiB);
        }
        VP_LOG(LOG_FINER, "vvol:%s, ss.logical = %ld\n", vv.name.c_str(), entry.logical);
        VP_LOG(LOG_FINER, "vvol:%s, ss.unshared = %ld\n", vv.name.c_str(), entry.unshared);
        VP_LOG(LOG_FINER, "vvol:%s, ss.committed = %ld\n", vv.name.c_str(), entry.committed);
        space.push_back(entry);
    }
    return true;
}

// Ids that are not valid are dropped without a fault, and a request with no valid id succeeds with
// nothing added. A client must therefore match the answers by objectId.
bool vasa_spaceStatsForVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vVolIds,
                                     std::vector<Vasa_SpaceStats> &spaceStats, Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINEST, "vasa_spaceStatsForVirtualVolume entering ===============");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_INFO, "Invalid session");
        return false;
    }
    std::vector<std::string> ids;
    for (const std::string &id : vVolIds)
        if (isValidIdentifier(NAA_PREFIX_FORMAT, id)) ids.push_back(id);
    if (ids.empty()) {
        VP_LOG(LOG_INFO, "vvolIds.empty");
        fault = SUCCESS;
        return true;
    }
    // One id per call, because getSpaceStatsForVV gives up at its first failure and would take the
    // remaining VVols down with it.
    for (const std::string &id : ids) {
        std::vector<VSpaceStats> space;
        std::string error;
        if (!getSpaceStatsForVV(session.profile(), {id}, space, error)) {
            // Left out: the answer has no way to mark logical and committed as not read, and zeros
            // would read as a VVol that uses nothing. The client asks again.
            VP_LOG(LOG_WARNING, "vasa_spaceStatsForVirtualVolume, space of %s cannot be read: %s",
                   log_client_text(id).c_str(), error.c_str());
            continue;
        }
        for (const VSpaceStats &s : space) {
            // A volume the array does not list comes back without figures; an entry that is zero
            // throughout is left out of the answer.
            if (s.logical == 0 && s.committed == 0 && s.unshared == 0) continue;
            Vasa_SpaceStats out;
            out.objectId = s.objectId;
            out.logical = s.logical;
            out.committed = s.committed;
            out.unshared = s.unshared;
            out.unsharedValid = s.unsharedValid;
            spaceStats.push_back(out);
        }
    }
    fault = SUCCESS;
    session.release();
    VP_LOG(LOG_INFO, "vasa_spaceStatsForVirtualVolume succeeded ===============");
    return true;
}

namespace {

// The device type of a CPG's data space, as getsys names it.
const char *device_type(const QorCpgType &cpg) {
    // The result is used as a key into the systems map, so it has to be one of the three names
    // queried there. Any device type other than "2" and "4" counts as FC.
    const std::string &t = cpg.lddata_sd.devtypeInt;
    if (t == "2") return "NL";
    if (t == "4") return "SSD";
    return "FC";
}

}  // namespace

// With capability profile ids the answer has one record for each of them; without, a single record
// sums up the container.
bool vasa_spaceStatsForStorageContainer(const Vasa_HttpCookies &httpCookies, const std::string &containerId,
                                        const std::vector<std::string> &capProfileIds,
                                        std::vector<Vasa_ContainerSpaceStats> &spaceStats, Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINEST, "vasa_spaceStatsForStorageContainer entering ===============");
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        VP_LOG(LOG_INFO, "vasa_spaceStatsForStorageContainer, Can't get session");
        return false;
    }
    if (!isValidIdentifier(HYPHENS_ONLY_FORMAT, containerId)) {
        VP_LOG(LOG_WARNING, "vasa_spaceStatsForStorageContainer, invalid containerId");
        return vasa_fail(fault, INVALID_ARGUMENT, " : containerId is invalid");
    }
    const bool perProfile = !capProfileIds.empty();
    for (const std::string &id : capProfileIds)
        if (id.empty()) return vasa_fail(fault, NOT_FOUND, "");
    QorStorageContainer container;
    if (!getStorageContainerInfo(session.profile(), containerId, container)) {
        VP_LOG(LOG_SEVERE, "getStorageContainerInfo failed, containerId=%s cannot be located",
               log_client_text(containerId).c_str());
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    const std::vector<QorStorageContainerCapabilityToCpgMap> all = container.getCapabilityCpgs();
    std::vector<QorStorageContainerCapabilityToCpgMap> caps;
    if (perProfile) {
        // Follows the order of the request and adds at most one entry per id. A shorter result
        // therefore proves that some id was not found: three ids with one unknown leave two
        // entries and end in NOT_FOUND.
        for (const std::string &id : capProfileIds)
            for (const QorStorageContainerCapabilityToCpgMap &cap : all)
                if (cap.capabilityId == id) {
                    caps.push_back(cap);
                    break;
                }
        if (caps.size() < capProfileIds.size())
            return vasa_fail(fault, NOT_FOUND, " : caps size and capProfile size  do not match");
    } else {
        caps = all;
    }
    // Reached when no profile was named and the container has no capability entries. It also
    // guarantees the first record that the sum below starts from.
    if (caps.empty()) return vasa_fail(fault, NOT_FOUND, " : caps is empty");

    // All three device types are asked for, whether or not a CPG uses them, and one failed call
    // fails the operation. A single type without results is accepted and counts as zero capacity
    // later.
    std::map<std::string, std::vector<QorSysType>> systems;
    for (const char *type : {"FC", "SSD", "NL"}) {
        std::string error;
        if (qortcl_getsys(session.credential(), type, systems[type], error) != QORTCL_SUCCESS) {
            if (std::string(type) == "FC")
                VP_LOG(LOG_SEVERE, "vasa_spaceStatsForStorageContainer, qortcl_getsys for FC failed; error: %s",
                       error.c_str());
            else
                VP_LOG(LOG_SEVERE, "vasa_spaceStatsForStorageContainer, qortcl_getsys for %s failed: error: %s", type,
                       error.c_str());
            fault = generateFaultForOSError(VASA_UNDEFINED, error);
            return false;
        }
    }
    if (systems["FC"].empty() && systems["SSD"].empty() && systems["NL"].empty()) {
        const char text[] = "No results from qortcl_getsys for FC, SSD and NL";
        VP_LOG(LOG_SEVERE, "%s", text);
        fault = generateFaultForOSError(VASA_UNDEFINED, text);
        return false;
    }

    std::vector<Vasa_ContainerSpaceStats> records;
    // CPGs of one device type draw on the same system capacity, so the container's sum may take it
    // only once. With two FC entries and 1000 in total, the first record carries 1000 and the
    // second stays zero.
    std::map<std::string, bool> counted;
    for (const QorStorageContainerCapabilityToCpgMap &cap : caps) {
        Vasa_ContainerSpaceStats r;
        r.objectId = perProfile ? cap.capabilityId : containerId;
        // Zeroed first, so a record skipped as already counted adds nothing to the sum. The
        // logical fields stay zero in both modes.
        r.physicalTotal = r.physicalFree = r.physicalUsed = 0;
        r.logicalLimit = r.logicalFree = r.logicalUsed = 0;
        const std::string type = device_type(cap.memberProperties);
        if (!perProfile && counted[type]) {
            records.push_back(r);
            continue;
        }
        counted[type] = true;
        const std::vector<QorSysType> &sys = systems[type];
        const int64_t deviceTotal = sys.empty() ? 0 : truncated(sys.front().capacity.total);
        const int64_t growthLimit = truncated(cap.memberProperties.sdgrow.glimit);
        // A growth limit matters only when profiles were named; a limit of 0 falls through to the
        // system's capacity.
        if (perProfile && growthLimit > 0) {
            // The smaller of limit and device capacity holds: 5000 and a limit of 2000 give 2000.
            // With no capacity known, the limit stands alone.
            r.physicalTotal = deviceTotal > 0 && deviceTotal < growthLimit ? deviceTotal : growthLimit;
            const QorCpgType &cpg = cap.memberProperties;
            // Each part is divided by itself and rounds down, so three values of 3000 give 3,
            // where dividing their sum would give 4.
            r.physicalUsed = leading_number(cpg.usrused) / 2048 + leading_number(cpg.saused) / 2048 +
                             leading_number(cpg.sdused) / 2048;
            // A CPG used beyond its limit has no free space, not a negative amount.
            r.physicalFree = r.physicalTotal > r.physicalUsed ? r.physicalTotal - r.physicalUsed : 0;
        } else {
            r.physicalFree = sys.empty() ? 0 : truncated(sys.front().capacity.free);
            r.physicalTotal = deviceTotal;
            // Used space is derived only from a known total; otherwise it stays 0.
            r.physicalUsed = r.physicalTotal > 0 ? r.physicalTotal - r.physicalFree : 0;
        }
        records.push_back(r);
    }
    if (perProfile) {
        spaceStats.insert(spaceStats.end(), records.begin(), records.end());
    } else {
        // Starts from the first record, which already carries the container's id, and adds only
        // the physical figures of the others.
        Vasa_ContainerSpaceStats sum = records.front();
        for (size_t i = 1; i < records.size(); ++i) {
            sum.physicalTotal += records[i].physicalTotal;
            sum.physicalFree += records[i].physicalFree;
            sum.physicalUsed += records[i].physicalUsed;
        }
        spaceStats.push_back(sum);
    }
    fault = SUCCESS;
    session.release();
    VP_LOG(LOG_FINEST, "vasa_spaceStatsForStorageContainer exiting ===============");
    return true;
}
