// famgen's manifest rows of a generated store, as the storesweep tests read them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "famgen/manifest.h"

namespace sweeptest {

// "name k=v k=v ...": the values by key; the name in *name.
inline std::map<std::string, uint64_t> row_values(const std::string &text, std::string *name = nullptr)
{
    std::map<std::string, uint64_t> out;
    std::istringstream in(text);
    std::string word;
    in >> word;
    if (name != nullptr)
        *name = word;
    while (in >> word) {
        size_t eq = word.find('=');
        if (eq != std::string::npos)
            out[word.substr(0, eq)] = std::strtoull(word.c_str() + eq + 1, nullptr, 0);
    }
    return out;
}

// The rows of kind for the store dds0 of the array under root (none when it cannot be read).
inline std::vector<std::string> store_rows(const std::string &root, const std::string &kind)
{
    std::vector<famgen::ManifestRow> rows;
    std::string err;
    if (!famgen::read_manifest(famgen::manifest_path(root), rows, err))
        return {};
    return famgen::manifest_texts(rows, "dds0", "store", kind);
}

} // namespace sweeptest
