// Provider activation and the message catalogs.
#ifndef VASA_CONTROL_H
#define VASA_CONTROL_H

#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

extern "C" {
// Both only log the array id; they check no session and leave the fault alone. True.
bool vasa_activateProvider(Vasa_HttpCookies cookies, std::string arrayId, Vasa_VASAFault &fault);
bool vasa_deactivateProvider(Vasa_HttpCookies cookies, std::string arrayId, Vasa_VASAFault &fault);
// Within a live session: the client addresses this array (`entityId` the array's uid,
// "<array id>:array:<array id>") and, when it names one, this provider's endpoint
// (vasa_activation_url_served); `task` a finished phantom task. INVALID_ARGUMENT otherwise.
bool vasa_activateProviderEx(Vasa_HttpCookies cookies, Vasa_ActivationSpec activation, Vasa_TaskInfo &task,
                             Vasa_VASAFault &fault);
// The message catalogs (vasa_list_catalogs), for a request of a live session.
bool vasa_queryCatalog(Vasa_HttpCookies cookies, std::vector<Vasa_MessageCatalog> &catalogs, Vasa_VASAFault &fault);
}

// Whether `url` (a client's currActiveProviderUrl) addresses the endpoint the gateway serves: the
// scheme and port it actually listens with ("https" on vp.port; "http" on vp.port minus 1 when
// vp.disable.client.certificate.check is "yes" in any letter case, as the gateway reads it), and a
// path that begins with "/vasa". `disableCheck` and `port` are the raw configuration values.
bool vasa_activation_url_served(const std::string &url, const char *disableCheck, const char *port);

// The catalog files below the locale folder of the document folder ("<doc>/<locale>/<language>/<file>",
// real folders and regular files only, inside the document folder), appended to `catalogs` in
// directory order. False with NOT_FOUND when the folder cannot be opened or holds none.
bool vasa_list_catalogs(std::vector<Vasa_MessageCatalog> &catalogs, Vasa_VASAFault &fault);

#endif
