// The snapshot preparations a session has parked: prepareToSnapshotVirtualVolume parks one under
// the VVol id it reserved, snapshotVirtualVolume claims it (takes it out), deleteVirtualVolume of
// the reserved id drops it. Each session profile holds its own store (`VasaSessionProfile::snapPrep`),
// so a preparation is seen only by the session that made it, and goes with that session when it
// expires, is replaced or is removed. Within the store every entry also belongs to the array user
// that parked it: another user's claim misses.
//
//   SnapPreparation prep;
//   if (profile->snapPrep.claim(cred.username, vvolId, prep)) ...;   // now the caller's alone
//
// Lock order: the session mutex, then the store's mutex, then the volume cache's locks; no array
// command runs under the store's mutex.
#ifndef VASA_SNAP_PREP_H
#define VASA_SNAP_PREP_H

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "vasa_vvol/vasa_vvol_commands.h"
#include "vasa_vvol/vasa_vvol_util.h"

class SnapPrepStore {
public:
    SnapPrepStore() = default;
    SnapPrepStore(const SnapPrepStore &) = delete;
    SnapPrepStore &operator=(const SnapPrepStore &) = delete;
    ~SnapPrepStore();

    // Parks `prep` for `user` under `prep.vvolId`, replacing what was parked there.
    void park(const std::string &user, const SnapPreparation &prep);
    // The preparation `user` parked under `reservedId`, left parked; false when there is none.
    bool find(const std::string &user, const std::string &reservedId, SnapPreparation &prep) const;
    // Takes the preparation out: true with `prep` filled; false (prep untouched) when there is none.
    bool claim(const std::string &user, const std::string &reservedId, SnapPreparation &prep);
    // Drops the preparation; whether there was one.
    bool drop(const std::string &user, const std::string &reservedId);
    size_t size() const;

    // Preparations parked in all stores of the process (tests see a session's go with it).
    static size_t parkedInProcess() { return parked_.load(); }

private:
    mutable std::mutex snapPrepMutex;
    std::map<std::pair<std::string, std::string>, SnapPreparation> entries_;  // (user, reserved id)
    static std::atomic<size_t> parked_;
};

#endif
