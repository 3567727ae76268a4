/*
 * Every write goes through put_file: it makes the folder, fills a fresh temporary file beside the
 * target and moves it into place, by rename when an old file may be replaced and by link when it
 * must be kept. The public writers differ only in that choice, the mode and whether they wait for
 * the disk. Reads take the whole file into memory. The loading helpers tell a missing file from
 * one that is there but unreadable, so that a store can refuse a change that would wipe out what
 * it never read.
 */
#include "vasa_store_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"
#include "vasa_util.h"

namespace {

const mode_t kFileMode = 0600;
const mode_t kDirMode = 0700;

std::atomic<VasaStoreWriteHook> g_hook{nullptr};

// Works on the text alone: "/etc/a" gives "/etc", "/a" gives "/" and a bare "a" gives ".", so the
// result is never empty for a path without a folder part.
std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes `dir` and any missing folder above it, each 0700 whatever the umask.
bool make_folder(const std::string &dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    }
    // Only a missing folder is made. Any other error, such as no permission to look, is passed up
    // in errno for the caller's log line.
    if (errno != ENOENT) return false;
    std::string parent = folder_of(dir);
    // folder_of("/") is "/" and folder_of(".") is ".", so comparing with `dir` ends the recursion
    // at the top. Parents come first because mkdir makes one level only.
    if (parent != dir && !make_folder(parent)) return false;
    // EEXIST counts as success because another process can make the folder between the stat above
    // and this call; the mode that process gave it is then left alone.
    if (mkdir(dir.c_str(), kDirMode) != 0) return errno == EEXIST;
    return chmod(dir.c_str(), kDirMode) == 0;
}

bool write_all(int fd, const std::string &bytes) {
    size_t done = 0;
    // write may take fewer bytes than asked for, so each round goes on from `done`; a signal
    // before any byte was taken just repeats the round.
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// The rename is only durable once the folder's entry is on disk too.
void sync_folder(const std::string &dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // By now the new file is in place, so a folder that cannot be opened or synced does not turn
    // the write into a failure.
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// `replace` picks rename or link; `durable` governs both syncs, of the file before the move and of
// the folder after it. Syncing the file first matters: otherwise a crash could leave the new name
// pointing at content that never reached the disk.
bool put_file(const std::string &path, const std::string &bytes, bool replace, mode_t mode, bool durable = true) {
    std::string dir = folder_of(path);
    if (!make_folder(dir)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to create the folder %s: %s", dir.c_str(),
                  std::strerror(errno));
        return false;
    }
    std::string tmp = path + ".tmp";
    // A temporary file left by a crash may carry other modes: start from nothing.
    if (unlink(tmp.c_str()) != 0 && errno != ENOENT) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to remove %s: %s", tmp.c_str(), std::strerror(errno));
        return false;
    }
    // O_EXCL and O_NOFOLLOW make the open fail if anything, even a symbolic link, has appeared
    // under this name since the unlink. The file starts at 0600 and gets a wider mode only through
    // fchmod.
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to open %s for writing: %s", tmp.c_str(),
                  std::strerror(errno));
        return false;
    }
    // fchmod sets the exact mode, which the mode given to open would not do under a umask. The
    // chain stops at the first failing step, so errno belongs to that step and is saved before
    // close can change it.
    bool ok = fchmod(fd, mode) == 0 && write_all(fd, bytes) && (!durable || fsync(fd) == 0);
    int saved = errno;
    // close can report a late write error, so it counts too, but it does not hide an earlier one.
    if (close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to write %s: %s", tmp.c_str(), std::strerror(saved));
        unlink(tmp.c_str());
        return false;
    }
    VasaStoreWriteHook hook = g_hook.load();
    if (hook && !hook(tmp)) return false;
    if (replace) {
        ok = rename(tmp.c_str(), path.c_str()) == 0;
    } else {
        // link() never replaces: of two processes making the same file, one wins and the other keeps it.
        ok = link(tmp.c_str(), path.c_str()) == 0;
        // After a successful link both names stand for the same file, and dropping the temporary
        // one leaves `path`. The errno of link is kept across unlink because the log line below
        // prints it.
        saved = errno;
        unlink(tmp.c_str());
        errno = saved;
    }
    if (!ok) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to put %s in place: %s", path.c_str(),
                  std::strerror(errno));
        if (replace) unlink(tmp.c_str());
        return false;
    }
    if (durable) sync_folder(dir);
    return true;
}

}  // namespace

bool vasa_store_write(const std::string &path, const std::string &bytes, mode_t mode) {
    return put_file(path, bytes, true, mode);
}

bool vasa_store_replace(const std::string &path, const std::string &bytes) {
    return put_file(path, bytes, true, kFileMode, false);
}

bool vasa_store_create(const std::string &path, const std::string &bytes, mode_t mode) {
    return put_file(path, bytes, false, mode);
}

bool vasa_store_read(const std::string &path, std::string &bytes) {
    // After a read error `bytes` may hold the part read so far, so its content counts only when
    // the result is true.
    bytes.clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return true;
}

bool vasa_store_present(const std::string &path) {
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as
    // present.
    return lstat(path.c_str(), &st) == 0;
}

bool vasa_store_loadable(const std::string &path, bool &unread) {
    if (is_file_exist(path.c_str())) return true;
    if (vasa_store_present(path)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "%s exists but cannot be read; it will not be rewritten",
                  path.c_str());
        // The flag is only ever raised here, never cleared, so the caller must start it at false
        // and may pass the same one for several files.
        unread = true;
    }
    return false;
}

bool vasa_store_refused(const std::string &path) {
    log_debug(LOG_SEVERE, __FILE__, __LINE__,
              "%s held records that could not be read at start-up: change refused, so that they are not lost",
              path.c_str());
    return false;
}

bool vasa_store_not_kept(const std::string &path) {
    log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to rewrite %s: the change is not kept", path.c_str());
    return false;
}

void vasa_set_store_write_hook(VasaStoreWriteHook hook) { g_hook.store(hook); }
