/*
 * Builds the list of storage capabilities once per process and hands out a pointer to it. Creating
 * a capability or asking for the list triggers the build, which runs under a once flag and
 * combines the values of five dimensions into named records. The size is kept apart in an atomic
 * and is set only when the list is complete.
 */
#include "vasa_storage_discovery/vasa_storage_capability.h"

#include <atomic>
#include <mutex>

// Indexed directly by QorCapbilityType, so the rows must stay in the order of the enum values 0 to
// 14. The unknown values, below 0 or above 14, have no row and must not be used as an index.
const QorCapabilityText CAPABILITY_LIST[15] = {
    {"Full", "Fully Provisioned"}, {"Thin", "Thin Provisioned"},  {"Base", "Base volume"},
    {"VCpy", "Virtual Copy"},      {"PCpy", "Physical Copy"},     {"FC", "Fibre Channel Drive"},
    {"NL", "Nearline Drive"},      {"SSD", "Solid State Drive"},  {"Mx", "Mixed Drive"},
    {"R0", "RAID0"},               {"R1", "RAID1"},               {"R5", "RAID5"},
    {"R6", "RAID6"},               {"RC", "Remote Protected"},    {"NoRC", ""},
};

namespace {

std::vector<QorCapability> gCapabilityList;
std::once_flag gIsInit;
// getCount reads the size while another thread may be building: it reads this in place of the vector.
std::atomic<size_t> gCount{0};

}  // namespace

QorCapability::QorCapability() { initialize(); }

void QorCapability::initialize() {
    // The capabilities made below run this constructor again; call_once lets them through at once
    // on the building thread, while other first callers wait for the whole list.
    static thread_local bool building = false;
    // Without this return, the constructor of each capability made below would enter call_once
    // again on the flag it is already running under.
    if (building) return;
    std::call_once(gIsInit, [] {
        building = true;
        // The order of the values in these five arrays is the order of the finished list.
        const QorCapbilityType provs[] = {PROV_TYPE_THIN, PROV_TYPE_FULL};
        const QorCapbilityType types[] = {VV_TYPE_PHYSICAL_COPY, VV_TYPE_VIRTUAL_COPY, VV_TYPE_BASE};
        const QorCapbilityType drives[] = {DRIVE_MIXED, DRIVE_SSD, DRIVE_NL, DRIVE_FC};
        const QorCapbilityType raids[] = {RAID6, RAID5, RAID1, RAID0};
        const QorCapbilityType copies[] = {REMOTE_COPY_NOT_ENABLED, REMOTE_COPY_ENABLED};
        for (QorCapbilityType prov : provs)
            for (QorCapbilityType type : types) {
                // Of the 6 pairs of provisioning and volume type, this drops both with a physical
                // copy and Full with a virtual copy. The 3 left, times 4 drives, 4 RAID levels and
                // 2 remote copy states, make 96.
                if (type == VV_TYPE_PHYSICAL_COPY || (prov == PROV_TYPE_FULL && type == VV_TYPE_VIRTUAL_COPY)) continue;
                for (QorCapbilityType drive : drives)
                    for (QorCapbilityType raid : raids)
                        for (QorCapbilityType copy : copies) {
                            QorCapability cap;
                            // This order fixes the unique id, so changing it would rename the
                            // capabilities. The values 1, 3, 8, 12, 13 give "ThinVCpyMxR6RC" and
                            // "Thin Provisioned, Virtual Copy, Mixed Drive, RAID6, Remote
                            // Protected".
                            const QorCapbilityType dims[] = {prov, type, drive, raid, copy};
                            std::string name, detail;
                            for (size_t i = 0; i < 5; ++i) {
                                name += CAPABILITY_LIST[dims[i]].code;
                                detail += CAPABILITY_LIST[dims[i]].detail;
                                if (i < 4) detail += ", ";
                            }
                            cap.mProvType = prov;
                            cap.mVvType = type;
                            cap.mDriveType = drive;
                            cap.mRaidType = raid;
                            cap.mRemoteCopy = copy;
                            cap.mVasaStorageCapability.uniqueId = name;
                            cap.mVasaStorageCapability.setCapName(name);
                            cap.mVasaStorageCapability.setCapDetail(detail);
                            gCapabilityList.push_back(cap);
                        }
            }
        // Published after the last push_back, so a concurrent getCount sees 0 or the full 96, not
        // a partial size.
        gCount = gCapabilityList.size();
        building = false;
    });
}

// The pointer refers to the shared list, which stays owned here; callers must not delete it.
const std::vector<QorCapability> *QorCapability::getCapabilityList() {
    initialize();
    return &gCapabilityList;
}

size_t QorCapability::getCount() { return gCount; }

void QorCapability::ReleaseAll() {
    // Uses up the once flag first; otherwise a later first use would build the list again.
    initialize();
    // Swapping with a temporary also gives up the storage, which clear() need not do. References
    // into the list are invalid from here on.
    std::vector<QorCapability>().swap(gCapabilityList);
    gCount = 0;
}
