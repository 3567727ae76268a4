/*
 * Answers the default-profile query with an empty list once the container id has proved real. The
 * session is borrowed first, then the id's form is checked, and only then is the container looked
 * up through the session's profile; what that lookup reads is dropped.
 */
#include "vasa_spbm/vasa_query_default_profile_storage_container.h"

#include "log.h"
#include "vasa_session_helper.h"
#include "vasa_vvol/qor_storage_container.h"
#include "vasa_vvol/vasa_vvol_util.h"

bool vasa_queryDefaultProfileForStorageContainer(const Vasa_HttpCookies &httpCookies, const std::string &containerId,
                                                 const std::vector<Vasa_VVolTypeEnum> &,
                                                 std::vector<Vasa_DefaultProfile> &defaultProfiles,
                                                 Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) return false;
    if (!isValidIdentifier(HYPHENS_ONLY_FORMAT, containerId)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_queryDefaultProfileForStorageContainer, invalid containerId");
        return vasa_fail(fault, NOT_FOUND, "");
    }
    defaultProfiles.clear();
    QorStorageContainer container;
    // The lookup's false is answered with NOT_FOUND whatever its cause, since it hands back no
    // error text to tell causes apart.
    if (!getStorageContainerInfo(session.profile(), containerId, container)) return vasa_fail(fault, NOT_FOUND, "");
    fault = SUCCESS;
    session.release();
    return true;
}
