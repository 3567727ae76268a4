// The exports, logical disks, per-chunk volume data, physical disks and space of the simulated
// array (the map, VLUN, logical-disk, bitmap and space families). Included by sim_model.h.
#ifndef SIM_MAP_MODEL_H
#define SIM_MAP_MODEL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A VLUN: one volume (or "set:<volume set>") exported to one host under a LUN number.
struct SimVlun {
    std::string id;
    std::string vname;
    std::string lun;
    std::string hname;
    bool sublun = false;
};

// A volume set: "getvvset" lists it, and "set:<name>" VLUNs export its members.
struct SimVolumeSet {
    std::string id;
    std::string name;
    std::string domain;
    std::string comment;
    std::vector<std::string> members;
};

// A SCSI-2 reservation or a SCSI-3 persistent reservation with its registrations. Hosts make
// these over SCSI, not through the command line: only seed records create them.
struct SimReservation {
    struct Registration {
        std::string wwn, key, lpid, hostname;
    };
    int level = 2;
    std::string vvname, hostname, hostwwn, lpid, rsvtime;
    std::string rsvkey, rsvtype = "Write Exclusive", rsvtypeInt = "1", rsvgen = "1",
                rsvaptpl = "0";
    std::vector<Registration> regs;
};

// A logical disk. Its space is used by the volume regions that name it; it holds no data once
// no region of an existing volume does.
struct SimLogicalDisk {
    int id = 0;
    std::string name;
    std::string cpg;      // CPG name, "-" for none
    std::string cpgid;
    std::string raid = "1";
    std::string devtype = "FC";
    std::string owner = "0";
    std::string domain = "-";
    uint64_t sizeMiB = 0;
};

// One mapped region of a volume's space ("sa", "sd" or "usr"), in MiB.
struct SimVolumeRegion {
    std::string space;
    uint64_t vvoff = 0;
    uint64_t length = 0;
    int ldid = 0;
    uint64_t ldoff = 0;
};

// What a volume holds, chunk by chunk: the write generation of every written 64 KiB grain
// (absent: never written, not allocated). Two volumes of one family share a grain while its
// generations agree; a snapshot starts as a copy of its parent's map. An entry mirrors a
// volume of the volume table (`tableId`: its id there, which gives its identity) or stands on
// its own ("vvdata" seed records, `tableId` 0).
struct SimVolumeData {
    static const uint64_t kGrain = 65536;
    long tableId = 0;
    std::string name;
    std::string wwn;      // upper-case hexadecimal
    std::string family;   // the family's base volume
    std::string domain = "-";
    uint64_t sizeMiB = 0;
    std::map<uint64_t, uint64_t> grains;
    std::vector<SimVolumeRegion> regions;
};

struct SimPhysicalDisk {
    std::string id;
    std::string devtype = "FC";
    std::string state = "valid";
    std::string wwn;
    uint64_t sizeMiB = 0;
    uint64_t freeMiB = 0;
    uint64_t chunkMiB = 1024;
};

struct SimMapState {
    std::map<std::string, SimVolumeData> volumes;   // by name
    std::vector<SimVlun> vluns;                     // in creation order
    std::map<std::string, SimVolumeSet> vvsets;     // by name
    std::vector<SimReservation> reservations;
    std::map<int, SimLogicalDisk> lds;              // by id
    std::vector<SimPhysicalDisk> disks;
    unsigned long long syncedRevision = 0;  // the model revision the entries were last brought to
    uint64_t next_generation = 1;
    int next_vlun_id = 1;
    int next_vvset_id = 1;
    int next_ld_id = 1;
};

struct SimModel;

// A decimal number without sign or blanks.
bool sim_parse_u64(const std::string &text, uint64_t &value);
// Writes [offset, offset + length) of a volume (bytes): every grain touched gets a new
// generation. False when the volume is unknown or the range passes its end.
bool sim_volume_write(SimModel &model, const std::string &name, uint64_t offset, uint64_t length);
// Brings the entries of the volume table's volumes up to date, and drops the entries of
// volumes that left it (their regions then no longer use their logical disks). Every command
// of these families runs it first.
void sim_map_sync(SimModel &model);
// Starts `snapshot` as a point-in-time copy of `parent`'s data: a family that makes snapshots
// calls it once the snapshot is in the volume table (`wwn` is then not used); without such a
// volume the snapshot is a stand-alone entry with the parent's family and size.
bool sim_volume_snapshot(SimModel &model, const std::string &parent, const std::string &snapshot,
                         const std::string &wwn);
// A copy of differences' end: every grain in which `src` and `base` differ gets `src`'s content
// (or none) on `dst`. False when a volume is unknown.
bool sim_volume_copy_diffs(SimModel &model, const std::string &src, const std::string &base, const std::string &dst);
// The volume of a WWN (any letter case), or null.
SimVolumeData *sim_volume_by_wwn(SimModel &model, const std::string &wwn);
// The logical disk's space in use by regions, in MiB.
uint64_t sim_ld_used_mib(const SimModel &model, int ldid);

#endif
