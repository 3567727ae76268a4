// Builders of the array's discovery records, rebuilt from array commands on every call, and the
// two readers of array positions that discovery and event resolution share.
//
//   std::vector<QorStoragePort> ports;
//   std::string error;
//   if (!getStoragePortsFromBrisen(profile, ports, error) && !error.empty()) ... a failed command ...
//   // false with an empty error: no ports or no hosts, an empty list
//
// Every builder appends to the list it is given, returns true on success and false with the
// command client's error text on an array failure; it adds no text of its own.
#ifndef VASA_STORAGE_DISCOVERY_UTIL_H
#define VASA_STORAGE_DISCOVERY_UTIL_H

#include <set>
#include <string>
#include <vector>

#include "qortcl_api.h"
#include "vasa2.h"
#include "vasa_storage_discovery/vasa_storage_capability.h"

class VasaSessionProfile;

// ---- positions ----------------------------------------------------------------------------------

// A controller node's position (0 for node 0) from its `nodepos_bitmask`, the decimal text of a
// mask with the node's one bit set (1 for node 0, 2 for node 1). Any other text (no bit, several,
// not a number) is read as the node number itself, the way atol reads it, with a WARN line.
int vasa_node_position(const std::string &nodeposBitmask);

// A port position as numbers: the array writes it "node:slot:port" (getport, host paths, VLUNs)
// and some texts "node slot port".
struct VasaPortPosition {
    int node = -1;
    int slot = -1;
    int port = -1;
    bool operator==(const VasaPortPosition &o) const { return node == o.node && slot == o.slot && port == o.port; }
};
// True with `position` set when `text` is three decimal numbers joined by ":" or by blanks;
// false, `position` untouched, for anything else.
bool vasa_port_position(const std::string &text, VasaPortPosition &position);
// Whether two position texts name one port: equal numbers, or equal texts where either is not a
// position.
bool vasa_same_port_position(const std::string &a, const std::string &b);

// ---- records ------------------------------------------------------------------------------------

// One array port a session's host reaches, with its position and the node it sits on.
class QorStoragePort {
public:
    Vasa_StoragePort *getVasaPort() { return &mVasaPort; }
    const Vasa_StoragePort *getVasaPort() const { return &mVasaPort; }
    int getParentNodeId() const { return mParentNodeId; }
    std::string getLpId() const { return mLpId; }
    void setParentNodeId(int id) { mParentNodeId = id; }
    void setLpId(std::string lpid) { mLpId = std::move(lpid); }

private:
    Vasa_StoragePort mVasaPort;
    int mParentNodeId = -1;
    std::string mLpId;
};

// One controller node; its node id is the node's position (vasa_node_position).
class QorStorageProcessor {
public:
    Vasa_StorageProcessor *getVasaProcessor() { return &mVasaProcessor; }
    const Vasa_StorageProcessor *getVasaProcessor() const { return &mVasaProcessor; }
    int getNodeId() const { return mNodeId; }
    void setNodeId(int id) { mNodeId = id; }

private:
    Vasa_StorageProcessor mVasaProcessor;
    int mNodeId = -1;
};

// One LUN of the session's host: an exported volume, with its five capability dimensions when
// they were asked for (all unknown otherwise).
class QorStorageLun {
public:
    Vasa_StorageLun *getVasaLun() { return &mVasaLun; }
    const Vasa_StorageLun *getVasaLun() const { return &mVasaLun; }
    QorCapability *getQorCap() { return &mQorCap; }
    const QorCapability *getQorCap() const { return &mQorCap; }

private:
    Vasa_StorageLun mVasaLun;
    QorCapability mQorCap;
};

// ---- builders -----------------------------------------------------------------------------------

// The array ports that the session's own initiators reach: an FC port when a host path of type
// "fc" through its position carries one of the initiators' port WWNs, an iSCSI port likewise for
// "iscsi" paths and the initiators' iSCSI names (whole names, letter case ignored). Each port
// once, FC ports first, each kind in the array's order. Three commands (getport, getiscsiport,
// gethost). False with `error` empty when the array has no port or no host.
bool getStoragePortsFromBrisen(VasaSessionProfile *sessionProfile, std::vector<QorStoragePort> &ports,
                               std::string &error);

// The VLUNs (no sub-LUNs) through which the array exports volumes to the session's initiators:
// an "iscsi" VLUN whose host name is an initiator's iSCSI name, else an "fc" VLUN whose host WWN
// is an initiator's port WWN (whole names, letter case ignored); each VLUN once, in the array's
// order. One command.
bool getVlunsUsedByArray(VasaSessionProfile *sessionProfile, std::vector<QorVLunType> &luns, std::string &error);

// One LUN per volume exported to the session's initiators, in the order of each volume's first
// VLUN: unique id "<array>:vv:<wwn>", "naa.<wwn>", the name ("-" for none), sizes and thin flag
// from the volume record. With `doCap` also its dimensions: provisioning and volume type from the
// parents ("-1" and "-2" mean none), RAID and drive from the first user-space layout (snapshot
// space for a virtual copy), Mx for a CPG of an adaptive-optimisation configuration whose tiers
// differ in drives, RC for a volume of a remote-copy group. With `wanted`, only the LUNs of those
// unique ids, and only their volumes read. The volumes come through the volume cache (valid one
// second), read by name in bulk listings. Commands: the VLUN listing, the volume listings, and
// with `doCap` getaocfg, getcpg and getrcopy. Any failed command fails the builder with its
// text; only a volume the array does not know is left out.
bool getStorageLunsFromBrisen(VasaSessionProfile *sessionProfile, bool doCap, std::vector<QorStorageLun> &luns,
                              std::string &error, const std::set<std::string> *wanted = nullptr);

// One processor per controller node of the system record, in its order: unique id
// "<array>:node:<mask in hex><hname>", identifiers "node <position in hex>" and the host name.
// One command (getsys); no system record is a failure.
bool getStorageProcessorsFromBrisen(VasaSessionProfile *sessionProfile, std::vector<QorStorageProcessor> &processors,
                                    std::string &error);

// Appends the array's one protocol endpoint id, "naa." + the cached system WWN in lower case.
// False, `error` untouched, while no system record is cached. Needs no session.
bool getStorageProtocolEndpointList(std::vector<std::string> &pes, std::string &error);

#endif
