/*
 * Answers configuration lookups as text: get_config() maps a key number to a property name, asks
 * the single VasaConfig for the file's value and falls back to the table's default. The file is
 * read once, when the instance is first needed, and the lookups do not change the map. Defaults
 * that are paths are first placed under the current root and cached. Returned pointers belong to
 * this code: those from the file end with destroyInstance(), while defaults stay valid.
 */
#include "vasa_config.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "log.h"
#include "vasa_paths.h"

VasaConfig *VasaConfig::m_Instance = nullptr;

namespace {

struct KeyEntry {
    const char *name;
    const char *fallback;  // null: no default
    bool rooted;           // the default is a fixed path
};

// Indexed directly by key number, so the rows must stand in the order of the keys. A row too few
// would leave the last entry with a null name.
const KeyEntry kKeys[VASA_CONFIG_KEY_COUNT] = {
    {"vasa.vendor.id", "Kelmdata", false},
    {"vasa.model.id", "VV", false},
    {"vp.service_status", "Disabled", false},
    {"vp.port", "9997", false},
    {"vp.module.name", "Vexa Kelm VASA Provider", false},
    {"vp.version", "2.0", false},
    {"vp.max.active.task", "2000", false},
    {"vp.max.queried.task", "1500", false},
    {"vp.schema.dir", "/opt/zizuru/schema/", true},
    {"vp.disable.client.certificate.check", "no", false},
    {"vp.configured.user", nullptr, false},
    {"vp.configured.password", nullptr, false},
    {"vp.on.host", "no", false},
    {"vp.on.host.ip", nullptr, false},
    {"msg.locale.sub.dir", "locale", false},
    {"msg.alarm.msg.filename", "alarm.vmsg", false},
    {"msg.event.msg.filename", "event.vmsg", false},
    {"msg.fault.msg.filename", "fault.vmsg", false},
    {"msg.policy.msg.filename", "policy.vmsg", false},
    {"qor.server", "localhost", false},
    {"sslgw.ca.truststore.filename", "/etc/zizuru/ssl/CA_root_truststore.pem", true},
    {"sslgw.ca.crl.filename", "/etc/zizuru/ssl/CA.crl", true},
    {"sslgw.client.truststore.filename", "/etc/zizuru/ssl/client_truststore.pem", true},
    {"sslgw.server.cert.filename", "/etc/zizuru/ssl/server.pem", true},
    {"sslgw.server.key.filename", "/etc/zizuru/ssl/server.key", true},
    {"sslgw.server.csr.filename", "/etc/zizuru/ssl/server.csr", true},
    {"sslgw.server.csr.key.filename", "/etc/zizuru/ssl/server.csr.key", true},
    {"sslgw.server.hostname", "localhost", false},
    {"sslgw.serverside.port", "9090", false},
    {"sslgw.housekeeping.time", "15", false},
    {"sslgw.server.key.password.filename", "/etc/zizuru/ssl/server_key.password", true},
    {"sslgw.ca2user.filename", "/etc/zizuru/ssl/CA2USER.txt", true},
    {"sslgw.user2pw.filename", "/etc/zizuru/ssl/CA2PW.txt", true},
    {"sslgw.client2user.filename", "/etc/zizuru/ssl/CLIENT2USER.txt", true},
    {"sslgw.client2pw.filename", "/etc/zizuru/ssl/CLIENT2PW.txt", true},
    {"sslgw.server.vp.command.filename", "/etc/zizuru/ssl/vp_command.txt", true},
    {"sslgw.http.get.doc.dir", "/opt/zizuru/http_doc", true},
    {"sslgw.http.max.trace.size.bytes", "3000000", false},
    {"sslgw.http.max.trace.rollover", "1", false},
    {"sslgw.http.trace.dir", "/var/log/qor/vasa_net_traces", true},
    {"sslgw.http.trace.autoclose.span.secs", "300", false},
    {"sslgw.http.trace.autoremove.span.secs", "86400", false},
    {"ssl.read.timeout.secs", "90", false},
    // The longest reply the command client takes (well above a listing of 20,000 volumes), and
    // the longest a whole command (or a login) may take, however the bytes trickle in.
    {"ssl.read.max.reply.bytes", "67108864", false},
    {"ssl.command.timeout.secs", "300", false},
};

// Path defaults under the path seam's root. Built at the first lookup; rebuilt only when a test
// moved the root (earlier tables stay alive, so pointers already handed out remain valid).
const char *default_of(unsigned int key) {
    struct Rooted {
        std::string root;
        std::string path[VASA_CONFIG_KEY_COUNT];
    };
    static std::atomic<Rooted *> current{nullptr};
    static std::mutex rebuild;
    // Allocated and never freed, so no destructor runs at exit and the older tables stay
    // reachable.
    static std::vector<Rooted *> *kept = new std::vector<Rooted *>;
    if (!kKeys[key].fallback) return nullptr;
    if (!kKeys[key].rooted) return kKeys[key].fallback;
    Rooted *r = current.load(std::memory_order_acquire);
    // The usual path takes no lock. The acquire load pairs with the release store below, so a
    // thread that sees the pointer also sees the filled strings.
    if (!r || r->root != vp_path_root()) {
        std::lock_guard<std::mutex> lock(rebuild);
        r = current.load(std::memory_order_acquire);
        // Another thread may have built the table while this one waited for the lock.
        if (!r || r->root != vp_path_root()) {
            r = new Rooted;
            r->root = vp_path_root();
            // All paths are filled before the table is published. Rows that are not rooted stay
            // empty; they are answered above and never read from here.
            for (int i = 0; i < VASA_CONFIG_KEY_COUNT; ++i)
                if (kKeys[i].rooted) r->path[i] = vp_rooted(kKeys[i].fallback);
            kept->push_back(r);
            current.store(r, std::memory_order_release);
        }
    }
    return r->path[key].c_str();
}

// A property whose value must never reach the log, however the file spells its name: the
// name's letters and digits alone, lower-cased, are searched for the words of secrets.
bool holds_secret(const std::string &name) {
    // Must be lower-case letters and digits only, since they are compared with the folded name:
    // "vp.configured.password" becomes "vpconfiguredpassword" and matches "password".
    static const char *const kWords[] = {"password", "passwd", "passphrase", "pwd",       "secret",
                                         "token",    "cookie", "sessionid",  "credential", "privatekey"};
    std::string folded;
    for (unsigned char c : name)
        if (std::isalnum(c)) folded += static_cast<char>(std::tolower(c));
    for (const char *w : kWords)
        if (folded.find(w) != std::string::npos) return true;
    return false;
}

}  // namespace

// A missing file is not fatal: the map stays empty, and get_config() then answers from the
// defaults.
VasaConfig::VasaConfig() {
    if (is_conf_file_exist()) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "Loaded VASA config file");
    } else {
        m_Map.clear();
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "No config file found, using default configuration");
    }
}

// Nothing copies a configuration: a copy is empty and an assignment changes nothing.
VasaConfig::VasaConfig(const VasaConfig &) {}
VasaConfig &VasaConfig::operator=(const VasaConfig &) { return *this; }
VasaConfig::~VasaConfig() {}

VasaConfig *VasaConfig::getInstance() {
    if (!m_Instance) m_Instance = new VasaConfig();
    return m_Instance;
}

// Ends the life of every pointer getProperty() gave out. The next getInstance() reads the file
// again.
void VasaConfig::destroyInstance() {
    delete m_Instance;
    m_Instance = nullptr;
}

// The pointer leads into the map's own string. Null means the name is absent, which differs from a
// property that is present but empty.
const char *VasaConfig::getProperty(const std::string &name) const {
    if (m_Map.empty()) return nullptr;
    auto it = m_Map.find(name);
    return it == m_Map.end() ? nullptr : it->second.c_str();
}

// Besides testing that the file opens, this loads it into the map.
bool VasaConfig::is_conf_file_exist() {
    std::FILE *fp = std::fopen(vp_path(VP_PATH_CONF_FILE), "r");
    if (!fp) return false;
    load_properties(fp);
    std::fclose(fp);
    return true;
}

void VasaConfig::load_properties(std::FILE *fp) {
    char *buf = nullptr;
    size_t cap = 0;
    ssize_t n;
    // getline() enlarges and reuses one buffer, which is freed once after the loop. The last line
    // may lack its newline.
    while ((n = getline(&buf, &cap, fp)) >= 0) {
        std::string line(buf, static_cast<size_t>(n));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        processLine(line);
    }
    std::free(buf);
}

// " vp.port = 9443 " is stored as "vp.port" and "9443". Blank lines, lines starting with '#' after
// any blanks, and lines without '=' are ignored.
void VasaConfig::processLine(std::string line) {
    if (trim(line)) return;
    if (line[0] == '#') return;
    // Only the first '=' separates, so a value may contain more of them.
    size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    std::string name = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    trim(name);
    trim(value);
    // emplace() does not overwrite: the first of two lines with the same name wins, and the second
    // is not logged.
    if (!m_Map.emplace(name, value).second) return;
    if (holds_secret(name))
        log_debug(LOG_CONFIG, __FILE__, __LINE__, "%s = ", name.c_str());
    else
        log_debug(LOG_CONFIG, __FILE__, __LINE__, "%s = %s", name.c_str(), value.c_str());
}

// Returns true for text that is empty or all blanks, and leaves it unchanged. Only the space
// character is cut; tabs stay.
bool VasaConfig::trim(std::string &text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return true;
    size_t last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
    return false;
}

extern "C" const char *get_config(unsigned int key) {
    VasaConfig *config = VasaConfig::getInstance();
    if (!config) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "No configuration instance found");
        std::exit(-1);
    }
    // Checked before the table is indexed. The key is unsigned, so a negative number passed in
    // arrives as a large one and is refused too.
    if (key >= VASA_CONFIG_KEY_COUNT) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "No key has been defined");
        return nullptr;
    }
    const char *value = config->getProperty(kKeys[key].name);
    // Only an absent property takes the default: a line "vp.port=" yields an empty string, not
    // "9997". The result may be null, as some keys have no default.
    return value ? value : default_of(key);
}
