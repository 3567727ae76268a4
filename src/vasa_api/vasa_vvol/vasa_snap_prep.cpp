/*
 * Keeps preparations in a map keyed by user and reserved id, and holds the store's mutex for every
 * access to it. park adds an entry, find copies one out, and claim and drop remove one. The
 * process-wide count is shared by stores with different mutexes, so it is atomic, and it moves
 * only when an entry appears or goes.
 */
#include "vasa_vvol/vasa_snap_prep.h"
#include "vasa_vvol/vasa_vvol_commands.h"

std::atomic<size_t> SnapPrepStore::parked_{0};

SnapPrepStore::~SnapPrepStore() {
    std::lock_guard<std::mutex> lock(snapPrepMutex);
    parked_ -= entries_.size();
}

void SnapPrepStore::park(const std::string &user, const SnapPreparation &prep) {
    std::lock_guard<std::mutex> lock(snapPrepMutex);
    // Replacing an entry leaves the count alone, because second is true only for a new key.
    if (entries_.insert_or_assign({user, prep.vvolId}, prep).second) ++parked_;
}

bool SnapPrepStore::find(const std::string &user, const std::string &reservedId, SnapPreparation &prep) const {
    std::lock_guard<std::mutex> lock(snapPrepMutex);
    const auto it = entries_.find({user, reservedId});
    if (it == entries_.end()) return false;
    prep = it->second;
    return true;
}

bool SnapPrepStore::claim(const std::string &user, const std::string &reservedId, SnapPreparation &prep) {
    std::lock_guard<std::mutex> lock(snapPrepMutex);
    const auto it = entries_.find({user, reservedId});
    if (it == entries_.end()) return false;
    // Moved out and erased under one lock, so only one of two competing claims succeeds.
    prep = std::move(it->second);
    entries_.erase(it);
    --parked_;
    return true;
}

bool SnapPrepStore::drop(const std::string &user, const std::string &reservedId) {
    std::lock_guard<std::mutex> lock(snapPrepMutex);
    if (entries_.erase({user, reservedId}) == 0) return false;
    --parked_;
    return true;
}

size_t SnapPrepStore::size() const {
    std::lock_guard<std::mutex> lock(snapPrepMutex);
    return entries_.size();
}
