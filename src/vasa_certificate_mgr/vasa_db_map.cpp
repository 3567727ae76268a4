/*
 * Keeps a map of text keys to text values in memory and mirrors it to a file, in one of two record
 * forms: plain users or sealed passwords. Construction finds the file name and loads the records;
 * from then on lookups are answered from memory, while setting and erasing both pass through
 * change(), which writes the file first. The user and password classes check keys and values
 * before they reach the map, so that a record reads back as it was written. Once m_Unread is set,
 * changes are refused but lookups go on.
 */
#include "vasa_db_map.h"

#include <cctype>
#include <vector>

#include "config.h"
#include "log.h"
#include "vasa_store_file.h"
#include "vasa_store_secret.h"

namespace {

// The colon is not a Base64 character, so an older Base64 value cannot be mistaken for a sealed
// one.
const char kSealed[] = "siv:";
const size_t kSealedLen = sizeof kSealed - 1;
// The older writer broke a password's Base64 after every 64 characters.
const size_t kOldBase64Line = 64;

// compare looks at no more than `len` characters and accepts a shorter text, which is then simply
// unequal.
bool starts_with(const std::string &text, const char *prefix, size_t len) { return text.compare(0, len, prefix) == 0; }

// A line that can only be the rest of an older Base64 block: Base64 characters, "=" only as padding.
bool base64_rest(const std::string &line) {
    if (line.empty()) return false;
    size_t end = line.find_last_not_of('=');
    // The difference counts the last data character as well as the padding: "QQ==" gives 4 - 1 = 3
    // and passes, "Q===" gives 4 - 0 = 4 and fails. A line of "=" alone has no data character at
    // all.
    if (end == std::string::npos || line.size() - end > 3) return false;
    for (size_t i = 0; i <= end; ++i) {
        // isalnum is undefined for negative values, which a plain char above 127 can be; hence the
        // cast. An "=" before the last data character, as in the record "bob=x", fails the test
        // below, so that line is not taken for a continuation.
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (!(std::isalnum(c) || c == '+' || c == '/')) return false;
    }
    return true;
}

// Empty lines are kept so that index + 1 is the line number in the file: "a\n\nb" gives "a", ""
// and "b". A final line feed adds no extra line, and a last line without one still counts.
std::vector<std::string> split_lines(const std::string &bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t nl = bytes.find('\n', start);
        if (nl == std::string::npos) nl = bytes.size();
        lines.push_back(bytes.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

}  // namespace

VasaDBTextMap::VasaDBTextMap(unsigned int configKey, Form form) : m_Form(form) {
    // Has to come before db_read, which loads the file named by m_DBName.
    read_config(configKey);
    m_Map.clear();
    db_read();
}

VasaDBTextMap::~VasaDBTextMap() { m_Map.clear(); }

void VasaDBTextMap::read_config(unsigned int configKey) {
    // A std::string must not be built from a null pointer, so a missing name becomes an empty one.
    const char *name = get_config(configKey);
    m_DBName = name ? name : "";
}

void VasaDBTextMap::db_read() {
    if (!vasa_store_loadable(m_DBName, m_Unread)) return;
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Map.clear();
    load_map();
}

bool VasaDBTextMap::load_map() {
    std::string bytes;
    if (!vasa_store_read(m_DBName, bytes)) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "Unable to read %s; it will not be rewritten", m_DBName.c_str());
        // The map stays empty here, so without the flag the next change would replace the unread
        // records with its own.
        m_Unread = true;
        return false;
    }
    std::vector<std::string> lines = split_lines(bytes);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        // dump_map ends each password record with a blank line.
        if (line.empty()) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            log_debug(LOG_SEVERE, __FILE__, __LINE__, "Line %zu of %s is not a record; the file will not be rewritten",
                      i + 1, m_DBName.c_str());
            // Loading goes on, so the remaining records can still be looked up while changes are
            // refused.
            m_Unread = true;
            continue;
        }
        // Taken before any lines are joined, so that messages name the line where the record
        // begins.
        int lineNo = static_cast<int>(i + 1);
        std::string value = line.substr(eq + 1);
        if (m_Form == USER_TO_PASSWORD && !starts_with(value, kSealed, kSealedLen)) {
            // Only a full line can have a continuation. A value of 88 characters stands as 64 +
            // 24: the first length lets the next line in, the second ends the loop. After a value
            // of exactly 64 characters a blank line stops it, since base64_rest refuses empty
            // text. Advancing `i` here keeps the outer loop from reading the joined lines as
            // records.
            for (size_t last = value.size(); last == kOldBase64Line && i + 1 < lines.size() &&
                                             base64_rest(lines[i + 1]);) {
                last = lines[++i].size();
                value += lines[i];
            }
        }
        processLine(line.substr(0, eq), value, lineNo);
    }
    return true;
}

void VasaDBTextMap::processLine(const std::string &key, const std::string &value, int lineNo) {
    if (m_Form == THUMBPRINT_TO_USER) {
        // Thumbprints are what the gateway's cookies carry: neither they nor the user go into the log.
        log_debug(LOG_INFO, __FILE__, __LINE__, "Mapping on line %d of %s loaded", lineNo, m_DBName.c_str());
        m_Map.emplace(key, value);
        return;
    }
    std::string password;
    // The user name goes in together with the sealed text, as it does in dump_map when the
    // password is sealed.
    bool ok = starts_with(value, kSealed, kSealedLen) ? vasa_store_open(key, value.substr(kSealedLen), password)
                                                      : VasaDB2PW::base64_decode(value, password);
    if (!ok) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__,
                  "The password on line %d of %s cannot be read; the file will not be rewritten", lineNo,
                  m_DBName.c_str());
        m_Unread = true;
        return;
    }
    log_debug(LOG_INFO, __FILE__, __LINE__, "Password on line %d of %s loaded", lineNo, m_DBName.c_str());
    m_Map.emplace(key, password);
}

bool VasaDBTextMap::dump_map(const Map &map) {
    std::string text;
    for (const auto &entry : map) {
        text += entry.first;
        text += '=';
        if (m_Form == THUMBPRINT_TO_USER) {
            text += entry.second;
            text += '\n';
            continue;
        }
        // An empty password (a user without credential, as a file may hold) is no secret: "user=".
        if (!entry.second.empty()) {
            std::string sealed;
            // The file is written only after the whole text is built, so a password that cannot be
            // sealed leaves the file as it was.
            if (!vasa_store_seal(entry.first, entry.second, sealed)) return false;
            text += kSealed;
            text += sealed;
        }
        text += "\n\n";
    }
    return vasa_store_write(m_DBName, text);
}

bool VasaDBTextMap::change(const std::string &key, const std::string *value) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Unread) return vasa_store_refused(m_DBName);
    // The change is made on a copy and swapped in after the write, so when sealing or writing
    // fails m_Map still holds the former records. A null `value` means erase.
    Map next = m_Map;
    if (value)
        next[key] = *value;
    else
        next.erase(key);
    if (!dump_map(next)) return vasa_store_not_kept(m_DBName);
    m_Map.swap(next);
    return true;
}

std::string VasaDBTextMap::lookup(const std::string &key) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto it = m_Map.find(key);
    // The result is a copy made under the lock; a reference into the map could be changed or
    // erased by another thread.
    return it == m_Map.end() ? std::string() : it->second;
}

bool VasaDBTextMap::holdsValue(const std::string &value) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // The map is ordered by key, so finding a value means walking the entries.
    for (const auto &entry : m_Map)
        if (entry.second == value) return true;
    return false;
}

bool VasaDBTextMap::db_write(const std::string &key, const std::string &value) { return change(key, &value); }

bool VasaDBTextMap::db_erase(const std::string &key) { return change(key, nullptr); }

std::string VasaDBUserMap::getUser(const std::string &caHash) {
    if (caHash.empty()) return std::string();
    return lookup(caHash);
}

bool VasaDBUserMap::setUser(const char *caHash, const std::string &username) {
    // A null thumbprint becomes an empty one, which write_username_to_db refuses.
    return write_username_to_db(caHash ? caHash : "", username);
}

bool VasaDBUserMap::write_username_to_db(const std::string &caHash, const std::string &username) {
    if (caHash.empty() || username.empty()) return false;
    // Loading splits at the first "=", so a user may hold one: "ab=x=y" reads back as "ab" and
    // "x=y". In the thumbprint it would move the split, and a line feed in either would end the
    // record early.
    if (caHash.find_first_of("=\n") != std::string::npos || username.find('\n') != std::string::npos) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "A thumbprint or user name that would break the record is refused");
        return false;
    }
    return db_write(caHash, username);
}

bool VasaDBUserMap::deleteUser(const std::string &caHash) {
    if (caHash.empty()) return false;
    return db_erase(caHash);
}

// A line "<thumbprint>=" loads as an empty user, so an empty name could otherwise match such an
// entry.
bool VasaDBUserMap::hasUser(const std::string &username) { return !username.empty() && holdsValue(username); }

std::string VasaDB2PW::base64_encode(const std::string &str) { return vasa_base64_encode(str); }

bool VasaDB2PW::base64_decode(const std::string &str, std::string &out) { return vasa_base64_decode(str, out); }

std::string VasaDBPasswordMap::getPassword(const std::string &username) {
    if (username.empty()) return std::string();
    return lookup(username);
}

bool VasaDBPasswordMap::setPassword(const std::string &username, const std::string &password) {
    if (username.empty() || password.empty()) return false;
    // Here the user is the key, so the name "a=b" would read back as user "a". setUser accepts
    // such a name, so registerClient meets this refusal at its last step and undoes the earlier
    // ones. The password needs no such check, as it is written sealed.
    if (username.find_first_of("=\n") != std::string::npos) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "A user name that would break the record is refused");
        return false;
    }
    return db_write(username, password);
}

bool VasaDBPasswordMap::deletePassword(const std::string &username) {
    if (username.empty()) return false;
    return db_erase(username);
}

// The key selects the file name, and the base constructor loads that file before these
// constructors finish.
VasaDBCA2User::VasaDBCA2User() : VasaDBUserMap(SSLGW_CA2USER_FILENAME) {}
VasaDBClient2User::VasaDBClient2User() : VasaDBUserMap(SSLGW_CLIENT2USER_FILENAME) {}
VasaDBUser2PW::VasaDBUser2PW() : VasaDBPasswordMap(SSLGW_USER2PW_FILENAME) {}
VasaDBClient2PW::VasaDBClient2PW() : VasaDBPasswordMap(SSLGW_CLIENT2PW_FILENAME) {}
