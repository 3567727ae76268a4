// A service library for tests and benchmarks: libprovsvc with conversion handlers of its own in
// place of those not built yet. Loaded by the engine, this library comes first in the lookup of the
// forwarders' calls, so the real skeleton dispatches to these.
//   queryArrays    answers an empty response (the benchmark's no-op); with "hold" in its Cookie
//                  header it first waits until the file "$SKEL_TEST_STATE.release" exists, having
//                  added a line to $SKEL_TEST_STATE
//   queryCatalog   fails without building a fault
//   22 operations  each build one declared fault of a kind no other of them uses (table below);
//                  with "sync" in the Cookie header they then wait until $SKEL_TEST_PARTIES
//                  requests have built theirs
// A failure's text is "<operation> failed for <Cookie header>".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "adb_vasa.h"
#include "axis2_svc_skel_vasaService.h"
#include "party_barrier.h"

namespace {

// A missing header table, a missing Cookie or a null value all give an empty string, so callers
// can search and append the result without a check.
std::string cookie(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx) {
    axutil_hash_t *headers = axis2_msg_ctx_get_transport_headers(msg_ctx, env);
    auto *h = headers ? static_cast<axis2_http_header_t *>(axutil_hash_get(headers, "Cookie", AXIS2_HASH_KEY_STRING))
                      : nullptr;
    const char *v = h ? axis2_http_header_get_value(h, env) : nullptr;
    return v ? v : "";
}

// Signals first and waits second: the line must be in the file while the request is still held,
// because the test counts lines to learn how many are inside. Without SKEL_TEST_STATE there is
// nowhere to signal and the call returns at once.
void hold_until_released() {
    const char *state = std::getenv("SKEL_TEST_STATE");
    if (!state) return;
    // Append mode keeps the line of a request that came earlier, and closing the file flushes this
    // one before the wait begins.
    if (FILE *f = std::fopen(state, "a")) {
        std::fputs("hold\n", f);
        std::fclose(f);
    }
    const std::string release = std::string(state) + ".release";
    // Bounded at 12000 rounds of 5 ms, about 60 seconds, so a request ends even if the release
    // file is never written.
    for (int i = 0; i < 12000 && access(release.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Leaves the error as the skeleton is to find it after a failed handler: message, number and
// failure status. With op getAlarms and cookie tag=a the message is "getAlarms failed for tag=a",
// followed by the note if there is one.
void set_failure(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, const char *op, int number,
                 const char *note = "") {
    std::string text = std::string(op) + " failed for " + cookie(env, msg_ctx) + note;
    // The message is copied with the env's allocator because the error keeps the pointer, while
    // text is gone when this function returns.
    axutil_error_set_error_message(env->error, axutil_strdup(env, text.c_str()));
    AXIS2_ERROR_SET(env->error, number, AXIS2_FAILURE);
}

// A template because every fault member has its own generated element type; the compiler then
// checks that the element fits the member it is stored in. The member, the message and the number
// are all in place before the wait, so with "sync" many finished faults exist at the same time and
// any state shared between requests would show in the replies.
template <class Element>
void fail_with(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, const char *op, Element **member, Element *element,
               int number) {
    vasa_fault_slot_own(env);
    *member = element;
    set_failure(env, msg_ctx, op, number);
    // If the others do not arrive within 10 seconds the failure is set again with a note. The
    // request still gets an answer, but its text no longer ends in the bare cookie, which is how
    // the test tells a real meeting from a timeout.
    if (cookie(env, msg_ctx).find("sync") != std::string::npos && !skeltest::wait_for_all_parties("SKEL_TEST_PARTIES", std::chrono::seconds(10)))
        set_failure(env, msg_ctx, op, number, " (the other requests did not come)");
}

}  // namespace

// Makes the inner fault with no value and wraps it in its element: PLAIN(Timeout, TimeoutE9)
// becomes adb_TimeoutE9_create_with_values around adb_Timeout_create_with_values. It uses the name
// env from the place of expansion, so the handler's parameter must be called that. Faults whose
// constructor takes further arguments are written out in full below.
#define PLAIN(Kind, Element) adb_##Element##_create_with_values(env, adb_##Kind##_create_with_values(env, nullptr))

// Defines the handler for an operation that has an input message and a response object. The
// handlers stand outside the unnamed namespace because they need external linkage to be found in
// place of the library's own. #op puts the operation's name in the failure text, and Kind selects
// the member of the fault argument, so a kind the operation does not declare fails to compile.
#define FAILS(op, Kind, make, number)                                                                          \
    adb_##op##Response_t *ws2vasa_##op(const axutil_env_t *env, axis2_msg_ctx_t *m, adb_##op##_t *,           \
                                       axis2_skel_vasaService_##op##_fault *f) {                               \
        fail_with(env, m, #op, &f->Kind, make, number);                                                        \
        return nullptr;                                                                                        \
    }
// For operations that answer with a status instead of a response object; the ones used here are
// marked 'S' in kOperations. The failure is returned as AXIS2_FAILURE, since there is no pointer
// to be null.
#define FAILS_S(op, Kind, make, number)                                                                        \
    axis2_status_t ws2vasa_##op(const axutil_env_t *env, axis2_msg_ctx_t *m, adb_##op##_t *,                  \
                                axis2_skel_vasaService_##op##_fault *f) {                                      \
        fail_with(env, m, #op, &f->Kind, make, number);                                                        \
        return AXIS2_FAILURE;                                                                                  \
    }
// For operations without an input message, so the handler has no request parameter. The two used
// here, requestCSR and queryCACertificates, have has_input false in kOperations.
#define FAILS_N(op, Kind, make, number)                                                                        \
    adb_##op##Response_t *ws2vasa_##op(const axutil_env_t *env, axis2_msg_ctx_t *m,                           \
                                       axis2_skel_vasaService_##op##_fault *f) {                               \
        fail_with(env, m, #op, &f->Kind, make, number);                                                        \
        return nullptr;                                                                                        \
    }

// Operation and kind in these 22 lines must agree with kFaultCases in skel_host_test.cpp. The last
// argument must name the same operation and kind as the first two, because it becomes the error
// number that goes with the stored element.
FAILS(queryStorageLuns, NotImplemented, PLAIN(NotImplemented, NotImplementedE5),
      AXIS2_SKEL_VASASERVICE_QUERYSTORAGELUNS_FAULT_NOTIMPLEMENTED)
FAILS(prepareToSnapshotVirtualVolume, SnapshotTooMany, PLAIN(SnapshotTooMany, SnapshotTooManyE8),
      AXIS2_SKEL_VASASERVICE_PREPARETOSNAPSHOTVIRTUALVOLUME_FAULT_SNAPSHOTTOOMANY)
FAILS(getEvents, LostEvent, PLAIN(LostEvent, LostEventE15), AXIS2_SKEL_VASASERVICE_GETEVENTS_FAULT_LOSTEVENT)
FAILS(snapshotVirtualVolume, Timeout, PLAIN(Timeout, TimeoutE9), AXIS2_SKEL_VASASERVICE_SNAPSHOTVIRTUALVOLUME_FAULT_TIMEOUT)
FAILS(allocatedBitmapVirtualVolume, NotSupported, PLAIN(NotSupported, NotSupportedE16),
      AXIS2_SKEL_VASASERVICE_ALLOCATEDBITMAPVIRTUALVOLUME_FAULT_NOTSUPPORTED)
FAILS_S(updateVirtualVolumeMetaData, PermissionDenied, PLAIN(PermissionDenied, PermissionDeniedE0),
        AXIS2_SKEL_VASASERVICE_UPDATEVIRTUALVOLUMEMETADATA_FAULT_PERMISSIONDENIED)
FAILS_S(unregisterVASACertificate, InvalidCertificate,
        adb_InvalidCertificateE10_create_with_values(env, adb_InvalidCertificate_create_with_values(env, nullptr, nullptr, nullptr)),
        AXIS2_SKEL_VASASERVICE_UNREGISTERVASACERTIFICATE_FAULT_INVALIDCERTIFICATE)
FAILS(bindVirtualVolume, TooMany, adb_TooManyE13_create_with_values(env, adb_TooMany_create_with_values(env, nullptr, 1000)),
      AXIS2_SKEL_VASASERVICE_BINDVIRTUALVOLUME_FAULT_TOOMANY)
FAILS_S(deleteVirtualVolume, ResourceInUse, PLAIN(ResourceInUse, ResourceInUseE3),
        AXIS2_SKEL_VASASERVICE_DELETEVIRTUALVOLUME_FAULT_RESOURCEINUSE)
FAILS(createVirtualVolume, InvalidProfile, PLAIN(InvalidProfile, InvalidProfileE14),
      AXIS2_SKEL_VASASERVICE_CREATEVIRTUALVOLUME_FAULT_INVALIDPROFILE)
FAILS(registerVASACertificate, InvalidLogin, PLAIN(InvalidLogin, InvalidLoginE1),
      AXIS2_SKEL_VASASERVICE_REGISTERVASACERTIFICATE_FAULT_INVALIDLOGIN)
FAILS(getAlarms, LostAlarm, PLAIN(LostAlarm, LostAlarmE4), AXIS2_SKEL_VASASERVICE_GETALARMS_FAULT_LOSTALARM)
FAILS(setContext, InvalidArgument, PLAIN(InvalidArgument, InvalidArgumentE20),
      AXIS2_SKEL_VASASERVICE_SETCONTEXT_FAULT_INVALIDARGUMENT)
FAILS(activateProviderEx, ActivateProviderFailed, PLAIN(ActivateProviderFailed, ActivateProviderFailedE21),
      AXIS2_SKEL_VASASERVICE_ACTIVATEPROVIDEREX_FAULT_ACTIVATEPROVIDERFAILED)
FAILS_S(setStatisticsContext, InvalidStatisticsContext, PLAIN(InvalidStatisticsContext, InvalidStatisticsContextE18),
        AXIS2_SKEL_VASASERVICE_SETSTATISTICSCONTEXT_FAULT_INVALIDSTATISTICSCONTEXT)
FAILS_S(cancelTask, NotCancellable, PLAIN(NotCancellable, NotCancellableE7), AXIS2_SKEL_VASASERVICE_CANCELTASK_FAULT_NOTCANCELLABLE)
FAILS(getTaskUpdate, NotFound, PLAIN(NotFound, NotFoundE17), AXIS2_SKEL_VASASERVICE_GETTASKUPDATE_FAULT_NOTFOUND)
FAILS_N(requestCSR, InvalidSession, PLAIN(InvalidSession, InvalidSessionE6), AXIS2_SKEL_VASASERVICE_REQUESTCSR_FAULT_INVALIDSESSION)
FAILS(cloneVirtualVolume, OutOfResource, PLAIN(OutOfResource, OutOfResourceE2),
      AXIS2_SKEL_VASASERVICE_CLONEVIRTUALVOLUME_FAULT_OUTOFRESOURCE)
FAILS_N(queryCACertificates, StorageFault,
        adb_StorageFaultE12_create_with_values(env, adb_StorageFault_create_with_values(env, nullptr, "E0003", nullptr)),
        AXIS2_SKEL_VASASERVICE_QUERYCACERTIFICATES_FAULT_STORAGEFAULT)
FAILS(copyDiffsToVirtualVolume, IncompatibleVolume, PLAIN(IncompatibleVolume, IncompatibleVolumeE19),
      AXIS2_SKEL_VASASERVICE_COPYDIFFSTOVIRTUALVOLUME_FAULT_INCOMPATIBLEVOLUME)
FAILS(queryVirtualVolume, InactiveProvider,
      adb_InactiveProviderE11_create_with_values(env, adb_InactiveProvider_create_with_values(env, nullptr, "", "")),
      AXIS2_SKEL_VASASERVICE_QUERYVIRTUALVOLUME_FAULT_INACTIVEPROVIDER)

adb_queryArraysResponse_t *ws2vasa_queryArrays(const axutil_env_t *env, axis2_msg_ctx_t *m, adb_queryArrays_t *,
                                               axis2_skel_vasaService_queryArrays_fault *) {
    // The wait comes before the response is made, so a held request keeps its place in the host
    // for the whole time and still ends in a normal answer.
    if (cookie(env, m).find("hold") != std::string::npos) hold_until_released();
    return adb_queryArraysResponse_create(env);
}

adb_queryCatalogResponse_t *ws2vasa_queryCatalog(const axutil_env_t *env, axis2_msg_ctx_t *m,
                                                 axis2_skel_vasaService_queryCatalog_fault *) {
    // Sets the StorageFault number but stores no element, and the fault parameter is left unnamed
    // for that reason. The reply should then carry the text and no detail, which the concurrent
    // test checks right after a request that did have one.
    set_failure(env, m, "queryCatalog", AXIS2_SKEL_VASASERVICE_QUERYCATALOG_FAULT_STORAGEFAULT);
    return nullptr;
}
