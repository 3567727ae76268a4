// Conversion of the block-device profile's operations: processors, ports, LUNs and their associations.
#ifndef WS2VASA_BLOCK_DEVICE_PROFILE_H
#define WS2VASA_BLOCK_DEVICE_PROFILE_H

#include <string>
#include <vector>

#include "adb_types.h"
#include "vasa2.h"
#include "ws2vasa_faults.h"

// The id lists of the requests, in order, absent entries skipped, empty ones kept; never fail.
bool ws2cpp_set_spUniqueIds_storageProcessor(const axutil_env_t *env, adb_queryStorageProcessors_t *request,
                                             std::vector<std::string> &ids, Vasa_VASAFault &fault);
bool ws2cpp_set_portUniqueIds_storagePorts(const axutil_env_t *env, adb_queryStoragePorts_t *request,
                                           std::vector<std::string> &ids, Vasa_VASAFault &fault);
bool ws2cpp_set_lunUniqueIds_storageLuns(const axutil_env_t *env, adb_queryStorageLuns_t *request,
                                         std::vector<std::string> &ids, Vasa_VASAFault &fault);
bool ws2cpp_set_portUniqueIds_associatedLuns(const axutil_env_t *env, adb_queryAssociatedLunsForPort_t *request,
                                             std::vector<std::string> &ids, Vasa_VASAFault &fault);
bool ws2cpp_set_spUniqueIds_associatedPorts(const axutil_env_t *env, adb_queryAssociatedPortsForProcessor_t *request,
                                            std::vector<std::string> &ids, Vasa_VASAFault &fault);
bool ws2cpp_set_arrayUniqueIds_associatedProcessors(const axutil_env_t *env,
                                                    adb_queryAssociatedProcessorsForArray_t *request,
                                                    std::vector<std::string> &ids, Vasa_VASAFault &fault);

// A LUN's thin-provisioning status must have a text ("Red", "Green", "Yellow"), else the conversion
// fault of the status writer; empty texts go out nil, a capacity of 0 and a used space of -1 are
// left out, and so is the backing configuration of a record that carries none.
bool ws2cpp_create_adbStorageLun(const axutil_env_t *env, const Vasa_StorageLun &lun, adb_StorageLun_t **object,
                                 Vasa_VASAFault &fault);
bool ws2cpp_create_adbStorageLunList(const axutil_env_t *env, const std::vector<Vasa_StorageLun> &luns,
                                     axutil_array_list_t **list, Vasa_VASAFault &fault);
// Its numbers and flag always sent, the identifiers nil when empty; never fails.
bool ws2cpp_create_adbBackingConfig(const axutil_env_t *env, const Vasa_BackingConfig &config,
                                    adb_BackingConfig_t **object);

// A port's type must have a text ("FC", "FCoE", "ISCSI", "Other"), else the conversion fault of
// the type writer; empty texts go out nil, an empty name list is left out.
bool ws2cpp_create_adbStoragePort(const axutil_env_t *env, const Vasa_StoragePort &port, adb_StoragePort_t **object,
                                  Vasa_VASAFault &fault);
bool ws2cpp_create_adbStoragePortList(const axutil_env_t *env, const std::vector<Vasa_StoragePort> &ports,
                                      axutil_array_list_t **list, Vasa_VASAFault &fault);
bool ws2cpp_create_adbStorageProcessor(const axutil_env_t *env, const Vasa_StorageProcessor &processor,
                                       adb_StorageProcessor_t **object, Vasa_VASAFault &fault);
bool ws2cpp_create_adbStorageProcessorList(const axutil_env_t *env,
                                           const std::vector<Vasa_StorageProcessor> &processors,
                                           axutil_array_list_t **list, Vasa_VASAFault &fault);

#endif
