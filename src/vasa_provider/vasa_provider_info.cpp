/*
 * The constructor fills one record with fixed values and then settles the provider's uid, and the
 * getters hand out copies from that record. The uid file has three outcomes: a token in it is
 * used, a missing file or one without a token leads to a new uid that is written, and an
 * unreadable file leads to a new uid held in memory only.
 */
#include "vasa_provider_info.h"

#include <cstdio>
#include <sstream>

#include "log.h"
#include "vasa_paths.h"
#include "vasa_store_file.h"
#include "vasa_uuid.h"

const char kVasaVendorProviderVersion[] = "2.1.8";

VasaProviderInfo *VasaProviderInfo::m_Instance = nullptr;

namespace {

// Others may read the uid; it is no secret.
const mode_t kUidFileMode = 0644;

}  // namespace

VasaProviderInfo *VasaProviderInfo::getInstance() {
    if (!m_Instance) m_Instance = new VasaProviderInfo();
    return m_Instance;
}

// The next getInstance builds a new object and reads the uid file again; pointers obtained earlier
// are no longer valid.
void VasaProviderInfo::destroyInstance() {
    delete m_Instance;
    m_Instance = nullptr;
}

VasaProviderInfo::VasaProviderInfo() {
    m_Info.name = "Vexa Kelm VASA Provider";
    m_Info.sessionId = "0";
    m_Info.vasaApiVersion = "2.0";
    m_Info.vasaVendorProviderVersion = kVasaVendorProviderVersion;
    m_Info.defaultNamespace = "com.vexa.kelm";
    // 10800 seconds are three hours.
    m_Info.defaultSessionTimeoutInSeconds = 10800;
    m_Info.needsExplicitActivation = false;
    m_Info.maxBatchSize = 0;
    m_Info.retainVasaProviderCertificate = false;
    std::printf("Provider version is %s\n", kVasaVendorProviderVersion);
    populate_provider_info();
    load_uid();
}

void VasaProviderInfo::populate_provider_info() {
    populate_supported_profiles();
    populate_supported_vendor_model();
}

void VasaProviderInfo::populate_supported_profiles() {
    m_Info.supportedProfile = {PROFILE_BLOCKDEVICE, PROFILE_CAPABILITY, PROFILE_PROFILE_BASED_MGMT,
                               PROFILE_VIRTUAL_VOLUME};
}

// This appends, while the profile list is assigned, so a second call on the same object would list
// the model twice.
void VasaProviderInfo::populate_supported_vendor_model() {
    Vasa_VendorModel model;
    model.vendorId = "Kelmdata";
    model.modelId = "VV";
    m_Info.supportedVendorModel.push_back(model);
}

void VasaProviderInfo::load_uid() {
    int found = is_uid_exist();
    if (found == 1) return;
    if (found == 0) {
        // A file still present here held no token and may be replaced. If there was none, the uid
        // is written with create, which keeps a file that another process makes in the meantime;
        // this run then continues with its own uid and logs that it was not written.
        generate_uid(vasa_store_present(vp_path(VP_PATH_UID_FILE)));
        return;
    }
    // The file holds the identity vCenter knows this provider by: replacing it would make the
    // provider a stranger to every client, so it stays for an operator to repair.
    m_Info.uid = vp_random_uuid();
    log_debug(LOG_SEVERE, __FILE__, __LINE__,
              "Unable to read the provider uid file %s: this run uses the new uid %s, the file is left as it is",
              vp_path(VP_PATH_UID_FILE), m_Info.uid.c_str());
}

int VasaProviderInfo::is_uid_exist() {
    const char *path = vp_path(VP_PATH_UID_FILE);
    std::string bytes;
    // A failed read leaves `uid` as it was; whether something exists at the path separates -1
    // (leave the file alone) from 0 (a new one may be written).
    if (!vasa_store_read(path, bytes)) return vasa_store_present(path) ? -1 : 0;
    std::istringstream words(bytes);
    m_Info.uid.clear();
    // Extraction skips leading white space and stops at the next, so a file edited by hand to hold
    // "abc" and a line end still gives "abc".
    words >> m_Info.uid;
    if (!m_Info.uid.empty()) return 1;
    log_debug(LOG_WARNING, __FILE__, __LINE__, "The provider uid file %s holds no uid: a new one is written", path);
    return 0;
}

// The uid is set before the write, so the provider has one to report even when the file cannot be
// written.
void VasaProviderInfo::generate_uid(bool replace) {
    m_Info.uid = vp_random_uuid();
    const char *path = vp_path(VP_PATH_UID_FILE);
    bool written = replace ? vasa_store_write(path, m_Info.uid, kUidFileMode)
                           : vasa_store_create(path, m_Info.uid, kUidFileMode);
    if (!written)
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "Unable to write the provider uid file %s: the uid %s lasts until the provider restarts", path,
                  m_Info.uid.c_str());
}
