// getAlarms: the alarms the session has not received yet, first those already numbered in its
// queue (the event pass's among them), then those made from the array's current alert list,
// numbered per session from 0 and handed out at most 100 a call; the rest wait numbered in the
// queue. A pass reports each alert's record and object once per session: what it has numbered is
// kept in the session's reported set. A call whose queue held only the event pass's alarms reads
// the alert list too, for the room left, so that those cannot hold the alerts back.
#ifndef VASA_GET_ALARMS_H
#define VASA_GET_ALARMS_H

#include <cstdint>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// Most alarms one call hands out.
constexpr size_t VASA_ALARMS_PER_CALL = 100;

// The alarms after `lastAlarmId` (-1: whatever comes next), appended to `vasaAlarms`. False with
// `fault` set: INVALID_ARGUMENT for an id below -1 or past the last queued one, LOST_ALARM for
// an id the session did not hand out last (but the id before the last batch, which gets that
// batch again) and once after the queue dropped an alarm, a storage fault when the array fails;
// a failing call numbers nothing, and what it read is reported by a later one.
bool vasa_getAlarms(const Vasa_HttpCookies &httpCookies, int64_t lastAlarmId,
                    std::vector<Vasa_StorageAlarm> &vasaAlarms, Vasa_VASAFault &fault);

#endif
