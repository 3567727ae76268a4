// The kernel's per-node requests: the next-store mailboxes, the cluster wait, kernel variables
// and error injection.
#include "kern.h"
#include "qor/ioctl.h"

namespace aosd {

// A node's mailbox goes from kEmpty to kPosted here, to kTaken in k_get_req, and back to kEmpty
// when k_set_rep answers for the same store.
int k_set_req(Call &c)
{
    auto *r = c.as<vv_next_dds_req_t>();
    c.line.num("mid", static_cast<int32_t>(r->vnq_dds_mid)).num("dryrun", r->vnq_dryrun).num("force", r->vnq_force);
    std::lock_guard<std::mutex> g(c.m.mu);
    Mailbox &mb = c.m.mbox[c.target];
    // A taken request is left alone unless force is set. Withdrawing it with NODSK then succeeds
    // without effect, while posting another store is refused with TE_BUSY.
    if (mb.state == Mailbox::kTaken && !r->vnq_force) {
        if (r->vnq_dds_mid == NODSK) {
            c.line.word("kept-taken");
            return 0;
        }
        return c.fail(TE_BUSY, "node %d is collecting store %u", c.target, mb.mid);
    }
    if (r->vnq_dds_mid == NODSK) {
        mb.state = Mailbox::kEmpty;
        mb.mid = NODSK;
    } else {
        // A request nobody has taken yet is overwritten: after posting 12 and then 15, the journal
        // notes 12 as replaced and the taker sees only 15.
        if (mb.state == Mailbox::kPosted)
            c.line.num("replaced", mb.mid);
        mb.state = Mailbox::kPosted;
        mb.mid = r->vnq_dds_mid;
    }
    mb.dryrun = r->vnq_dryrun;
    mb.force = r->vnq_force;
    // Wakes a k_get_req that is waiting for this mailbox to fill.
    c.m.changed.notify_all();
    return 0;
}

int k_get_req(Call &c)
{
    auto *r = c.as<vv_next_dds_req_t>();
    c.line.num("nowait", r->vnq_nowait);
    std::unique_lock<std::mutex> lock(c.m.mu);
    Mailbox &mb = c.m.mbox[c.target];
    // The nowait form only looks: it reports a posted or taken request and leaves the state as it
    // is, so any node may be asked about.
    if (r->vnq_nowait) {
        bool pending = mb.state != Mailbox::kEmpty;
        r->vnq_dds_mid = pending ? mb.mid : NODSK;
        r->vnq_dryrun = pending ? mb.dryrun : 0;
        r->vnq_force = pending ? mb.force : 0;
        c.line.num("mid", static_cast<int32_t>(r->vnq_dds_mid)).word(pending ? (mb.state == Mailbox::kTaken ? "taken" : "posted") : "none");
        return 0;
    }
    // Taking changes the mailbox, so only a caller on that node may do it.
    if (c.target != c.caller.node)
        return c.fail(TE_INVAL, "node %d cannot take node %d's request", c.caller.node, c.target);
    bool got = wait_for(c, lock, MAILBOX_WAIT_MS, [&] { return mb.state != Mailbox::kEmpty; });
    // Running out of time is no error: the status is 0 and NODSK tells the caller that there was
    // nothing to collect.
    if (!got) {
        r->vnq_dds_mid = NODSK;
        r->vnq_dryrun = 0;
        c.line.num("mid", -2).word("waited");
        return 0;
    }
    // The store id stays in the mailbox after the take, because k_set_rep compares against it to
    // decide whether the work is finished.
    mb.state = Mailbox::kTaken;
    r->vnq_dds_mid = mb.mid;
    r->vnq_dryrun = mb.dryrun;
    r->vnq_force = mb.force;
    c.line.num("mid", mb.mid).num("dryrun", mb.dryrun).word("taken");
    return 0;
}

int k_set_rep(Call &c)
{
    auto *r = c.as<vv_next_dds_rep_t>();
    c.line.num("mid", static_cast<int32_t>(r->vnr_dds_mid)).num("dryrun", r->vnr_dryrun).num("result", r->vnr_status);
    std::lock_guard<std::mutex> g(c.m.mu);
    Mailbox &mb = c.m.mbox[c.target];
    // Every reply is queued, but only one for the taken store empties the mailbox. With 12 taken,
    // a reply for 15 is kept for k_get_rep and 12 remains taken.
    mb.replies.push_back({r->vnr_dds_mid, r->vnr_dryrun, r->vnr_status});
    if (mb.state == Mailbox::kTaken && mb.mid == r->vnr_dds_mid) {
        mb.state = Mailbox::kEmpty;
        mb.mid = NODSK;
    }
    c.m.changed.notify_all();
    return 0;
}

int k_get_rep(Call &c)
{
    auto *r = c.as<vv_next_dds_rep_t>();
    std::unique_lock<std::mutex> lock(c.m.mu);
    Mailbox &mb = c.m.mbox[c.target];
    bool got = wait_for(c, lock, MAILBOX_WAIT_MS, [&] { return !mb.replies.empty(); });
    if (!got) {
        r->vnr_dds_mid = NODSK;
        r->vnr_dryrun = 0;
        r->vnr_status = 0;
        c.line.num("mid", -2).word("waited");
        return 0;
    }
    // Copied before pop_front destroys the element. Replies leave in the order they came, each to
    // a single caller.
    Mailbox::Reply rep = mb.replies.front();
    mb.replies.pop_front();
    r->vnr_dds_mid = rep.mid;
    r->vnr_dryrun = rep.dryrun;
    r->vnr_status = rep.status;
    c.line.num("mid", static_cast<int32_t>(rep.mid)).num("dryrun", rep.dryrun).num("result", rep.status);
    return 0;
}

int k_cws(Call &c)
{
    auto *r = c.as<cws_t>();
    std::unique_lock<std::mutex> lock(c.m.mu);
    // The generation is noted beside the mask so that a node which leaves and returns during the
    // wait is still noticed, although the mask ends up the same.
    uint64_t gen = c.m.cluster_gen;
    uint32_t known = r->cws_online;
    c.line.hex("known", known);
    // A caller with an outdated mask does not wait: with known 0x3 and online 0x1 the condition
    // holds at once. After a timeout the current state is answered all the same.
    if (!wait_for(c, lock, CLUSTER_WAIT_MS, [&] { return c.m.online != known || c.m.cluster_gen != gen; }))
        c.line.word("waited");
    r->cws_online = c.m.online;
    r->cws_master = c.m.master;
    c.line.hex("online", r->cws_online).num("master", r->cws_master);
    return 0;
}

int k_vacmd(Call &c)
{
    auto *r = c.as<mkaccess_t>();
    // The length is capped at the array's size, since a name that fills it has no terminating
    // zero.
    std::string name(r->mka_var.mkv_name, strnlen(r->mka_var.mkv_name, sizeof r->mka_var.mkv_name));
    c.line.text("var", name);
    std::lock_guard<std::mutex> g(c.m.mu);
    auto it = c.m.kvars.find(name);
    if (it == c.m.kvars.end())
        return c.fail(TE_NOENT, "no kernel variable %s", name.c_str());
    r->mka_var.mkv_data = it->second;
    c.line.num("value", it->second);
    return 0;
}

int k_inj(Call &c)
{
    auto *r = c.as<inj_mod_t>();
    c.line.num("point", r->inj.inj_point).num("action", r->inj.inj_action).num("value", r->inj.inj_value);
    std::lock_guard<std::mutex> g(c.m.mu);
    c.m.injections.emplace_back(c.target, r->inj);
    r->status = 0;
    // Action 3 at point 0 panics the node at once: it leaves the cluster.
    if (r->inj.inj_point == 0 && r->inj.inj_action == 3) {
        c.line.word("panic");
        // Clears just the target's bit: with online 0x7 and target 1 the mask becomes 0x5.
        c.m.set_online(static_cast<uint16_t>(c.m.online & ~(1u << c.target)),
                       "node " + std::to_string(c.target) + " panicked by an injection");
    }
    return 0;
}

} // namespace aosd
