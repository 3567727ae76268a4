// tlsrelay: start-up, signals and shut-down of the HTTPS gateway.
#include "tlsrelay.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "log.h"
#include "vasa_config.h"
#include "vasa_gateway_key.h"
#include "vasa_paths.h"
#include "vasa_timing.h"

namespace {

// Every failed run is followed by a pause twice as long as the one before, so with a first pause
// of p the eight runs wait 255p in all (p + 2p + ... + 128p) before start-up gives up.
const int kDumpRuns = 8;
const int kMallocArenas = 4;
const char kMsgbusPrefix[] = "libmsgbus.so";
const char kMaxConnectionsKey[] = "sslgw.max.connections";

// main_thread_tid is the thread that main starts for process_client_server_ios, not the thread
// that runs main itself.
pthread_t housekeeping_tid, main_thread_tid;
// The housekeeping thread gets the address of this variable, so it has to outlive start-up. The 15
// is replaced by the configured value before that thread is created.
int g_housekeeping_time = 15;
gateway_host_port_info g_endpoints;
// Carries SIGHUP from the handler to main: the handler writes to [1], main reads from [0]. The -1
// marks a pipe not yet made, which the handler checks for.
int g_signal_pipe[2] = {-1, -1};

[[noreturn]] void fail_exit(const char *line) {
    VP_LOG(LOG_SEVERE, "%s", line);
    std::exit(1);
}

// One handler serves all three signals, but only SIGHUP does anything. Catching SIGUSR1 and
// SIGPIPE still matters, since their default action would end the process; with SIGPIPE caught, a
// write to a closed connection returns EPIPE instead.
void sig_handler(int signum) {
    // Only the hand-over is safe here; the shut-down itself runs in the main thread.
    if (signum == SIGHUP && g_signal_pipe[1] >= 0) {
        // The write may change errno while the interrupted code is about to read its own, so the
        // old value is put back.
        int saved = errno;
        char c = 'H';
        ssize_t ignored = write(g_signal_pipe[1], &c, 1);
        (void)ignored;
        errno = saved;
    }
}

// The pipe comes before the handlers, so that a SIGHUP caught by sig_handler finds a descriptor to
// write to.
void install_signals() {
    if (pipe2(g_signal_pipe, O_CLOEXEC) != 0) fail_exit("Unable to register signal handler for SIGHUP");
    const struct {
        int sig;
        const char *line;
    } kSignals[] = {{SIGUSR1, "Unable to register signal handler for SIGUSR1"},
                    {SIGPIPE, "Unable to register signal handler for SIGPIPE"},
                    {SIGHUP, "Unable to register signal handler for SIGHUP"}};
    for (const auto &s : kSignals) {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = sig_handler;
        sigemptyset(&sa.sa_mask);
        // Without SA_RESTART a signal can end a blocking call with EINTR, which is why the sleep
        // and read loops in this program test for it.
        sa.sa_flags = 0;
        if (sigaction(s.sig, &sa, nullptr) != 0) fail_exit(s.line);
    }
}

void read_options(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-t") == 0) {
            net_trace = 1;
            std::printf("***Network stream tracing on***\n");
        } else if (std::strcmp(argv[i], "-X") == 0) {
            disable_ssl = 1;
            std::printf("***SSL has been disabled.  Plain text only ***\n");
        } else {
            VP_LOG(LOG_SEVERE, "Unknown argument %s", argv[i]);
        }
    }
    std::fflush(stdout);
}

// The provider's persistent data, through its installation script, before the configuration
// is read: the script may write the configuration file.
void retrieve_persistent_data() {
    VP_LOG(LOG_INFO, "Retrieve persistent data...");
    std::string cmd = "'" + std::string(vp_path(VP_PATH_VASA_UPDATE_SCRIPT)) + "' --dump";
    long pause_ms = vp_interval_ms(VP_IV_GW_DUMP_RETRY);
    for (int run = 1; run <= kDumpRuns; ++run) {
        // Zero means that the shell started and the script exited with 0; a failure to start it
        // and a non-zero exit status both lead to another run.
        if (std::system(cmd.c_str()) == 0) return;
        VP_LOG(LOG_WARNING, "Error in executing vasa_update with --dump option script");
        struct timespec ts{pause_ms / 1000, (pause_ms % 1000) * 1000000};
        // nanosleep stores the time still left in ts, so a signal only splits the pause and does
        // not restart it. For example, 2500 ms begins as 2 s and 500000000 ns.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
        pause_ms *= 2;
    }
    fail_exit("Unable to Retrieve persistent data");
}

// Blocks start-up without a time limit until the status reads "Enabled" in any letter case; a
// missing status counts as not enabled.
void wait_for_service() {
    for (;;) {
        const char *status = get_config(VP_SERVICE_STATUS);
        VP_LOG(LOG_INFO, "******* SERVICE STATUS ***** = %s", status ? status : "");
        if (status && strcasecmp(status, "Enabled") == 0) return;
        vp_sleep_interval(VP_IV_GW_SERVICE_WAIT);
    }
}

// Never returns null, because fail_exit does not return, so callers use the result unchecked. An
// empty value passes as present.
const char *required(unsigned int key, const char *line) {
    const char *value = get_config(key);
    if (!value) fail_exit(line);
    return value;
}

// A number as the configuration holds it: decimal, up to the first other character.
int required_number(unsigned int key, const char *line) { return std::atoi(required(key, line)); }

// Returns 1 with the full path in libname, or 0 when the directory cannot be opened or holds no
// usable match. The first match in directory order wins, and that order is not sorted.
int get_qor_lib_name(char *libname, int size) {
    const char *dir = vp_path(VP_PATH_MSGBUS_LIB_DIR);
    DIR *d = opendir(dir);
    if (!d) return 0;
    VP_LOG(LOG_INFO, "called open DIR : %s", dir);
    int found = 0;
    while (struct dirent *e = readdir(d)) {
        // The length leaves out the terminating zero, so this is a prefix test: libmsgbus.so.1
        // matches as well as libmsgbus.so. Symbolic links are not DT_REG and are passed over.
        if (e->d_type != DT_REG || std::strncmp(e->d_name, kMsgbusPrefix, sizeof kMsgbusPrefix - 1) != 0) continue;
        VP_LOG(LOG_FINER, "FOUND QOR library : %s", e->d_name);
        int n = std::snprintf(libname, static_cast<size_t>(size), "%s/%s", dir, e->d_name);
        if (n < 0 || n >= size) continue;  // a cut path would name another file
        VP_LOG(LOG_FINER, "FOUND QOR library name : %s", libname);
        found = 1;
        break;
    }
    closedir(d);
    return found;
}

// The monitor is optional: a missing library or symbol ends this function, not the process. The
// library is never closed again, so its code stays mapped for whatever the call started.
void start_log_monitor() {
    char libname[256];
    if (!get_qor_lib_name(libname, sizeof libname)) return;
    VP_LOG(LOG_INFO, "*** READY to load library : %s", libname);
    void *lib = dlopen(libname, RTLD_NOW);
    if (!lib) {
        const char *why = dlerror();
        VP_LOG(LOG_WARNING, "##### Cannot load library error : %s", why ? why : libname);
        return;
    }
    // Clears any older error, so that the dlerror after dlsym speaks of this look-up alone.
    dlerror();
    auto logmonitor = reinterpret_cast<int (*)(char *, int)>(dlsym(lib, "logmgr_spawn_monitorthread"));
    if (const char *why = dlerror()) {
        VP_LOG(LOG_WARNING, "##### Cannot load symbol error: %s", why);
        return;
    }
    char identity[256] = "tlsrelay";
    logmonitor(identity, 0);
    VP_LOG(LOG_INFO, "*** DONE calling logmgr_spawn_monitorthread ***");
}

int max_connections() {
    VasaConfig *config = VasaConfig::getInstance();
    const char *text = config ? config->getProperty(kMaxConnectionsKey) : nullptr;
    if (!text) return kDefaultMaxConnections;
    char *end = nullptr;
    long n = std::strtol(text, &end, 10);
    // Stricter than required_number: the whole text must be a number from 1 to 100000. "200" is
    // taken, while "200x", "", "0" and "100001" fall back to the default. An overflowing number
    // comes back from strtol as the largest or smallest long and fails the range test too.
    if (end == text || *end != '\0' || n < 1 || n > 100000) {
        VP_LOG(LOG_WARNING, "Ignoring %s = %s, using %d", kMaxConnectionsKey, text, kDefaultMaxConnections);
        return kDefaultMaxConnections;
    }
    return static_cast<int>(n);
}

// A result of 1 ends just this thread; any other ends the whole process. _exit skips the
// destructors of static objects, which other threads may still be using, but it also skips
// flushing, hence the fflush before it.
void *main_thread_handler(void *arg) {
    auto *endpoints = static_cast<gateway_host_port_info *>(arg);
    if (process_client_server_ios(*endpoints) == 1) return nullptr;
    VP_LOG(LOG_SEVERE, " Failure in process_client_server_ios ");
    std::fflush(nullptr);
    _exit(1);
}

// The flag is raised before the clean-up so that other threads can see it from then on. The
// clean-up is tried at most three times, without a pause, and stops early once no pair is left.
[[noreturn]] void do_shutdown() {
    VP_LOG(LOG_INFO, "SSL Gateway going down !!!");
    GW_SHUTDOWN.store(1);
    for (int attempt = 0; attempt < 3 && biopair_count() > 0; ++attempt) {
        cleanup_expired_biopairs();
        VP_LOG(LOG_INFO, "Cleaning up bio pair, trying #%d", attempt);
    }
    gw_close_tracer();
    std::fflush(nullptr);
    // Live connections end with the process; nothing of theirs is torn down under them.
    _exit(0);
}

}  // namespace

int main(int argc, char **argv) {
    // The log's copy on standard output goes out line by line, also into a pipe.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Connections are short-lived threads; an allocator arena of each would keep its pages
    // after the connection ended.
    mallopt(M_ARENA_MAX, kMallocArenas);
    // Comes first so that a signal during the long waits below does not kill the process; a SIGHUP
    // then stays in the pipe until main reaches its read loop.
    install_signals();
    read_options(argc, argv);
    retrieve_persistent_data();
    wait_for_service();
    // This setting can only switch checking off; any other value leaves a -X from the command line
    // in force.
    const char *check = get_config(VP_DISABLE_CLIENT_CERTIFICATE_CHECK);
    if (check && strcasecmp(check, "yes") == 0) {
        disable_ssl = 1;
        VP_LOG(LOG_WARNING, "*** SSL disabled!  Plain text only ***");
    }
    init_ssl();

    // All seven names must be configured, yet the trust store and CRL files themselves may be
    // absent: ssl_ca_setup logs that and goes on. It runs with SSL disabled too, so the
    // certificate and key must be usable even then.
    ssl_ca_setup_input &in = g_setup_input;
    in.ca_truststore_file_name =
        required(SSLGW_CA_TRUSTSTORE_FILENAME, "Unable to get the ca_truststore_file_name config paramter");
    in.cert_file_name = required(SSLGW_SERVER_CERT_FILENAME, "Unable to get the server certficate filename config paramter");
    in.key_file_name = required(SSLGW_SERVER_KEY_FILENAME, "Unable to get the server key filename config paramter");
    in.key_password_file_name =
        required(SSLGW_SERVER_KEY_PASSWORD_FILENAME, "Unable to get the server key password filename config paramter");
    in.vp_command_file_name =
        required(SSLGW_SERVER_VP_COMMAND_FILENAME, "Unable to get the vasa provide command filename config paramter");
    in.ca_crl_file_name = required(SSLGW_CA_CRL_FILENAME, "Unable to get the ca_crl_file_name config paramter");
    in.http_get_doc_dir = required(SSLGW_HTTP_GET_DOC_DIR, "Unable to get http get document directory config paramter");
    auto tls = std::make_shared<ssl_ca_setup_output>();
    if (!ssl_ca_setup(tls.get(), in)) fail_exit("Unable to set up the ssl ca ");
    // Done before the accept thread exists, so tls_current already has a context to hand out when
    // the first client arrives.
    tls_install(tls);

    int size = required_number(SSLGW_HTTP_MAX_TRACE_FILE_SIZE_BYTES, "Unable to get max trace file size config param");
    int rollover = required_number(SSLGW_HTTP_MAX_TRACE_ROLLOVER,
                                   "Unable to get the max trace rollover (sslgw.http.max.trace.rollover) config param");
    int autoclose = required_number(SSLGW_HTTP_TRACE_AUTOCLOSE_SPAN_SECS, "Unable to get trace autoclose time config param");
    int autoremove = required_number(SSLGW_HTTP_TRACE_AUTOREMOVE_SPAN_SECS, "Unable to get trace autoremove time config param");
    const char *dir = required(SSLGW_HTTP_TRACE_DIR, "Unable to get http tracing parent directory");
    https_tracer = init_tracer(dir, size, rollover, autoclose, autoremove, 1);
    if (!https_tracer) fail_exit("Unable to initialize http tracing");

    start_log_monitor();

    g_housekeeping_time = required_number(SSLGW_HOUSEKEEPING_TIME, "Unable to get the housekeeping time config parameter");
    if (pthread_create(&housekeeping_tid, nullptr, housekeeping_handler, &g_housekeeping_time) != 0) {
        gw_close_tracer();
        fail_exit("Failure to create the housekeeping thread");
    }
    pthread_detach(housekeeping_tid);

    // Each look-up runs only if the one before succeeded, so testing port covers all three. With a
    // host but no server side port, side and port are both null and the message names the server
    // side port.
    const char *host = get_config(SSLGW_SERVER_HOSTNAME);
    const char *side = host ? get_config(SSLGW_SERVERSIDE_PORT) : nullptr;
    const char *port = side ? get_config(VP_PORT) : nullptr;
    if (!port) {
        gw_close_tracer();
        fail_exit(!host ? "Unable to get the server hostname config parameter"
                  : !side ? "Unable to get the server side port number config parameter"
                          : "Unable to get the client side port number config parameter");
    }
    g_endpoints.gateway_server_name = host;
    g_endpoints.gateway_server_side_port = side;
    g_endpoints.gateway_client_side_port = port;
    if (disable_ssl) {
        // Plain text listens one below the configured port: 8443 becomes 8442. A port of 1, or
        // text without a number, gives no positive result and the configured value stays.
        int plain = std::atoi(port) - 1;
        if (plain > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%d", plain);
            g_endpoints.gateway_client_side_port = text;
            VP_LOG(LOG_WARNING, " ****** Note, VASA port changed to %d ******", plain);
        }
    }
    g_max_connections = max_connections();
    // The provider believes the trust cookies only beside this key; without checking there are
    // none to believe, and the run goes on without one.
    if (!vp_gateway_key_make(g_gateway_key)) {
        if (!disable_ssl) {
            gw_close_tracer();
            fail_exit("Unable to write the gateway key");
        }
        VP_LOG(LOG_WARNING, "No gateway key: running without one, as client-certificate checking is off");
    }

    // Endpoints, connection limit, TLS context and key are all set by now; the new thread sees
    // them because pthread_create orders these earlier writes before its start.
    if (pthread_create(&main_thread_tid, nullptr, main_thread_handler, &g_endpoints) != 0)
        fail_exit("Failure to create the main thread");

    // The main thread waits for SIGHUP; a failing accept thread ends the process itself.
    for (;;) {
        char c;
        // Blocks until the handler writes its byte. A caught SIGUSR1 or SIGPIPE merely interrupts
        // the read and the loop goes round; another read error leads to the join, which keeps the
        // process alive as long as the accept thread runs.
        ssize_t n = read(g_signal_pipe[0], &c, 1);
        if (n == 1) do_shutdown();
        if (n < 0 && errno != EINTR) break;
    }
    pthread_join(main_thread_tid, nullptr);
    return 0;
}
