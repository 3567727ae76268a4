/*
 * Small helpers with C linkage: certificate thumbprints, a file check, a delayed program start and
 * a name lookup. They share no state of their own; the start delay comes from the interval table.
 */
#include "vasa_util.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <ctime>
#include <openssl/evp.h>
#include <unistd.h>

#include "log.h"
#include "vasa_timing.h"

namespace {

// Room for the longest digest OpenSSL gives, 64 bytes as 128 digits, and the closing null.
const size_t kDigestBuf = 136;
const int kMaxSpawnArgs = 6;

// On success the caller owns the malloc'd string and must free it; on failure the result is 0 and
// a non-null digestStr points to null. A SHA-1 digest of 20 bytes gives 40 digits.
template <typename Digest>
int thumbprint(Digest digest, char **digestStr) {
    if (!digestStr) return 0;
    *digestStr = static_cast<char *>(std::malloc(kDigestBuf));
    if (!*digestStr) return 0;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!digest(md, &len)) {
        std::free(*digestStr);
        *digestStr = nullptr;
        return 0;
    }
    for (unsigned int i = 0; i < len; ++i) std::snprintf(*digestStr + 2 * i, 3, "%02x", md[i]);
    (*digestStr)[2 * len] = '\0';
    return 1;
}

}  // namespace

extern "C" int create_thumbprint(X509 *x509cert, char **digestStr) {
    return thumbprint([&](unsigned char *md, unsigned int *len) {
        // A null certificate makes the digest fail, so thumbprint frees its buffer and returns 0.
        return x509cert && X509_digest(x509cert, EVP_sha1(), md, len) == 1;
    }, digestStr);
}

extern "C" int create_thumbprint_crl(X509_CRL *x509crlcert, char **digestStr) {
    return thumbprint([&](unsigned char *md, unsigned int *len) {
        return x509crlcert && X509_CRL_digest(x509crlcert, EVP_sha1(), md, len) == 1;
    }, digestStr);
}

extern "C" bool is_file_exist(const char *filename) {
    if (!filename) return false;
    // Opening for reading is the test, so a file that exists but may not be read counts as absent.
    std::FILE *fp = std::fopen(filename, "r");
    if (!fp) return false;
    std::fclose(fp);
    return true;
}

// Returns the child's pid without waiting for it, or -1. An exec failure comes too late for that
// result and shows only as exit status 127.
extern "C" pid_t vasa_spawn(const char *path, const char *name, int num, ...) {
    log_debug(LOG_INFO, __FILE__, __LINE__, "The Process ID for this calling process is: %d", getpid());
    // More arguments than the program can be given is a caller's error, not a reason to drop them.
    if (num > kMaxSpawnArgs) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_spawn: %d arguments given, at most %d allowed",
                  num, kMaxSpawnArgs);
        return -1;
    }
    // Two more than the arguments: name goes first as argv[0], and execvp needs a null at the end.
    const char *args[kMaxSpawnArgs + 2] = {name};
    int count = num > 0 ? num : 0;
    va_list ap;
    va_start(ap, num);
    for (int i = 0; i < count; ++i) args[1 + i] = va_arg(ap, const char *);
    va_end(ap);
    args[1 + count] = nullptr;

    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return -1;
    }
    if (pid > 0) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "In the calling process.");
        std::fflush(nullptr);
        return pid;
    }
    log_debug(LOG_INFO, __FILE__, __LINE__, "In child process: %d", getpid());
    long ms = vp_interval_ms(VP_IV_SPAWN_DELAY);
    // 2500 ms becomes 2 s and 500000000 ns.
    struct timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&delay, nullptr);
    execvp(path, const_cast<char *const *>(args));
    std::perror("exec");
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which exit would run and flush a second time.
    _exit(127);
}

extern "C" int vp_getaddrinfo(const char *host, const char *service, const struct addrinfo *hints,
                              struct addrinfo **found) {
    if (host == nullptr || strcasecmp(host, "localhost") != 0) return getaddrinfo(host, service, hints, found);
    struct addrinfo numeric;
    std::memset(&numeric, 0, sizeof numeric);
    if (hints) numeric = *hints;
    // "localhost" is answered with a literal address, so no resolver or hosts file is asked. The
    // flag goes into a copy, leaving the caller's hints unchanged; any family but AF_INET6 gets
    // 127.0.0.1.
    numeric.ai_flags |= AI_NUMERICHOST;
    return getaddrinfo(numeric.ai_family == AF_INET6 ? "::1" : "127.0.0.1", service, &numeric, found);
}
