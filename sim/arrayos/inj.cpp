// Error injection (qor/inj.h).
#include "qor/inj.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "qor/console.h"

// The registry's published state: inj_enabled is 1 while at least one injection is registered, and
// inj_table exposes the per-point list heads, inj_point_num of them. Here they are written only
// under g_mtx.
int inj_enabled;
int inj_point_num;
qor_inj_t **inj_table;

namespace {

// Guards the tables and lists below. It is not recursive, so validate and cleanup callbacks that
// run under it must not call back into this registry.
std::mutex g_mtx;
std::vector<inj_point> g_points;
std::vector<inj_action> g_actions;
// One singly linked list per point, indexed like g_points. Only init_inj_context resizes it, which
// is what keeps inj_table valid between calls.
std::vector<qor_inj_t *> g_heads; // inj_table points at its data

// Expects an injection already unlinked, or whose head is about to be overwritten, and g_mtx held.
// The cleanup is looked up by index in the current g_actions.
void release(qor_inj_t *inj)
{
    if (inj->inj_action < g_actions.size() && g_actions[inj->inj_action].ia_cleanup != nullptr)
        g_actions[inj->inj_action].ia_cleanup(inj);
    qor_free(inj);
}

// Recomputes the flag from every list after removals, since one emptied list says nothing about
// the others.
void refresh_enabled()
{
    int any = 0;
    for (qor_inj_t *head : g_heads)
        any |= head != nullptr;
    inj_enabled = any;
}

} // namespace

int init_inj_context(const inj_point *points, int npoints, const inj_action *actions, int nactions)
{
    if (npoints < 0 || nactions < 0 || (npoints > 0 && points == nullptr) || (nactions > 0 && actions == nullptr))
        return EINVAL;
    std::lock_guard<std::mutex> lock(g_mtx);
    // Old injections go before g_actions is replaced, because release() finds their cleanup
    // through the old table.
    for (qor_inj_t *&head : g_heads) {
        while (head != nullptr) {
            qor_inj_t *next = head->inj_next;
            release(head);
            head = next;
        }
    }
    g_points.assign(points, points + npoints);
    g_actions.assign(actions, actions + nactions);
    g_heads.assign(static_cast<size_t>(npoints), nullptr);
    // assign() may have moved the vector's storage, so the published pointer is taken again, and
    // is null when there are no points.
    inj_table = g_heads.empty() ? nullptr : g_heads.data();
    inj_point_num = npoints;
    inj_enabled = 0;
    return 0;
}

int get_inj_point_num(void)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    return static_cast<int>(g_points.size());
}

int get_inj_action_num(void)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    return static_cast<int>(g_actions.size());
}

// The caller's buffer must hold as many entries as get_inj_point_num() reports; a null buffer
// yields 0, not the count.
int get_inj_points(inj_point *out)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    if (out != nullptr && !g_points.empty())
        std::memcpy(out, g_points.data(), g_points.size() * sizeof(inj_point));
    return out == nullptr ? 0 : static_cast<int>(g_points.size());
}

int get_inj_actions(inj_action *out)
{
    std::lock_guard<std::mutex> lock(g_mtx);
    if (out != nullptr && !g_actions.empty())
        std::memcpy(out, g_actions.data(), g_actions.size() * sizeof(inj_action));
    return out == nullptr ? 0 : static_cast<int>(g_actions.size());
}

int register_inj(const qor_inj_t *inj)
{
    if (inj == nullptr)
        return EINVAL;
    std::lock_guard<std::mutex> lock(g_mtx);
    if (inj->inj_point >= g_points.size() || inj->inj_action >= g_actions.size())
        return EINVAL;
    qor_inj_t *copy = static_cast<qor_inj_t *>(qor_alloc(sizeof(qor_inj_t)));
    if (copy == nullptr)
        return ENOMEM;
    // The registry keeps its own copy, with link and hit count reset before the validators see it.
    std::memcpy(copy, inj, sizeof *copy);
    copy->inj_next = nullptr;
    copy->inj_hit_count = 0;
    const inj_point &p = g_points[inj->inj_point];
    const inj_action &a = g_actions[inj->inj_action];
    // The point's validator goes first, and a refusal skips the action's. The nonzero code is
    // returned unchanged and the copy is freed without its cleanup.
    int refused = p.ip_validate_func != nullptr ? p.ip_validate_func(copy) : 0;
    if (refused == 0 && a.ia_validate_func != nullptr)
        refused = a.ia_validate_func(copy);
    if (refused != 0) {
        qor_free(copy);
        return refused;
    }
    // Walking to the tail keeps registration order, which is also the order in which due
    // injections fire.
    qor_inj_t **at = &g_heads[inj->inj_point];
    while (*at != nullptr)
        at = &(*at)->inj_next;
    *at = copy;
    inj_enabled = 1;
    return 0;
}

int remove_inj(const qor_inj_t *inj)
{
    if (inj == nullptr)
        return EINVAL;
    std::lock_guard<std::mutex> lock(g_mtx);
    if (inj->inj_point >= g_heads.size())
        return ENOENT;
    int removed = 0;
    for (qor_inj_t **at = &g_heads[inj->inj_point]; *at != nullptr;) {
        qor_inj_t *cur = *at;
        // An id of 0 matches every injection at the point; otherwise all entries sharing the id
        // go. After an unlink `at` stays put, as it already leads to the next entry.
        if (inj->inj_id == 0 || cur->inj_id == inj->inj_id) {
            *at = cur->inj_next;
            release(cur);
            removed++;
        } else {
            at = &cur->inj_next;
        }
    }
    refresh_enabled();
    return removed > 0 ? 0 : ENOENT;
}

int qor_real_inj(int n, void *context)
{
    // The due injections are copied out and their actions run without the registry's lock:
    // an action may sleep for a minute or end the process.
    struct Due {
        qor_inj_t inj;
        inj_action action;
        inj_triggered_func_t triggered;
    };
    std::vector<Due> due;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        if (n < 0 || static_cast<size_t>(n) >= g_heads.size())
            return 0;
        for (qor_inj_t **at = &g_heads[static_cast<size_t>(n)]; *at != nullptr;) {
            qor_inj_t *cur = *at;
            cur->inj_hit_count++;
            // With a frequency of 3, hits 3, 6 and 9 fire. Frequencies of 0 and 1 fire on every
            // hit, and the first test also avoids a modulo by zero.
            if (cur->inj_frequency > 1 && cur->inj_hit_count % cur->inj_frequency != 0) {
                at = &cur->inj_next;
                continue;
            }
            // Action and trigger are copied too, so a later init_inj_context cannot change what
            // this pass runs.
            due.push_back({*cur, g_actions[cur->inj_action], g_points[static_cast<size_t>(n)].ip_triggered});
            due.back().inj.inj_next = nullptr;
            if (!cur->inj_recurring) {
                *at = cur->inj_next;
                // Plain qor_free, not release(): a one-shot's cleanup has to wait until its action
                // has run on the copy.
                qor_free(cur);
            } else {
                at = &cur->inj_next;
            }
        }
        refresh_enabled();
    }
    int result = 0;
    for (Due &d : due) {
        if (d.triggered != nullptr)
            d.triggered(&d.inj);
        // When several are due, the last action run decides the result; injections without an
        // action leave it alone.
        if (d.action.ia_action != nullptr)
            result = d.action.ia_action(context, &d.inj, &d.action);
        if (!d.inj.inj_recurring && d.action.ia_cleanup != nullptr)
            d.action.ia_cleanup(&d.inj);
    }
    return result;
}
