// Conversion of the base profile: setContext, the certificate and activation operations, and the
// fault dispatchers of all its operations.
#include "ws2vasa_base_profile.h"

#include <utility>

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "log.h"
#include "vasa_connection/vasa_certificate_ops.h"
#include "vasa_context/vasa_context.h"
#include "vasa_control/vasa_control.h"
#include "ws2vasa_common.h"
#include "ws2vasa_list.h"
#include "ws2vasa_vvol_frame.h"



// ---- setContext: the usage context ----

using ws2vasa_list::echo_texts;
using ws2vasa_list::request_text;
using ws2vasa_list::request_texts;

// Appends one Vasa_HostInitiatorInfo for each usable entry of the ADB list and succeeds in all
// cases, so bad entries cost no more than themselves. With three entries, of which index 1 is NULL
// and index 2 has three empty names, the list grows by one. The fault parameter is unnamed because
// nothing here fails; it is kept so that the signature fits the Step table in
// ws2cpp_set_usageContext.
bool ws2cpp_set_usgCtx_hostInitiatorInfo(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                                         Vasa_UsageContext &usageContext, Vasa_VASAFault &) {
    const char kFunction[] = "ws2cpp_set_usgCtx_hostInitiatorInfo";
    const int count = adb_UsageContext_sizeof_hostInitiator(adbUsageContext, env);
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: size of hostInitiator list: %d", kFunction, count);
    for (int i = 0; i < count; ++i) {
        adb_HostInitiatorInfo_t *entry = adb_UsageContext_get_hostInitiator_at(adbUsageContext, env, i);
        // A NULL element is passed over rather than ending the loop, so the entries behind it are
        // still read.
        if (!entry) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "HostInitiator info at index %d is NULL", i);
            continue;
        }
        // The entry's own uniqueIdentifier is not read: the provider names initiators by their WWNs.
        Vasa_HostInitiatorInfo initiator;
        initiator.portWwn = request_text(adb_HostInitiatorInfo_get_portWwn(entry, env), kFunction, "portWwn");
        initiator.nodeWwn = request_text(adb_HostInitiatorInfo_get_nodeWwn(entry, env), kFunction, "nodeWwn");
        initiator.iscsiIdentifier =
            request_text(adb_HostInitiatorInfo_get_iscsiIdentifier(entry, env), kFunction, "iscsiIdentifier");
        // The level is tested first so that the three log_client_text strings are not built when
        // the line would be dropped. The echo has to come before the push_back below, which moves
        // the strings out of initiator.
        if (log_enabled(LOG_FINEST))
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: [%d] portWwn: %s, nodeWwn: %s, iscsiIdentifier: %s",
                      kFunction, i, log_client_text(initiator.portWwn).c_str(),
                      log_client_text(initiator.nodeWwn).c_str(), log_client_text(initiator.iscsiIdentifier).c_str());
        // An entry is dropped when all three names are empty, since nothing would identify the
        // initiator. One non-empty name is enough to keep it: an iSCSI initiator with just an
        // iscsiIdentifier passes.
        if (initiator.portWwn.empty() && initiator.nodeWwn.empty() && initiator.iscsiIdentifier.empty()) continue;
        usageContext.hostInitiator.push_back(std::move(initiator));
    }
    return true;
}

// Works like the initiator step: NULL entries and entries without content are skipped, the rest
// are appended in request order, and the result is true in all cases.
bool ws2cpp_set_usgCtx_mountInfo(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                                 Vasa_UsageContext &usageContext, Vasa_VASAFault &) {
    const char kFunction[] = "ws2cpp_set_usgCtx_mountInfo";
    const int count = adb_UsageContext_sizeof_mountPoint(adbUsageContext, env);
    for (int i = 0; i < count; ++i) {
        adb_MountInfo_t *entry = adb_UsageContext_get_mountPoint_at(adbUsageContext, env, i);
        if (!entry) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: MountInfo at index %d is NULL", kFunction, i);
            continue;
        }
        Vasa_MountInfo mount;
        mount.serverName = request_text(adb_MountInfo_get_serverName(entry, env), kFunction, "serverName");
        mount.filePath = request_text(adb_MountInfo_get_filePath(entry, env), kFunction, "filePath");
        // The echo comes before the emptiness check, so an entry that is then skipped still shows
        // up in the log with its index.
        if (log_enabled(LOG_FINEST))
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: [%d] serverName: %s, filePath: %s", kFunction, i,
                      log_client_text(mount.serverName).c_str(), log_client_text(mount.filePath).c_str());
        // Both fields must be empty for the entry to be dropped; a mount with just a serverName or
        // just a filePath is kept as it is.
        if (mount.serverName.empty() && mount.filePath.empty()) continue;
        usageContext.mountPoint.push_back(std::move(mount));
    }
    return true;
}

// Hands the ADB size and element getters to request_texts, which does the walking, and then adds
// the collected names to the context. An empty list leaves the context unchanged and still counts
// as success.
bool ws2cpp_set_usgCtx_chapUsername(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                                    Vasa_UsageContext &usageContext, Vasa_VASAFault &) {
    std::vector<std::string> names =
        request_texts(env, adbUsageContext, adb_UsageContext_sizeof_chapUsername, adb_UsageContext_get_chapUsername_at,
                      "ws2cpp_set_usgCtx_chapUsername",
                      {nullptr, nullptr, nullptr, "%s: ADB chapUsername is NULL (index %d)"});
    echo_texts("ws2cpp_set_usgCtx_chapUsername", "chapUsername", names);
    // The names are added behind what the vector already holds instead of replacing it, so calling
    // this twice with one context would store them twice.
    usageContext.chapUsername.insert(usageContext.chapUsername.end(), names.begin(), names.end());
    return true;
}

// Same path as the CHAP names, but request_texts gets a null function name and an empty message
// set. The addresses are taken over as text; this step does not check their format.
bool ws2cpp_set_usgCtx_iscsiInitiatorIpAddress(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                                               Vasa_UsageContext &usageContext, Vasa_VASAFault &) {
    std::vector<std::string> addresses =
        request_texts(env, adbUsageContext, adb_UsageContext_sizeof_iscsiInitiatorIpAddress,
                      adb_UsageContext_get_iscsiInitiatorIpAddress_at, nullptr, {});
    echo_texts("ws2cpp_set_usgCtx_iscsiInitiatorIpAddress", "iscsiInitiatorIpAddress", addresses);
    usageContext.iscsiInitiatorIpAddress.insert(usageContext.iscsiInitiatorIpAddress.end(), addresses.begin(),
                                                addresses.end());
    return true;
}

// Translates the event names of the request into Vasa_EventTypeEnum values. Of the five steps in
// the kLists table this is the one that can return false, and a single name that cannot be
// translated makes the whole setContext fail.
bool ws2cpp_set_usgCtx_subscribeEvent(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                                      Vasa_UsageContext &usageContext, Vasa_VASAFault &fault) {
    const std::vector<std::string> texts = request_texts(
        env, adbUsageContext, adb_UsageContext_sizeof_subscribeEvent, adb_UsageContext_get_subscribeEvent_at, nullptr,
        {});
    // Events are stored as they are translated. With three names of which the second is unknown,
    // the first is already in subscribeEvent when false is returned and the third is not looked
    // at, so after a failure the context is partly filled and must not be used.
    for (const std::string &text : texts) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "ws2cpp_set_usgCtx_subscribeEvent: SubscribeEvent from ADB: %s",
                  log_client_text(text).c_str());
        // The starting value does not reach the list by way of a failed translation, because that
        // branch returns before the push_back.
        Vasa_EventTypeEnum eventType = EVENT_TYPE_UNDEFINED;
        if (!ws2cpp_get_eventTypeEnum(text, eventType, fault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "ws2cpp_set_usgCtx_subscribeEvent: ws2cpp_get_eventTypeEnum failed\n\n");
            return false;
        }
        usageContext.subscribeEvent.push_back(eventType);
    }
    return true;
}

// Collects the host I/O addresses like the other text lists. It is not in the kLists table:
// ws2cpp_set_usageContext calls it last, after the hostGuid, and returns its result as its own.
bool ws2cpp_set_usgCtx_hostIoIpAddressLst(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                                          Vasa_UsageContext &usageContext, Vasa_VASAFault &) {
    std::vector<std::string> addresses = request_texts(
        env, adbUsageContext, adb_UsageContext_sizeof_hostIoIpAddress, adb_UsageContext_get_hostIoIpAddress_at,
        "ws2cpp_set_usgCtx_hostIoIpAddress", {nullptr, nullptr, nullptr, "%s: hostIoIpAddress at index %d is NULL"});
    echo_texts("ws2cpp_set_usgCtx_hostIoIpAddress", "hostIoIpAddress", addresses);
    usageContext.hostIoIpAddress.insert(usageContext.hostIoIpAddress.end(), addresses.begin(), addresses.end());
    return true;
}

// Fills usageContext from the request: first the scalar fields, then the lists of the table, then
// hostGuid and the host I/O addresses. The caller should pass a freshly constructed context,
// because the lists are appended to and fields missing from the request may keep their former
// value.
bool ws2cpp_set_usageContext(const axutil_env_t *env, adb_UsageContext_t *adbUsageContext,
                             Vasa_UsageContext &usageContext, Vasa_VASAFault &fault) {
    const char kFunction[] = "ws2cpp_set_usageContext";
    // A request without a usage context is not an error at this level. The context stays as the
    // caller made it, so ws2vasa_setContext goes on with a default-constructed one and leaves the
    // decision to vasa_setContext.
    if (!adbUsageContext) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: usageContext is NULL", kFunction);
        return true;
    }
    usageContext.vcGuid = request_text(adb_UsageContext_get_vcGuid(adbUsageContext, env), kFunction, "vcGuid");
    // A nil timeout is stored as 0, so from here on an omitted value and an explicit 0 cannot be
    // told apart.
    usageContext.sessionTimeoutInSeconds =
        adb_UsageContext_is_sessionTimeoutInSeconds_nil(adbUsageContext, env)
            ? 0
            : adb_UsageContext_get_sessionTimeoutInSeconds(adbUsageContext, env);
    if (log_enabled(LOG_FINEST)) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: vcGuid: %s", kFunction,
                  log_client_text(usageContext.vcGuid).c_str());
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: sessionTimeoutInSeconds: %lld", kFunction,
                  static_cast<long long>(usageContext.sessionTimeoutInSeconds));
    }
    using Step = bool (*)(const axutil_env_t *, adb_UsageContext_t *, Vasa_UsageContext &, Vasa_VASAFault &);
    // The steps share one signature, which lets them run from a table. The name beside each step
    // is there for the failure message, so a new entry needs both.
    const struct {
        Step step;
        const char *name;
    } kLists[] = {
        {ws2cpp_set_usgCtx_hostInitiatorInfo, "ws2cpp_set_usgCtx_hostInitiatorInfo"},
        {ws2cpp_set_usgCtx_mountInfo, "ws2cpp_set_usgCtx_mountInfo"},
        {ws2cpp_set_usgCtx_chapUsername, "ws2cpp_set_usgCtx_chapUsername"},
        {ws2cpp_set_usgCtx_iscsiInitiatorIpAddress, "ws2cpp_set_usgCtx_iscsiInitiatorIpAddress"},
        {ws2cpp_set_usgCtx_subscribeEvent, "ws2cpp_set_usgCtx_subscribeEvent"},
    };
    // Steps run in table order and stop at the first failure. When the event step fails, the four
    // lists before it are already filled, but hostGuid and the host I/O addresses have not been
    // read.
    for (const auto &list : kLists) {
        if (list.step(env, adbUsageContext, usageContext, fault)) continue;
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: %s failed\n\n", kFunction, list.name);
        return false;
    }
    // The getter's pointer is tested before it is assigned, because building a std::string from a
    // null pointer is undefined. Without a hostGuid the field keeps its value and the conversion
    // continues.
    if (const axis2_char_t *hostGuid = adb_UsageContext_get_hostGuid(adbUsageContext, env)) {
        usageContext.hostGuid = hostGuid;
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: hostGuid: %s", kFunction,
                  log_client_text(usageContext.hostGuid).c_str());
    } else {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "hostGuid from ADB is NULL");
    }
    return ws2cpp_set_usgCtx_hostIoIpAddressLst(env, adbUsageContext, usageContext, fault);
}

// ---- setContext: the provider information ----

namespace {

using ws2vasa_list::build_list;
using ws2vasa_list::free_objects;
using ws2vasa_list::not_created;

}  // namespace

// Builds one ADB vendor model. The caller's pointer is written on success alone, and the new
// object then belongs to the caller, which is build_list when called from the list function below.
bool ws2cpp_create_adbVendorModel(const axutil_env_t *env, const Vasa_VendorModel &model,
                                  adb_VendorModel_t **object, Vasa_VASAFault &fault) {
    adb_VendorModel_t *created = adb_VendorModel_create_with_values(env, model.modelId.c_str(), model.vendorId.c_str());
    if (!created) return not_created("ws2cpp_create_adbVendorModel", "adb_VendorModel_create_with_values", fault);
    // c_str() is never null, so the create call cannot see that a field is missing. Empty ids are
    // therefore marked nil afterwards: a model with a vendorId and no modelId is sent with a nil
    // modelId.
    if (model.modelId.empty()) adb_VendorModel_set_modelId_nil(created, env);
    if (model.vendorId.empty()) adb_VendorModel_set_vendorId_nil(created, env);
    *object = created;
    return true;
}

// Turns the vendor models into an ADB list. For an empty vector it returns true without touching
// the list pointer, so the caller must have set that pointer to null beforehand.
bool ws2cpp_create_adbSupportedVndrMdlLst(const axutil_env_t *env, const std::vector<Vasa_VendorModel> &models,
                                          axutil_array_list_t **list, Vasa_VASAFault &fault) {
    if (models.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__,
                  "ws2cpp_create_adbSupportedVndrMdlLst: VASA SupportedVendorModel List is empty");
        return true;
    }
    // build_list calls the lambda to make the object for a model and receives adb_VendorModel_free
    // as the matching release function. The lambda passes the same fault on, so the reason for a
    // failed element reaches the caller.
    return build_list(
        env, "ws2cpp_create_adbSupportedVndrMdlLst", models, list, adb_VendorModel_free,
        [&](const Vasa_VendorModel &model, adb_VendorModel_t **object) {
            return ws2cpp_create_adbVendorModel(env, model, object, fault);
        },
        fault);
}

// Builds the profile list in two stages, enum to text and then text to ADB list. As with the
// vendor models, empty input succeeds and leaves the list pointer alone;
// ws2cpp_create_adbVasaProvider_info rejects an empty profile list before it gets here.
bool ws2cpp_create_adbSupportedProfileLst(const axutil_env_t *env, const std::vector<Vasa_ProfileEnum> &profiles,
                                          axutil_array_list_t **list, Vasa_VASAFault &fault) {
    if (profiles.empty()) {
        log_debug(LOG_FINEST, __FILE__, __LINE__,
                  "ws2cpp_create_AdbSupportedProfileLst: VASA Supported Profile list is empty");
        return true;
    }
    std::vector<std::string> texts;
    // All profiles are translated before the ADB list is made. If the second of three has no text,
    // the function returns with just local strings to drop and no ADB memory to release.
    for (Vasa_ProfileEnum profile : profiles) {
        std::string text;
        if (!ws2cpp_get_profileEnumStr(profile, text, fault)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "supported profile not in the list: %d\n\n",
                      static_cast<int>(profile));
            return false;
        }
        texts.push_back(std::move(text));
    }
    return ws2cpp_create_adbListOfStrings(env, texts, list, fault);
}

// Builds the ADB provider information for setContext and for both registrations. The two lists are
// made first and belong to this function until the create call succeeds, so each exit before that
// point has to free what exists by then. On success the caller owns the object and must free it or
// hand it on.
bool ws2cpp_create_adbVasaProvider_info(const axutil_env_t *env, const Vasa_VASAProviderInfo &providerInfo,
                                        adb_VasaProviderInfo_t **object, Vasa_VASAFault &fault) {
    const char kFunction[] = "ws2cpp_create_adbVasaProvider_info";
    // Must start as null: with no supported vendor models the list function leaves it untouched,
    // and the null then goes into the create call as the missing list.
    axutil_array_list_t *models = nullptr;
    if (!ws2cpp_create_adbSupportedVndrMdlLst(env, providerInfo.supportedVendorModel, &models, fault)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: ws2cpp_create_adbSupportedVndrMdlLst failed\n\n", kFunction);
        return false;
    }
    // The two required properties are tested one by one for the log and together for the decision,
    // so when both are missing the log names both before the common fault is set.
    if (providerInfo.supportedProfile.empty())
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: supportedProfile list is empty", kFunction);
    if (providerInfo.uid.empty()) log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: uid id empty", kFunction);
    if (providerInfo.supportedProfile.empty() || providerInfo.uid.empty()) {
        // The vendor models were built before this check and have no other owner yet. The pointer
        // can still be null here, when the provider reported no models.
        free_objects(env, models, adb_VendorModel_free);
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Nil value found in non-nillable property\n\n", kFunction);
        ws2cpp_set_conversion_fault(fault, "Nil value found in non-nillable property");
        return false;
    }
    axutil_array_list_t *profiles = nullptr;
    if (!ws2cpp_create_adbSupportedProfileLst(env, providerInfo.supportedProfile, &profiles, fault)) {
        // The models are the sole list to release on this path; the call that would have produced
        // the profiles has just failed.
        free_objects(env, models, adb_VendorModel_free);
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: ws2cpp_create_adbSupportedProfileLst failed\n\n", kFunction);
        return false;
    }
    // The object takes both lists; maxConcurrentRequestsPerSession is not the provider's to set.
    adb_VasaProviderInfo_t *created = adb_VasaProviderInfo_create_with_values(
        env, providerInfo.defaultNamespace.c_str(), providerInfo.defaultSessionTimeoutInSeconds,
        providerInfo.maxBatchSize, 0, providerInfo.name.c_str(), providerInfo.needsExplicitActivation,
        providerInfo.retainVasaProviderCertificate, providerInfo.sessionId.c_str(), profiles, models,
        providerInfo.uid.c_str(), providerInfo.vasaApiVersion.c_str(), providerInfo.vasaVendorProviderVersion.c_str());
    // Without an object nobody has taken over the lists, so both are released here. Their elements
    // differ, ADB vendor models in one and plain texts in the other, hence the two release
    // functions. After a successful create they must not be freed separately.
    if (!created) {
        free_objects(env, models, adb_VendorModel_free);
        free_objects(env, profiles, ws2vasa_list::free_text);
        return not_created(kFunction, "adb_VasaProviderInfo_create_with_values", fault);
    }
    // The create call demands a value for this property, so 0 was passed as a filler; the reset
    // withdraws it again.
    adb_VasaProviderInfo_reset_maxConcurrentRequestsPerSession(created, env);
    // For the two numbers 0 means not specified. A defaultSessionTimeoutInSeconds of 0 is reset,
    // while 1800 stays as passed to the create call; maxBatchSize is treated the same way.
    if (providerInfo.defaultSessionTimeoutInSeconds == 0)
        adb_VasaProviderInfo_reset_defaultSessionTimeoutInSeconds(created, env);
    if (providerInfo.maxBatchSize == 0) adb_VasaProviderInfo_reset_maxBatchSize(created, env);
    // Optional texts that are empty become nil instead of being sent as empty strings. The uid is
    // not among them because an empty one was refused above.
    if (providerInfo.defaultNamespace.empty()) adb_VasaProviderInfo_set_defaultNamespace_nil(created, env);
    if (providerInfo.name.empty()) adb_VasaProviderInfo_set_name_nil(created, env);
    if (providerInfo.sessionId.empty()) adb_VasaProviderInfo_set_sessionId_nil(created, env);
    if (providerInfo.vasaApiVersion.empty()) adb_VasaProviderInfo_set_vasaApiVersion_nil(created, env);
    if (providerInfo.vasaVendorProviderVersion.empty()) adb_VasaProviderInfo_set_vasaProviderVersion_nil(created, env);
    *object = created;
    return true;
}

// ---- certificate and activation requests ----

void ws2cpp_set_inputParams_registerCACertsAndCRLs(const axutil_env_t *env,
                                                   adb_registerCACertificatesAndCRLs_t *request,
                                                   std::string &userName, std::string &password,
                                                   std::vector<std::string> &caRootCerts,
                                                   std::vector<std::string> &caCRLs) {
    const char kFunction[] = "ws2cpp_set_inputParams_registerCACertsAndCRLs";
    // Every output is assigned, not appended to, so whatever the caller's variables held before is
    // replaced. Nothing is validated here; judging the values is left to
    // vasa_registerCACertificatesAndCRLs.
    userName = request_text(adb_registerCACertificatesAndCRLs_get_providerUserName(request, env), kFunction,
                            "providerUserName");
    password = request_text(adb_registerCACertificatesAndCRLs_get_providerPassword(request, env), kFunction,
                            "providerPassword");
    caRootCerts = request_texts(env, request, adb_registerCACertificatesAndCRLs_sizeof_caRootCert,
                                adb_registerCACertificatesAndCRLs_get_caRootCert_at, kFunction, {});
    caCRLs = request_texts(env, request, adb_registerCACertificatesAndCRLs_sizeof_caCRL,
                           adb_registerCACertificatesAndCRLs_get_caCRL_at, kFunction, {});
    // Neither the array user's name nor the password goes into the log.
    echo_texts(kFunction, "caRootCert", caRootCerts);
    echo_texts(kFunction, "caCRL", caCRLs);
}

// The refresh request carries the same two lists as the registration but no user name or password,
// so this reader has just the two outputs. Both are overwritten.
void ws2cpp_set_inputParams_refreshCACertsAndCRLs(const axutil_env_t *env, adb_refreshCACertificatesAndCRLs_t *request,
                                                  std::vector<std::string> &caRootCerts,
                                                  std::vector<std::string> &caCRLs) {
    const char kFunction[] = "ws2cpp_set_inputParams_refreshCACertsAndCRLs";
    caRootCerts = request_texts(env, request, adb_refreshCACertificatesAndCRLs_sizeof_caRootCert,
                                adb_refreshCACertificatesAndCRLs_get_caRootCert_at, kFunction, {});
    caCRLs = request_texts(env, request, adb_refreshCACertificatesAndCRLs_sizeof_caCRL,
                           adb_refreshCACertificatesAndCRLs_get_caCRL_at, kFunction, {});
    echo_texts(kFunction, "caRootCert", caRootCerts);
    echo_texts(kFunction, "caCRL", caCRLs);
}

// Reads the signed certificate and the force flag. Both outputs are set on each call, and the
// certificate text is passed on without being parsed.
void ws2cpp_set_inputParams_registerCASignedProviderCert(const axutil_env_t *env,
                                                         adb_registerCASignedProviderCertificate_t *request,
                                                         std::string &providerCert, bool &forceApply) {
    const char kFunction[] = "ws2cpp_set_inputParams_registerCASignedProviderCert";
    providerCert = request_text(adb_registerCASignedProviderCertificate_get_providerCert(request, env), kFunction,
                                "providerCert");
    // The Axis2 boolean is an integer type. Comparing it with AXIS2_FALSE turns any non-zero value
    // into true.
    forceApply = adb_registerCASignedProviderCertificate_get_forceApply(request, env) != AXIS2_FALSE;
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: providerCert: %s, forceApply: %d", kFunction,
                  log_client_text(providerCert).c_str(), forceApply ? 1 : 0);
}

// Copies the activation spec out of the request. It returns nothing because a missing spec is not
// treated as a failure at this point; the operation receives an empty one instead.
void ws2cpp_set_inputParams_activateProviderEx(const axutil_env_t *env, adb_activateProviderEx_t *request,
                                               Vasa_ActivationSpec &activationSpec) {
    const char kFunction[] = "ws2cpp_set_inputParams_activateProviderEx";
    adb_ActivationSpec_t *wire = adb_activateProviderEx_get_activationSpec(request, env);
    if (!wire) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: activationSpec is NULL", kFunction);
        // The assignment clears whatever the caller's structure held, so the outcome does not
        // depend on its earlier content.
        activationSpec = Vasa_ActivationSpec();
        return;
    }
    activationSpec.currActiveProviderUrl =
        request_text(adb_ActivationSpec_get_currentActiveProviderUrl(wire, env), kFunction, "currentActiveProviderUrl");
    activationSpec.entityId = request_text(adb_ActivationSpec_get_entityId(wire, env), kFunction, "entityId");
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: currentActiveProviderUrl: %s, entityId: %s", kFunction,
                  log_client_text(activationSpec.currActiveProviderUrl).c_str(),
                  log_client_text(activationSpec.entityId).c_str());
}

// ---- handlers ----

namespace {

// Release function that provider_info_reply and ws2vasa_setContext hand to reply_object together
// with the object. It accepts null, so whoever calls it need not test first.
void free_provider_info(const axutil_env_t *env, adb_VasaProviderInfo_t *info) {
    if (info) adb_VasaProviderInfo_free(info, env);
}

// Counterpart of free_provider_info for the task that ws2vasa_activateProviderEx answers with.
void free_task_info(const axutil_env_t *env, adb_TaskInfo_t *task) {
    if (task) adb_TaskInfo_free(task, env);
}

// The provider information that both registrations answer with.
template <class Response, class Slot>
Response *provider_info_reply(Ws2vasaFrame<Slot> &frame, const Vasa_VASAProviderInfo &info,
                              Response *(*create)(const axutil_env_t *, adb_VasaProviderInfo_t *)) {
    // Stays null until the conversion succeeds, so on the failure path below there is no object to
    // release and reporting through the frame is enough.
    adb_VasaProviderInfo_t *object = nullptr;
    if (!ws2cpp_create_adbVasaProvider_info(frame.env, info, &object, frame.fault))
        return frame.fail("ws2cpp_create_adbVasaProvider_info"), nullptr;
    // From here the object is the frame's concern: it goes in together with the response
    // constructor and its release function, and this function does not touch it again.
    return frame.reply_object(create, object, free_provider_info);
}

// queryCACertificates and queryCACertificateRevocationLists: the texts, or no `return` when there
// are none; the operation's own failure is logged at level 6, the others at level 1.
template <class Response, class Slot>
Response *listing(Ws2vasaFrame<Slot> &frame, const char *operation,
                  bool (*run)(Vasa_HttpCookies, std::vector<std::string> &, Vasa_VASAFault &),
                  Response *(*create)(const axutil_env_t *, axutil_array_list_t *)) {
    // The cookies come first, and without them the operation is not run. This function adds no
    // message of its own on that path.
    if (!frame.read_cookies()) return nullptr;
    std::vector<std::string> texts;
    // The comma expression calls frame.fail for its effect and then yields nullptr as the return
    // value. The handlers below use the same form, with AXIS2_FAILURE where they return a status.
    if (!run(frame.cookies, texts, frame.fault)) return frame.fail(operation, LOG_FINEST), nullptr;
    // Starts as null so that reply_object gets a defined value even if the conversion leaves it
    // unset for an empty vector.
    axutil_array_list_t *list = nullptr;
    if (!ws2cpp_create_adbListOfStrings(frame.env, texts, &list, frame.fault))
        return frame.fail("ws2cpp_create_adbListOfStrings"), nullptr;
    return frame.reply_object(create, list, ws2vasa_list::free_texts);
}

}  // namespace

// Like the other handlers it sets up a frame, reads the request, reads the cookies, runs the vasa_
// operation and replies. It has no response object, so the outcome is a status and the details of
// a failure travel through the frame's fault and the slot.
axis2_status_t ws2vasa_activateProvider(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                        adb_activateProvider_t *request,
                                        axis2_skel_vasaService_activateProvider_fault *slot) {
    // The frame ties together the environment, the message context, the handler name, the fault
    // builder of this operation and the slot of the skeleton. The builder and the slot type belong
    // to one operation, so both must be changed when a handler is copied.
    Ws2vasaFrame<axis2_skel_vasaService_activateProvider_fault> frame(
        env, msg_ctx, "ws2vasa_activateProvider", ws2cpp_create_adbFault_activateProvider, slot);
    const axis2_char_t *entityId = adb_activateProvider_get_entityId(request, env);
    // Tested before the cookies are read, so a request lacking the entity id gets INVALID_ARGUMENT
    // whatever its cookies are. Just NULL is refused; an empty id goes on to
    // vasa_activateProvider. The test also protects the later conversion from a null pointer.
    if (!entityId) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: arrayId is NULL\n\n", frame.handler);
        vasa_fail(frame.fault, INVALID_ARGUMENT, "");
        // The cause has just been logged and there is no failed operation to name, so the frame is
        // ended with fail_silently instead of fail.
        frame.fail_silently();
        return AXIS2_FAILURE;
    }
    if (!frame.read_cookies()) return AXIS2_FAILURE;
    if (!vasa_activateProvider(frame.cookies, entityId, frame.fault))
        return frame.fail("vasa_activateProvider"), AXIS2_FAILURE;
    return frame.reply_empty();
}

// Registers a single certificate and answers with the provider information. The request texts are
// read before the cookies, but nothing is acted on until read_cookies has succeeded.
adb_registerVASACertificateResponse_t *ws2vasa_registerVASACertificate(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_registerVASACertificate_t *request,
    axis2_skel_vasaService_registerVASACertificate_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_registerVASACertificate_fault> frame(
        env, msg_ctx, "ws2vasa_registerVASACertificate", ws2cpp_create_adbFault_registerVASACert, slot);
    // The array user's name and password are never echoed.
    const std::string userName =
        request_text(adb_registerVASACertificate_get_userName(request, env), frame.handler, "userName");
    const std::string password =
        request_text(adb_registerVASACertificate_get_password(request, env), frame.handler, "password");
    const std::string certificate =
        request_text(adb_registerVASACertificate_get_newCertificate(request, env), frame.handler, "newCertificate");
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: newCertificate: %s", frame.handler,
                  log_client_text(certificate).c_str());
    if (!frame.read_cookies()) return nullptr;
    Vasa_VASAProviderInfo info;
    // This operation gets the session id alone, while the other operations in these handlers
    // receive the whole cookie structure.
    if (!vasa_registerVASACertificate(frame.cookies.sessionId, userName, password, certificate, info, frame.fault))
        return frame.fail("vasa_registerVASACertificate"), nullptr;
    return provider_info_reply(frame, info, adb_registerVASACertificateResponse_create_with_values);
}

// The request is unpacked by ws2cpp_set_inputParams_registerCACertsAndCRLs, and the answer is
// built by provider_info_reply, as for the single certificate. The two handlers differ in the
// operation they call and in the response constructor they pass.
adb_registerCACertificatesAndCRLsResponse_t *ws2vasa_registerCACertificatesAndCRLs(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_registerCACertificatesAndCRLs_t *request,
    axis2_skel_vasaService_registerCACertificatesAndCRLs_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_registerCACertificatesAndCRLs_fault> frame(
        env, msg_ctx, "ws2vasa_registerCACertificatesAndCRLs", ws2cpp_create_adbFault_registerCACertsAndCRLs, slot);
    std::string userName, password;
    std::vector<std::string> roots, crls;
    ws2cpp_set_inputParams_registerCACertsAndCRLs(env, request, userName, password, roots, crls);
    if (!frame.read_cookies()) return nullptr;
    Vasa_VASAProviderInfo info;
    if (!vasa_registerCACertificatesAndCRLs(frame.cookies, userName, password, roots, crls, info, frame.fault))
        return frame.fail("vasa_registerCACertificatesAndCRLs"), nullptr;
    return provider_info_reply(frame, info, adb_registerCACertificatesAndCRLsResponse_create_with_values);
}

// Replaces no credentials and returns no provider information: after a successful refresh the
// reply is empty, and a failure is visible as AXIS2_FAILURE plus the fault in the slot.
axis2_status_t ws2vasa_refreshCACertificatesAndCRLs(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                    adb_refreshCACertificatesAndCRLs_t *request,
                                                    axis2_skel_vasaService_refreshCACertificatesAndCRLs_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_refreshCACertificatesAndCRLs_fault> frame(
        env, msg_ctx, "ws2vasa_refreshCACertificatesAndCRLs", ws2cpp_create_adbFault_refreshCACertsAndCRLs, slot);
    std::vector<std::string> roots, crls;
    ws2cpp_set_inputParams_refreshCACertsAndCRLs(env, request, roots, crls);
    if (!frame.read_cookies()) return AXIS2_FAILURE;
    if (!vasa_refreshCACertificatesAndCRLs(frame.cookies, roots, crls, frame.fault))
        return frame.fail("vasa_refreshCACertificatesAndCRLs"), AXIS2_FAILURE;
    return frame.reply_empty();
}

adb_queryCACertificatesResponse_t *ws2vasa_queryCACertificates(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                               axis2_skel_vasaService_queryCACertificates_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryCACertificates_fault> frame(
        env, msg_ctx, "ws2vasa_queryCACertificates", ws2cpp_create_adbFault_queryCACertificates, slot);
    // listing does all the work. The operation and the response constructor are passed as function
    // pointers, and the response type is deduced from the constructor. The name given as text is
    // what a failure is logged under, so it must match the function.
    return listing(frame, "vasa_queryCACertificates", vasa_queryCACertificates,
                   adb_queryCACertificatesResponse_create_with_values);
}

adb_queryCACertificateRevocationListsResponse_t *ws2vasa_queryCACertificateRevocationLists(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, axis2_skel_vasaService_queryCACertificateRevocationLists_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_queryCACertificateRevocationLists_fault> frame(
        env, msg_ctx, "ws2vasa_queryCACertificateRevocationLists", ws2cpp_create_adbFault_queryCACRLs, slot);
    // Same path as for the certificates; an empty set of revocation lists is a normal answer here,
    // not a fault.
    return listing(frame, "vasa_queryCACertificateRevocationLists", vasa_queryCACertificateRevocationLists,
                   adb_queryCACertificateRevocationListsResponse_create_with_values);
}

// Returns the signing request as one text. In contrast to the two listings above, an empty result
// is a failure here even though the operation itself reported success.
adb_requestCSRResponse_t *ws2vasa_requestCSR(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                             axis2_skel_vasaService_requestCSR_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_requestCSR_fault> frame(env, msg_ctx, "ws2vasa_requestCSR",
                                                                ws2cpp_create_adbFault_requestCSR, slot);
    if (!frame.read_cookies()) return nullptr;
    std::string csr;
    if (!vasa_requestCSR(frame.cookies, csr, frame.fault)) return frame.fail("vasa_requestCSR"), nullptr;
    if (csr.empty()) {
        // The schema requires the return value.
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Nil value found in non-nillable property return value is empty\n\n");
        // vasa_requestCSR succeeded and so gave no reason for a failure; the fault has to be set
        // here before the frame is closed.
        ws2cpp_set_conversion_fault(frame.fault, "Nil value found in non-nillable property return value is empty");
        frame.fail_silently();
        return nullptr;
    }
    // The template arguments are written out because the nullptr in the release position offers no
    // type to deduce from. There is nothing to release: the text belongs to the local csr, which
    // lives until this function returns.
    return frame.reply_object<adb_requestCSRResponse_t, const axis2_char_t *>(
        adb_requestCSRResponse_create_with_values, csr.c_str(), nullptr);
}

// An absent existingCertificate is not refused here; whatever text request_text delivers goes to
// vasa_unregisterVASACertificate, which decides.
axis2_status_t ws2vasa_unregisterVASACertificate(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                 adb_unregisterVASACertificate_t *request,
                                                 axis2_skel_vasaService_unregisterVASACertificate_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_unregisterVASACertificate_fault> frame(
        env, msg_ctx, "ws2vasa_unregisterVASACertificate", ws2cpp_create_adbFault_unregisterVASACert, slot);
    const std::string certificate = request_text(adb_unregisterVASACertificate_get_existingCertificate(request, env),
                                                 frame.handler, "existingCertificate");
    if (log_enabled(LOG_FINEST))
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: existingCertificate: %s", frame.handler,
                  log_client_text(certificate).c_str());
    if (!frame.read_cookies()) return AXIS2_FAILURE;
    if (!vasa_unregisterVASACertificate(frame.cookies, certificate, frame.fault))
        return frame.fail("vasa_unregisterVASACertificate"), AXIS2_FAILURE;
    return frame.reply_empty();
}

// Reads its two parameters through the helper above and replies without content. The certificate
// and the force flag reach the operation unchanged.
axis2_status_t ws2vasa_registerCASignedProviderCertificate(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_registerCASignedProviderCertificate_t *request,
    axis2_skel_vasaService_registerCASignedProviderCertificate_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_registerCASignedProviderCertificate_fault> frame(
        env, msg_ctx, "ws2vasa_registerCASignedProviderCertificate",
        ws2cpp_create_adbFault_registerCASignedProviderCert, slot);
    std::string certificate;
    bool forceApply = false;
    ws2cpp_set_inputParams_registerCASignedProviderCert(env, request, certificate, forceApply);
    if (!frame.read_cookies()) return AXIS2_FAILURE;
    if (!vasa_registerCASignedProviderCertificate(frame.cookies, certificate, forceApply, frame.fault))
        return frame.fail("vasa_registerCASignedProviderCertificate"), AXIS2_FAILURE;
    return frame.reply_empty();
}

// Starts an activation and answers with its task. The Vasa_TaskInfo filled by the operation needs
// an explicit ws2cpp_free_taskInfo, so each path after the operation has to release it exactly
// once.
adb_activateProviderExResponse_t *ws2vasa_activateProviderEx(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                                             adb_activateProviderEx_t *request,
                                                             axis2_skel_vasaService_activateProviderEx_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_activateProviderEx_fault> frame(
        env, msg_ctx, "ws2vasa_activateProviderEx", ws2cpp_create_adbFault_activateProviderEx, slot);
    Vasa_ActivationSpec activation;
    ws2cpp_set_inputParams_activateProviderEx(env, request, activation);
    if (!frame.read_cookies()) return nullptr;
    Vasa_TaskInfo task;
    if (!vasa_activateProviderEx(frame.cookies, activation, task, frame.fault)) {
        // The task is released after a failed operation too, in case it had been filled in part
        // before the failure.
        ws2cpp_free_taskInfo(task);
        return frame.fail("vasa_activateProviderEx", LOG_FINEST), nullptr;
    }
    adb_TaskInfo_t *object = nullptr;
    // The result is kept in a variable so that the task can be freed once for both outcomes. The
    // order matters: the conversion reads the task, so it must be finished before the release, and
    // the reply then works with the ADB object alone.
    const bool built = ws2cpp_create_adbTaskInfo(env, task, &object, frame.fault);
    ws2cpp_free_taskInfo(task);
    if (!built) return frame.fail("ws2cpp_create_adbTaskInfo"), nullptr;
    return frame.reply_object(adb_activateProviderExResponse_create_with_values, object, free_task_info);
}

// Opens the session: converts the usage context, runs vasa_setContext, builds the provider
// information, puts the new session id into the HTTP cookie header and then replies. The usage
// context is converted before the cookies are read, so an unknown event name is reported ahead of
// a cookie problem.
adb_setContextResponse_t *ws2vasa_setContext(const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx,
                                             adb_setContext_t *request, axis2_skel_vasaService_setContext_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_setContext_fault> frame(env, msg_ctx, "ws2vasa_setContext",
                                                                ws2cpp_create_adbFault_setContext, slot);
    const char *const kHandler = frame.handler;
    // Freshly constructed for each request, as the conversion appends to its lists and may leave
    // fields untouched.
    Vasa_UsageContext usageContext;
    if (!ws2cpp_set_usageContext(env, adb_setContext_get_usageContext(request, env), usageContext, frame.fault))
        return frame.fail("ws2cpp_set_usageContext"), nullptr;
    // setContext needs no session cookie, only the trust cookies; the operation judges them.
    if (!frame.read_cookies()) return nullptr;
    Vasa_VASAProviderInfo info;
    if (!vasa_setContext(frame.cookies, usageContext, info, frame.fault)) return frame.fail("vasa_setContext"), nullptr;
    log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: vasa_setContext completed", kHandler);
    adb_VasaProviderInfo_t *object = nullptr;
    // The conversion comes before the cookie header is written, so provider information lacking a
    // uid or a profile fails without the new session id having been set on the message.
    if (!ws2cpp_create_adbVasaProvider_info(env, info, &object, frame.fault))
        return frame.fail("ws2cpp_create_adbVasaProvider_info"), nullptr;
    // One test guards the whole block, which spares the loops over models and profiles at lower
    // log levels. The values come from the provider itself and are logged directly, while client
    // texts elsewhere pass through log_client_text.
    if (log_enabled(LOG_FINEST)) {
        // Everything but the session id.
        log_debug(LOG_FINEST, __FILE__, __LINE__, "VASAProviderInfo values: ");
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: defaultNamespace: %s", kHandler, info.defaultNamespace.c_str());
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: defaultSessionTimeOutInSeconds: %lld", kHandler,
                  static_cast<long long>(info.defaultSessionTimeoutInSeconds));
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: name: %s", kHandler, info.name.c_str());
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: vasaApiVersion: %s", kHandler, info.vasaApiVersion.c_str());
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: vasaVendorProviderVersion: %s", kHandler,
                  info.vasaVendorProviderVersion.c_str());
        for (size_t i = 0; i < info.supportedVendorModel.size(); ++i) {
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: supportedVendorModel[%zu].vendorId: %s", kHandler, i,
                      info.supportedVendorModel[i].vendorId.c_str());
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: supportedVendorModel[%zu].modelId: %s", kHandler, i,
                      info.supportedVendorModel[i].modelId.c_str());
        }
        for (size_t i = 0; i < info.supportedProfile.size(); ++i)
            log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: supportedProfile[%zu]: %d", kHandler, i,
                      static_cast<int>(info.supportedProfile[i]));
    }
    // The session stays registered when the reply fails from here on; it expires unused.
    if (!ws2cpp_set_httpCookieHeader(env, msg_ctx, info.sessionId, frame.fault)) {
        // The object has not been handed to reply_object yet, so this path must free it itself. It
        // is certainly not null here, which is why the plain ADB function is used instead of
        // free_provider_info.
        adb_VasaProviderInfo_free(object, env);
        return frame.fail("ws2cpp_set_httpCookieHeader"), nullptr;
    }
    // Last step, after the cookie header, so that a response object is not created for a reply
    // that could not carry its session. The frame receives the object together with its release
    // function.
    return frame.reply_object(adb_setContextResponse_create_with_values, object, free_provider_info);
}
