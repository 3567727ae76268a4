/*
 * Keeps the array's system record and id for the whole process and looks up a user's domains. init
 * fills the record through readSysInfo under g_fill_mutex and then raises gIsInit, which the
 * getters test before they touch the data. The domain queries bypass this cache and ask the array
 * at each call.
 */
#include "qor_storage_info.h"

#include <mutex>

#include "log.h"
#include "qortcl_user.h"

std::atomic<bool> QorStorageInfo::gIsInit{false};
std::string QorStorageInfo::gBrisenId;
QorSysType QorStorageInfo::gSysInfo;

namespace {

// Serialises every write of the record and the id.
std::mutex g_fill_mutex;

}  // namespace

// The caller holds g_fill_mutex. Nothing is written until the query has brought at least one
// record, so a failed attempt can simply be repeated.
bool QorStorageInfo::readSysInfo(const Credential &credential, std::string &error) {
    std::vector<QorSysType> system;
    if (qortcl_getsys(credential, "", system, error) != QORTCL_SUCCESS || system.empty()) {
        VP_LOG(LOG_SEVERE, "QorStorageInfo::init, qortcl_getsys failed");
        return false;
    }
    gBrisenId = system.front().id;
    gSysInfo = system.front();
    return true;
}

bool QorStorageInfo::init(const Credential &credential, std::string &error) {
    if (gIsInit.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(g_fill_mutex);
    // Another thread may have filled the record while this one waited; without this second test it
    // would be rewritten under readers that take no lock.
    if (gIsInit.load(std::memory_order_acquire)) return true;
    if (!readSysInfo(credential, error)) return false;
    // Stored after both writes and paired with the acquire loads in the getters: a thread that
    // sees true also sees the complete record.
    gIsInit.store(true, std::memory_order_release);
    return true;
}

bool QorStorageInfo::buildCachedSysInfo(const Credential &credential, std::string &error) {
    return init(credential, error);
}

std::string QorStorageInfo::getBrisenId() {
    return gIsInit.load(std::memory_order_acquire) ? gBrisenId : std::string();
}

QorSysType *QorStorageInfo::getSysInfo() { return gIsInit.load(std::memory_order_acquire) ? &gSysInfo : nullptr; }

bool QorStorageInfo::getUserDomainNames(const Credential &credential, std::vector<std::string> &names,
                                        std::string &error) {
    names.clear();
    std::vector<QorUserConnType> connections;
    if (qortcl_getuserconn(credential, connections, error) != QORTCL_SUCCESS || connections.empty()) {
        VP_LOG(LOG_SEVERE, "QorStorageInfo::init, qortcl_getuser failed");
        return false;
    }
    const QorUserConnType *current = nullptr;
    for (const QorUserConnType &c : connections)
        if (c.isCurrent == "1") {
            current = &c;
            break;
        }
    if (!current) return false;
    // One name, or a braced list of names separated by blanks.
    std::string text = current->domains;
    if (!text.empty() && text.front() == '{') {
        text.erase(0, 1);
        if (!text.empty() && text.back() == '}') text.pop_back();
    }
    // For "{prod test}" the text is now 9 characters long: the blank at 4 gives "prod" and pos 5,
    // then no further blank sets end to 9, which gives "test", and pos 10 ends the loop. Two
    // blanks in a row make end equal to pos and add no name.
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) names.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return true;
}

bool QorStorageInfo::getUserDomainName(const Credential &credential, std::string &name, std::string &error) {
    name.clear();
    std::vector<std::string> names;
    if (!getUserDomainNames(credential, names, error)) return false;
    if (!names.empty()) name = names.front();
    return true;
}

// Readers take no lock, so no other thread may be using the record, or a pointer from getSysInfo,
// during this call.
void QorStorageInfo::resetForTest() {
    std::lock_guard<std::mutex> lock(g_fill_mutex);
    gIsInit.store(false);
    gBrisenId.clear();
    gSysInfo = QorSysType();
}
