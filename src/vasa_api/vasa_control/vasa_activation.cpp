// Provider activation: the plain forms only log; activateProviderEx checks that the client
// addresses this array and this provider's endpoint.
#include <strings.h>

#include <cstdlib>

#include "config.h"
#include "log.h"
#include "qor_storage_info.h"
#include "vasa_control/vasa_control.h"
#include "vasa_func_helper/vasa_uid.h"
#include "vasa_session_helper.h"
#include "vasa_task/vasa_task_id.h"

using std::string;

namespace {

bool all_digits(const string &text) {
    return !text.empty() && text.find_first_not_of("0123456789") == string::npos;
}

// The port the gateway listens on, as it works it out: the leading digits of vp.port, one less
// when it serves plain HTTP (and that stays above 0).
long served_port(const char *port, bool plain) {
    long value = port ? std::strtol(port, nullptr, 10) : 0;
    if (plain && value - 1 > 0) --value;
    return value;
}

}  // namespace

// Both run for any client, trusted or not: what it sent goes into the log escaped and bounded.
extern "C" bool vasa_activateProvider(Vasa_HttpCookies, string arrayId, Vasa_VASAFault &) {
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_activateProvider: Input arrayId: %s\n\n",
              log_client_text(arrayId).c_str());
    return true;
}

extern "C" bool vasa_deactivateProvider(Vasa_HttpCookies, string arrayId, Vasa_VASAFault &) {
    log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_deactivateProvider: Input arrayId: %s\n\n",
              log_client_text(arrayId).c_str());
    return true;
}

bool vasa_activation_url_served(const string &url, const char *disableCheck, const char *port) {
    const bool plain = disableCheck && strcasecmp(disableCheck, "yes") == 0;
    const long served = served_port(port, plain);
    const string scheme = plain ? "http://" : "https://";
    if (served <= 0 || strncasecmp(url.c_str(), scheme.c_str(), scheme.size()) != 0) return false;
    // scheme://[user@]host:port/vasa...: the port is the authority's, not any ":<digits>" in the text.
    const string rest = url.substr(scheme.size());
    const size_t end = rest.find_first_of("/?#");
    if (end == string::npos || rest.compare(end, 5, "/vasa") != 0) return false;
    string authority = rest.substr(0, end);
    const size_t at = authority.rfind('@');
    if (at != string::npos) authority.erase(0, at + 1);
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    if (colon == string::npos || colon == 0 || (bracket != string::npos && colon < bracket)) return false;
    const string portText = authority.substr(colon + 1);
    return all_digits(portText) && portText.size() <= 5 && std::strtol(portText.c_str(), nullptr, 10) == served;
}

extern "C" bool vasa_activateProviderEx(Vasa_HttpCookies cookies, Vasa_ActivationSpec activation, Vasa_TaskInfo &task,
                                        Vasa_VASAFault &fault) {
    setTaskErrorDefaults(task);
    VasaSessionGuard session;
    if (!session.borrow(cookies, fault)) return false;
    auto refuse = [&] { return vasa_fail(fault, INVALID_ARGUMENT, ""); };
    // An array id not read yet would make ":array:" this array's uid.
    const string arrayId = QorStorageInfo::getBrisenId();
    if (activation.entityId.empty() || arrayId.empty() || activation.entityId != VasaUid(arrayId).get()) return refuse();
    if (!activation.currActiveProviderUrl.empty() &&
        !vasa_activation_url_served(activation.currActiveProviderUrl, get_config(VP_DISABLE_CLIENT_CERTIFICATE_CHECK),
                                    get_config(VP_PORT)))
        return refuse();
    buildPhantomTaskInfo("activateProviderEx", nullptr, TYPE_NONE, nullptr, task);
    fault = SUCCESS;
    return true;
}
