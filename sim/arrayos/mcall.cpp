// Management calls to the system manager and to named servers (qor/mcall.h), carried to the model
// over the thread's connection.
#include "qor/mcall.h"

#include <cstring>
#include <string>
#include <vector>

#include "client.h"
#include "env.h"
#include "qor/console.h"
#include "qor/evtlog.h"

namespace {

// Records are kept in whole 64-byte units so that a length given in those units never reaches
// past the allocation.
size_t room_for(size_t size)
{
    // Adding 63 and clearing the low six bits rounds up: 100 becomes 163, then 128, while 64 stays
    // 64.
    return (size + 63) & ~size_t{63};
}

// Puts the reason and the status into the caller's record and returns the same status, so a caller
// can fail in one return statement. The record must not be null.
int fail(mcall_t *call, int status, const std::string &text)
{
    qor_strncpy(call->mc_ertxt, text.c_str(), sizeof call->mc_ertxt);
    call->mc_status = static_cast<uint32_t>(status);
    return status;
}

// Where a reply of n bytes goes: over the call itself when it has the room, else into a
// larger record that replaces it; a reply that cannot be kept is read into scratch and refused.
struct Landing {
    explicit Landing(mcall_t *c) : call(c) {}
    mcall_t *call;
    // Belongs to exchange() once land() has set it: freed if the exchange fails, handed to the
    // caller in place of the old record if it succeeds.
    mcall_t *grown = nullptr;
    size_t room = 0;
    bool refused = false;
    std::vector<uint8_t> scratch;
};

void *land(void *ctx, size_t n)
{
    auto *l = static_cast<Landing *>(ctx);
    // The room is read from mc_bufsize here, before the reply's bytes can overwrite that field.
    if (n >= sizeof(mcall_t) && n <= l->call->mc_bufsize)
        return l->call;
    if (n >= sizeof(mcall_t)) {
        l->room = room_for(n);
        l->grown = static_cast<mcall_t *>(qor_alloc(l->room));
        if (l->grown != nullptr)
            return l->grown;
    }
    l->refused = true;
    // At least one byte, because data() of an empty vector may be null.
    l->scratch.resize(n > 0 ? n : 1);
    return l->scratch.data();
}

// One exchange of a call (kind kMcall, or kNamed with the server's name first).
int exchange(mcall_t **callp, const char *server)
{
    if (callp == nullptr || *callp == nullptr)
        return TE_INVAL;
    mcall_t *call = *callp;
    size_t size = call->mc_size;
    // The last test keeps the send from reading past the record's allocation; the first ensures a
    // whole header is there to send.
    if (size < sizeof(mcall_t) || size > arrayos::wire::kMaxRequest || size > call->mc_bufsize)
        return fail(call, TE_INVAL, "a call of " + std::to_string(size) + " bytes");
    std::string why;
    if (server == nullptr && !arrayos::client::attach(why))
        return fail(call, TE_IOERR, "cannot attach to the system manager: " + why);
    // The name travels as a fixed 32-byte field ahead of the call. Zero filling keeps stray stack
    // bytes out of the message.
    char name[32] = {};
    if (server != nullptr)
        qor_strncpy(name, server, sizeof name);
    // Saved because a reply landing on the call overwrites the whole header, this field included.
    uint32_t bufsize = call->mc_bufsize;
    Landing l(call);
    arrayos::wire::Header h{};
    bool ok = server == nullptr ? arrayos::client::exchange_into(arrayos::wire::kMcall, 0, call, size, nullptr, 0, h,
                                                                 land, &l, why)
                                : arrayos::client::exchange_into(arrayos::wire::kNamed, 0, name, sizeof name, call,
                                                                 size, h, land, &l, why);
    // Part of a reply may already lie over the call, so both length fields are put back before the
    // failure is written. The caller keeps its own record, and any larger one is dropped.
    if (!ok) {
        qor_free(l.grown);
        call->mc_bufsize = bufsize;
        call->mc_size = static_cast<uint32_t>(size);
        return fail(call, TE_IOERR, "the system manager is unavailable: " + why);
    }
    size_t got = h.len;
    // The refused reply went to scratch, so the call still has its own sizes and needs no
    // restoring.
    if (l.refused)
        return fail(call, TE_IOERR,
                    got < sizeof(mcall_t) ? "a reply of " + std::to_string(got) + " bytes"
                                          : "no memory for a reply of " + std::to_string(got) + " bytes");
    if (l.grown != nullptr) {
        // Clears the rounding tail: a reply of 1000 bytes in a room of 1024 leaves 24 bytes to
        // zero.
        std::memset(reinterpret_cast<uint8_t *>(l.grown) + got, 0, l.room - got);
        // The old record is gone from here on. Callers must reread their pointer after a call, as
        // copies taken before it may dangle.
        qor_free(call);
        call = l.grown;
        *callp = call;
        bufsize = static_cast<uint32_t>(l.room);
    }
    // The header now holds what the sender wrote; these two fields must describe this side's
    // allocation and the bytes that arrived.
    call->mc_bufsize = bufsize;
    call->mc_size = static_cast<uint32_t>(got);
    return static_cast<int>(call->mc_status);
}

} // namespace

mcall_t *mcall_alloc(uint32_t opcode, size_t size)
{
    if (size < sizeof(mcall_t) || size > arrayos::wire::kMaxRequest)
        return nullptr;
    size_t room = room_for(size);
    auto *call = static_cast<mcall_t *>(qor_alloc(room));
    if (call == nullptr)
        return nullptr;
    call->mc_opcode = opcode;
    call->mc_size = static_cast<uint32_t>(size);
    call->mc_bufsize = static_cast<uint32_t>(room);
    qor_strncpy(call->mc_callerid, arrayos::client::program().c_str(), sizeof call->mc_callerid);
    return call;
}

void mcall_free(mcall_t *call)
{
    qor_free(call);
}

int qormcall(mcall_t **call)
{
    return exchange(call, nullptr);
}

int qorcall(mcall_t **call)
{
    return exchange(call, nullptr);
}

int qorcall_rty_mgmtipc_qfull(mcall_t **call, int retries, int secs)
{
    // Only TE_QFULL is tried again, so retries of 3 gives at most four exchanges and zero or less
    // gives one.
    int status = exchange(call, nullptr);
    for (int i = 0; status == TE_QFULL && i < retries; ++i) {
        sleep_check(secs > 0 ? static_cast<unsigned>(secs) : 0);
        status = exchange(call, nullptr);
    }
    return status;
}

int qoropen_sys_retry(int tries, int secs, int quiet)
{
    std::string why;
    // The first try always happens, even for tries of 0. The wait comes only between tries: three
    // tries wait twice.
    for (int attempt = 0; attempt < (tries > 0 ? tries : 1); ++attempt) {
        if (attempt > 0)
            sleep_check(secs > 0 ? static_cast<unsigned>(secs) : 0);
        if (arrayos::client::attach(why))
            return 0;
        if (!quiet)
            arrayos::report_call("qoropen_sys_retry: try %d: %s", attempt + 1, why.c_str());
    }
    // Reported even when quiet is set; quiet silences only the line for each try.
    arrayos::report_call("qoropen_sys_retry: cannot attach to the system manager: %s", why.c_str());
    return -1;
}

int check_user_domain(int, int)
{
    return arrayos::client::attached() ? 1 : 0;
}

int mgmtipc_call(const char *server, mcall_t **call)
{
    // 31 characters plus the terminator fill the 32-byte name field in exchange(). The error text
    // is stored only when there is a record to hold it.
    if (server == nullptr || *server == '\0' || std::strlen(server) >= 32)
        return call != nullptr && *call != nullptr ? fail(*call, TE_INVAL, "a server name of 1 to 31 characters")
                                                   : TE_INVAL;
    return exchange(call, server);
}
