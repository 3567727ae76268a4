#include "vasa_func_helper/vasa_hostmap.h"

#include <strings.h>

#include <map>
#include <mutex>
#include <vector>

#include "log.h"
#include "qortcl_api.h"

using std::string;
using std::vector;

const char kHostMapNoKeyValues[] = "no key-value pair found";

namespace {

const char kCountKey[] = "VP-IN-numofhostbound";
const char kUuidKey[] = "VP-IN-hostuuid";
const char kWwnKey[] = "VP-IN-hostwwn";
const char kVvolNameKey[] = "VP-MD-VMW_VVolName";

// One lock per volume, held from the read of its key-values to the last write, so that two
// bindings of one volume never both take the same number. The table itself is guarded by
// gHostMapMutex, which is never held while an array command runs; an entry lives while in use.
struct VolumeLock {
    std::mutex mutex;
    int users = 0;
};
std::mutex gHostMapMutex;
std::map<string, VolumeLock> gVolumeLocks;

class VolumeGuard {
public:
    explicit VolumeGuard(const string &vvId) : m_Id(vvId) {
        {
            std::lock_guard<std::mutex> table(gHostMapMutex);
            m_Lock = &gVolumeLocks[vvId];
            ++m_Lock->users;
        }
        m_Lock->mutex.lock();
    }
    ~VolumeGuard() {
        m_Lock->mutex.unlock();
        std::lock_guard<std::mutex> table(gHostMapMutex);
        if (--m_Lock->users == 0) gVolumeLocks.erase(m_Id);
    }
    VolumeGuard(const VolumeGuard &) = delete;
    VolumeGuard &operator=(const VolumeGuard &) = delete;

private:
    string m_Id;
    VolumeLock *m_Lock;
};

// The number a count value starts with (its leading digits; 0 when there are none or when they
// run past any count a volume could hold).
int leading_number(const string &text) {
    int n = 0;
    for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (i >= 9) return 0;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

// The binding number of `key` when it is `prefix` followed by a number as "%d" writes it, else 0.
int number_of(const string &key, const char *prefix) {
    const string p(prefix);
    if (key.compare(0, p.size(), p) != 0 || key.size() == p.size() || key[p.size()] == '0') return 0;
    const string rest = key.substr(p.size());
    return rest.find_first_not_of("0123456789") == string::npos ? leading_number(rest) : 0;
}

string numbered(const char *prefix, int n) { return prefix + std::to_string(n); }

// The volume's key-values, decoded.
struct Record {
    vector<QorKeyValuesType> pairs;
    int count = 0;  // the first count key's number; 0 without one

    // The first value of `key`; null when the key is absent.
    const string *value(const string &key) const {
        for (const QorKeyValuesType &kv : pairs)
            if (kv.key == key) return &kv.value;
        return nullptr;
    }
    // The numbers 1..count whose uuid equals `hostUuid` ignoring case, in listing order. Keys numbered
    // beyond the count (left by a clean-up that did not finish) are no bindings.
    vector<int> slots_of(const string &hostUuid) const {
        vector<int> out;
        for (const QorKeyValuesType &kv : pairs) {
            int n = number_of(kv.key, kUuidKey);
            if (n >= 1 && n <= count && strcasecmp(kv.value.c_str(), hostUuid.c_str()) == 0) out.push_back(n);
        }
        return out;
    }
};

bool read_record(const Credential &credential, const string &vvId, Record &record, string &error) {
    vector<QorKeyValuesType> raw;
    if (qortcl_getkeyvalues(credential, "vv", vvId, "", raw, error) != QORTCL_SUCCESS) {
        VP_LOG(LOG_SEVERE, "qortcl_getkeyvalues failed");
        return false;
    }
    record.pairs = decodeKeyValuePairs(raw);
    if (const string *count = record.value(kCountKey)) record.count = leading_number(*count);
    return true;
}

bool write(const Credential &credential, const string &vvName, const string &options, const char *what,
           const string &whom, string &error) {
    if (qortcl_setvv(credential, vvName, options, error) == QORTCL_SUCCESS) return true;
    VP_LOG(LOG_SEVERE, "qortcl_setvv %s failed for %s", what, whom.c_str());
    return false;
}

string entry(const char *prefix, int n, const string &value) {
    return numbered(prefix, n) + "=" + encodeKeyValue(value);
}

}  // namespace

bool VasaHostMap::save(const Credential &credential, const string &vvId, const string &vvName,
                       const string &hostUuid, const string &hostWwn, string &error) {
    if (vvId.empty() || vvName.empty() || hostUuid.empty() || hostWwn.empty()) return true;
    VolumeGuard guard(vvId);
    Record record;
    if (!read_record(credential, vvId, record, error)) return false;
    const int n = record.count + 1;
    const string options = "-setkv {" + string(kCountKey) + "=" + std::to_string(n) + "," +
                           entry(kUuidKey, n, hostUuid) + "," + entry(kWwnKey, n, hostWwn) + "}";
    return write(credential, vvName, options, "-setkv", vvName, error);
}

bool VasaHostMap::remove(const Credential &credential, const string &vvId, const string &vvName,
                         const string &hostUuid, string &error) {
    if (vvId.empty() || vvName.empty()) return true;
    VolumeGuard guard(vvId);
    Record record;
    if (!read_record(credential, vvId, record, error)) return false;
    if (record.pairs.empty()) return true;
    const vector<int> slots = record.slots_of(hostUuid);
    if (record.count < 1 || slots.empty()) {
        VP_LOG(LOG_INFO, "Can't find host map key-value pair");
        return true;
    }
    const int count = record.count, slot = slots.front(), left = count - 1;
    // The last binding moves into the freed number. Without its uuid there is nothing to move, and
    // the freed number's own keys go too.
    const string *movedUuid = slot != count ? record.value(numbered(kUuidKey, count)) : nullptr;
    const string *movedWwn = record.value(numbered(kWwnKey, count));
    string cleared = numbered(kUuidKey, count) + "," + numbered(kWwnKey, count);
    if (slot != count && !movedUuid) cleared += "," + numbered(kUuidKey, slot) + "," + numbered(kWwnKey, slot);
    if (left < 1)
        return write(credential, vvName, "-clrkey " + string(kCountKey) + "," + cleared, "-clrkey", vvId, error);

    // The new count and the moved binding are written before the old keys go: a failure in
    // between leaves every binding whole (the old keys then lie beyond the count, where no
    // operation reads them and the next save writes over them).
    string set = "-setkv {" + string(kCountKey) + "=" + std::to_string(left);
    if (movedUuid)
        set += "," + entry(kUuidKey, slot, *movedUuid) + "," + entry(kWwnKey, slot, movedWwn ? *movedWwn : "");
    set += "}";
    if (!write(credential, vvName, set, "-setkv", vvId, error)) return false;
    return write(credential, vvName, "-clrkey " + cleared, "-clrkey", vvId, error);
}

bool VasaHostMap::removeAll(const Credential &credential, const string &vvId, const string &vvName,
                            string &error) {
    if (vvId.empty() || vvName.empty()) {
        error = "vvId or vvName is empty";
        VP_LOG(LOG_SEVERE, "%s", error.c_str());
        return false;
    }
    VolumeGuard guard(vvId);
    Record record;
    if (!read_record(credential, vvId, record, error)) return false;
    if (record.pairs.empty()) {
        error = "Can't find key-value pair";
        VP_LOG(LOG_SEVERE, "%s", error.c_str());
        return false;
    }
    string keys;
    for (const QorKeyValuesType &kv : record.pairs) {
        if (kv.key != kCountKey && !number_of(kv.key, kUuidKey) && !number_of(kv.key, kWwnKey)) continue;
        keys += (keys.empty() ? "" : ",") + kv.key;
    }
    if (keys.empty()) return true;
    return write(credential, vvName, "-clrkey " + keys, "-clrkey", vvId, error);
}

bool VasaHostMap::getHostName(const Credential &credential, const string &vvId, const string &hostUuid,
                              string &hostName, string &error) {
    hostName.clear();
    error.clear();
    if (hostUuid.empty() || vvId.empty()) return true;
    Record record;
    {
        VolumeGuard guard(vvId);
        if (!read_record(credential, vvId, record, error)) return false;
    }
    if (record.pairs.empty()) {
        VP_LOG(LOG_SEVERE, "qortcl_getkeyvalues returns empty for : %s", vvId.c_str());
        error = kHostMapNoKeyValues;
        return false;
    }
    const vector<int> slots = record.slots_of(hostUuid);
    if (!record.value(kVvolNameKey) || slots.empty()) {
        VP_LOG(LOG_WARNING, "%s is not a VVOL or has no host map stored", vvId.c_str());
        return true;
    }
    const string *wwn = record.value(numbered(kWwnKey, slots.back()));
    if (!wwn || wwn->empty()) {
        VP_LOG(LOG_SEVERE, "Can't find host WWN for host uuid%s", hostUuid.c_str());
        error = "Can't find host WWN";
        return false;
    }
    vector<QorHostType> hosts;
    if (qortcl_gethost(credential, "", hosts, error) != QORTCL_SUCCESS || hosts.empty()) {
        VP_LOG(LOG_SEVERE, "qortcl_gethost failed");
        return false;
    }
    // The whole initiator name, ignoring case: a prefix would let one port stand for another.
    for (const QorHostType &host : hosts) {
        for (const QorHost_PortType &port : host.pstart) {
            const string *name = port.type == "fc" ? &port.wwn : port.type == "iscsi" ? &port.iscsi_name : nullptr;
            if (name && !name->empty() && strcasecmp(name->c_str(), wwn->c_str()) == 0) {
                hostName = host.name;
                return true;
            }
        }
    }
    VP_LOG(LOG_SEVERE, "Can't find host name for %s", hostUuid.c_str());
    return false;
}
