// Conversion of the file-system profile's operations. The array exports no file systems: the
// operations answer NotImplemented once the request and its cookies have been read.
#ifndef WS2VASA_FILESYSTEM_PROFILE_H
#define WS2VASA_FILESYSTEM_PROFILE_H

#include <string>
#include <vector>

#include "adb_types.h"
#include "vasa2.h"
#include "ws2vasa_faults.h"

// The id list in order, absent entries skipped; never fails.
bool ws2cpp_set_fsUids_queryStorageFS(const axutil_env_t *env, adb_queryStorageFileSystems_t *request,
                                      std::vector<std::string> &ids, Vasa_VASAFault &fault);
// No list for no records; a record builds no element (there is nothing of a file system to say).
bool ws2cpp_create_adbStorageFsList(const axutil_env_t *env, const std::vector<Vasa_StorageFileSystem> &fileSystems,
                                    axutil_array_list_t **list, Vasa_VASAFault &fault);
bool ws2cpp_create_adbStorageFs(const axutil_env_t *env, const Vasa_StorageFileSystem &fileSystem,
                                adb_StorageFileSystem_t **object, Vasa_VASAFault &fault);

#endif
