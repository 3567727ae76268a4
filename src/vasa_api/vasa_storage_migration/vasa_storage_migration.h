// Storage migration and incremental copies: which chunks of a segment of a VVol hold data, which
// differ from an older VVol of its family, how many, and the array's copy of the differences
// between two VVols of one family onto a third.
//
// Bitmaps go to clients one bit per chunk in little-endian bit order: bit b of byte k stands for
// chunk 8*k + b of the segment. The array sends them Base64-encoded, first chunk in the most
// significant bit of each byte. One answer holds at most 4095 bytes (32760 chunks) and is gathered
// within 10 seconds; a shorter bitmap tells the client where to ask again (`chunkLength`).
#ifndef VASA_STORAGE_MIGRATION_H
#define VASA_STORAGE_MIGRATION_H

#include <cstdint>
#include <string>

#include "common/common.h"
#include "vasa2.h"
#include "vasa_vasafault.h"

class VasaSessionProfile;

bool vasa_allocatedBitmapVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                                       int64_t segStartOffsetBytes, int64_t segLengthBytes, int64_t chunkSizeBytes,
                                       Vasa_VirtualVolumeBitmapResult &bmResult, Vasa_VASAFault &fault);
// The chunks in which `vvolId` differs from `baseVvolId`, one of its family and its ancestor or
// descendant.
bool vasa_unsharedBitmapVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                                      const std::string &baseVvolId, int64_t segStartOffsetBytes,
                                      int64_t segLengthBytes, int64_t chunkSizeBytes,
                                      Vasa_VirtualVolumeBitmapResult &vvolBmResult, Vasa_VASAFault &fault);
// Counts of 1 MiB chunks: differing from `baseVvolId`, or allocated when it is empty.
bool vasa_unsharedChunksVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                                      const std::string &baseVvolId, int64_t segStartOffsetBytes,
                                      int64_t segLengthBytes, Vasa_VirtualVolumeUnsharedChunksResult &chunkResult,
                                      Vasa_VASAFault &fault);
// Starts the array's copy onto `dstVvolId` of what `srcVvolId` changed since `baseVvolId`. All
// three must be VVols of the session's containers, of one family and of one size; `taskInfo` is
// the running ":os:" task, tagged for the client.
bool vasa_copyDiffsToVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &srcVvolId,
                                   const std::string &baseVvolId, const std::string &dstVvolId,
                                   Vasa_TaskInfo &taskInfo, Vasa_VASAFault &fault);

// The bitmap engine: "getallocmap" of `vvolWWN`, or "getunsharedmap" of `snapvVolWWN` against
// `vvolWWN`, asked of the array in rounds of 8 to 4096 chunks sized by its response time. Adds the
// set bits to `*bitcount` when given. The caller holds the session.
bool vasautil_get_bitmap(VasaSessionProfile *sessionProfile, const std::string &command, const std::string &vvolWWN,
                         const std::string &snapvVolWWN, int64_t segStartOffsetBytes, int64_t segLengthBytes,
                         int64_t chunkSizeBytes, Vasa_VirtualVolumeBitmapResult &bmResult, int64_t *bitcount,
                         Vasa_VASAFault &fault);
// Standard Base64 with "=" padding, into a new buffer of the input's length plus one byte (the
// caller frees it with free()). 0 on success; -1 for null arguments, an empty input or one that
// does not end in a whole group or its padding (`*dout` then null).
int base64_decodestring(const char *base64str, unsigned char **dout, int *dlen);
// Reverses the bit order of each of the first `len` bytes (bit 7 becomes bit 0 ...).
void toLittleEndianBitOrder(unsigned char *buff, int len);

// Both VVols have one base volume; then checkSupportedDiff.
bool checkCompatibleVV(VasaSessionProfile *profile, const std::string &vvolId1, const std::string &vvolId2,
                       Vasa_VASAFault &fault);
// One VVol descends from the other (parents read straight from the array, walks bounded).
bool checkSupportedDiff(const Credential &credential, const std::string &vvolId1, const std::string &vvolId2,
                        Vasa_VASAFault &fault);

#endif
