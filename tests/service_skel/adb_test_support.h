// Helpers shared by the binding tests: an engine environment, XML text in and
// out, and a line dump of any binding object for comparisons.
#pragma once

#include <string>
#include <vector>

#include "adb_runtime.h"
#include "adb_samples.h"

struct TestEnv {
    axutil_env_t* env;
    std::vector<std::string> log;  // lines the binding logged
    TestEnv();
    ~TestEnv();
    TestEnv(const TestEnv&) = delete;
    TestEnv& operator=(const TestEnv&) = delete;
};

// The sample-table entry of a class by its C name (adb_<cname>_...).
const adb_sample_entry_t* entry_by_cname(const std::string& cname);
// The element class of a top-level element by its XML name.
const adb_sample_entry_t* entry_by_element(const std::string& xml_name);

std::string to_xml(const axutil_env_t* env, axiom_node_t* node);
// Parses text; the caller frees the tree.
axiom_node_t* parse_xml(const axutil_env_t* env, const std::string& text);

// "path=value" lines describing every value an object holds.
std::vector<std::string> dump_object(const axutil_env_t* env, const void* object);
std::string join_lines(const std::vector<std::string>& lines);

std::string read_file(const std::string& path);
