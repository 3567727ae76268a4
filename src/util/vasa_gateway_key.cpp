/*
 * Writes the gateway's key to its file and checks the keys that requests present against it. Every
 * write goes through write_key, which fills a temporary file and renames it over the old one. The
 * checking side keeps what it last learned about the file in g_seen, under g_mutex, and reads the
 * contents again only when the stat data differ. A refused file is remembered too, so it is logged
 * once per change and not once per request.
 */
#include "vasa_gateway_key.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "log.h"
#include "vasa_paths.h"

const char kVpGatewayKeyHeader[] = "Vp-Gateway-Key";

namespace {

const size_t kKeyBytes = 32;
const size_t kKeyText = 2 * kKeyBytes;
// More than a key file ever holds: what is longer is no key.
const size_t kMostRead = 256;

bool is_key(const std::string &text) {
    if (text.size() != kKeyText) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string trimmed(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The file as the key was last read from it: read again when any of this changes.
struct Seen {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    // No file has size -1, so this marks a record for which no file was found.
    off_t size = -1;
    timespec mtime{}, ctime{};
    bool usable = false;  // the file held a key and only its owner, this process's user, may read it
    std::string key;
};

std::mutex g_mutex;
Seen g_seen;

// The ctime matters beside the mtime: a chmod alters only the ctime, so correcting the mode of a
// refused file gets it read again.
bool same_file(const Seen &seen, const std::string &path, const struct stat &st) {
    return seen.path == path && seen.dev == st.st_dev && seen.ino == st.st_ino && seen.size == st.st_size &&
           seen.mtime.tv_sec == st.st_mtim.tv_sec && seen.mtime.tv_nsec == st.st_mtim.tv_nsec &&
           seen.ctime.tv_sec == st.st_ctim.tv_sec && seen.ctime.tv_nsec == st.st_ctim.tv_nsec;
}

// The stat data are stored before any check, so a file refused below still counts as seen. The
// caller holds g_mutex.
void read_key(Seen &seen, const std::string &path, const struct stat &st) {
    OPENSSL_cleanse(&seen.key[0], seen.key.size());
    seen = Seen();
    seen.path = path;
    seen.dev = st.st_dev;
    seen.ino = st.st_ino;
    seen.size = st.st_size;
    seen.mtime = st.st_mtim;
    seen.ctime = st.st_ctim;
    // The mask 077 covers group and others: 0640 leaves 040 and is refused, 0400 leaves 0 and
    // passes.
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "The gateway key %s is not a file of this user's own, mode 0600: trust cookies are not believed",
                  path.c_str());
        return;
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to read the gateway key %s (%d)", path.c_str(), errno);
        return;
    }
    char buf[kMostRead];
    ssize_t n;
    do {
        n = read(fd, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    close(fd);
    std::string text = n > 0 ? trimmed(std::string(buf, static_cast<size_t>(n))) : "";
    OPENSSL_cleanse(buf, sizeof buf);
    if (!is_key(text)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "The gateway key %s holds no key", path.c_str());
        return;
    }
    seen.key = text;
    seen.usable = true;
}

bool write_key(const std::string &key) {
    const std::string path = vp_path(VP_PATH_GATEWAY_KEY_FILE);
    const std::string tmp = path + ".tmp." + std::to_string(getpid());
    // A file left under this name by an earlier process with the same pid would make O_EXCL fail.
    unlink(tmp.c_str());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to create the gateway key %s (%d)", tmp.c_str(), errno);
        return false;
    }
    const std::string text = key + "\n";
    // The umask can take bits away from the mode given to open; this sets exactly 0600.
    bool ok = fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // The data must reach the disk before the rename, or a crash could leave the final name on an
    // empty file.
    ok = ok && fsync(fd) == 0;
    // close stands first so that the descriptor is released even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to write the gateway key %s (%d)", path.c_str(), errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool vp_gateway_key_ensure(const std::string &key) {
    const std::string path = vp_path(VP_PATH_GATEWAY_KEY_FILE);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) == 0600) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        char buf[kMostRead];
        ssize_t n = fd >= 0 ? read(fd, buf, sizeof buf) : -1;
        if (fd >= 0) close(fd);
        // A file that already holds the key is left alone, so its inode and times stay and the
        // copy in g_seen remains current.
        if (n > 0 && trimmed(std::string(buf, static_cast<size_t>(n))) == key) return true;
    }
    // A scratch root may not have the folder yet.
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0700);
    return write_key(key);
}

bool vp_gateway_key_make(std::string &key) {
    unsigned char bytes[kKeyBytes];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to make a gateway key");
        return false;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xa7 becomes "a7".
        text += kHex[b >> 4];
        text += kHex[b & 15];
    }
    OPENSSL_cleanse(bytes, sizeof bytes);
    if (!write_key(text)) return false;
    // Set only once the file is in place; on failure the caller's string is unchanged.
    key = text;
    return true;
}

bool vp_gateway_key_matches(const std::string &presented) {
    const std::string path = vp_path(VP_PATH_GATEWAY_KEY_FILE);
    const std::string given = trimmed(presented);
    std::lock_guard<std::mutex> lock(g_mutex);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // True on the first miss for this path, or when a file had been seen there; later misses
        // find the same path with size -1 and are not logged.
        if (g_seen.path != path || g_seen.size != -1) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "No gateway key %s: trust cookies are not believed", path.c_str());
            OPENSSL_cleanse(&g_seen.key[0], g_seen.key.size());
            g_seen = Seen();
            g_seen.path = path;
        }
        return false;
    }
    if (!same_file(g_seen, path, st)) read_key(g_seen, path, st);
    // usable is tested first because a refused file leaves an empty key, which an empty header
    // would equal. The lengths must agree before CRYPTO_memcmp reads that many bytes from both.
    return g_seen.usable && given.size() == g_seen.key.size() &&
           CRYPTO_memcmp(given.data(), g_seen.key.data(), given.size()) == 0;
}
