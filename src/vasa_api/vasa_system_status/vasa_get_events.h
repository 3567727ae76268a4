// getEvents: the array's event log, read after the session's position, translated into the VASA
// events vCenter follows, numbered per session from 0 and handed out at most 100 a call; the rest
// wait numbered in the session's queue. Node and volume alarms found on the way go to the
// session's alarm queue for getAlarms.
#ifndef VASA_GET_EVENTS_H
#define VASA_GET_EVENTS_H

#include <cstdint>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// Most events one call hands out.
constexpr size_t VASA_EVENTS_PER_CALL = 100;

// The events after `lastEventId` (-1: whatever comes next), appended to `vasaEvents`. False with
// `fault` set: INVALID_ARGUMENT for an id below -1 or past the last numbered one, LOST_EVENT for
// an id the session did not hand out last (but the id before the last batch, which gets that
// batch again) or a position the array no longer has, a storage fault when the array fails;
// events translated before a failure stay queued under their ids.
bool vasa_getEvents(const Vasa_HttpCookies &httpCookies, int64_t lastEventId,
                    std::vector<Vasa_StorageEvent> &vasaEvents, Vasa_VASAFault &fault);

#endif
