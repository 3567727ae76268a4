// The four text maps that say which array user a certificate stands for and which password that user
// logs in with:
//
//   VasaDBCA2User      CA thumbprint -> array user         "CA2USER.txt"      "<thumbprint>=<user>\n"
//   VasaDBClient2User  client thumbprint -> array user     "CLIENT2USER.txt"  "<thumbprint>=<user>\n"
//   VasaDBUser2PW      array user -> password (CA side)     "CA2PW.txt"        "<user>=siv:<sealed>\n\n"
//   VasaDBClient2PW    array user -> password (client side) "CLIENT2PW.txt"    "<user>=siv:<sealed>\n\n"
//
// Records stand in ascending byte order of the key; a line splits at its first "=", nothing is
// trimmed (a carriage return stays part of the text); of two records with one key the first wins.
// A password is kept in clear in memory (the array login needs it) and sealed in the file, on one
// line whatever its length (see vasa_store_secret.h); an empty one, which stands for no credential, is
// written "<user>=". Files of the older form, where the value is the password's Base64 broken into
// lines of 64 characters, still load, and the next change rewrites them sealed.
//
// Each map is a singleton whose file is read once, at construction; afterwards the map is the truth
// and every change rewrites the whole file (vasa_store_file.h). A change whose file cannot be written
// is not kept: the call answers false. A file that held a record that could not be read is never
// rewritten, since that would drop the record: every change is refused (and logged) until the file is
// mended and the provider restarted. Each map has its own mutex, held by every operation.
#ifndef VASA_DB_MAP_H
#define VASA_DB_MAP_H

#include <map>
#include <mutex>
#include <string>

#include "vasa_singleton.h"

class VasaDBTextMap {
public:
    VasaDBTextMap(const VasaDBTextMap &) = delete;
    VasaDBTextMap &operator=(const VasaDBTextMap &) = delete;

protected:
    enum Form { THUMBPRINT_TO_USER, USER_TO_PASSWORD };

    VasaDBTextMap(unsigned int configKey, Form form);
    ~VasaDBTextMap();

    // The value of `key`, or an empty text.
    std::string lookup(const std::string &key);
    // Whether some key maps to `value`.
    bool holdsValue(const std::string &value);
    // Maps `key` to `value` (replacing an earlier value) and rewrites the file.
    bool db_write(const std::string &key, const std::string &value);
    // Removes `key` (an absent key is no error) and rewrites the file.
    bool db_erase(const std::string &key);

private:
    typedef std::map<std::string, std::string> Map;

    void read_config(unsigned int configKey);
    void db_read();
    bool load_map();
    void processLine(const std::string &key, const std::string &value, int lineNo);
    bool dump_map(const Map &map);
    bool change(const std::string &key, const std::string *value);

    std::string m_DBName;
    Map m_Map;
    std::mutex m_Mutex;
    Form m_Form;
    bool m_Unread = false;  // the file held a record that is not in m_Map
};

// Thumbprint to array user.
class VasaDBUserMap : public VasaDBTextMap {
public:
    // The user of `caHash`; empty for an empty or unknown thumbprint.
    std::string getUser(const std::string &caHash);
    // False, with nothing changed, for an empty thumbprint or user, a thumbprint holding "=" or a line
    // feed, or a user holding a line feed (either would read back as other records).
    bool setUser(const char *caHash, const std::string &username);
    // False for an empty thumbprint.
    bool deleteUser(const std::string &caHash);
    // Whether any thumbprint maps to `username`.
    bool hasUser(const std::string &username);

protected:
    explicit VasaDBUserMap(unsigned int configKey) : VasaDBTextMap(configKey, THUMBPRINT_TO_USER) {}

private:
    bool write_username_to_db(const std::string &caHash, const std::string &username);
};

// The Base64 of the password files.
class VasaDB2PW {
public:
    // One line, any length.
    static std::string base64_encode(const std::string &str);
    // Also takes the older form broken into lines. False for text that is not Base64.
    static bool base64_decode(const std::string &str, std::string &out);
};

// Array user to password.
class VasaDBPasswordMap : public VasaDBTextMap, public VasaDB2PW {
public:
    // The password in clear; empty for an empty or unknown user.
    std::string getPassword(const std::string &username);
    // False, with nothing changed, for an empty user or password or a user holding "=" or a line feed.
    bool setPassword(const std::string &username, const std::string &password);
    // False for an empty user.
    bool deletePassword(const std::string &username);

protected:
    explicit VasaDBPasswordMap(unsigned int configKey) : VasaDBTextMap(configKey, USER_TO_PASSWORD) {}
};

class VasaDBCA2User : public VasaDBUserMap, public VasaSingleton<VasaDBCA2User> {
    friend class VasaSingleton<VasaDBCA2User>;
    VasaDBCA2User();
};

class VasaDBClient2User : public VasaDBUserMap, public VasaSingleton<VasaDBClient2User> {
    friend class VasaSingleton<VasaDBClient2User>;
    VasaDBClient2User();
};

class VasaDBUser2PW : public VasaDBPasswordMap, public VasaSingleton<VasaDBUser2PW> {
    friend class VasaSingleton<VasaDBUser2PW>;
    VasaDBUser2PW();
};

class VasaDBClient2PW : public VasaDBPasswordMap, public VasaSingleton<VasaDBClient2PW> {
    friend class VasaSingleton<VasaDBClient2PW>;
    VasaDBClient2PW();
};

#endif
