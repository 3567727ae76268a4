/*
 * Answers the queries for allocated bitmaps, unshared bitmaps and unshared chunk counts of a
 * virtual volume. Each handler copies ids and byte ranges out of the ADB request, reads the
 * cookies, runs the matching vasa_ operation and converts its record into an ADB result that the
 * frame wraps in a response. The two bitmap handlers share everything after the reading step
 * through bitmap_answer and differ in the operation they pass as a lambda. The chunk handler
 * follows the same order by itself because its result record has another type. The readers never
 * fail, so a fault can first arise when the cookies are read.
 */
#include "ws2vasa_virtual_volume_profile.h"
#include "ws2vasa_virtual_volume_profile_internal.h"

#include "adb_vasa.h"
#include "axis2_skel_vasaService.h"
#include "axutil_base64_binary.h"
#include "log.h"
#include "vasa_common_objs.h"
#include "vasa_storage_migration/vasa_storage_migration.h"
#include "vasa_task/vasa_task.h"
#include "vasa_vvol/vasa_vvol_ops.h"
#include "vasa_vvol/vasa_vvol_sublun.h"
#include "ws2vasa_anytype.h"
#include "ws2vasa_common.h"
#include "ws2vasa_list.h"
#include "ws2vasa_vvol_frame.h"

using ws2vasa_list::request_texts;
using namespace ws2vasa_vvol_profile;

// ---- allocatedBitmapVirtualVolume, unsharedBitmapVirtualVolume and unsharedChunksVirtualVolume ----

bool ws2cpp_set_inputParams_allocatedBitmapVvol(const axutil_env_t *env,
                                                adb_allocatedBitmapVirtualVolume_t *_allocatedBitmapVirtualVolume,
                                                std::string &vvolId, int64_t &segmentStartOffsetBytes,
                                                int64_t &segmentLengthBytes, int64_t &chunksizeBytes,
                                                Vasa_VASAFault &) {
    // Returns true whatever the request holds, so the handler ignores the result. A missing vvolId
    // is only traced, and the three numbers are passed on just as the getters deliver them.
    adb_allocatedBitmapVirtualVolume_t *r = _allocatedBitmapVirtualVolume;
    vvolId = traced_text(adb_allocatedBitmapVirtualVolume_get_vvolId(r, env),
                         "ws2cpp_set_inputParams_allocatedBitmapVvol: vvolId from ADB: %s",
                         "ws2cpp_set_inputParams_allocatedBitmapVvol: vvolId is NULL");
    segmentStartOffsetBytes = adb_allocatedBitmapVirtualVolume_get_segmentStartOffsetBytes(r, env);
    segmentLengthBytes = adb_allocatedBitmapVirtualVolume_get_segmentLengthBytes(r, env);
    chunksizeBytes = adb_allocatedBitmapVirtualVolume_get_chunkSizeBytes(r, env);
    return true;
}

bool ws2cpp_set_inputParams_unsharedBitmapVvol(const axutil_env_t *env,
                                               adb_unsharedBitmapVirtualVolume_t *_unsharedBitmapVirtualVolume,
                                               std::string &vvolId, std::string &baseVvolId,
                                               int64_t &segStartOffsetBytes, int64_t &segLengthBytes,
                                               int64_t &chunkSizeBytes, Vasa_VASAFault &) {
    // Works like the reader for the allocated bitmap, with a second id for the base volume. The id
    // and the base id are traced separately, so the log shows which one was absent.
    adb_unsharedBitmapVirtualVolume_t *r = _unsharedBitmapVirtualVolume;
    vvolId = traced_text(adb_unsharedBitmapVirtualVolume_get_vvolId(r, env),
                         "ws2cpp_set_inputParams_unsharedBitmapVvol: vvolId from ADB: %s",
                         "ws2cpp_set_inputParams_unsharedBitmapVvol: vvolId from ADB is NULL");
    baseVvolId = traced_text(adb_unsharedBitmapVirtualVolume_get_baseVvolId(r, env),
                             "ws2cpp_set_inputParams_unsharedBitmapVvol: baseVvolId from ADB: %s",
                             "ws2cpp_set_inputParams_unsharedBitmapVvol: baseVvolId from ADB is NULL");
    segStartOffsetBytes = adb_unsharedBitmapVirtualVolume_get_segmentStartOffsetBytes(r, env);
    segLengthBytes = adb_unsharedBitmapVirtualVolume_get_segmentLengthBytes(r, env);
    chunkSizeBytes = adb_unsharedBitmapVirtualVolume_get_chunkSizeBytes(r, env);
    // The casts make the arguments match %ld, since int64_t is not long on every platform and a
    // mismatch in a variadic call is undefined. They affect only the trace, not the values given
    // to the operation.
    log_debug(LOG_FINEST, __FILE__, __LINE__,
              "ws2cpp_set_inputParams_unsharedBitmapVvol:\n         segmentStartOffsetBytes: %ld\nsegmentLengthBytes: "
              "%ld\n         chunkSizeBytes: %ld",
              static_cast<long>(segStartOffsetBytes), static_cast<long>(segLengthBytes),
              static_cast<long>(chunkSizeBytes));
    return true;
}

bool ws2cpp_set_inputParams_unsharedChunksVirtualVolume(
    const axutil_env_t *env, adb_unsharedChunksVirtualVolume_t *_unsharedChunksVirtualVolume, std::string &vvolId,
    std::string &baseVvolId, int64_t &segStartOffsetBytes, int64_t &segLengthBytes, Vasa_VASAFault &) {
    // Takes no chunk size, unlike the bitmap requests: here the chunk size is part of the answer,
    // in the result record's chunkSizeBytes.
    adb_unsharedChunksVirtualVolume_t *r = _unsharedChunksVirtualVolume;
    vvolId = traced_text(adb_unsharedChunksVirtualVolume_get_vvolId(r, env),
                         "ws2cpp_set_inputParams_unsharedChunksVirtualVolume: vvolId from ADB: %s",
                         "ws2cpp_set_inputParams_unsharedChunksVirtualVolume: vvolId from ADB is NULL");
    baseVvolId = traced_text(adb_unsharedChunksVirtualVolume_get_baseVvolId(r, env),
                             "ws2cpp_set_inputParams_unsharedChunksVirtualVolume: baseVvolId from ADB: %s",
                             "ws2cpp_set_inputParams_unsharedChunksVirtualVolume: baseVvolId from ADB is NULL");
    segStartOffsetBytes = adb_unsharedChunksVirtualVolume_get_segmentStartOffsetBytes(r, env);
    segLengthBytes = adb_unsharedChunksVirtualVolume_get_segmentLengthBytes(r, env);
    log_debug(LOG_FINEST, __FILE__, __LINE__,
              "ws2cpp_set_inputParams_unsharedChunksVirtualVolume:\n         segmentStartOffsetBytes: "
              "%ld\nsegmentLengthBytes: %ld",
              static_cast<long>(segStartOffsetBytes), static_cast<long>(segLengthBytes));
    return true;
}

bool ws2cpp_create_adbVvolBitmapResult(const axutil_env_t *env, const Vasa_VirtualVolumeBitmapResult &vvolbmResult,
                                       adb_VirtualVolumeBitmapResult_t *&adbVvolBmResult, Vasa_VASAFault &vFault) {
    // chunkLength counts the bytes of chunkBitmap that are sent. Zero and negative lengths are
    // faults because the property may not be nil, so an operation that succeeds must still have
    // set a positive length.
    const int length = vvolbmResult.chunkLength;
    if (length <= 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "ws2cpp_create_adbVvolBitmapResult: Nil value found in non-nillable property VirtualVolumeBitmapResult");
        ws2cpp_set_conversion_fault(vFault, "Nil value found in non-nillable property VirtualVolumeBitmapResult");
        return false;
    }
    // Never more than the record holds, whatever a result claims.
    if (length > static_cast<int>(sizeof vvolbmResult.chunkBitmap)) {
        // A length equal to the size of chunkBitmap still passes; one byte more ends here. The
        // size is cast to int so that the comparison stays signed, and without this limit the next
        // step would read past the array.
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "ws2cpp_create_adbVvolBitmapResult: chunkLength %d out of range",
                  length);
        ws2cpp_set_conversion_fault(vFault, "chunkLength out of range in VirtualVolumeBitmapResult");
        return false;
    }
    axutil_base64_binary_t *bits = axutil_base64_binary_create_with_plain_binary(env, vvolbmResult.chunkBitmap, length);
    if (!bits) return ws2vasa_list::not_created("ws2cpp_create_adbVvolBitmapResult",
                                                "axutil_base64_binary_create_with_plain_binary", vFault);
    adbVvolBmResult = adb_VirtualVolumeBitmapResult_create_with_values(env, bits);
    if (!adbVvolBmResult) {
        // Without a result element nobody else holds bits, so it is freed here. After a successful
        // create it belongs to the result and must not be freed separately.
        axutil_base64_binary_free(bits, env);
        return ws2vasa_list::not_created("ws2cpp_create_adbVvolBitmapResult",
                                         "adb_VirtualVolumeBitmapResult_create_with_values", vFault);
    }
    return true;
}

bool ws2cpp_create_adbVvolUnsharedChunksResult(const axutil_env_t *env, Vasa_VirtualVolumeUnsharedChunksResult result,
                                               adb_VirtualVolumeUnsharedChunksResult_t *&adbVvolUnsharedChunksResult,
                                               Vasa_VASAFault &vFault) {
    // Takes the record by value, so replacing scannedChunks below leaves the caller's copy as it
    // was. In all three fields -1 means that no value was set.
    const char kFunction[] = "ws2cpp_create_adbVvolUnsharedChunksResult";
    if (result.chunkSizeBytes == -1)
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Nil value found in non-nillable property chunkSizeBytes",
                  kFunction);
    if (result.scannedChunks == -1) {
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Nil value found in non-nillable property scannedChunks",
                  kFunction);
        // Only this count has a fallback. A record with chunk size 4096, scannedChunks -1 and
        // unsharedChunks 3 is sent as 4096, 0 and 3.
        result.scannedChunks = 0;
    }
    if (result.unsharedChunks == -1)
        log_debug(LOG_FINEST, __FILE__, __LINE__, "%s: Nil value found in non-nillable property unsharedChunks",
                  kFunction);
    // Both fields were traced separately above, so the log names each missing one before the
    // common fault is set. For example, scannedChunks 10 with unsharedChunks -1 is refused, while
    // an unsharedChunks of 0 is a valid answer.
    if (result.chunkSizeBytes == -1 || result.unsharedChunks == -1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s: Nil value found in non-nillable property", kFunction);
        ws2cpp_set_conversion_fault(vFault, "Nil value found in non-nillable property");
        return false;
    }
    adbVvolUnsharedChunksResult = adb_VirtualVolumeUnsharedChunksResult_create_with_values(
        env, result.chunkSizeBytes, result.scannedChunks, result.unsharedChunks);
    if (!adbVvolUnsharedChunksResult)
        return ws2vasa_list::not_created(kFunction, "adb_VirtualVolumeUnsharedChunksResult_create_with_values", vFault);
    return true;
}

namespace {

// Adapter for frame.reply_object: the generated free function takes the result before the
// environment, whereas the function passed to the frame has the environment first.
void free_bitmap_result(const axutil_env_t *env, adb_VirtualVolumeBitmapResult_t *result) {
    adb_VirtualVolumeBitmapResult_free(result, env);
}
// The same change of argument order for the chunk result; it needs its own function because the
// result type differs.
void free_chunks_result(const axutil_env_t *env, adb_VirtualVolumeUnsharedChunksResult_t *result) {
    adb_VirtualVolumeUnsharedChunksResult_free(result, env);
}

// The failure step of the bitmap handlers: their own multi-line text, then the declared fault.
template <class Slot>
std::nullptr_t bitmap_failed(Ws2vasaFrame<Slot> &frame, const char *step, const char *tail) {
    // Returning nullptr_t lets handlers with different response pointer types write "return
    // bitmap_failed(...)" directly. The fault must already be in the frame, since only the log
    // line is made here.
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s:\n              %s failed%s", frame.handler, step, tail);
    frame.fail_silently();
    return nullptr;
}

// What the two bitmap handlers share once the request is read: the cookies, the operation (`run`
// fills the bitmap), the result element and the response; `tails` end the failure lines of the
// last two.
template <class Slot, class Response, class Run>
Response *bitmap_answer(Ws2vasaFrame<Slot> &frame, const char *operation, const char *const (&tails)[2], Run run,
                        Response *(*create)(const axutil_env_t *, adb_VirtualVolumeBitmapResult_t *)) {
    // Calls the conversion directly, not frame.read_cookies, so that a failure is logged in the
    // format of bitmap_failed. It has to come before run, because the lambdas read frame.cookies
    // at the time they are called.
    if (!ws2cpp_get_vasa_http_cookies(frame.env, frame.msg_ctx, frame.cookies, frame.fault))
        return bitmap_failed(frame, "ws2cpp_get_vasa_http_cookies", "\n");
    Vasa_VirtualVolumeBitmapResult bitmap;
    // The lambda reports its error in frame.fault, which it captured by reference; that is why run
    // needs no fault parameter.
    if (!run(bitmap)) return bitmap_failed(frame, operation, tails[0]);
    adb_VirtualVolumeBitmapResult_t *result = nullptr;
    if (!ws2cpp_create_adbVvolBitmapResult(frame.env, bitmap, result, frame.fault))
        return bitmap_failed(frame, "ws2cpp_create_adbVvolBitmapResult", tails[1]);
    // The result goes to the frame together with the function that frees it, so nothing is
    // released here. The create function decides which response type is built.
    return frame.reply_object(create, result, free_bitmap_result);
}

}  // namespace

// Null comes back on each failure, after the fault has been reported through the frame; otherwise
// the return value is whatever reply_object gives.
adb_allocatedBitmapVirtualVolumeResponse_t *ws2vasa_allocatedBitmapVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_allocatedBitmapVirtualVolume_t *request,
    axis2_skel_vasaService_allocatedBitmapVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_allocatedBitmapVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_allocatedBitmapVirtualVolume", ws2cpp_create_adbFault_allocatedBitmapVvol, slot);
    std::string vvolId;
    int64_t segmentStartOffsetBytes = 0, segmentLengthBytes = 0, chunksizeBytes = 0;
    ws2cpp_set_inputParams_allocatedBitmapVvol(env, request, vvolId, segmentStartOffsetBytes, segmentLengthBytes,
                                               chunksizeBytes, frame.fault);
    // The range is traced in the handler because the reader for this request logs only the id; the
    // unshared bitmap reader traces its own numbers.
    log_debug(LOG_FINEST, __FILE__, __LINE__,
              "ws2vasa_allocatedBitmapVirtualVolume:\n          SegmentStartOffsetByte: %ld\n          "
              "SegmentLengthBytes: %ld\n chunksizeBytes: %ld",
              static_cast<long>(segmentStartOffsetBytes), static_cast<long>(segmentLengthBytes),
              static_cast<long>(chunksizeBytes));
    // The first entry ends the log line for a failed operation and the second the one for a failed
    // result conversion. The parameter is a reference to an array of exactly two, so a different
    // number of entries does not compile.
    static const char *const kTails[2] = {"\n\n", "\n\n"};
    return bitmap_answer(
        frame, "vasa_allocatedBitmapVirtualVolume", kTails,
        [&](Vasa_VirtualVolumeBitmapResult &vvolbmResult) {
            // Capturing by reference is enough because bitmap_answer calls the lambda before it
            // returns, while the request values and the frame still exist. The cookies are empty
            // when the lambda is created and filled by the time it runs.
            return vasa_allocatedBitmapVirtualVolume(frame.cookies, vvolId, segmentStartOffsetBytes,
                                                     segmentLengthBytes, chunksizeBytes, vvolbmResult, frame.fault);
        },
        adb_allocatedBitmapVirtualVolumeResponse_create_with_values);
}

// The difference from the allocated bitmap is baseVvolId, which is passed to the operation next to
// vvolId. The order of the two matters: both are strings, so the compiler would not notice a swap.
adb_unsharedBitmapVirtualVolumeResponse_t *ws2vasa_unsharedBitmapVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_unsharedBitmapVirtualVolume_t *request,
    axis2_skel_vasaService_unsharedBitmapVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_unsharedBitmapVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_unsharedBitmapVirtualVolume", ws2cpp_create_adbFault_unsharedBitmapVvol, slot);
    std::string vvolId, baseVvolId;
    int64_t segStartOffsetBytes = 0, segLengthBytes = 0, chunkSizeBytes = 0;
    ws2cpp_set_inputParams_unsharedBitmapVvol(env, request, vvolId, baseVvolId, segStartOffsetBytes, segLengthBytes,
                                              chunkSizeBytes, frame.fault);
    // These failure lines end in one line break, where the allocated bitmap handler writes two;
    // keeping them as a parameter lets both handlers share bitmap_answer without changing their
    // log text.
    static const char *const kTails[2] = {"\n", "\n"};
    return bitmap_answer(
        frame, "vasa_unsharedBitmapVirtualVolume", kTails,
        [&](Vasa_VirtualVolumeBitmapResult &vvolBmResult) {
            return vasa_unsharedBitmapVirtualVolume(frame.cookies, vvolId, baseVvolId, segStartOffsetBytes,
                                                    segLengthBytes, chunkSizeBytes, vvolBmResult, frame.fault);
        },
        adb_unsharedBitmapVirtualVolumeResponse_create_with_values);
}

// Repeats the sequence of bitmap_answer by hand, as that template is tied to the bitmap record and
// its ADB type. A change to the order or to the error handling there probably belongs here too.
adb_unsharedChunksVirtualVolumeResponse_t *ws2vasa_unsharedChunksVirtualVolume(
    const axutil_env_t *env, axis2_msg_ctx_t *msg_ctx, adb_unsharedChunksVirtualVolume_t *request,
    axis2_skel_vasaService_unsharedChunksVirtualVolume_fault *slot) {
    Ws2vasaFrame<axis2_skel_vasaService_unsharedChunksVirtualVolume_fault> frame(
        env, msg_ctx, "ws2vasa_unsharedChunksVirtualVolume", ws2cpp_create_adbFault_unsharedChunksVvol, slot);
    std::string vvolId, baseVvolId;
    int64_t segStartOffsetBytes = 0, segLengthBytes = 0;
    ws2cpp_set_inputParams_unsharedChunksVirtualVolume(env, request, vvolId, baseVvolId, segStartOffsetBytes,
                                                       segLengthBytes, frame.fault);
    // Every failing step from here on leaves through bitmap_failed, which has no list or handle to
    // release: the request values are strings and numbers, and the ADB result does not exist yet.
    if (!ws2cpp_get_vasa_http_cookies(env, msg_ctx, frame.cookies, frame.fault))
        return bitmap_failed(frame, "ws2cpp_get_vasa_http_cookies", "\n");
    Vasa_VirtualVolumeUnsharedChunksResult result;
    if (!vasa_unsharedChunksVirtualVolume(frame.cookies, vvolId, baseVvolId, segStartOffsetBytes, segLengthBytes,
                                          result, frame.fault))
        return bitmap_failed(frame, "vasa_unsharedChunksVirtualVolume", "\n");
    adb_VirtualVolumeUnsharedChunksResult_t *adbVvolUnsharedChunksResult = nullptr;
    // The operation can succeed and the request still end in a fault here, when the record comes
    // back with chunkSizeBytes or unsharedChunks at -1.
    if (!ws2cpp_create_adbVvolUnsharedChunksResult(env, result, adbVvolUnsharedChunksResult, frame.fault))
        return bitmap_failed(frame, "ws2cpp_create_adbVvolUnsharedChunksResult", "\n");
    // As in bitmap_answer, the result is handed over with its free function and must not be used
    // or freed after this call.
    return frame.reply_object(adb_unsharedChunksVirtualVolumeResponse_create_with_values, adbVvolUnsharedChunksResult,
                              free_chunks_result);
}
