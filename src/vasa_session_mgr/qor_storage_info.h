// The array's identity, read once per process with the credential of the first session set up, and
// the domains of a session's array user.
//
//   std::string error;
//   if (!QorStorageInfo::init(credential, error)) ...;     // the array's message in `error`
//   std::string arrayId = QorStorageInfo::getBrisenId();   // "" until a first init succeeded
//
// The first fill is serialised: the record and the id are written by one caller, and the flag is set
// only once both are complete; afterwards every thread reads them without a lock.
#ifndef QOR_STORAGE_INFO_H
#define QOR_STORAGE_INFO_H

#include <atomic>
#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_system.h"

class QorStorageInfo {
public:
    // True at once after a first success; otherwise reads the system record.
    static bool init(const Credential &credential, std::string &error);
    // The same as init: reads the system record unless it is cached, and caches it.
    static bool buildCachedSysInfo(const Credential &credential, std::string &error);
    // "" until a first init succeeded.
    static std::string getBrisenId();
    // Null until a first init succeeded.
    static QorSysType *getSysInfo();
    // The first domain of the user's current CLI connection ("all" for a user without domain
    // restriction); false when the query fails or no connection is the current one.
    static bool getUserDomainName(const Credential &credential, std::string &name, std::string &error);
    // Every domain of that connection, in the array's order; `names` emptied first.
    static bool getUserDomainNames(const Credential &credential, std::vector<std::string> &names,
                                   std::string &error);

    // Tests only: back to the state at load.
    static void resetForTest();

private:
    static bool readSysInfo(const Credential &credential, std::string &error);

    static std::atomic<bool> gIsInit;
    static std::string gBrisenId;
    static QorSysType gSysInfo;
};

#endif
