// The discovery operations: the array, its processors, ports and LUNs, the built-in capabilities, their
// associations and unique ids, the entity counts. Each borrows the caller's session, rebuilds what
// it needs from the array, gives the session back on every path and returns true with the fault
// SUCCESS, or false with the fault filled (message id "E0003"; a failed array command is a
// StorageFault with the array's text). Ids are "given" when a list holds a non-empty entry.
#ifndef VASA_STORAGE_DISCOVERY_OPS_H
#define VASA_STORAGE_DISCOVERY_OPS_H

#include <string>
#include <vector>

#include "vasa2.h"
#include "vasa_vasafault.h"

// The array record, once per request entry (at least once); an id other than the array's refused.
bool vasa_queryArrays(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &arrayUids,
                      std::vector<Vasa_StorageArray> &arrays, Vasa_VASAFault &fault);
// Every processor, or those requested in request order; every entry must be a node id.
bool vasa_queryStorageProcessors(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &spUids,
                                 std::vector<Vasa_StorageProcessor> &processors, Vasa_VASAFault &fault);
// The session's ports, or those requested; each at most once; entries must be port ids.
bool vasa_queryStoragePorts(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &portUids,
                            std::vector<Vasa_StoragePort> &ports, Vasa_VASAFault &fault);
// The 96 capabilities, or those requested in list order; only unknown ids refused.
bool vasa_queryStorageCapabilities(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &capUids,
                                   std::vector<Vasa_StorageCapability> &caps, Vasa_VASAFault &fault);
// NotImplemented, whatever the session and the request.
bool vasa_queryStorageFileSystems(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &fsUids,
                                  std::vector<Vasa_StorageFileSystem> &fileSystems, Vasa_VASAFault &fault);
// The LUNs of the session's host with the ids asked for, in the host's VLUN order, each once;
// every entry must be a LUN id, an empty list refused. Only the asked LUNs' volumes are read.
bool vasa_queryStorageLuns(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &lunUids,
                           std::vector<Vasa_StorageLun> &luns, Vasa_VASAFault &fault);
// The count of the array, processors, ports, LUNs or capabilities; any other kind refused.
bool vasa_getNumberOfEntities(const Vasa_HttpCookies &httpCookies, const Vasa_EntityTypeEnum &entityType,
                              int &entities, Vasa_VASAFault &fault);

// One association per processor: the array and the processor.
bool vasa_queryAssociatedProcessorsForArray(const Vasa_HttpCookies &httpCookies,
                                            const std::vector<std::string> &arrayUids,
                                            std::vector<Vasa_VasaAssociationObject> &objs, Vasa_VASAFault &fault);
// A processor and the session's ports on its node.
bool vasa_queryAssociatedPortsForProcessor(const Vasa_HttpCookies &httpCookies,
                                           const std::vector<std::string> &spUids,
                                           std::vector<Vasa_VasaAssociationObject> &objs, Vasa_VASAFault &fault);
// A port the session reaches and the LUNs its VLUNs export to the host, each once; a requested
// port exporting nothing gives an association without LUNs.
bool vasa_queryAssociatedLunsForPort(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &portUids,
                                     std::vector<Vasa_VasaAssociationObject> &objs, Vasa_VASAFault &fault);
// A LUN and the built-in capability of its five dimensions (none for a LUN no capability has);
// each requested id must name one LUN of its own.
bool vasa_queryAssociatedCapabilityForLun(const Vasa_HttpCookies &httpCookies, const std::vector<std::string> &lunUids,
                                          std::vector<Vasa_VasaAssociationObject> &objs, Vasa_VASAFault &fault);
// NotImplemented, whatever the session and the request.
bool vasa_queryAssociatedCapabilityForFileSystem(const Vasa_HttpCookies &httpCookies,
                                                 const std::vector<std::string> &fsUids,
                                                 std::vector<Vasa_VasaAssociationObject> &objs,
                                                 Vasa_VASAFault &fault);
// Appends the ids of the array, the processors, the session's ports or the capabilities.
bool vasa_queryUniqueIdentifiersForEntity(const Vasa_HttpCookies &httpCookies, const Vasa_EntityTypeEnum &entityType,
                                          std::vector<std::string> &ids, Vasa_VASAFault &fault);
// Appends one id per volume exported to the session's host; the array's own id required.
bool vasa_queryUniqueIdentifiersForLuns(const Vasa_HttpCookies &httpCookies, const std::string &arrayUid,
                                        std::vector<std::string> &luns, Vasa_VASAFault &fault);
// NotImplemented, whatever the session and the request.
bool vasa_queryUniqueIdentifiersForFileSystems(const Vasa_HttpCookies &httpCookies, const std::string &arrayUid,
                                               std::vector<std::string> &files, Vasa_VASAFault &fault);

#endif
