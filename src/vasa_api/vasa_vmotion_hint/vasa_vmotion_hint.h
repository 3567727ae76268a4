// The binding-change hints of the metro-cluster profile: vCenter announces that the bindings of
// VVols move to another host, that the move is complete, or that it is called off. They are hints:
// each VVol id is checked and reported (no error when a container of the session holds it,
// "Invalid vvolId" for a malformed id, "vvolId is Not Found" otherwise), one status per id in
// request order, and nothing on the array or in the provider changes.
#ifndef VASA_VMOTION_HINT_H
#define VASA_VMOTION_HINT_H

#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// `destHostId` must be a hyphenated uuid (else NOT_FOUND); `taskInfo` is a finished ":ph:" task
// whose result (TYPE_BATCH_RETURN_STATUS_ARRAY) holds the statuses.
bool vasa_prepareForBindingChange(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vvolIds,
                                  const std::string &destHostId, Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault);
// The statuses are appended to `brsLst` (their error values are the caller's); an empty id list
// succeeds with none.
bool vasa_bindingChangeComplete(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vvolIds,
                                std::vector<Vasa_BatchReturnStatus> &brsLst, Vasa_VASAFault &fault);
bool vasa_cancelBindingChange(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &vvolIds,
                              std::vector<Vasa_BatchReturnStatus> &brsLst, Vasa_VASAFault &fault);

#endif
