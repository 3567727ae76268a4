// The migration bitmaps and copyDiffsToVirtualVolume: Base64 and bit order, the round sizes of the
// bitmap engine on the clock seam with simulated array latencies, and over the SOAP handlers against
// the simulated array the bitmaps of chosen written grains bit for bit, the counts, the family
// checks and a copy of differences followed to its end.
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "axutil_base64_binary.h"
#include "qorsim.h"
#include "sim_model.h"
#include "vasa_storage_migration/vasa_storage_migration.h"
#include "vasa_timing.h"
#include "vvol_soap_support.h"
#include "vvol_test_support.h"
#include "ws2vasa_virtual_volume_profile.h"

namespace {

// An engine environment of one test.
struct Wst {
    // Each Wst owns its environment and frees it in the destructor; copying is deleted because two
    // owners would free the same environment twice.
    axutil_env_t *env = axutil_env_create_all(AXIS2_LOG_LEVEL_ERROR);
    Wst() = default;
    ~Wst() { axutil_env_free(env); }
    Wst(const Wst &) = delete;
    Wst &operator=(const Wst &) = delete;
};

// ---- Base64 and bit order ----

// Without an array: the log goes under a scratch root.
class MigrationBitmap : public ScratchRootTest {};

// Each row gives the input, the return code and, on success, the decoded bytes. The zero-byte row
// needs std::string(3, '\0'), since a plain literal would end at its first NUL and compare as
// empty.
TEST_F(MigrationBitmap, Base64DecodeTable) {
    const struct {
        const char *in;
        int rc;
        std::string out;
    } cases[] = {
        {"QUJD", 0, "ABC"},          {"QUJDRA==", 0, "ABCD"},     {"QUJDREU=", 0, "ABCDE"},
        {"QQ==", 0, "A"},            {"QUI=", 0, "AB"},           {"+/+/", 0, "\xfb\xff\xbf"},
        {"AAAA", 0, std::string(3, '\0')},
        {"QQ", -1, ""},              {"QUJ", -1, ""},             {"QQ=", -1, ""},   {"Q===", -1, ""},
        {"QUI==", -1, ""},           {"QUJD=", -1, ""},           {"QUJD!", -1, ""}, {"QU JD", -1, ""},
        {"QUI=QUJD", -1, ""},        {"QQ==\n", -1, ""},          {"-_-_", -1, ""},  {"", -1, ""},
    };
    // Both outputs start with values that no correct call leaves behind, so a failed decode passes
    // only if the function itself sets the pointer to null and the length to 0.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("'") + c.in + "'");
        unsigned char *out = reinterpret_cast<unsigned char *>(1);
        int len = -7;
        EXPECT_EQ(base64_decodestring(c.in, &out, &len), c.rc);
        if (c.rc == 0) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(len)), c.out);
        } else {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(len, 0);
        }
        // On success the caller owns the buffer and releases it with free; on failure the pointer
        // is null and free does nothing.
        std::free(out);
    }
    // Every character of the alphabet, at every place of a group, against the engine's encoder.
    Wst env;
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // The three lengths cover the three endings of Base64 text: 256 bytes leave one over a
    // multiple of three and end in "==", 255 leave none and have no padding, 254 leave two and end
    // in "=".
    for (size_t n : {all.size(), all.size() - 1, all.size() - 2}) {
        axutil_base64_binary_t *b = axutil_base64_binary_create_with_plain_binary(
            env.env, reinterpret_cast<const unsigned char *>(all.data()), static_cast<int>(n));
        char *text = axutil_base64_binary_get_encoded_binary(b, env.env);
        unsigned char *out = nullptr;
        int len = 0;
        ASSERT_EQ(base64_decodestring(text, &out, &len), 0) << text;
        // The string is built with an explicit length, because the data begins with a zero byte
        // and a C string comparison would stop there.
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), static_cast<size_t>(len)), all.substr(0, n));
        std::free(out);
        AXIS2_FREE(env.env->allocator, text);
        axutil_base64_binary_free(b, env.env);
    }
    unsigned char *out = nullptr;
    int len = 0;
    // A null text, a null output pointer and a null length pointer are each refused with -1.
    EXPECT_EQ(base64_decodestring(nullptr, &out, &len), -1);
    EXPECT_EQ(base64_decodestring("QUJD", nullptr, &len), -1);
    EXPECT_EQ(base64_decodestring("QUJD", &out, nullptr), -1);
}

// Bit 7 of a byte trades places with bit 0, bit 6 with bit 1 and so on, while the bytes keep their
// order. For example 0x12 is 00010010 and becomes 01001000, 0x48; 0xA5 reads the same both ways
// and stays as it is.
TEST_F(MigrationBitmap, BitOrderIsReversedWithinEachByte) {
    unsigned char bytes[] = {0x80, 0x01, 0xF0, 0xA5, 0x12, 0x00, 0xFF, 0x03};
    const unsigned char expected[] = {0x01, 0x80, 0x0F, 0xA5, 0x48, 0x00, 0xFF, 0xC0};
    // The length is one less than the array, so the last byte acts as a guard: it would turn into
    // 0xC0 if the function ran one byte too far.
    toLittleEndianBitOrder(bytes, 7);
    EXPECT_EQ(std::memcmp(bytes, expected, 7), 0);
    EXPECT_EQ(bytes[7], 0x03) << "only the first len bytes";
    // A null buffer must not be touched even with a non-zero length, and a zero length must change
    // nothing: a second reversal of the first byte would give 0x80 again.
    toLittleEndianBitOrder(nullptr, 4);
    toLittleEndianBitOrder(bytes, 0);
    EXPECT_EQ(bytes[0], 0x01);
}

// Base64 writes four characters for every started group of three bytes: 4095 bytes are 1365 groups
// and 5460 characters, and 4096 bytes need one more group, 5464. Lengths from 1 up to 4096 are the
// accepted range probed here at its edges; 0, -1 and 4097 lie just outside it.
TEST_F(MigrationBitmap, BitmapResultLengthsOnTheWire) {
    Wst env;
    const struct {
        int length;
        bool ok;
        size_t chars;
    } cases[] = {{3, true, 4}, {4095, true, 5460}, {4096, true, 5464}, {0, false, 0}, {-1, false, 0},
                 {4097, false, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        Vasa_VirtualVolumeBitmapResult result;
        // The whole buffer gets a fixed pattern, so the converter reads defined bytes at each
        // length and only chunkLength decides how many go out.
        std::memset(result.chunkBitmap, 0x5A, sizeof result.chunkBitmap);
        result.chunkLength = c.length;
        adb_VirtualVolumeBitmapResult_t *out = nullptr;
        Vasa_VASAFault fault;
        ASSERT_EQ(ws2cpp_create_adbVvolBitmapResult(env.env, result, out, fault), c.ok);
        if (!c.ok) {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(fault.getMessageId(), "CE0009");
            // The full text is checked for the zero length alone; for -1 and 4097 the message id
            // is enough.
            if (c.length == 0) {
                EXPECT_EQ(fault.getMessage(),
                          "ADB conversion error. Details: Nil value found in non-nillable property "
                          "VirtualVolumeBitmapResult");
            }
            // A refused conversion leaves a null object, so there is nothing to encode or free.
            continue;
        }
        char *text = axutil_base64_binary_get_encoded_binary(adb_VirtualVolumeBitmapResult_get_chunkBitmap(out, env.env),
                                                             env.env);
        EXPECT_EQ(std::strlen(text), c.chars);
        AXIS2_FREE(env.env->allocator, text);
        adb_VirtualVolumeBitmapResult_free(out, env.env);
    }
    // scannedChunks is deliberately not assigned here, to see what the converted object reports
    // for it.
    Vasa_VirtualVolumeUnsharedChunksResult counts;
    counts.chunkSizeBytes = 1048576;
    counts.unsharedChunks = 4;
    adb_VirtualVolumeUnsharedChunksResult_t *out = nullptr;
    Vasa_VASAFault fault;
    ASSERT_TRUE(ws2cpp_create_adbVvolUnsharedChunksResult(env.env, counts, out, fault));
    EXPECT_EQ(adb_VirtualVolumeUnsharedChunksResult_get_scannedChunks(out, env.env), 0) << "absent: 0";
    adb_VirtualVolumeUnsharedChunksResult_free(out, env.env);
    // A negative count is refused, unlike the unassigned scannedChunks above, which converts.
    counts.unsharedChunks = -1;
    EXPECT_FALSE(ws2cpp_create_adbVvolUnsharedChunksResult(env.env, counts, out, fault));
    EXPECT_EQ(fault.getMessage(), "ADB conversion error. Details: Nil value found in non-nillable property");
}

// ---- against the simulated array ----

const char kSeed[] =
    VVOL_CONTAINER_SEED
    "vv name=big id=21 usr_cpg_name=cpgA sizemb=4096 wwn=60AB0000000000000000000000000021"
    " kv.VP-MD-VMW_VmID=b kv.VP-IN-vvol-req-sizeMB=4096\n"
    "vv name=data id=22 usr_cpg_name=cpgA sizemb=128 wwn=60AB0000000000000000000000000022"
    " kv.VP-MD-VMW_VmID=d kv.VP-IN-vvol-req-sizeMB=128\n"
    "vv name=stranger id=23 usr_cpg_name=cpgA sizemb=128 wwn=60AB0000000000000000000000000023"
    " kv.VP-MD-VMW_VmID=s kv.VP-IN-vvol-req-sizeMB=128\n"
    "vv name=bigger id=24 usr_cpg_name=cpgA sizemb=129 wwn=60AB0000000000000000000000000024"
    " kv.VP-MD-VMW_VmID=g kv.VP-IN-vvol-req-sizeMB=129\n";

// Builds the VVol id of a seeded volume from its last two digits: id("22") is the volume "data".
// The hex digits are lower case although the seed writes the WWNs in upper case. "99" matches no
// seeded volume.
std::string id(const char *tail) { return std::string("naa.60ab00000000000000000000000000") + tail; }
// One MiB holds 16 grains, so grain g lies in MiB g / 16; the chunk counts below rest on this.
constexpr int64_t kGrain = 65536, kMiB = 1048576;

// Tests write grains into the simulated array's model, then ask for bitmaps, counts or copies
// through the handlers. The helpers turn each answer into a string, so a result and a fault can be
// compared in the same way.
class Migration : public VvolSessionTest {
protected:
    Migration() : VvolSessionTest(kSeed, true) {}
    void TearDown() override {
        // The clock goes back to normal first, since a test may have left it frozen. The collected
        // response bodies are validated next, while the base class still has the session's root in
        // place.
        vp_reset_clock();
        vvsoap::expect_valid(bodies, h.root);
        VvolSessionTest::TearDown();
    }
    template <class F>
    auto model(F f) {
        // The lock is held until f has returned, so f sees a steady model. f should hand back
        // plain values: a pointer into the model would outlive the lock.
        auto lock = h.sim.modelLock();
        return f(h.sim.model());
    }
    void write(const char *name, int64_t offset, int64_t length) {
        // A failed assertion here leaves only this helper, not the calling test, which goes on
        // with the grain unwritten.
        ASSERT_TRUE(model([&](SimModel &m) { return sim_volume_write(m, name, offset, length); })) << name;
    }
    // A snapshot of `parent` made on the array, with a metadata key-value so that it is a VVol of
    // the session's container; its VVol id.
    std::string snapshot(const char *parent, const char *name, const std::string &kv = "VP-MD-VMW_VmID=s") {
        std::string error;
        // The key-value list goes into the braces as it stands, so a caller can pass several pairs
        // separated by commas.
        EXPECT_EQ(qortcl_creategroupsv(cred(), " -setkv {" + kv + "} " + parent + ":" + name, error),
                  QORTCL_SUCCESS)
            << error;
        std::vector<QorVVType> vvs;
        // The new volume is looked up by name because its WWN is needed for the id; if the lookup
        // finds nothing, the id is the empty string and the expectations report the failure.
        EXPECT_EQ(qortcl_getvv_name(cred(), name, vvs, error), QORTCL_SUCCESS) << error;
        return vvs.empty() ? "" : "naa." + vvs[0].wwn;
    }
    // The lengths (in chunks of `chunk` bytes) of the bitmap requests the array received.
    std::vector<int64_t> rounds(int64_t chunk) {
        // Reads the command log since it was last cleared, in order. The number after " -l " is a
        // length in bytes: 4194304 with a chunk of 65536 gives 64. Commands without that option
        // are skipped.
        std::vector<int64_t> out;
        for (const std::string &c : commands()) {
            const size_t at = c.find(" -l ");
            if (c.find("getallocmap") == std::string::npos || at == std::string::npos) continue;
            out.push_back(std::atoll(c.c_str() + at + 4) / chunk);
        }
        return out;
    }
    // Every bitmap command answered `latencyMs` later on the frozen clock.
    void latency(long latencyMs) {
        // Earlier faults go first; otherwise the delay of the previous case would still apply to
        // the same command.
        h.sim.clearFaults();
        SimFault f;
        f.match = "getallocmap";
        f.count = -1;
        // The delay only moves the test clock, in microseconds, so 1250 ms becomes 1250000 and the
        // test does not really wait.
        f.before_reply = [latencyMs] { vp_advance_clock_us(static_cast<int64_t>(latencyMs) * 1000); };
        h.sim.addFault(f);
    }

    // allocatedBitmap or unsharedBitmap over its handler: the bitmap bytes, or "fault: ...".
    std::string bitmap(const std::string &vvolId, const std::string &baseId, int64_t offset, int64_t length,
                       int64_t chunk) {
        vvsoap::Call call(cookies.sessionId);
        adb_VirtualVolumeBitmapResult_t *result = nullptr;
        std::string xml;
        // An empty baseId selects the allocated bitmap of one VVol; any other value selects the
        // bitmap of differences against that base.
        if (baseId.empty()) {
            auto *request =
                adb_allocatedBitmapVirtualVolume_create_with_values(call.env, vvolId.c_str(), offset, length, chunk);
            auto *response = ws2vasa_allocatedBitmapVirtualVolume(
                call.env, call.msg_ctx, request, call.as<axis2_skel_vasaService_allocatedBitmapVirtualVolume_fault>());
            // The request is freed before the response is examined, so the fault path releases it
            // too.
            adb_allocatedBitmapVirtualVolume_free(request, call.env);
            if (!response) return "fault: " + call.fault();
            result = adb_allocatedBitmapVirtualVolumeResponse_get_return(response, call.env);
            // The bytes are copied out before the response is passed on together with its free
            // function; result points into the response and must not be read afterwards.
            std::string bytes = plain(call.env, result);
            bodies.push_back(vvsoap::serialized(call.env, response, adb_allocatedBitmapVirtualVolumeResponse_serialize,
                                                adb_allocatedBitmapVirtualVolumeResponse_free));
            return bytes;
        }
        auto *request = adb_unsharedBitmapVirtualVolume_create_with_values(call.env, vvolId.c_str(), baseId.c_str(),
                                                                           offset, length, chunk);
        auto *response = ws2vasa_unsharedBitmapVirtualVolume(
            call.env, call.msg_ctx, request, call.as<axis2_skel_vasaService_unsharedBitmapVirtualVolume_fault>());
        adb_unsharedBitmapVirtualVolume_free(request, call.env);
        if (!response) return "fault: " + call.fault();
        std::string bytes = plain(call.env, adb_unsharedBitmapVirtualVolumeResponse_get_return(response, call.env));
        // Only successful responses are collected for the check in TearDown; a fault returns
        // earlier and adds no body.
        bodies.push_back(vvsoap::serialized(call.env, response, adb_unsharedBitmapVirtualVolumeResponse_serialize,
                                            adb_unsharedBitmapVirtualVolumeResponse_free));
        return bytes;
    }
    static std::string plain(const axutil_env_t *env, adb_VirtualVolumeBitmapResult_t *result) {
        int len = 0;
        unsigned char *bytes = axutil_base64_binary_get_plain_binary(
            adb_VirtualVolumeBitmapResult_get_chunkBitmap(result, env), env, &len);
        // The length is passed explicitly because a bitmap may contain zero bytes anywhere.
        return std::string(reinterpret_cast<char *>(bytes), static_cast<size_t>(len));
    }
    // unsharedChunks over its handler: "unshared/scanned/chunk size", or "fault: ...".
    std::string chunks(const std::string &vvolId, const std::string &baseId, int64_t offset, int64_t length) {
        vvsoap::Call call(cookies.sessionId);
        auto *request = adb_unsharedChunksVirtualVolume_create_with_values(
            call.env, vvolId.c_str(), baseId.empty() ? nullptr : baseId.c_str(), offset, length);
        // An empty baseId is sent as an absent element, so this one handler serves both the count
        // against a base and the count for a VVol alone.
        auto *response = ws2vasa_unsharedChunksVirtualVolume(
            call.env, call.msg_ctx, request, call.as<axis2_skel_vasaService_unsharedChunksVirtualVolume_fault>());
        adb_unsharedChunksVirtualVolume_free(request, call.env);
        if (!response) return "fault: " + call.fault();
        auto *r = adb_unsharedChunksVirtualVolumeResponse_get_return(response, call.env);
        // The three numbers are copied into text before the response is serialized and given up.
        const std::string out = std::to_string(adb_VirtualVolumeUnsharedChunksResult_get_unsharedChunks(r, call.env)) +
                                "/" + std::to_string(adb_VirtualVolumeUnsharedChunksResult_get_scannedChunks(r, call.env)) +
                                "/" + std::to_string(adb_VirtualVolumeUnsharedChunksResult_get_chunkSizeBytes(r, call.env));
        bodies.push_back(vvsoap::serialized(call.env, response, adb_unsharedChunksVirtualVolumeResponse_serialize,
                                            adb_unsharedChunksVirtualVolumeResponse_free));
        return out;
    }
    // copyDiffs over its handler: the array task's number, or "fault: ...".
    std::string copy_diffs(const std::string &src, const std::string &base, const std::string &dst) {
        vvsoap::Call call(cookies.sessionId);
        auto *request = adb_copyDiffsToVirtualVolume_create_with_values(call.env, src.c_str(), base.c_str(),
                                                                        dst.c_str(), nullptr);
        auto *response = ws2vasa_copyDiffsToVirtualVolume(
            call.env, call.msg_ctx, request, call.as<axis2_skel_vasaService_copyDiffsToVirtualVolume_fault>());
        adb_copyDiffsToVirtualVolume_free(request, call.env);
        if (!response) return "fault: " + call.fault();
        adb_TaskInfo_t *task = adb_copyDiffsToVirtualVolumeResponse_get_return(response, call.env);
        // A copy that was accepted is reported as running; it finishes only when the test
        // completes the array task.
        EXPECT_STREQ(adb_TaskInfo_get_name(task, call.env), "CopyDiffsToVirtualVolume");
        EXPECT_STREQ(adb_TaskInfo_get_taskState(task, call.env), "Running");
        const std::string taskId = adb_TaskInfo_get_taskId(task, call.env);
        bodies.push_back(vvsoap::serialized(call.env, response, adb_copyDiffsToVirtualVolumeResponse_serialize,
                                            adb_copyDiffsToVirtualVolumeResponse_free));
        // The part of the task id after ":os:" is the array's own task number, which the settask
        // command and the simulator use.
        return taskId.substr(taskId.find(":os:") + 4);
    }
    // The bitmap the client must get for the chunks of `set`, `chunks` long.
    static std::string expected_bits(const std::set<int> &set, int chunks) {
        // The size is rounded up to whole bytes, so 100 chunks need 13. Chunk c is bit c % 8 of
        // byte c / 8, lowest bit first: chunks 0 and 3 give 0x09 in byte 0, and chunk 99 gives
        // 0x08 in byte 12. A chunk in the set must lie below the rounded-up count.
        std::string out(static_cast<size_t>((chunks + 7) / 8), '\0');
        for (int c : set) out[static_cast<size_t>(c / 8)] = static_cast<char>(out[static_cast<size_t>(c / 8)] | (1 << (c % 8)));
        return out;
    }
    std::vector<std::string> bodies;
};

// Each case fixes a latency and lists the request lengths it must produce. At 499 ms the size
// doubles, from 800 to 1250 ms it stays at 64, and from 1251 ms it halves. In the fast case seven
// full rounds of 4096 after the first 4032 chunks give 32704 chunks, 4088 bytes; the eighth was
// requested, but would make 4600 bytes.
TEST_F(Migration, RoundSizesFollowTheArraysResponseTime) {
    const struct {
        const char *what;
        long latencyMs;
        int64_t chunks;  // segment length in chunks of 64 KiB
        std::vector<int64_t> rounds;
        int chunkLength;
    } cases[] = {
        {"one request", 0, 64, {64}, 8},
        {"a short last request", 0, 100, {64, 36}, 13},
        // Doubling up to 4096 chunks; the round that would pass 4095 bytes is dropped.
        {"a fast array", 0, 40000, {64, 128, 256, 512, 1024, 2048, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096}, 4088},
        {"between the bounds", 499, 2000, {64, 128, 256, 512, 1024, 16}, 250},
        // Halving down to 8 chunks, and no round started that would end past 10 seconds.
        {"a slow array", 1300, 40000, {64, 32, 16, 8, 8, 8, 8, 8}, 19},
        {"an array in between", 800, 40000, std::vector<int64_t>(14, 64), 112},
        {"at the slow bound", 1250, 40000, std::vector<int64_t>(8, 64), 64},
        {"just past it", 1251, 40000, {64, 32, 16, 8, 8, 8, 8, 8}, 19},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vp_reset_clock();
        // The number of rounds depends on where in a second the scan begins: fourteen rounds of
        // 800 ms take 11.2 s in all, so the ten-second limit is coarser than the latencies.
        // Freezing the clock anew keeps the cases independent.
        vp_freeze_clock();  // each scan starts at a whole second
        latency(c.latencyMs);
        // The log is cleared last, so rounds() sees only the requests of this case.
        h.sim.clearLog();
        Vasa_VirtualVolumeBitmapResult result;
        Vasa_VASAFault fault;
        // This calls the layer below the SOAP handler, which gives direct access to chunkLength.
        // It counts bytes, eight chunks each: the slow case reads 152 chunks and returns 19.
        ASSERT_TRUE(vasa_allocatedBitmapVirtualVolume(cookies, id("21"), 0, c.chunks * kGrain, kGrain, result, fault))
            << fault.getMessage();
        EXPECT_EQ(rounds(kGrain), c.rounds);
        EXPECT_EQ(result.chunkLength, c.chunkLength);
    }
}

// The snapshot is taken between two sets of writes. The first set includes both ends of the range
// and grains on either side of the byte boundary at 64.
TEST_F(Migration, BitmapsOfChosenGrainsBitForBit) {
    const std::set<int> first = {0, 3, 8, 9, 15, 63, 64, 99};
    for (int c : first) write("data", c * kGrain, kGrain);
    const std::string snap = snapshot("data", "dataSnap");
    // Grain 9 is written again: it was allocated before the snapshot, yet it must count as changed
    // since then.
    const std::set<int> later = {1, 9, 70, 98};
    for (int c : later) write("data", c * kGrain, kGrain);
    std::set<int> all = first;
    all.insert(later.begin(), later.end());

    // The volume shows both sets of writes, while its snapshot keeps only those made before it.
    EXPECT_EQ(bitmap(id("22"), "", 0, 100 * kGrain, kGrain), expected_bits(all, 100));
    EXPECT_EQ(bitmap(snap, "", 0, 100 * kGrain, kGrain), expected_bits(first, 100));
    // What the VVol changed since its snapshot, asked either way round.
    EXPECT_EQ(bitmap(id("22"), snap, 0, 100 * kGrain, kGrain), expected_bits(later, 100));
    EXPECT_EQ(bitmap(snap, id("22"), 0, 100 * kGrain, kGrain), expected_bits(later, 100));
    // A segment further in: bit 0 is the segment's first chunk; a chunk of two grains.
    EXPECT_EQ(bitmap(id("22"), "", 64 * kGrain, 64 * kGrain, kGrain), expected_bits({0, 6, 34, 35}, 64));
    // A chunk is set if either of its two grains is: grains 8 and 9 share bit 4, grain 15 alone
    // sets bit 7, and grains 98 and 99 share bit 49. The 128 grains make 64 chunks.
    EXPECT_EQ(bitmap(id("22"), "", 0, 128 * kGrain, 2 * kGrain), expected_bits({0, 1, 4, 7, 31, 32, 35, 49}, 64));

    EXPECT_EQ(chunks(id("22"), "", 0, 0), "0/0/1048576") << "no command for an empty segment";
    // In chunks of 1 MiB the later grains 1 and 9 both fall into MiB 0, 70 into 4 and 98 into 6,
    // hence three. The 100 chunks fill 13 bytes of bitmap, and the scanned count is that whole
    // bitmap, 104.
    EXPECT_EQ(chunks(id("22"), snap, 0, 100 * kMiB), "3/104/1048576");
    // The first set adds only MiB 3, through grain 63; the others share MiB 0, 4 and 6 with the
    // later writes.
    EXPECT_EQ(chunks(id("22"), "", 0, 100 * kMiB), "4/104/1048576");
}

TEST_F(Migration, ThirteenChangedMiBOfAHundred) {
    const std::string snap = snapshot("data", "dataSnap");
    // Ten bytes inside the fourth grain of a MiB are enough to mark the whole MiB as changed. The
    // neighbours 30 and 31 count separately.
    for (int mib : {0, 5, 7, 12, 30, 31, 44, 50, 66, 71, 88, 90, 99}) write("data", mib * kMiB + 3 * kGrain, 10);
    EXPECT_EQ(chunks(id("22"), snap, 0, 100 * kMiB), "13/104/1048576");
}

TEST_F(Migration, BitmapRefusals) {
    // Both snapshots come from the same parent, but neither is the parent of the other; such a
    // pair of siblings is refused as not supported, whereas volumes of different families are
    // incompatible.
    const std::string snapA = snapshot("data", "snapA"), snapB = snapshot("data", "snapB");
    const struct {
        std::string vvol, base;
        int64_t offset, length, chunk;
        const char *fault;
    } cases[] = {
        {id("22"), "", 0, 65536, 65535, "InvalidArgument: Invalid argument"},
        {id("22"), "", 0, 65535, 65536, "InvalidArgument: Invalid argument"},
        {id("22"), "", 0, 0x800000001, 65536, "InvalidArgument: Invalid argument"},
        {id("22"), "", -65536, 65536, 65536, "InvalidArgument: Invalid argument : passed in offset or length parameter is out of range"},
        {id("22"), "", 127 * kMiB, 2 * kMiB, 65536, "InvalidArgument: Invalid argument : passed in offset or length parameter is out of range"},
        {id("22"), "", 4096, 65536, 65536, "InvalidArgument: Invalid argument"},
        {"naa.12", "", 0, 65536, 65536, "InvalidArgument: Invalid argument : Invalid Argument vvolId"},
        {id("99"), "", 0, 65536, 65536, "NotFound: Not found : no virtual volume found for the specified vvolId"},
        {id("22"), id("23"), 0, 65536, 65536, "IncompatibleVolume: Incompatible volume"},
        {snapA, snapB, 0, 65536, 65536, "NotSupported: Not supported"},
    };
    // The messages tell which check refused: a wrong size or alignment gives the plain text, a
    // range outside the volume the longer one. An offset of 127 MiB plus 2 MiB ends at 129, past
    // the 128 MiB of "data".
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vvol + " " + c.base + " " + std::to_string(c.offset) + "+" + std::to_string(c.length));
        EXPECT_EQ(bitmap(c.vvol, c.base, c.offset, c.length, c.chunk), std::string("fault: ") + c.fault);
    }
    // 32 GiB is the longest segment; the volume is smaller, so the range decides.
    EXPECT_EQ(bitmap(id("22"), "", 0, 0x800000000, 65536),
              "fault: InvalidArgument: Invalid argument : passed in offset or length parameter is out of range");
    // A bitmap the array cannot give is no empty answer.
    h.sim.refuse(1, "getallocmap", "internal error");
    EXPECT_EQ(bitmap(id("22"), "", 0, 65536, 65536),
              "fault: StorageFault: Error has occurred. Details: Storage fault : internal error");
    h.sim.addFault([] {
        SimFault f;
        f.match = "getallocmap";
        f.reply = "0 {{16 gA=}}\n";  // one byte for a round of two
        return f;
    }());
    // Only the start of the text is compared, so the detail after the fault's name is left open.
    EXPECT_EQ(bitmap(id("22"), "", 0, 16 * kGrain, kGrain).rfind("fault: StorageFault", 0), 0u);
}

// The source differs from "older" by grain 10 alone, because grains 0 to 3 were written before
// both snapshots. Grain 40 exists only in the target and shows later whether the copy leaves the
// target's own data in place.
TEST_F(Migration, CopyDiffsBetweenTwoMembersOfOneFamily) {
    write("data", 0, 4 * kGrain);
    const std::string older = snapshot("data", "older");
    const std::string target = snapshot("data", "target");  // the destination, of the same family
    write("data", 10 * kGrain, kGrain);
    write("target", 40 * kGrain, kGrain);  // changed on its own: not a difference of the source

    // Refused before anything starts.
    const std::string other = snapshot("stranger", "strangerSnap");
    const struct {
        std::string src, base, dst;
        const char *fault;
    } refused[] = {
        {id("22"), older, other, "IncompatibleVolume: Incompatible volume : the destination is not of the base's family"},
        {id("22"), older, id("23"), "IncompatibleVolume: Incompatible volume : the destination is not of the base's family"},
        {id("22"), other, target, "IncompatibleVolume: Incompatible volume"},
        {id("22"), older, snapshot("data", "larger", "VP-MD-VMW_VmID=l,VP-IN-vvol-req-sizeMB=129"),
         "InvalidArgument: Invalid argument"},
        {id("22"), older, id("99"), "NotFound: Not found : no virtual volume found for the specified vvolId"},
        {id("22"), older, "naa.x", "InvalidArgument: Invalid argument : Invalid Argument vvolId"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.dst);
        // Cleared for each case, so that the loop below looks only at the commands of this refused
        // request and proves that no copy reached the array.
        h.sim.clearLog();
        EXPECT_EQ(copy_diffs(r.src, r.base, r.dst), std::string("fault: ") + r.fault);
        for (const std::string &c : commands()) EXPECT_EQ(c.find("copydiffs"), std::string::npos) << c;
    }
    // A VVol that no container of the session holds (no key-values of a VVol).
    std::string error;
    // Made without -setkv, so it belongs to the family of "data" but has no VVol key-values. It is
    // refused both as destination and as source.
    ASSERT_EQ(qortcl_creategroupsv(cred(), " data:bare", error), QORTCL_SUCCESS) << error;
    std::vector<QorVVType> vvs;
    ASSERT_EQ(qortcl_getvv_name(cred(), "bare", vvs, error), QORTCL_SUCCESS);
    EXPECT_EQ(copy_diffs(id("22"), older, "naa." + vvs[0].wwn), "fault: NotFound: Not found");
    EXPECT_EQ(copy_diffs("naa." + vvs[0].wwn, older, target), "fault: NotFound: Not found");

    // Drops the commands of the refused attempts and of the setup, so the list below holds only
    // those of the copy that starts.
    h.sim.clearLog();
    const std::string task = copy_diffs(id("22"), older, target);
    // A fault text must stop the test here: the task number is converted with stol further on,
    // which throws on anything that is not a number.
    ASSERT_EQ(task.find("fault"), std::string::npos) << task;
    std::vector<std::string> started;
    // Only commands that begin with these names are kept; lookups made by the handler along the
    // way do not matter.
    for (const std::string &c : commands())
        if (c.rfind("{copydiffs", 0) == 0 || c.rfind("{settask", 0) == 0) started.push_back(c);
    ASSERT_EQ(started.size(), 2u);
    // The order is source, base, destination. The array takes bare WWNs, so substr(4) cuts the
    // "naa." off the ids.
    EXPECT_EQ(started[0], "{copydiffs -standby WWN:60ab0000000000000000000000000022 WWN:" + older.substr(4) +
                              " WWN:" + target.substr(4) + "}\n");
    // This has to come second, since it needs the task number that the copy returned. The
    // key-value stores the destination's id with its "naa." prefix, unlike the copy command.
    EXPECT_EQ(started[1], "{settask -setkv {VP-Task-ClientId=6f1c2a1e-0000-4000-8000-000000000034,"
                          "VP-Task-CopyDiffsVVid=" + target + "} " + task + "}\n");
    // Completes the task in the simulator, so the bitmap below is read after the copy has ended.
    ASSERT_TRUE(model([&](SimModel &m) { return sim_task_finish(m, std::stol(task)); }));
    // The target now holds the source's changed grain next to what it had.
    EXPECT_EQ(bitmap(target, "", 0, 64 * kGrain, kGrain), expected_bits({0, 1, 2, 3, 10, 40}, 64));
}

}  // namespace
