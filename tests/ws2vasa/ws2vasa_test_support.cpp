/*
 * Sets up the surroundings of the conversion tests and turns their results into text that can be
 * compared. A global test environment moves the provider's paths under a scratch directory before
 * the first test, so logs and key files stay there. Typed values are built with a tag and a heap
 * payload, and describe() casts the payload back by that tag, so the two sides must agree on the
 * type. Body holds an element with a data source for writers to fill. SchemaTest gathers bodies
 * during a test and validates them together in its TearDown.
 */
#include "ws2vasa_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "vasa_gateway_key.h"
#include "vasa_paths.h"

namespace wst {

// The extern declarations in the header give these constants external linkage. Without them a
// const array would be local to this file, and the tests could not link to it.
const char kMsgNs[] = "http://com.vmware.vim.vasa/2.0/xsd";
const char kVvolNs[] = "http://vvol.data.vasa.vim.vmware.com/xsd";
const char kDataNs[] = "http://data.vasa.vim.vmware.com/xsd";
const char kFaultNs[] = "http://fault.vasa.vim.vmware.com/xsd";
const char kCapTypesNs[] = "http://types.capability.policy.data.vasa.vim.vmware.com/xsd";
const char kXsiNs[] = "http://www.w3.org/2001/XMLSchema-instance";
const char kXsNs[] = "http://www.w3.org/2001/XMLSchema";

namespace {

// All fixed paths under a scratch root, the log at its finest level.
class LogRoot : public testing::Environment {
public:
    void SetUp() override {
        // A writable array, because mkdtemp puts the generated name into it in place.
        char tmpl[] = "/tmp/vp-ws2vasa-XXXXXX";
        root_ = mkdtemp(tmpl);
        // Parents come before their children, since mkdir creates one level at a time.
        for (const char *d : {"/etc", "/etc/zizuru", "/var", "/var/log", "/var/log/qor"})
            mkdir((root_ + d).c_str(), 0755);
        vp_set_path_root(root_);
        // Must follow vp_set_path_root, or vp_path would not yet lead into the scratch directory.
        // The temporary stream closes at the end of the statement, so the level is on disk before
        // the first test logs.
        std::ofstream(vp_path(VP_PATH_LOGLEVEL_FILE)) << "6\n";
    }
    void TearDown() override { std::system(("rm -rf " + root_).c_str()); }

private:
    std::string root_;
};
// Initializing this variable registers the environment before the tests run. The test framework
// takes ownership of the object, so nothing here deletes it.
testing::Environment *const g_log_root = testing::AddGlobalTestEnvironment(new LogRoot);

// T is deduced from the argument and then lost in an untyped pointer, so the compiler cannot catch
// a mismatch with the tag. ANY_TYPE_INT needs an int32_t and ANY_TYPE_LONG an int64_t, as
// describe() casts them.
template <class T>
Vasa_AnyType make(Vasa_AnyTypeEnum tag, T payload) {
    Vasa_AnyType v;
    v.type = tag;
    v.data = new T(std::move(payload));
    return v;
}

}  // namespace

const char *gateway_key() {
    static const char kKey[] = "9a7e5c3b1d0f2e4a6c8b0d1f3e5a7c9b2d4f6e8a0c1b3d5f7e9a2c4b6d8f0e1a";
    if (!vp_path_root().empty()) vp_gateway_key_ensure(kKey);
    return kKey;
}

Body::Body(const axutil_env_t *e, const char *name) : env(e) {
    namespaces = axutil_hash_make(env);
    axiom_namespace_t *ns = axiom_namespace_create(env, kMsgNs, "n");
    // Fills in root, which the data source on the next line needs as its parent.
    element = axiom_element_create(env, nullptr, name, ns, &root);
    axiom_data_source_create(env, root, &data);
    // The prefix is a heap copy because the destructor frees every value in the table through the
    // allocator. The key is a static array and is not freed.
    axutil_hash_set(namespaces, kMsgNs, AXIS2_HASH_KEY_STRING, axutil_strdup(env, "n"));
}

Body::~Body() {
    axiom_node_free_tree(root, env);
    // The table does not own its values, so they are freed one by one before the table itself.
    // This includes prefixes that a writer added, which must come from the same allocator.
    for (axutil_hash_index_t *hi = axutil_hash_first(namespaces, env); hi; hi = axutil_hash_next(env, hi)) {
        void *v = nullptr;
        axutil_hash_this(hi, nullptr, nullptr, &v);
        AXIS2_FREE(env->allocator, v);
    }
    axutil_hash_free(namespaces, env);
}

void Body::put(const std::string &text) {
    auto *ds = static_cast<axiom_data_source_t *>(axiom_node_get_data_element(data, env));
    // Appended as it is, without escaping, so the text may hold markup.
    axutil_stream_write(axiom_data_source_get_stream(ds, env), env, text.data(), text.size());
}

std::string Body::text() const { return data_text(env, root); }
std::string Body::xml() const { return to_xml(env, root); }

std::string Body::prefix_of(const char *uri) const {
    auto *p = static_cast<const char *>(axutil_hash_get(namespaces, uri, AXIS2_HASH_KEY_STRING));
    return p ? p : "";
}

std::map<std::string, std::string> Body::declarations() const {
    std::map<std::string, std::string> out;
    // Read from the element and not from the prefix table, so a test can tell whether a prefix in
    // the table was really declared. The element may have no declarations at all, hence the null
    // check in the loop.
    axutil_hash_t *decl = axiom_element_get_namespaces(element, env);
    for (axutil_hash_index_t *hi = decl ? axutil_hash_first(decl, env) : nullptr; hi; hi = axutil_hash_next(env, hi)) {
        void *v = nullptr;
        axutil_hash_this(hi, nullptr, nullptr, &v);
        auto *ns = static_cast<axiom_namespace_t *>(v);
        out[axiom_namespace_get_prefix(ns, env)] = axiom_namespace_get_uri(ns, env);
    }
    return out;
}

std::string to_xml(const axutil_env_t *env, axiom_node_t *node) {
    axis2_char_t *s = axiom_node_to_string(node, env);
    std::string out = s ? s : "";
    // The text belongs to the environment's allocator, so it is copied first and then given back.
    if (s) AXIS2_FREE(env->allocator, s);
    return out;
}

std::string data_text(const axutil_env_t *env, axiom_node_t *response) {
    axiom_node_t *data = axiom_node_get_first_child(response, env);
    // A marker text makes a comparison fail readably where the cast below would misread another
    // kind of node.
    if (!data || axiom_node_get_node_type(data, env) != AXIOM_DATA_SOURCE) return "<no data source>";
    auto *ds = static_cast<axiom_data_source_t *>(axiom_node_get_data_element(data, env));
    axutil_stream_t *stream = axiom_data_source_get_stream(ds, env);
    // Built from pointer and length, so it does not rely on a terminating zero.
    return std::string(axutil_stream_get_buffer(stream, env), axutil_stream_get_len(stream, env));
}

axiom_node_t *parse(const axutil_env_t *env, const std::string &text) {
    axiom_node_t *node = axiom_xml_parse(env, text.data(), text.size(), nullptr);
    // EXPECT, because ASSERT cannot be used in a function that returns a value. On bad XML the
    // caller therefore still gets null.
    EXPECT_NE(node, nullptr) << text;
    return node;
}

// Compares local names, so the prefix plays no part. The search starts with the children of node
// and goes in document order: a match deep inside the first child wins over a later sibling.
axiom_node_t *find_element(const axutil_env_t *env, axiom_node_t *node, const std::string &name) {
    for (axiom_node_t *c = axiom_node_get_first_child(node, env); c; c = axiom_node_get_next_sibling(c, env)) {
        if (axiom_node_get_node_type(c, env) != AXIOM_ELEMENT) continue;
        auto *e = static_cast<axiom_element_t *>(axiom_node_get_data_element(c, env));
        if (name == axiom_element_get_localname(e, env)) return c;
        if (axiom_node_t *found = find_element(env, c, name)) return found;
    }
    return nullptr;
}

Vasa_AnyType str(const std::string &text) { return make(ANY_TYPE_STRING, text); }
Vasa_AnyType int32(int32_t value) { return make(ANY_TYPE_INT, value); }
Vasa_AnyType int64(int64_t value) { return make(ANY_TYPE_LONG, value); }
Vasa_AnyType boolean(bool value) { return make(ANY_TYPE_BOOL, value); }
// The payload is a plain string, as in str(); only the tag sets the two apart.
Vasa_AnyType invalid_argument(const std::string &message) { return make(ANY_TYPE_INVALID_ARGUMENT, message); }
Vasa_AnyType not_found(const std::string &message) { return make(ANY_TYPE_NOT_FOUND, message); }

Vasa_AnyType set_of(std::vector<Vasa_AnyType> members) {
    Vasa_DiscreteSet s;
    s.set = std::move(members);
    return make(ANY_TYPE_SET, std::move(s));
}

Vasa_AnyType range_of(Vasa_AnyType max, Vasa_AnyType min) {
    Vasa_Range r;
    // Both bounds are set here, though a range may lack either one: describe() prints a missing
    // bound as "-".
    r.max = new Vasa_AnyType(max);
    r.min = new Vasa_AnyType(min);
    return make(ANY_TYPE_RANGE, r);
}

Vasa_AnyType storage_fault(const std::string &id, std::map<std::string, std::string> params,
                           const std::string &exception) {
    Vasa_StorageFault sf;
    sf.faultMsgId = id;
    sf.nvPairLst = std::move(params);
    sf.exception = exception;
    return make(ANY_TYPE_STORAGE_FAULT, sf);
}

std::string describe(const Vasa_AnyType &v) {
    // Comes before the casts, which would dereference null. The parentheses tell this case from an
    // unknown tag that has data: "tag0()" against "tag0".
    if (!v.data) return "tag" + std::to_string(v.type) + "()";
    switch (v.type) {
    case ANY_TYPE_STRING: return "str(" + *static_cast<std::string *>(v.data) + ")";
    case ANY_TYPE_INT: return "int(" + std::to_string(*static_cast<int32_t *>(v.data)) + ")";
    case ANY_TYPE_LONG: return "long(" + std::to_string(*static_cast<int64_t *>(v.data)) + ")";
    case ANY_TYPE_BOOL: return *static_cast<bool *>(v.data) ? "bool(true)" : "bool(false)";
    case ANY_TYPE_SET: {
        std::string out = "set[";
        const auto &members = static_cast<Vasa_DiscreteSet *>(v.data)->set;
        // Recurses, so nested sets and ranges print in full.
        for (size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + describe(members[i]);
        return out + "]";
    }
    case ANY_TYPE_RANGE: {
        auto *r = static_cast<Vasa_Range *>(v.data);
        return "range(" + (r->max ? describe(*r->max) : "-") + ".." + (r->min ? describe(*r->min) : "-") + ")";
    }
    case ANY_TYPE_INVALID_ARGUMENT: return "invalidArgument(" + *static_cast<std::string *>(v.data) + ")";
    case ANY_TYPE_NOT_FOUND: return "notFound(" + *static_cast<std::string *>(v.data) + ")";
    case ANY_TYPE_STORAGE_FAULT: {
        auto *sf = static_cast<Vasa_StorageFault *>(v.data);
        std::string out = "storageFault(" + sf->faultMsgId + "," + sf->exception;
        // The parameters are in a map and print in key order, whatever order the test gave them
        // in.
        for (const auto &p : sf->nvPairLst) out += "," + p.first + "=" + p.second;
        return out + ")";
    }
    default: return "tag" + std::to_string(v.type);
    }
}

std::string log_text() {
    // A log that does not exist yet reads as empty text. logged_by() cuts off the length seen
    // before its call, which works as long as the log only grows.
    std::ifstream in(vp_path(VP_PATH_LOG_FILE));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void SchemaTest::TearDown() {
    // A test that wrote no bodies does not run xmllint.
    if (bodies_.empty()) return;
    char tmpl[] = "/tmp/vp-ws2vasa-xsd-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string files;
    for (size_t i = 0; i < bodies_.size(); ++i) {
        std::string path = dir + "/body" + std::to_string(i) + ".xml";
        std::ofstream(path) << bodies_[i];
        files += " " + path;
    }
    // popen captures standard output only, and xmllint reports on standard error, so the two are
    // joined.
    std::string cmd = "xmllint --noout --schema " VASA2_XSD + files + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string report;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) report += buf;
    int rc = pclose(p);
    std::string bodies;
    for (const std::string &b : bodies_) bodies += b + "\n";
    EXPECT_EQ(rc, 0) << report << bodies;
    size_t validated = 0;
    // xmllint prints one "validates" line per valid file, so three bodies need three. The count
    // backs up the exit status by catching a body that was never reported on.
    for (size_t pos = 0; (pos = report.find(" validates", pos)) != std::string::npos; ++pos) ++validated;
    EXPECT_EQ(validated, bodies_.size()) << report;
    std::system(("rm -rf " + dir).c_str());
}

}  // namespace wst
