/*
 * Opens a client's session: the gateway's proof is checked, then the shape of the usage context
 * and its identifiers, and only then is a session created and the provider described in vpInfo.
 * The identifier checks see the text as the client sent it, so they must run before
 * prep_usage_context has the initiators rewritten. From creation on, every failure path removes
 * the session again and clears the id in vpInfo.
 */
#include "vasa_context/vasa_context.h"

#include <cctype>
#include <cstdint>
#include <exception>

#include "log.h"
#include "vasa_func_helper/vasa_wwn.h"
#include "vasa_modes.h"
#include "vasa_provider_info.h"
#include "vasa_session_manager.h"

namespace {

// The longest iSCSI name RFC 3720 allows, in bytes.
const size_t kIscsiNameMax = 223;
// 2^64 - 1 has 20 decimal digits.
const size_t kDecimalWwnMaxDigits = 20;

// The cast is needed because isxdigit is undefined for negative values, which a plain char above
// 127 can have.
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Answers true when nothing is left from `from` on, so callers check the length first; otherwise a
// bare "eui." would pass.
bool all_hex(const std::string &text, size_t from = 0) {
    for (size_t i = from; i < text.size(); ++i)
        if (!is_hex(text[i])) return false;
    return true;
}

// Expects decimal digits only. The limit is tested before multiplying, since unsigned overflow
// would wrap unnoticed. For the last digit of 18446744073709551615, value is 1844674407370955161
// and (UINT64_MAX - 5) / 10 is the same number, so it fits; with a final 6 the quotient drops to
// 1844674407370955160 and the number is refused.
bool fits_64_bits(const std::string &digits) {
    uint64_t value = 0;
    for (char c : digits) {
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Only the text is lowered, so the prefix must be given in lower case. A text shorter than the
// prefix does not match.
bool starts_with_nocase(const std::string &text, const char *prefix) {
    for (size_t i = 0; prefix[i]; ++i)
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// An ERROR line that also goes out as an event line.
void log_error_event(const char *text) {
    VP_LOG(LOG_SEVERE, "%s", text);
    log_event(LOG_SEVERE, __FILE__, __LINE__, "%s", text);
}

// What reaches the array later must be safe as key-value text there: refuse anything else now.
bool check_identifiers(const Vasa_UsageContext &usageContext, Vasa_VASAFault &fault) {
    // Holds the name of the first malformed field and ends the search once set. Empty identifiers
    // count as absent and pass; whether one is required is decided in vasa_setContext.
    const char *bad = nullptr;
    if (!usageContext.vcGuid.empty() && !vasa_is_uuid(usageContext.vcGuid))
        bad = "vcGuid";
    else if (!usageContext.hostGuid.empty() && !vasa_is_uuid(usageContext.hostGuid))
        bad = "hostGuid";
    for (size_t i = 0; !bad && i < usageContext.hostInitiator.size(); ++i) {
        const Vasa_HostInitiatorInfo &initiator = usageContext.hostInitiator[i];
        if (!initiator.portWwn.empty() && !vasa_is_wwn(initiator.portWwn))
            bad = "portWwn";
        else if (!initiator.nodeWwn.empty() && !vasa_is_wwn(initiator.nodeWwn))
            bad = "nodeWwn";
        else if (!initiator.iscsiIdentifier.empty() && !vasa_is_iscsi_name(initiator.iscsiIdentifier))
            bad = "iscsiIdentifier";
    }
    if (!bad) return true;
    VP_LOG(LOG_SEVERE, "Invalid usageContext: malformed %s", bad);
    // Only the field's name is reported, which keeps the client's malformed text out of the log
    // and the fault.
    return vasa_fail(fault, INVALID_ARGUMENT, std::string(" : Invalid usageContext: malformed ") + bad);
}

void prep_usage_context(Vasa_UsageContext &usageContext) {
    // Normal for a vCenter: a context with a host GUID but no initiators has been refused before
    // this point.
    if (usageContext.hostInitiator.empty()) {
        VP_LOG(LOG_INFO, "Host Initiator passed in is empty");
        return;
    }
    format_host_initiator(usageContext.hostInitiator);
}

bool populate_provider_info(const std::string &sessionId, Vasa_VASAProviderInfo &vpInfo, Vasa_VASAFault &fault) {
    VP_LOG(LOG_FINEST, "Populating the provider information of the new session");
    VasaProviderInfo *info = VasaProviderInfo::getInstance();
    if (!info) {
        VP_LOG(LOG_SEVERE, "Unable to obtain provider info instance!");
        return vasa_fail(fault, STORAGE_FAULT, " : Unable to obtain provider info instance");
    }
    vpInfo.name = info->getName();
    vpInfo.sessionId = sessionId;
    vpInfo.vasaApiVersion = info->getVasaApiVersion();
    vpInfo.vasaVendorProviderVersion = info->getVasaVendorProviderVersion();
    vpInfo.supportedVendorModel = info->getSupportedVendorModel();
    vpInfo.defaultNamespace = info->getDefaultNamespace();
    vpInfo.defaultSessionTimeoutInSeconds = info->getSessionTimeoutInSeconds();
    vpInfo.uid = info->getUid();
    vpInfo.supportedProfile = info->getSupportedProfile();
    // These three are fixed answers of this function and are not read from the provider
    // information.
    vpInfo.maxBatchSize = 0;
    vpInfo.needsExplicitActivation = false;
    vpInfo.retainVasaProviderCertificate = false;
    return true;
}

}  // namespace

// The 36 characters are 32 hexadecimal digits in groups of 8-4-4-4-12, which puts the dashes at
// indexes 8, 13, 18 and 23. Version and variant digits are not examined.
bool vasa_is_uuid(const std::string &text) {
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !is_hex(text[i])) return false;
    }
    return true;
}

bool vasa_is_wwn(const std::string &text) {
    if (text.empty()) return false;
    bool digits_only = true;
    for (char c : text)
        if (c < '0' || c > '9') digits_only = false;
    // Sixteen plain digits are accepted at once: they are valid as hexadecimal, and as a decimal
    // number they are far below 2^64. Other lengths can only be decimal, so 20 digits pass up to
    // 18446744073709551615. The digit limit comes first and bounds the loop in fits_64_bits.
    if (digits_only) return text.size() == 16 || (text.size() <= kDecimalWwnMaxDigits && fits_64_bits(text));
    if (text.size() == 16) return all_hex(text);
    // "xx:xx:xx:xx:xx:xx:xx:xx"
    if (text.size() != 23) return false;
    // Eight pairs and seven colons make 23 characters; i % 3 == 2 picks indexes 2, 5 and so on up
    // to 20.
    for (size_t i = 0; i < text.size(); ++i) {
        const bool colon = i % 3 == 2;
        if (colon ? text[i] != ':' : !is_hex(text[i])) return false;
    }
    return true;
}

bool vasa_is_iscsi_name(const std::string &text) {
    if (text.size() > kIscsiNameMax) return false;
    if (starts_with_nocase(text, "eui.")) return text.size() == 4 + 16 && all_hex(text, 4);
    if (starts_with_nocase(text, "naa."))
        return (text.size() == 4 + 16 || text.size() == 4 + 32) && all_hex(text, 4);
    // A name needs something after "iqn.". An empty text also ends here, as it matches none of the
    // prefixes.
    if (!starts_with_nocase(text, "iqn.") || text.size() == 4) return false;
    for (size_t i = 4; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Blanks, commas, quotes and '=' are refused here, so a name cannot break out of key-value
        // text.
        if (!std::isalnum(c) && c != '-' && c != '.' && c != ':') return false;
    }
    return true;
}

// The usage context is taken by value because its initiators are reformatted in place; the
// caller's copy keeps the original text.
extern "C" bool vasa_setContext(const Vasa_HttpCookies &httpCookies, Vasa_UsageContext usageContext,
                                Vasa_VASAProviderInfo &vpInfo, Vasa_VASAFault &fault) {
    if (!vp_disable_client_cert) {
        if (!httpCookies.authenticated) {
            VP_LOG(LOG_SEVERE, "Not authenticated, vasa_setContext stopped!");
            return vasa_fail(fault, INVALID_SESSION, " : Not authenticated, vasa_setContext stopped!");
        }
        if (httpCookies.caHash.empty() && httpCookies.clientHash.empty()) {
            VP_LOG(LOG_SEVERE, "CA/Client HASH is empty!");
            return vasa_fail(fault, INVALID_SESSION, " : CA/Client HASH is empty!");
        }
    }
    // A vCenter GUID alone is enough, a host GUID needs at least one initiator, and having neither
    // GUID is refused.
    if ((usageContext.vcGuid.empty() && usageContext.hostGuid.empty()) ||
        (!usageContext.hostGuid.empty() && usageContext.hostInitiator.empty())) {
        VP_LOG(LOG_SEVERE, "Invalid usageContext");
        return vasa_fail(fault, INVALID_ARGUMENT, " : Invalid usageContext");
    }
    if (!check_identifiers(usageContext, fault)) return false;

    // Both are declared outside the try so that the handlers can tell how far the work got and
    // remove a session that already exists.
    VasaSessionManager *manager = nullptr;
    std::string sessionId;
    try {
        VP_LOG(LOG_FINEST, "Preparing usage context... ");
        prep_usage_context(usageContext);
        manager = VasaSessionManager::getInstance();
        if (!manager) {
            VP_LOG(LOG_SEVERE, "vasa_setContext: Cannot obtain session manager!");
            return vasa_fail(fault, STORAGE_FAULT, "");
        }
        VP_LOG(LOG_FINEST, "Creating session...");
        // With checking on, at least one hash is present here. With it off both may be empty, and
        // the client hash form is then called with an empty text.
        if (httpCookies.caHash.empty()) {
            sessionId = manager->createSession(usageContext, httpCookies.clientHash);
            VP_LOG(LOG_FINEST, "Using Client Hash to create session");
        } else {
            sessionId = manager->createSession(usageContext, httpCookies.caHash, httpCookies.clientHash);
            VP_LOG(LOG_FINEST, "Using CA Hash to create session");
        }
        if (sessionId.empty()) {
            log_error_event("vasa_setContext:Cannot create session!");
            return vasa_fail(fault, STORAGE_FAULT, " : vasa_setContext:Cannot create session!");
        }
        if (!populate_provider_info(sessionId, vpInfo, fault)) {
            // The session exists but the client will never learn its id, so it is removed at once
            // and the id is cleared from the answer.
            manager->removeSession(sessionId);
            vpInfo.sessionId.clear();
            log_error_event("vasa_setContext:Failed to populate provider info!");
            return vasa_fail(fault, STORAGE_FAULT, " : vasa_setContext:Failed to populate provider info!");
        }
    } catch (const std::exception &e) {
        // The exception may have come before there was a manager or a session, hence both tests.
        // vpInfo is cleared regardless, because populate_provider_info may have copied the id
        // before it threw.
        if (manager && !sessionId.empty()) manager->removeSession(sessionId);
        vpInfo.sessionId.clear();
        VP_LOG(LOG_SEVERE, "Unexpected error in create VASA session: %s", e.what());
        fault.setFaultId(STORAGE_FAULT);
        fault.appendMessage(std::string(" : ") + e.what());
        return false;
    } catch (...) {
        // Repeats the cleanup for anything thrown that is not a std::exception, so such a failure
        // also leaves no session behind.
        if (manager && !sessionId.empty()) manager->removeSession(sessionId);
        vpInfo.sessionId.clear();
        VP_LOG(LOG_SEVERE, "Unexpected runtime error occurred during creating VASA session");
        fault.setFaultId(STORAGE_FAULT);
        fault.appendMessage(" : Unexpected runtime error occurred during creating VASA session");
        return false;
    }
    VP_LOG(LOG_INFO, "VASA session was successfully created");
    return true;
}
