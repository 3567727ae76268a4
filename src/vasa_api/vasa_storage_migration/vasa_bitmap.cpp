// The allocated and unshared bitmaps of VVols, and their counts: the array asked in rounds sized
// by its response time, within a time and size budget.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "log.h"
#include "qortcl_storage.h"
#include "vasa_session_helper.h"
#include "vasa_session_profile.h"
#include "vasa_storage_migration/vasa_storage_migration.h"
#include "vasa_timing.h"
#include "vasa_vvol/vasa_array_error.h"
#include "vasa_vvol/vasa_vvol_util.h"

namespace {

// Answers which chunks of a VVol segment are allocated, or differ from a related VVol, as a bitmap
// or as a count. The three entry points borrow the session, validate the ids, turn them into WWNs
// and hand over to vasautil_get_bitmap, which checks the range and then walks the segment in
// consecutive requests to the array. Decoded bytes are appended to the fixed buffer of the result
// in the array's bit order and reversed once, after the last request. Running out of time or room
// is a success with a shorter result, so callers must go by chunkLength and not by the length they
// asked for.
constexpr int64_t kMinChunkBytes = 65536;
// The same 64 KiB as the smallest chunk, so the shortest segment accepted is one smallest chunk. A
// length of zero is refused by this bound.
constexpr int64_t kMinSegmentBytes = 0x10000;
constexpr int64_t kMaxSegmentBytes = 0x800000000;  // 32 GiB
constexpr int kMaxBitmapBytes = 4095;
constexpr time_t kBudgetSecs = 10;
// Sizes change by doubling and halving from 64 and stay between 8 and 4096, so a request that is
// not the last covers whole bitmap bytes. The next round can then be appended at a byte boundary
// without shifting bits.
constexpr int64_t kFirstRequestChunks = 64, kMinRequestChunks = 8, kMaxRequestChunks = 4096;
// A round of up to 499 ms doubles the next request and one above 1250 ms halves it; between the
// two the size is kept.
constexpr int64_t kFastRoundMs = 499, kSlowRoundMs = 1250;
constexpr int64_t kCountChunkBytes = 1048576;

// The value of each Base64 character, -1 for characters outside the alphabet ("=" among them).
struct Base64Table {
    signed char value[256];
    Base64Table() {
        // Filling with -1 sets each byte to 0xFF, which a signed char reads back as -1. The
        // alphabet is written over it afterwards, so the order of these steps matters.
        std::memset(value, -1, sizeof value);
        const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // The cast to unsigned char keeps the index in 0 to 255 where plain char is signed.
        for (int i = 0; abc[i]; ++i) value[static_cast<unsigned char>(abc[i])] = static_cast<signed char>(i);
    }
};
const Base64Table kBase64;

// Bit i moves to bit 7 - i: 0xA0 (bits 7 and 5) becomes 0x05 (bits 0 and 2).
unsigned char reversed_bits(unsigned char b) {
    unsigned char out = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) out |= static_cast<unsigned char>(0x80u >> i);
    return out;
}

// Returns false so that a failing path can set the fault and leave in one statement.
bool storage_fault(Vasa_VASAFault &fault, const std::string &error) {
    fault = generateFaultForOSError(VASA_UNDEFINED, error);
    return false;
}

}  // namespace

// Collects six bits per character in `group` and writes three bytes after each fourth character.
// Decoding stops at the first character outside the alphabet, and what follows there decides
// whether the input was complete.
int base64_decodestring(const char *base64str, unsigned char **dout, int *dlen) {
    // Null output pointers are refused before the outputs are cleared; from then on a failure
    // leaves a null buffer and length 0.
    if (!dout || !dlen) return -1;
    *dout = nullptr;
    *dlen = 0;
    if (!base64str || !*base64str) return -1;
    const size_t len = std::strlen(base64str);
    // Four characters give at most three bytes, so the input length is more than enough room.
    unsigned char *out = static_cast<unsigned char *>(std::malloc(len + 1));
    if (!out) return -1;
    uint32_t group = 0;
    size_t in = 0, n = 0, at = 0;
    for (; in < len; ++in) {
        const int v = kBase64.value[static_cast<unsigned char>(base64str[in])];
        if (v < 0) break;
        group = (group << 6) | static_cast<uint32_t>(v);
        // With 24 bits collected the casts cut out one byte at a time: "TWFu" has the values 19,
        // 22, 5 and 46, together 0x4D616E, the bytes of "Man".
        if (++n % 4 == 0) {
            out[at++] = static_cast<unsigned char>(group >> 16);
            out[at++] = static_cast<unsigned char>(group >> 8);
            out[at++] = static_cast<unsigned char>(group);
            group = 0;
        }
    }
    // Where decoding stopped: the end after whole groups, or the padding of the last group.
    const char *rest = base64str + in;
    bool ok = false;
    // The number of characters read, modulo 4, must agree exactly with the remaining text. One
    // leftover character holds just six bits, too few for a byte, and is refused, as are line
    // breaks and text after the padding.
    if (n % 4 == 0) {
        ok = *rest == '\0';
    } else if (n % 4 == 2 && std::strcmp(rest, "==") == 0) {
        // Two characters hold 12 bits, of which the lower four are filler: "TQ==" gives 1232, and
        // shifted right by 4 that is 77, "M".
        out[at++] = static_cast<unsigned char>(group >> 4);
        ok = true;
    } else if (n % 4 == 3 && std::strcmp(rest, "=") == 0) {
        // Three characters hold 18 bits, of which the lower two are filler: "TWE=" yields 77 and
        // 97, "Ma".
        out[at++] = static_cast<unsigned char>(group >> 10);
        out[at++] = static_cast<unsigned char>(group >> 2);
        ok = true;
    }
    if (!ok) {
        std::free(out);
        return -1;
    }
    *dout = out;
    *dlen = static_cast<int>(at);
    return 0;
}

// Works in place and is its own inverse: a second call on the same buffer would restore the
// array's order. A null buffer or a length of zero or less changes nothing.
void toLittleEndianBitOrder(unsigned char *buff, int len) {
    if (!buff) return;
    for (int i = 0; i < len; ++i) buff[i] = reversed_bits(buff[i]);
}

// Validates before touching `bmResult`, then fills it round by round. If a later round fails, the
// earlier rounds remain in the result in the array's bit order, so a caller must not use it after
// false. For "getunsharedmap" the base goes in as `vvolWWN` and the VVol compared with it as
// `snapvVolWWN`.
bool vasautil_get_bitmap(VasaSessionProfile *sessionProfile, const std::string &command, const std::string &vvolWWN,
                         const std::string &snapvVolWWN, int64_t segStartOffsetBytes, int64_t segLengthBytes,
                         int64_t chunkSizeBytes, Vasa_VirtualVolumeBitmapResult &bmResult, int64_t *bitcount,
                         Vasa_VASAFault &fault) {
    fault = SUCCESS;
    // The lower bound also keeps zero out of the divisions and the remainder below.
    if (chunkSizeBytes < kMinChunkBytes) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasautil_get_bitmap, chunkSizeBytes not correct");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    if (segLengthBytes < kMinSegmentBytes || segLengthBytes > kMaxSegmentBytes) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasautil_get_bitmap, segLengthBytes not correct");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }
    const Credential cred = *sessionProfile->getCredential();
    long largestMB = 0;
    // The range is checked against the larger of the two volumes; an empty WWN, as the allocated
    // map passes for the second, is skipped.
    for (const std::string *wwn : {&vvolWWN, &snapvVolWWN}) {
        if (wwn->empty()) continue;
        long sizeMB = 0;
        std::string error;
        if (!getVolumeSize(cred, *wwn, sizeMB, error)) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "getVolumeSize failed for %s with error: %s", wwn->c_str(),
                      error.c_str());
            return storage_fault(fault, error);
        }
        if (sizeMB > largestMB) largestMB = sizeMB;
    }
    // Widened before the shift, since a 32-bit long would overflow from 2048 MB on.
    const int64_t logicalBytes = static_cast<int64_t>(largestMB) << 20;
    // Subtracting instead of adding avoids overflow of offset plus length. A segment longer than
    // the volume makes the right side negative: 2 GiB asked of a 1 GiB volume gives -1 GiB, and
    // offset 0 is refused.
    if (segStartOffsetBytes < 0 || segStartOffsetBytes > logicalBytes - segLengthBytes) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "segStartOffsetBytes or segLengthBytes is out of range");
        return vasa_fail(fault, INVALID_ARGUMENT, " : passed in offset or length parameter is out of range");
    }
    // Just the offset must be aligned. A segment may end inside a chunk, which the last round
    // counts as a whole one.
    if (segStartOffsetBytes % chunkSizeBytes != 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "vasautil_get_bitmap, segStartOffsetBytes must be divisible by chunkSizeBytes");
        return vasa_fail(fault, INVALID_ARGUMENT, "");
    }

    const time_t budgetEnd = vp_now() + kBudgetSecs;
    // Bytes beyond chunkLength stay zero.
    std::memset(bmResult.chunkBitmap, 0, sizeof bmResult.chunkBitmap);
    bmResult.chunkLength = 0;
    // `relative` is the position in the segment and `absolute` the one on the volume; they advance
    // together, while `gathered` counts bitmap bytes.
    int64_t request = kFirstRequestChunks, relative = 0, absolute = segStartOffsetBytes;
    int gathered = 0;
    for (bool last = false; !last;) {
        int64_t bytes = request / 8, length = request * chunkSizeBytes;
        // A round that ends exactly at the segment's end is not marked last. The next pass then
        // finds length 0 and leaves by the break below: a 4 MiB segment in 64 KiB chunks is
        // covered by the first 64 chunks and ends that way.
        if (relative + length > segLengthBytes) {
            last = true;
            length = segLengthBytes - relative;
            // Rounded up twice, to chunks and then to bytes: 150 KiB left in 64 KiB chunks are 3
            // chunks and 1 byte.
            request = (length + chunkSizeBytes - 1) / chunkSizeBytes;
            bytes = (request + 7) / 8;
        }
        const int64_t started = vp_now_us();
        const std::string offsetText = std::to_string(static_cast<long long>(absolute));
        const std::string lengthText = std::to_string(static_cast<long long>(length));
        log_debug(LOG_FINEST, __FILE__, __LINE__, "Get bitmap %s, %s \n", offsetText.c_str(), lengthText.c_str());
        if (last && length == 0) break;
        std::vector<QorBitmap> rows;
        std::string error;
        if (qortcl_getbitmap(cred, command, vvolWWN, offsetText, lengthText,
                             std::to_string(static_cast<long long>(chunkSizeBytes)), snapvVolWWN, rows,
                             error) != QORTCL_SUCCESS) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasautil_get_bitmap, qortcl_getbitmap failed; error: %s",
                      error.c_str());
            return storage_fault(fault, error);
        }
        // The array answers one row per round. Without it, or with fewer bytes than the round
        // covers, the bits of the round are unknown: reporting them clear would tell the client
        // that chunks holding data need no copy.
        if (rows.empty()) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasautil_get_bitmap, the array returned no bitmap");
            return storage_fault(fault, "The array returned no bitmap for offset " + offsetText);
        }
        if (rows.size() > 1)
            log_debug(LOG_WARNING, __FILE__, __LINE__, "vasautil_get_bitmap, %ld bitmaps for one round, first used",
                      static_cast<long>(rows.size()));
        unsigned char *decoded = nullptr;
        int decodedLength = 0;
        if (base64_decodestring(rows.front().encodedbitmap.c_str(), &decoded, &decodedLength) != 0 || !decoded) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__,
                      "vasautil_get_bitmap, base64_decodestring returned error. Input string: ");
            std::free(decoded);
            return vasa_fail(fault, STORAGE_FAULT, "");
        }
        // A longer answer is accepted, because just `bytes` of it are copied.
        if (decodedLength < bytes) {
            std::free(decoded);
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasautil_get_bitmap, bitmap of %d bytes for a round of %ld",
                      decodedLength, static_cast<long>(bytes));
            return storage_fault(fault, "The array returned a short bitmap for offset " + offsetText);
        }
        // A round that does not fit is dropped whole and ends the gathering with success. With
        // 4088 bytes gathered, a round of 4096 chunks would bring 512 more and pass 4095, so
        // chunkLength stays 4088.
        if (gathered + bytes > kMaxBitmapBytes) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasautil_get_bitmap, exceeds bitmap size!");
            last = true;
        } else {
            std::memcpy(bmResult.chunkBitmap + gathered, decoded, static_cast<size_t>(bytes));
            gathered += static_cast<int>(bytes);
            bmResult.chunkLength = gathered;
        }
        std::free(decoded);
        const int64_t finished = vp_now_us();
        const int64_t startSec = started / 1000000, finishSec = finished / 1000000;
        // Whole seconds and the millisecond parts are taken apart: from 5.900 s to 6.150 s is 1000
        // + 150 - 900 = 250 ms. The budget test below adds the duration in whole seconds, so with
        // the budget ending at second 1010, a round finished at 1008 after 3 s is the last.
        const int64_t durationMs =
            (finishSec - startSec) * 1000 + (finished % 1000000) / 1000 - (started % 1000000) / 1000;
        // No round is started that would end beyond the budget, judged by the last one.
        if (finishSec + durationMs / 1000 > budgetEnd) last = true;
        relative += length;
        absolute += length;
        if (durationMs <= kFastRoundMs) request *= 2;
        else if (durationMs > kSlowRoundMs) request /= 2;
        // Halving 8 gives 4, which is raised to 8 again; without this floor `request / 8` would
        // become 0 and no bytes would be copied.
        if (request < kMinRequestChunks) request = kMinRequestChunks;
        if (request > kMaxRequestChunks) request = kMaxRequestChunks;
    }
    // Must run once and after the loop, since rounds are appended in the array's order. The count
    // below is the same in either order.
    toLittleEndianBitOrder(bmResult.chunkBitmap, bmResult.chunkLength);
    if (bitcount)
        for (int i = 0; i < bmResult.chunkLength; ++i) *bitcount += __builtin_popcount(bmResult.chunkBitmap[i]);
    return true;
}

bool vasa_allocatedBitmapVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                                       int64_t segStartOffsetBytes, int64_t segLengthBytes, int64_t chunkSizeBytes,
                                       Vasa_VirtualVolumeBitmapResult &bmResult, Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_allocatedBitmapVirtualVolume, invalid session");
        return false;
    }
    if (!isValidVvolId(session.credential(), vvolId, fault)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_allocatedBitmapVirtualVolume, failed with fault: %s",
                  fault.getFaultString().c_str());
        return false;
    }
    std::string wwn;
    getVVWwn(vvolId, wwn);
    // The empty second WWN restricts the size check to this volume; no count is wanted, hence the
    // null pointer.
    if (!vasautil_get_bitmap(session.profile(), "getallocmap", wwn, "", segStartOffsetBytes, segLengthBytes,
                             chunkSizeBytes, bmResult, nullptr, fault)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_allocatedBitmapVirtualVolume, vasautil_get_bitmap failed");
        return false;
    }
    return true;
}

namespace {

// The base VVol: valid, existing and of the VVol's family, one descending from the other.
bool usable_base(VasaSessionProfile *profile, const char *op, const std::string &vvolId,
                 const std::string &baseVvolId, Vasa_VASAFault &fault) {
    // The id is validated before the family check, which reads both volumes from the array.
    if (!isValidVvolId(*profile->getCredential(), baseVvolId, fault)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "%s, invalid baseVvolId", op);
        return false;
    }
    if (!checkCompatibleVV(profile, vvolId, baseVvolId, fault)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "%s, checkCompatibleVV failed", op);
        return false;
    }
    return true;
}

}  // namespace

bool vasa_unsharedBitmapVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                                      const std::string &baseVvolId, int64_t segStartOffsetBytes,
                                      int64_t segLengthBytes, int64_t chunkSizeBytes,
                                      Vasa_VirtualVolumeBitmapResult &vvolBmResult, Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_unsharedBitmapVirtualVolume invalid session");
        return false;
    }
    if (!isValidVvolId(session.credential(), vvolId, fault)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_unsharedBitmapVirtualVolume, invalid vvolId");
        return false;
    }
    if (!usable_base(session.profile(), "vasa_unsharedBitmapVirtualVolume", vvolId, baseVvolId, fault)) return false;
    std::string wwn, baseWwn;
    getVVWwn(vvolId, wwn);
    getVVWwn(baseVvolId, baseWwn);
    // The base takes the place of the volume and the VVol that of the snapshot; swapping them
    // would ask for the opposite comparison.
    if (!vasautil_get_bitmap(session.profile(), "getunsharedmap", baseWwn, wwn, segStartOffsetBytes, segLengthBytes,
                             chunkSizeBytes, vvolBmResult, nullptr, fault)) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "vasa_unsharedBitmapVirtualVolume, vasautil_get_bitmap failed");
        return false;
    }
    return true;
}

bool vasa_unsharedChunksVirtualVolume(const Vasa_HttpCookies &httpCookies, const std::string &vvolId,
                                      const std::string &baseVvolId, int64_t segStartOffsetBytes,
                                      int64_t segLengthBytes, Vasa_VirtualVolumeUnsharedChunksResult &chunkResult,
                                      Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(httpCookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_unsharedChunksVirtualVolume invalid session");
        return false;
    }
    if (!isValidVvolId(session.credential(), vvolId, fault)) return false;
    chunkResult.chunkSizeBytes = kCountChunkBytes;
    // -1 marks both counts as unknown, and a failure from here on leaves them so.
    chunkResult.unsharedChunks = chunkResult.scannedChunks = -1;
    // Answered here because the bitmap engine refuses segments below 64 KiB. The base id is not
    // looked at in this case.
    if (segLengthBytes == 0) {
        chunkResult.unsharedChunks = chunkResult.scannedChunks = 0;
        fault = SUCCESS;
        return true;
    }
    std::string wwn, baseWwn;
    getVVWwn(vvolId, wwn);
    const bool withBase = !baseVvolId.empty();
    if (withBase) {
        if (!usable_base(session.profile(), "vasa_unsharedChunksVirtualVolume", vvolId, baseVvolId, fault))
            return false;
        getVVWwn(baseVvolId, baseWwn);
    }
    Vasa_VirtualVolumeBitmapResult bitmap;
    // The engine adds to the counter, so it has to start at zero.
    int64_t bits = 0;
    const bool ok = withBase ? vasautil_get_bitmap(session.profile(), "getunsharedmap", baseWwn, wwn,
                                                   segStartOffsetBytes, segLengthBytes, kCountChunkBytes, bitmap,
                                                   &bits, fault)
                             : vasautil_get_bitmap(session.profile(), "getallocmap", wwn, "", segStartOffsetBytes,
                                                   segLengthBytes, kCountChunkBytes, bitmap, &bits, fault);
    if (!ok) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_unsharedChunksVirtualVolume, vasautil_get_bitmap failed");
        return false;
    }
    chunkResult.unsharedChunks = bits;
    // Counts what the bitmap covers, not what was asked: if gathering stops after the first full
    // round, 8 bytes stand for 64 chunks.
    chunkResult.scannedChunks = static_cast<int64_t>(bitmap.chunkLength) * 8;
    log_debug(LOG_FINEST, __FILE__, __LINE__, "CHUNK : %ld, %ld, %ld\n", static_cast<long>(chunkResult.chunkSizeBytes),
              static_cast<long>(chunkResult.unsharedChunks), static_cast<long>(chunkResult.scannedChunks));
    fault = SUCCESS;
    return true;
}
