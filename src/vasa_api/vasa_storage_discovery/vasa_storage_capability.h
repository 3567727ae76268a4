// The provider's built-in storage capabilities: the five dimensions of a LUN (provisioning, volume
// type, drive, RAID level, remote copy) and the process-wide list of the 96 combinations offered
// to clients, each named by its five codes ("ThinVCpyMxR6NoRC").
//
//   for (const QorCapability &cap : *QorCapability::getCapabilityList())
//       if (cap.getProvType() == lun.getProvType() && ...) ... cap.getVasaCap().uniqueId ...
#ifndef VASA_STORAGE_CAPABILITY_H
#define VASA_STORAGE_CAPABILITY_H

#include <string>
#include <vector>

#include "vasa2.h"

enum QorCapbilityType {
    UNKNOWN = -2,
    UNKNOWN_SILENT = -1,
    PROV_TYPE_FULL = 0,
    PROV_TYPE_THIN = 1,
    VV_TYPE_BASE = 2,
    VV_TYPE_VIRTUAL_COPY = 3,
    VV_TYPE_PHYSICAL_COPY = 4,
    DRIVE_FC = 5,
    DRIVE_NL = 6,
    DRIVE_SSD = 7,
    DRIVE_MIXED = 8,
    RAID0 = 9,
    RAID1 = 10,
    RAID5 = 11,
    RAID6 = 12,
    REMOTE_COPY_ENABLED = 13,
    REMOTE_COPY_NOT_ENABLED = 14,
    PROV_TYPE_UNKNOWN = 15,
    VV_TYPE_UNKNOWN = 16,
    DRIVE_UNKNOWN = 17,
    RAID_UNKNOWN = 18,
    REMOTE_COPY_UNKNOWN = 19,
};

// Code and detail of the dimension values 0 (PROV_TYPE_FULL) to 14 (REMOTE_COPY_NOT_ENABLED).
struct QorCapabilityText {
    const char *code;
    const char *detail;
};
extern const QorCapabilityText CAPABILITY_LIST[15];

class QorCapability {
public:
    // Every dimension unknown, the VASA record empty; makes sure the built-in list exists.
    QorCapability();

    // The built-in list, built at its first use in the process (safe from any number of threads at
    // once) and then only read: Thin with VCpy, Thin with Base, Full with Base, each over the
    // drives Mx, SSD, NL, FC, the RAID levels 6, 5, 1, 0 and NoRC before RC.
    static const std::vector<QorCapability> *getCapabilityList();
    // The size of the list as it stands: 0 before its first use, 96 after.
    static size_t getCount();
    // Empties the list for good (it is not built again in this process). Nothing calls it.
    static void ReleaseAll();

    QorCapbilityType getProvType() const { return mProvType; }
    QorCapbilityType getVvType() const { return mVvType; }
    QorCapbilityType getDriveType() const { return mDriveType; }
    QorCapbilityType getRaidType() const { return mRaidType; }
    QorCapbilityType getRemoteCopyType() const { return mRemoteCopy; }
    void setProvType(QorCapbilityType t) { mProvType = t; }
    void setVvType(QorCapbilityType t) { mVvType = t; }
    void setDriveType(QorCapbilityType t) { mDriveType = t; }
    void setRaidType(QorCapbilityType t) { mRaidType = t; }
    void setRemoteCopyType(QorCapbilityType t) { mRemoteCopy = t; }

    Vasa_StorageCapability getVasaCap() const { return mVasaStorageCapability; }

private:
    static void initialize();

    QorCapbilityType mProvType = PROV_TYPE_UNKNOWN;
    QorCapbilityType mVvType = VV_TYPE_UNKNOWN;
    QorCapbilityType mDriveType = DRIVE_UNKNOWN;
    QorCapbilityType mRaidType = RAID_UNKNOWN;
    QorCapbilityType mRemoteCopy = REMOTE_COPY_UNKNOWN;
    Vasa_StorageCapability mVasaStorageCapability;
};

#endif
