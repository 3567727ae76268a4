// The kernel's ioctl handlers (kernel.cpp dispatches to them). Each fills its request in place,
// adds its key fields to the journal line and returns the status.
#pragma once

#include "call.h"

namespace aosd {

int k_ssdiff(Call &c);
int k_reclaim(Call &c);
int k_get_ptbl(Call &c);
int k_calc(Call &c);

int k_track(Call &c);
int k_gc(Call &c);
int k_gc_v2(Call &c);
int k_drain(Call &c);
int k_defer(Call &c);
int k_loglen(Call &c);

int k_set_req(Call &c);
int k_get_req(Call &c);
int k_set_rep(Call &c);
int k_get_rep(Call &c);
int k_cws(Call &c);
int k_vacmd(Call &c);
int k_inj(Call &c);

// Waits on m.changed (m.mu held by `lock`) until `done` holds, the wait of `ms` (divided by
// QOR_INTERVALS) is over or the caller hung up; whether `done` holds.
template <typename Pred> bool wait_for(Call &c, std::unique_lock<std::mutex> &lock, long ms, Pred done);
long scaled_ms(long ms);

} // namespace aosd

#include <chrono>

namespace aosd {

template <typename Pred> bool wait_for(Call &c, std::unique_lock<std::mutex> &lock, long ms, Pred done)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(scaled_ms(ms));
    bool held = false;
    while (!done()) {
        auto now = std::chrono::steady_clock::now();
        if (now >= until || c.peer_gone())
            break;
        if (!held)
            ++c.m.waiting_requests;
        held = true;
        // Short slices, so that a caller that hung up is noticed.
        auto slice = std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(100));
        c.m.changed.wait_for(lock, slice);
    }
    if (held)
        --c.m.waiting_requests;
    return done();
}

} // namespace aosd
