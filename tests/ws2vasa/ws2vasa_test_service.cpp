// A service library for the host test: libprovsvc with handlers of its own for 16 base-profile
// operations. Each reads the request's cookies with the real cookie reader and fails through the
// operation's real fault dispatcher: with the reader's fault when the cookies cannot be read, else
// with one fault kind of its own (table below) and the text "<operation> failed for <tag>", <tag>
// being the value of the request's "tag" cookie. With the header "X-Test-Sync" it then waits until
// $WS2VASA_TEST_PARTIES requests have built their faults, so that all are pending at once.
#include <chrono>
#include <string>

#include "axis2_skel_vasaService.h"
#include "party_barrier.h"
#include "ws2vasa_base_profile.h"
#include "ws2vasa_common.h"
#include "ws2vasa_faults.h"
#include "ws2vasa_virtual_metro_storage_cluster_profile.h"

namespace {

bool wants_sync(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx) {
    axutil_hash_t *headers = axis2_msg_ctx_get_transport_headers(msg_ctx, env);
    return headers && axutil_hash_get(headers, "X-Test-Sync", AXIS2_HASH_KEY_STRING);
}

template <class Union>
void fail(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, const char *op, Vasa_VASAFaultEnum kind,
          void (*dispatcher)(const axutil_env_t *, Union *, Vasa_VASAFault &), Union *slot) {
    Vasa_HttpCookies cookies;
    Vasa_VASAFault fault;
    if (ws2cpp_get_vasa_http_cookies(env, msg_ctx, cookies, fault)) {
        std::string header, tag;
        ws2cpp_get_httpCookieHeaderValue(env, msg_ctx, header, fault);
        ws2cpp_get_cookieVal(header, "tag", tag);
        fault = Vasa_VASAFault(kind, "E0003", "");
        fault.setMessage(std::string(op) + " failed for " + tag);
    }
    dispatcher(env, slot, fault);
    if (wants_sync(env, msg_ctx) && !skeltest::wait_for_all_parties("WS2VASA_TEST_PARTIES", std::chrono::seconds(20))) {
        Vasa_VASAFault late(STORAGE_FAULT, "E0003", "");
        late.setMessage(std::string(op) + ": the other requests did not come");
        dispatcher(env, slot, late);
    }
}

}  // namespace

#define FAILS(op, short_op, kind)                                                                            \
    adb_##op##Response_t *ws2vasa_##op(const axutil_env_t *env, axis2_msg_ctx_t *m, adb_##op##_t *,         \
                                       axis2_skel_vasaService_##op##_fault *f) {                             \
        fail(env, m, #op, kind, ws2cpp_create_adbFault_##short_op, f);                                       \
        return nullptr;                                                                                      \
    }
#define FAILS_S(op, short_op, kind)                                                                          \
    axis2_status_t ws2vasa_##op(const axutil_env_t *env, axis2_msg_ctx_t *m, adb_##op##_t *,                \
                                axis2_skel_vasaService_##op##_fault *f) {                                    \
        fail(env, m, #op, kind, ws2cpp_create_adbFault_##short_op, f);                                       \
        return AXIS2_FAILURE;                                                                                \
    }
#define FAILS_N(op, short_op, kind)                                                                          \
    adb_##op##Response_t *ws2vasa_##op(const axutil_env_t *env, axis2_msg_ctx_t *m,                         \
                                       axis2_skel_vasaService_##op##_fault *f) {                             \
        fail(env, m, #op, kind, ws2cpp_create_adbFault_##short_op, f);                                       \
        return nullptr;                                                                                      \
    }

FAILS(setContext, setContext, INVALID_ARGUMENT)
FAILS(registerVASACertificate, registerVASACert, INVALID_LOGIN)
FAILS_S(unregisterVASACertificate, unregisterVASACert, INVALID_CERTIFICATE)
FAILS(getAlarms, getAlarms, LOST_ALARM)
FAILS(getEvents, getEvents, LOST_EVENT)
FAILS(queryDRSMigrationCapabilityForPerformance, queryDRSMigCapForPerformance, NOT_FOUND)
FAILS(queryStorageLuns, queryStorageLuns, NOT_IMPLEMENTED)
FAILS(queryArrays, queryArrays, INVALID_ARGUMENT)
FAILS_N(queryCatalog, queryCatalog, STORAGE_FAULT)
FAILS(activateProviderEx, activateProviderEx, ACTIVATE_PROVIDER_FAILED)
FAILS(queryBackingStoragePools, queryBackingStoragePools, INACTIVE_PROVIDER)
FAILS_S(setStatisticsContext, setStatsCtx, INVALID_STATISTICS_CTX)
FAILS_N(requestCSR, requestCSR, PERMISSION_DENIED)
FAILS(queryAssociatedStatisticsForEntity, queryAssociatedStatsForEntity, TOO_MANY)
FAILS(prepareForBindingChange, prepareForBindingChange, RESOURCE_IN_USE)  // not declared
FAILS(cancelBindingChange, cancelBindingChange, NOT_FOUND)
