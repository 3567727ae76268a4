// The message catalogs offered to clients: listed from disk at each call, never read.
#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "config.h"
#include "log.h"
#include "vasa_control/vasa_control.h"
#include "vasa_provider_info.h"
#include "vasa_session_helper.h"

using std::string;

namespace {

struct CatalogFile {
    unsigned key;
    Vasa_StorageCatalogEnum kind;
};
// The position in this table links a file name to its kind: vasa_list_catalogs loads the
// configured names in the same order and uses the index that matches to look up the kind here. The
// bound 4 used there has to change together with the number of rows.
const CatalogFile kCatalogFiles[] = {
    {MSG_ALARM_MSG_FILENAME, CATALOG_ALARM},
    {MSG_EVENT_MSG_FILENAME, CATALOG_EVENT},
    {MSG_FAULT_MSG_FILENAME, CATALOG_FAULT},
    {MSG_POLICY_MSG_FILENAME, CATALOG_POLICY},
};

string config_text(unsigned key) {
    const char *value = get_config(key);
    return value ? value : "";
}

string real_path(const string &path) {
    // Given a null buffer, realpath allocates the result itself, so it has to go back through
    // free; the returned string is built before that happens.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? real.get() : "";
}

// The clients fetch what is listed from the document folder: a locale folder that leads out of
// it would offer files the gateway is not there to serve.
bool inside(const string &folder, const string &doc) {
    const string realFolder = real_path(folder), realDoc = real_path(doc);
    if (realFolder.empty() || realDoc.empty()) return false;
    // The root needs its own case: adding "/" to it would give "//", which a resolved path such as
    // "/srv" does not start with.
    if (realDoc == "/") return true;
    // The added slash makes the match end at a folder boundary: for the document folder
    // "/srv/doc", "/srv/doc/en" passes, while "/srv/docs" and "/srv/doc" itself do not.
    return realFolder.compare(0, realDoc.size() + 1, realDoc + "/") == 0;
}

// lstat, so that a link counts as neither a folder nor a file.
bool entry_is(const string &path, mode_t type, struct stat &st) {
    return lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

struct DirCloser {
    void operator()(DIR *d) const { closedir(d); }
};
typedef std::unique_ptr<DIR, DirCloser> DirPtr;

// True for "." and ".." alone; a name such as ".en" is not skipped by this test.
bool dot_entry(const char *name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }

}  // namespace

bool vasa_list_catalogs(std::vector<Vasa_MessageCatalog> &catalogs, Vasa_VASAFault &fault) {
    fault = SUCCESS;
    const string doc = config_text(SSLGW_HTTP_GET_DOC_DIR), locale = config_text(MSG_LOCALE_SUB_DIR);
    const string folder = doc + "//" + locale + "/";
    // A folder that is outside the document folder is never opened, and it ends in the same
    // NOT_FOUND as one that opendir refuses.
    DirPtr dir(inside(folder, doc) ? opendir(folder.c_str()) : nullptr);
    if (!dir) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_queryCatalog, could not find path to directory %s",
                  folder.c_str());
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_queryCatalog, catalogs are empty");
        return vasa_fail(fault, NOT_FOUND, "");
    }
    string names[4];
    for (int i = 0; i < 4; ++i) names[i] = config_text(kCatalogFiles[i].key);
    const string moduleName = config_text(VP_MODULE_NAME);
    // The caller's vector may already hold entries, so "nothing found" is judged by growth and not
    // by emptiness.
    const size_t before = catalogs.size();
    while (struct dirent *language = readdir(dir.get())) {
        struct stat st;
        const string languageDir = folder + language->d_name;
        if (dot_entry(language->d_name) || !entry_is(languageDir, S_IFDIR, st)) continue;
        DirPtr files(opendir(languageDir.c_str()));
        if (!files) continue;
        // The inner loop reads its own directory stream, so language->d_name stays valid until the
        // outer readdir moves on.
        while (struct dirent *file = readdir(files.get())) {
            int match = 0;
            while (match < 4 && names[match] != file->d_name) ++match;
            // This call overwrites st, which held the language folder's data, so the modification
            // time below is that of the file.
            if (match == 4 || !entry_is(languageDir + "/" + file->d_name, S_IFREG, st)) continue;
            Vasa_MessageCatalog catalog;
            catalog.catalogName = kCatalogFiles[match].kind;
            catalog.catalogUri = "/" + locale + "/" + language->d_name + "/" + file->d_name;
            catalog.lastModifiedSec = st.st_mtime;
            catalog.locale = language->d_name;
            catalog.moduleName = moduleName;
            catalog.catalogVersion = kVasaVendorProviderVersion;
            catalogs.push_back(catalog);
        }
    }
    if (catalogs.size() == before) {
        log_debug(LOG_SEVERE, __FILE__, __LINE__, "vasa_queryCatalog, catalogs are empty");
        return vasa_fail(fault, NOT_FOUND, "");
    }
    return true;
}

extern "C" bool vasa_queryCatalog(Vasa_HttpCookies cookies, std::vector<Vasa_MessageCatalog> &catalogs,
                                  Vasa_VASAFault &fault) {
    VasaSessionGuard session;
    if (!session.borrow(cookies, fault)) {
        log_debug(LOG_INFO, __FILE__, __LINE__, "vasa_queryCatalog failed, invalid session");
        return false;
    }
    return vasa_list_catalogs(catalogs, fault);
}
