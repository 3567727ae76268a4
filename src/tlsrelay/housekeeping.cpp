// The housekeeping thread: the provider's commands, trace housekeeping, connection clean-up.
//
// The command file's outcome goes beside it, as one line, before the command file is deleted
// (the lines in vasa_gw_command.h).
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "log.h"
#include "tlsrelay.h"
#include "vasa_paths.h"
#include "vasa_timing.h"

namespace {

// A command word is short; more of a first line than this is not looked at.
const size_t kMaxCommandLine = 256;

// Runs a provider script through the shell; false when it could not be run at all.
bool run_script(const char *path, const char *args) {
    std::string cmd = "'" + std::string(path) + "'";
    if (args) cmd += std::string(" ") + args;
    int rc = std::system(cmd.c_str());
    return rc != -1;
}

// Replaces what the provider may not see as text: the word goes into a one-line outcome.
std::string printable(const std::string &s) {
    std::string out;
    for (unsigned char c : s) out += (c >= 0x20 && c < 0x7f) ? static_cast<char>(c) : '?';
    return out;
}

void write_outcome(const std::string &command_file, const std::string &line) {
    std::string path = command_outcome_path(command_file);
    std::string tmp = path + ".tmp";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    std::string text = line + "\n";
    if (ok) ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (fd >= 0) close(fd);
    // Renamed into place, so the provider never reads half a line.
    if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to write the command outcome file [%s]", path.c_str());
        unlink(tmp.c_str());
    }
}

// The first line of the command file: up to CR, LF, 0xFF or the end. False: leave the file.
bool read_command(const char *file, std::string &line) {
    int fd = open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock lk{};
    lk.l_type = F_RDLCK;
    lk.l_whence = SEEK_SET;
    if (fcntl(fd, F_SETLK, &lk) != 0) {
        log_debug(LOG_WARNING, __FILE__, __LINE__, "Unable to lock the vasa command file ");
        close(fd);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        close(fd);  // the provider may be between creating and writing it
        return false;
    }
    char buf[kMaxCommandLine];
    size_t want = static_cast<size_t>(std::min<off_t>(st.st_size, sizeof buf));
    ssize_t n = read(fd, buf, want);
    lk.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &lk);
    close(fd);
    if (n < 0) return false;
    line.clear();
    for (ssize_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(buf[i]);
        if (c == '\r' || c == '\n' || c == 0xff) break;
        line += static_cast<char>(c);
    }
    return true;
}

}  // namespace

bool refresh_ca_certificates(std::string &why) {
    log_debug(LOG_INFO, __FILE__, __LINE__, "Refreshing the ca trust store certificates");
    auto next = std::make_shared<ssl_ca_setup_output>();
    // A whole new context, so a failure leaves the running one untouched and no handshake ever
    // sees a half-loaded store.
    if (!ssl_ca_setup(next.get(), g_setup_input, true)) {
        why = "the new trust store or revocation list could not be loaded";
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Refreshing the ca trust store failed, the old one stays in use");
        return false;
    }
    tls_install(next);
    bool ok = true;
    if (!run_script(vp_path(VP_PATH_VASA_UPDATE_SCRIPT), nullptr)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_update script failed while updating CA certificate");
        why = "vasa_update.sh could not be run";
        ok = false;
    }
    if (!run_script(vp_path(VP_PATH_VASA_RESTART_SCRIPT), "--othersonly")) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error in executing vasa_restart script");
        why = "vasa_restart.sh could not be run";
        ok = false;
    }
    return ok;
}

void refresh_provider_certificate() {
    log_debug(LOG_INFO, __FILE__, __LINE__, "Refreshing the provider certificate");
    if (!run_script(vp_path(VP_PATH_VASA_UPDATE_SCRIPT), nullptr))
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_update script failed while updating VP certificate");
    vp_sleep_interval(VP_IV_GW_RESTART_PAUSE);
    if (!run_script(vp_path(VP_PATH_VASA_RESTART_SCRIPT), nullptr))
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Error in executing vasa_restart script");
}

void execute_gateway_cmds() {
    const char *file = g_setup_input.vp_command_file_name;
    std::string line;
    if (!file || !read_command(file, line)) return;
    if (line == "REFRESH_CA") {
        std::string why;
        bool ok = refresh_ca_certificates(why);
        write_outcome(file, ok ? "OK REFRESH_CA" : "FAILED REFRESH_CA: " + why);
    } else if (line == "REFRESH_PROVIDER_CERT") {
        // The restart script restarts the provider too: the file must be gone before it runs.
        write_outcome(file, "OK REFRESH_PROVIDER_CERT");
        unlink(file);
        refresh_provider_certificate();
    } else {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unknown tlsrelay command specified: %s", printable(line).c_str());
        write_outcome(file, "IGNORED " + printable(line));
    }
    unlink(file);
}

void *housekeeping_handler(void *housekeeping_time) {
    long every = *static_cast<int *>(housekeeping_time);
    for (;;) {
        time_t start = time(nullptr);
        do {
            vp_sleep_interval(VP_IV_GW_COMMAND_POLL);
            execute_gateway_cmds();
        } while (time(nullptr) < start + every);
        gw_tracer_housekeeping();
        cleanup_expired_biopairs();
        // Memory freed by ended connections goes back to the system, not only to the allocator.
        malloc_trim(0);
        if (GW_SHUTDOWN.load()) break;
    }
    return nullptr;
}
