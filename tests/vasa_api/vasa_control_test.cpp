// Provider activation's endpoint check and the message catalog listing, under a scratch root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "log_capture.h"
#include "util_fixture.h"
#include "vasa_config.h"
#include "vasa_control/vasa_control.h"
#include "vasa_paths.h"
#include "vasa_modes.h"
#include "vasa_session_helper.h"

namespace {

namespace fs = std::filesystem;

// Checks three parts of the provider's control interface: which activation URLs match the port and
// scheme in use, what plain activation logs, and which message catalogs are listed. The URL check
// is a pure function, tested with a table. The catalog tests build a document folder under a
// scratch root, and list() turns the answer into sorted tuples to compare with the expected ones.
// CatalogSessionTest adds a live session on top of that fixture to run the same listing through
// vasa_queryCatalog. Path root, configuration and session manager are process-wide, so each
// fixture undoes its changes in TearDown.
TEST(ActivationUrl, SchemeAndPortTheGatewayServes) {
    struct Row {
        const char *url;
        const char *check;  // vp.disable.client.certificate.check
        const char *port;   // vp.port
        bool ok;
    } rows[] = {
        // Checking on: TLS on vp.port.
        {"https://10.0.0.5:9997/vasa", "no", "9997", true},
        {"https://array.example:9997/vasa/services/vasaService", "no", "9997", true},
        {"HTTPS://array.example:9997/vasa", "no", "9997", true},
        {"https://admin@array.example:9997/vasa", "no", "9997", true},
        {"https://[fe80::1]:9997/vasa", "no", "9997", true},
        {"http://10.0.0.5:9997/vasa", "no", "9997", false},
        {"https://10.0.0.5:9996/vasa", "no", "9997", false},
        {"https://10.0.0.5:99970/vasa", "no", "9997", false},
        {"https://10.0.0.5/vasa", "no", "9997", false},
        {"https://[fe80::9997]/vasa", "no", "9997", false},
        {"https://10.0.0.5:9997/other", "no", "9997", false},
        {"https://10.0.0.5:9997", "no", "9997", false},
        {"https://other:1/x?:9997/vasa", "no", "9997", false},  // the port is the authority's
        {"https://10.0.0.5:9000/vasa", "no", "9000", true},
        // Any value but "yes" keeps TLS on, as the gateway reads the key.
        {"https://10.0.0.5:9997/vasa", "maybe", "9997", true},
        {"http://10.0.0.5:9997/vasa", "maybe", "9997", false},
        {"https://10.0.0.5:9997/vasa", nullptr, "9997", true},
        // Checking off: plain HTTP on vp.port minus 1, whatever the letter case of "yes".
        {"http://10.0.0.5:9996/vasa", "yes", "9997", true},
        {"http://10.0.0.5:9996/vasa", "YES", "9997", true},
        {"http://10.0.0.5:9997/vasa", "yes", "9997", false},
        {"https://10.0.0.5:9996/vasa", "yes", "9997", false},
        {"https://10.0.0.5:9997/vasa", "Yes", "9997", false},
        {"http://10.0.0.5:1/vasa", "yes", "1", true},  // 0 is no port: the gateway keeps 1
        // A port the gateway cannot listen on matches nothing.
        {"https://10.0.0.5:0/vasa", "no", "abc", false},
        {"https://10.0.0.5:9997/vasa", "no", nullptr, false},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(vasa_activation_url_served(r.url, r.check, r.port), r.ok)
            << r.url << " check=" << (r.check ? r.check : "(none)") << " port=" << (r.port ? r.port : "(none)");
    }
}

TEST(PlainActivation, OnlyLogsTheArrayId) {
    // The fault starts out as a failure with a text of its own, so the last two expectations show
    // that neither call writes to it, not even to report success.
    Vasa_VASAFault fault(NOT_FOUND, "E0003", "left alone");
    std::string out = vptest::logged([&] {
        EXPECT_TRUE(vasa_activateProvider(Vasa_HttpCookies(), "4242", fault));
        EXPECT_TRUE(vasa_deactivateProvider(Vasa_HttpCookies(), "4242", fault));
    });
    // The two line feeds are part of the expectation: the message is followed by an empty line.
    EXPECT_NE(out.find(" INFO vasa_activateProvider: Input arrayId: 4242\n\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" INFO vasa_deactivateProvider: Input arrayId: 4242\n\n"), std::string::npos) << out;
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
    EXPECT_EQ(fault.getMessage(), "left alone");
}

// A document folder under a scratch root, with the configuration read again for each test.
class CatalogTest : public ::testing::Test {
protected:
    // The root has to be set before configure() runs, because the configuration is looked up
    // beneath it. An empty file means that every key has its default, which puts the catalogs in
    // doc/locale.
    void SetUp() override {
        vp_set_path_root(root.dir);
        configure("");
        doc = root + "/opt/zizuru/http_doc";
        locale = doc + "/locale";
        fs::create_directories(locale);
    }
    // The configuration object goes first, then the root is reset, so a later test can neither
    // find settings of this one nor resolve paths under its scratch folder.
    void TearDown() override {
        VasaConfig::destroyInstance();
        vp_set_path_root("");
    }
    void configure(const std::string &text) {
        vptest::spit(root + "/etc/zizuru/vasa.conf", text);
        // The file is written before the old object is destroyed, so the next reader builds a new
        // one from the new text. Without this step the earlier settings would stay in force.
        VasaConfig::destroyInstance();
    }
    // A catalog file with a known time of last change.
    void file(const std::string &path, time_t mtime = 1700000000) {
        fs::create_directories(fs::path(path).parent_path());
        vptest::spit(path, "catalog");
        struct utimbuf times = {mtime, mtime};
        // utime sets the time of last change to a fixed value; list() compares lastModifiedSec
        // with the same 1700000000.
        utime(path.c_str(), &times);
    }
    typedef std::tuple<Vasa_StorageCatalogEnum, std::string, std::string> Listed;  // kind, uri, locale
    // Runs the listing and returns it sorted by kind, then uri, then locale, since a folder is
    // read in no defined order. Version and time are checked here for each entry. The fault goes
    // into the fixture's member for the test to read, and last_module keeps its earlier value when
    // nothing is listed.
    std::vector<Listed> list(bool expect_ok = true) {
        std::vector<Vasa_MessageCatalog> catalogs;
        EXPECT_EQ(vasa_list_catalogs(catalogs, fault), expect_ok) << fault.getMessage();
        std::vector<Listed> out;
        for (const Vasa_MessageCatalog &c : catalogs) {
            out.emplace_back(c.catalogName, c.catalogUri, c.locale);
            EXPECT_EQ(c.catalogVersion, "2.1.8");
            EXPECT_EQ(c.lastModifiedSec, 1700000000);
            last_module = c.moduleName;
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    vptest::Root root;
    std::string doc, locale, last_module;
    Vasa_VASAFault fault;
};

TEST_F(CatalogTest, RealFoldersAndRegularFilesOfTheLocaleFolder) {
    for (const char *lang : {"en", "fr"})
        for (const char *name : {"alarm.vmsg", "event.vmsg", "fault.vmsg", "policy.vmsg"})
            file(locale + "/" + lang + "/" + name);
    file(locale + "/en/notes.txt");
    file(locale + "/ja/alarm.vmsg");
    // The link's target is a regular catalog that is listed under en, so being a link is the only
    // reason for ja/event.vmsg to be left out.
    fs::create_symlink(locale + "/en/event.vmsg", locale + "/ja/event.vmsg");  // a file link
    file(locale + "/stray.vmsg");                                             // no language folder
    // A language "folder" that is a link out of the document folder.
    vptest::Root outside;
    file(outside + "/de/alarm.vmsg");
    // The target is a complete language folder with a catalog in it, yet nothing of it may appear:
    // a language folder must be a real one.
    fs::create_symlink(outside + "/de", locale + "/de");

    // Nine entries remain: four catalogs each for en and fr, and the alarm catalog of ja. The text
    // file, the stray catalog, the linked file and the linked folder are missing from it.
    std::vector<Listed> expected;
    for (const char *lang : {"en", "fr"}) {
        const std::string base = std::string("/locale/") + lang + "/";
        expected.emplace_back(CATALOG_ALARM, base + "alarm.vmsg", lang);
        expected.emplace_back(CATALOG_EVENT, base + "event.vmsg", lang);
        expected.emplace_back(CATALOG_FAULT, base + "fault.vmsg", lang);
        expected.emplace_back(CATALOG_POLICY, base + "policy.vmsg", lang);
    }
    expected.emplace_back(CATALOG_ALARM, "/locale/ja/alarm.vmsg", "ja");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list(), expected);
    EXPECT_EQ(fault.getFaultId(), SUCCESS);
    EXPECT_EQ(last_module, "Vexa Kelm VASA Provider");
}

TEST_F(CatalogTest, ACatalogRenamedThroughItsKey) {
    // Three keys change at once: the file name of the fault catalog, the module name and the
    // locale folder. fault.vmsg is then an ordinary file that is not listed, while the policy
    // catalog, whose key is not set, keeps its default name. The uri follows the renamed folder.
    configure("msg.fault.msg.filename = errors.vmsg\nvp.module.name = Array Provider\nmsg.locale.sub.dir = lang\n");
    fs::rename(locale, doc + "/lang");
    file(doc + "/lang/en/errors.vmsg");
    file(doc + "/lang/en/fault.vmsg");
    file(doc + "/lang/en/policy.vmsg");
    EXPECT_EQ(list(), (std::vector<Listed>{{CATALOG_FAULT, "/lang/en/errors.vmsg", "en"},
                                           {CATALOG_POLICY, "/lang/en/policy.vmsg", "en"}}));
    EXPECT_EQ(last_module, "Array Provider");
}

TEST_F(CatalogTest, ALocaleFolderOutsideTheDocumentFolderIsNotListed) {
    vptest::Root outside;
    file(outside + "/catalogs/en/alarm.vmsg");
    // The folder is still empty, so a plain remove is enough; it has to go because a link cannot
    // be created over an existing name.
    fs::remove(locale);
    fs::create_symlink(outside + "/catalogs", locale);
    EXPECT_TRUE(list(false).empty());
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);

    // The same through "..".
    configure("msg.locale.sub.dir = " + fs::relative(outside + "/catalogs", doc).string() + "\n");
    EXPECT_TRUE(list(false).empty());

    // A link that stays inside is a folder like any other.
    configure("");
    // On a link, remove deletes the link itself and leaves its target alone.
    fs::remove(locale);
    file(doc + "/real/en/alarm.vmsg");
    fs::create_symlink(doc + "/real", locale);
    // The uri keeps the name /locale under which the folder was found, not /real, to which the
    // link resolves.
    EXPECT_EQ(list(), (std::vector<Listed>{{CATALOG_ALARM, "/locale/en/alarm.vmsg", "en"}}));
}

TEST_F(CatalogTest, NoFolderOrNoCatalogIsNotFound) {
    // Two ways of having nothing to list: a language folder with a file that is no catalog, and
    // one that is empty.
    file(locale + "/en/readme.txt");
    fs::create_directories(locale + "/fr");
    std::string out = vptest::logged([&] { EXPECT_TRUE(list(false).empty()); });
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
    EXPECT_EQ(fault.getMessageId(), "E0003");
    EXPECT_EQ(fault.getMessage(), Vasa_VASAFault(NOT_FOUND, "", "").getFaultString());
    EXPECT_NE(out.find(" ERROR vasa_queryCatalog, catalogs are empty\n"), std::string::npos) << out;
    // The locale folder exists here, so only the line about empty catalogs may be logged. After
    // remove_all below, both lines are expected.
    EXPECT_EQ(out.find("could not find path"), std::string::npos) << out;

    fs::remove_all(locale);
    out = vptest::logged([&] { EXPECT_TRUE(list(false).empty()); });
    EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
    // The expected path has two slashes after the document folder; a change to how the path is put
    // together shows up here.
    EXPECT_NE(out.find(" ERROR vasa_queryCatalog, could not find path to directory " + doc + "//locale/\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" ERROR vasa_queryCatalog, catalogs are empty\n"), std::string::npos) << out;
}

}  // namespace

namespace {

// queryCatalog runs inside a session: with checking off a session needs no certificate or array login.
class CatalogSessionTest : public CatalogTest {
protected:
    // Checking is turned off and the array user set before the session is made, because
    // createSession depends on them. The replaced initialisation reports success without reaching
    // an array. If the last assertion fails, GoogleTest skips the test body but still runs
    // TearDown.
    void SetUp() override {
        CatalogTest::SetUp();
        vp_disable_client_cert = true;
        vp_configured_user = "u1";
        vp_configured_password = "pw1";
        VasaSessionManager::setProfileInitForTest([](VasaSessionProfile *, std::string &) { return true; });
        Vasa_UsageContext usage;
        usage.vcGuid = "6f1c2a1e-0000-4000-8000-000000000001";
        sessionId = VasaSessionManager::getInstance()->createSession(usage, "");
        ASSERT_FALSE(sessionId.empty());
    }
    // The reverse order of SetUp: the manager goes first, with its sessions, while the hook and
    // the settings they were made with are still in place. The flag and the user are globals, so
    // leaving them set would change later tests in the same process.
    void TearDown() override {
        VasaSessionManager::destroyInstance();
        VasaSessionManager::setProfileInitForTest(nullptr);
        vp_disable_client_cert = false;
        vp_configured_user.clear();
        vp_configured_password.clear();
        CatalogTest::TearDown();
    }
    // The id alone is enough, because with checking off no thumbprint is compared.
    Vasa_HttpCookies cookies(const std::string &id) const {
        Vasa_HttpCookies c;
        c.sessionId = id;
        return c;
    }
    std::string sessionId;
};

TEST_F(CatalogSessionTest, OnlyWithinALiveSessionWhichIsGivenBack) {
    file(locale + "/en/alarm.vmsg");
    std::vector<Vasa_MessageCatalog> catalogs;
    Vasa_VASAFault refused;
    // An unknown id is refused before any listing starts, so catalogs stays empty although a
    // catalog is present on disk.
    std::string out = vptest::logged([&] { EXPECT_FALSE(vasa_queryCatalog(cookies("no-such-session"), catalogs, refused)); });
    EXPECT_EQ(refused.getFaultId(), INVALID_SESSION);
    EXPECT_NE(out.find(" INFO vasa_queryCatalog failed, invalid session\n"), std::string::npos) << out;
    EXPECT_TRUE(catalogs.empty());

    // Twice in a row: the first gave its session back.
    for (int i = 0; i < 2; ++i) {
        Vasa_VASAFault fault;
        // Cleared for each round, so a size of 1 counts this call's entries alone.
        catalogs.clear();
        EXPECT_TRUE(vasa_queryCatalog(cookies(sessionId), catalogs, fault)) << fault.getMessage();
        ASSERT_EQ(catalogs.size(), 1u);
        EXPECT_EQ(catalogs[0].catalogUri, "/locale/en/alarm.vmsg");
    }
    // An empty listing is NOT_FOUND, and the session is given back all the same.
    fs::remove_all(locale);
    for (int i = 0; i < 2; ++i) {
        Vasa_VASAFault fault;
        catalogs.clear();
        EXPECT_FALSE(vasa_queryCatalog(cookies(sessionId), catalogs, fault));
        // NOT_FOUND in the second round, too, shows that the session was found again: a session
        // kept by the failed first call would give another fault.
        EXPECT_EQ(fault.getFaultId(), NOT_FOUND);
    }
}

}  // namespace
