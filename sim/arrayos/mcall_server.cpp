// The server side of a tool's named management-call server (qor/mcall.h): registered with the
// system manager model, which relays the calls addressed to the name over the server's own
// connection and carries the answers back.
#include <cstdarg>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "client.h"
#include "env.h"
#include "qor/console.h"
#include "qor/evtlog.h"
#include "qor/mcall.h"

namespace {

// Calls waiting for their answer: id -> the server connection that carried them.
struct Pending {
    // Guards both maps. It is not held while a reply is being sent.
    std::mutex mu;
    // An id is present exactly while its call is unanswered; answer() removes it.
    std::map<uint64_t, int> fds;
    // One lock per connection, so that replies sent from several threads do not mix their bytes on
    // the same socket.
    std::map<int, std::mutex *> write_locks;
};

// Allocated once and never deleted, so it outlasts the destruction of static objects at exit, when
// a thread might still be answering.
Pending &pending()
{
    static Pending *p = new Pending;
    return *p;
}

// Sends the one answer a call may have. The id is looked up and erased under a single hold of the
// lock, so of two threads answering the same call one sends and the other gets false. False also
// means an unknown id or a failed send.
bool answer(uint64_t id, int status, const void *rec, size_t size)
{
    Pending &p = pending();
    int fd = -1;
    std::mutex *wl = nullptr;
    {
        std::lock_guard<std::mutex> g(p.mu);
        auto it = p.fds.find(id);
        if (it == p.fds.end())
            return false;
        fd = it->second;
        wl = p.write_locks[fd];
        p.fds.erase(it);
    }
    arrayos::wire::Header h{};
    h.kind = arrayos::wire::kReply;
    h.aux = static_cast<uint32_t>(status);
    h.id = id;
    // Taken after the map lock is released, so a slow write on one connection does not hold up
    // lookups for the others.
    std::lock_guard<std::mutex> g(*wl);
    return arrayos::wire::send(fd, h, rec, size);
}

bool still_pending(uint64_t id)
{
    Pending &p = pending();
    std::lock_guard<std::mutex> g(p.mu);
    return p.fds.count(id) != 0;
}

// A received call with its own copy of the record bytes, so it can move from the reading thread to
// a worker.
struct Job {
    uint64_t id;
    std::vector<uint8_t> rec;
    int32_t srcnid, srcpid;
};

// Runs the handler on one call and sees that the caller hears back. The bytes are copied into a
// qor_alloc record because the handler gets the address of the pointer and may replace the record;
// whatever the pointer holds afterwards is freed here.
void run_one(Job &job, int order, mcall_server_func_t func, void *arg)
{
    size_t size = job.rec.size();
    auto *call = static_cast<mcall_t *>(qor_alloc((size + 63) & ~size_t{63}));
    if (call == nullptr) {
        // With no room for the record, a bare header on the stack carries the refusal, echoing the
        // opcode, and the handler is not run.
        mcall_t hdr{};
        hdr.mc_opcode = size >= sizeof hdr ? reinterpret_cast<mcall_t *>(job.rec.data())->mc_opcode : 0;
        hdr.mc_size = sizeof hdr;
        hdr.mc_status = TE_IOERR;
        qor_strncpy(hdr.mc_ertxt, "the server has no memory for the call", sizeof hdr.mc_ertxt);
        answer(job.id, TE_IOERR, &hdr, sizeof hdr);
        return;
    }
    std::memcpy(call, job.rec.data(), size);
    // The sender's value described its own buffer; this one must match the allocation made above.
    call->mc_bufsize = static_cast<uint32_t>((size + 63) & ~size_t{63});
    mgmtipc_msg_t msg{};
    // The handler passes this id to mgmtipc_reply(), which finds the connection by it.
    msg.mm_id = job.id;
    msg.mm_opcode = call->mc_opcode;
    msg.mm_size = static_cast<uint32_t>(size);
    msg.mm_srcnid = job.srcnid;
    msg.mm_srcpid = job.srcpid;
    msg.mm_call = call;
    func(&msg, order, &call, arg);
    // A handler that answered nothing still owes the caller an answer.
    if (call != nullptr && still_pending(job.id)) {
        // Reached only if the id is still waiting. A handler that sets the pointer to null takes
        // the record over and skips this answer, so it can reply later by id.
        call->mc_status = TE_INVAL;
        qor_strncpy(call->mc_ertxt, "the server gave no answer", sizeof call->mc_ertxt);
        // Never sends less than a header, even if the handler left a smaller mc_size.
        answer(job.id, TE_INVAL, call, call->mc_size < sizeof(mcall_t) ? sizeof(mcall_t) : call->mc_size);
    }
    qor_free(call);
}

using Hook = void (*)(void *);

} // namespace

// Registers the name and then serves on the calling thread, returning only when registration fails
// or the connection ends. Calls are read here and either run here or queued for workers.
int mcall_start_server(const char *name, int nthreads, int qdepth, mcall_server_func_t func, void *arg, void *init,
                       void *fini)
{
    if (name == nullptr || *name == '\0' || std::strlen(name) >= 32 || func == nullptr)
        return TE_INVAL;
    std::string why;
    int fd = arrayos::client::open_connection(why);
    if (fd < 0) {
        arrayos::report_call("mcall_start_server %s: %s", name, why.c_str());
        return TE_IOERR;
    }
    arrayos::wire::Serve serve{};
    qor_strncpy(serve.name, name, sizeof serve.name);
    serve.qdepth = qdepth > 0 ? qdepth : 1;
    // Held to 1 through 16: 0 becomes 1 and 40 becomes 16. The loop that starts workers uses this
    // clamped value.
    serve.nthreads = nthreads < 1 ? 1 : nthreads > 16 ? 16 : nthreads;
    arrayos::wire::Header h{};
    h.kind = arrayos::wire::kServe;
    std::vector<uint8_t> payload;
    if (!arrayos::wire::send(fd, h, &serve, sizeof serve) || !arrayos::wire::recv(fd, h, payload, 4096)) {
        ::close(fd);
        return TE_IOERR;
    }
    // A nonzero aux is a refusal, and the payload is its text. The text is printed by length since
    // it need not end in a null byte.
    if (h.aux != 0) {
        arrayos::report_call("mcall_start_server %s: %.*s", name, static_cast<int>(payload.size()),
                    reinterpret_cast<const char *>(payload.data()));
        ::close(fd);
        return static_cast<int>(h.aux);
    }
    {
        Pending &p = pending();
        std::lock_guard<std::mutex> g(p.mu);
        // Must be in place before the first call is read: answer() looks this lock up by
        // descriptor and dereferences it.
        p.write_locks[fd] = new std::mutex;
    }
    // Runs once the name is registered and before any call is read, with the same argument the
    // handler gets.
    if (init != nullptr)
        reinterpret_cast<Hook>(init)(arg);

    // Workers for nthreads above 1; with one, calls run here one at a time.
    std::mutex qmu;
    std::condition_variable qcv;
    // The workers capture these locals by reference, so they must be joined before this function
    // returns.
    std::deque<Job> queue;
    bool done = false;
    // Numbers the calls from 0 in the order they are started. Workers change it under qmu; without
    // workers only this thread touches it.
    int order = 0;
    std::vector<std::thread> workers;
    // Starts at 1 because this thread counts as one and does the reading: nthreads of 4 gives
    // three workers.
    for (int i = 1; i < serve.nthreads; ++i)
        workers.emplace_back([&] {
            for (;;) {
                std::unique_lock<std::mutex> g(qmu);
                qcv.wait(g, [&] { return done || !queue.empty(); });
                // An empty queue after the wait means done is set. Jobs still queued at that point
                // are run before the worker leaves.
                if (queue.empty())
                    return;
                Job job = std::move(queue.front());
                queue.pop_front();
                int my_order = order++;
                // Released before the handler runs; otherwise the workers would run one call at a
                // time and the reader could not queue.
                g.unlock();
                run_one(job, my_order, func, arg);
            }
        });
    for (;;) {
        Job job{};
        // A failed read or a message that is not a call ends the serving.
        if (!arrayos::wire::recv(fd, h, job.rec, arrayos::wire::kMaxRequest) || h.kind != arrayos::wire::kCall)
            break;
        job.id = h.id;
        // On an incoming call these header fields carry the sender's node and process; in a reply
        // aux carries the status.
        job.srcnid = static_cast<int32_t>(h.flags);
        job.srcpid = static_cast<int32_t>(h.aux);
        {
            Pending &p = pending();
            std::lock_guard<std::mutex> g(p.mu);
            // Recorded before the job is run or queued, since a handler may answer at once and
            // answer() refuses an id it does not find.
            p.fds[job.id] = fd;
        }
        // Answered here, so that the code past this point can read a whole header from each
        // record.
        if (job.rec.size() < sizeof(mcall_t)) {
            mcall_t hdr{};
            hdr.mc_size = sizeof hdr;
            hdr.mc_status = TE_INVAL;
            answer(job.id, TE_INVAL, &hdr, sizeof hdr);
            continue;
        }
        if (workers.empty()) {
            run_one(job, order++, func, arg);
        } else {
            std::lock_guard<std::mutex> g(qmu);
            queue.push_back(std::move(job));
            qcv.notify_one();
        }
    }
    {
        // Set under the lock, so that a worker between testing the condition and going to sleep
        // cannot miss the wakeup.
        std::lock_guard<std::mutex> g(qmu);
        done = true;
    }
    qcv.notify_all();
    for (auto &w : workers)
        w.join();
    // Comes after the joins, so no handler of this server is running when the hook is called.
    if (fini != nullptr)
        reinterpret_cast<Hook>(fini)(arg);
    {
        Pending &p = pending();
        std::lock_guard<std::mutex> g(p.mu);
        // Forgets calls left unanswered on this connection. A later mgmtipc_reply() for one of
        // them then returns TE_IOERR instead of writing to a descriptor number that may have been
        // reused.
        for (auto it = p.fds.begin(); it != p.fds.end();)
            it = it->second == fd ? p.fds.erase(it) : std::next(it);
        delete p.write_locks[fd];
        p.write_locks.erase(fd);
    }
    ::close(fd);
    return TE_IOERR;
}

// Checks a call for a handler and, if it is bad, answers the caller itself. The handler then only
// has to return: the id is no longer waiting, so run_one() adds no second answer. Both opcode
// limits are inclusive.
int mcall_check_inputs(mgmtipc_msg_t *msg, mcall_t *call, uint32_t first, uint32_t last)
{
    if (msg == nullptr)
        return TE_INVAL;
    char text[MC_ERTXT_LEN];
    if (call == nullptr || call->mc_size < sizeof(mcall_t))
        std::snprintf(text, sizeof text, "a call of %u bytes", msg->mm_size);
    else if (call->mc_opcode < first || call->mc_opcode > last)
        std::snprintf(text, sizeof text, "opcode %u is not served here (%u to %u)", call->mc_opcode, first, last);
    else
        return 0;
    mcall_t hdr{};
    // Echoes the caller's header, copying no more than the message held; the fields set below then
    // overwrite the copy.
    if (call != nullptr)
        std::memcpy(&hdr, call, sizeof hdr < msg->mm_size ? sizeof hdr : msg->mm_size);
    hdr.mc_size = sizeof hdr;
    hdr.mc_status = TE_INVAL;
    qor_strncpy(hdr.mc_ertxt, text, sizeof hdr.mc_ertxt);
    answer(msg->mm_id, TE_INVAL, &hdr, sizeof hdr);
    return TE_INVAL;
}

mcall_t *get_ph(mgmtipc_msg_t *msg)
{
    return msg != nullptr ? static_cast<mcall_t *>(msg->mm_call) : nullptr;
}

void mcall_logentry(int done, mcall_t *call, int status)
{
    if (call == nullptr)
        return;
    if (done)
        log_message(5, "mcall opcode %u from %.32s: done, status %d", call->mc_opcode, call->mc_callerid, status);
    else
        log_message(5, "mcall opcode %u from %.32s: start", call->mc_opcode, call->mc_callerid);
}

// Joins the buffers into one record and answers with it. The variable arguments are nbufs pairs of
// a pointer and a uint32_t count of 64-byte units; another integer width would misread the list.
int mgmtipc_reply(uint64_t id, int status, int nbufs, ...)
{
    std::vector<uint8_t> rec;
    va_list ap;
    va_start(ap, nbufs);
    for (int i = 0; i < nbufs; ++i) {
        const void *buf = va_arg(ap, const void *);
        uint32_t len64 = va_arg(ap, uint32_t);
        size_t len = static_cast<size_t>(len64) * 64;
        // The first buffer is the record: never read past its mc_size.
        if (i == 0 && buf != nullptr && len >= sizeof(mcall_t)) {
            // Two units offer 128 bytes, but with an mc_size of 100 only 100 are taken.
            size_t size = static_cast<const mcall_t *>(buf)->mc_size;
            if (size < len)
                len = size;
        }
        if (buf != nullptr && len > 0)
            rec.insert(rec.end(), static_cast<const uint8_t *>(buf), static_cast<const uint8_t *>(buf) + len);
    }
    va_end(ap);
    // The added bytes are zero, so a reply with no buffers is an empty header with just size and
    // status set.
    if (rec.size() < sizeof(mcall_t))
        rec.resize(sizeof(mcall_t));
    auto *hdr = reinterpret_cast<mcall_t *>(rec.data());
    // Covers all the joined buffers, replacing the size the first one had for itself alone.
    hdr->mc_size = static_cast<uint32_t>(rec.size());
    hdr->mc_status = static_cast<uint32_t>(status);
    return answer(id, status, rec.data(), rec.size()) ? 0 : TE_IOERR;
}

// Nonzero means the length is wrong; a longer record fails as well as a shorter one.
int mcall_invlen(mcall_t *call, uint32_t size)
{
    return call == nullptr || call->mc_size != size;
}

// Prepares a list with a header area and room for eight elements. It returns errno values, not TE_
// codes. A header of 200 and elements of 16 bytes take 200 + 128 = 328 bytes.
int init_reply(mcall_reply_t *r, uint32_t hdr_size, uint32_t elem_size)
{
    if (r == nullptr || elem_size == 0)
        return EINVAL;
    r->mr_hdr_size = hdr_size;
    r->mr_elem_size = elem_size;
    r->mr_count = 0;
    r->mr_room = 8;
    r->mr_buf = static_cast<uint8_t *>(qor_alloc(hdr_size + size_t{8} * elem_size));
    return r->mr_buf != nullptr ? 0 : ENOMEM;
}

// Doubles the room, 8 to 16 and so on, and needs a list set up by init_reply(). The buffer may
// move, so pointers into it must be taken again. On ENOMEM the list keeps its old buffer and room.
int grow_reply(mcall_reply_t *r)
{
    uint32_t room = r->mr_room * 2;
    auto *grown = static_cast<uint8_t *>(qor_realloc(r->mr_buf, r->mr_hdr_size + size_t{room} * r->mr_elem_size));
    if (grown == nullptr)
        return ENOMEM;
    r->mr_buf = grown;
    r->mr_room = room;
    return 0;
}

// Turns the list into the final reply: the header comes from the call, the elements from the list,
// and the new record replaces the call. The list's buffer is used up, so a list serves for one
// reply.
int data(int, uint32_t count, mcall_t **call, mcall_reply_t *r)
{
    int rc = 0;
    // The extra 4 bytes keep the count, stored at the end of the header area, off the mcall_t
    // fields. The upper limit keeps the header copy within the call.
    if (call == nullptr || *call == nullptr || r == nullptr || r->mr_buf == nullptr || count > r->mr_count ||
        r->mr_hdr_size < sizeof(mcall_t) + 4 || r->mr_hdr_size > (*call)->mc_size)
        rc = EINVAL;
    if (rc == 0) {
        size_t size = r->mr_hdr_size + size_t{count} * r->mr_elem_size;
        size_t room = (size + 63) & ~size_t{63};
        auto *rec = static_cast<mcall_t *>(qor_alloc(room));
        if (rec == nullptr) {
            rc = ENOMEM;
        } else {
            std::memcpy(rec, *call, r->mr_hdr_size);
            std::memcpy(reinterpret_cast<uint8_t *>(rec) + r->mr_hdr_size - 4, &count, 4);
            std::memcpy(reinterpret_cast<uint8_t *>(rec) + r->mr_hdr_size, r->mr_buf + r->mr_hdr_size,
                        size_t{count} * r->mr_elem_size);
            // Set after the header copy, which brought in the old record's sizes.
            rec->mc_size = static_cast<uint32_t>(size);
            rec->mc_bufsize = static_cast<uint32_t>(room);
            qor_free(*call);
            *call = rec;
        }
    }
    qor_free(r->mr_buf);
    // Null makes a second use of the same list fail with EINVAL until init_reply() is called
    // again.
    r->mr_buf = nullptr;
    return rc;
}
