// Scratch roots for famgen tests: a directory per test, removed at its end.
#ifndef TESTS_FAMGEN_FIXTURE_H
#define TESTS_FAMGEN_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "famgen/famgen.h"
#include "famgen/manifest.h"

namespace famgen_test {

// Gives each famgen test its own root directory and wraps famgen's validate and manifest readers
// so that tests get plain values back. A Scratch must outlive whatever reads its path, since its
// destructor deletes the tree.
class Scratch {
public:
    Scratch()
    {
        // An empty TMPDIR counts as unset.
        const char *t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/famgen-test-XXXXXX";
        // mkdtemp overwrites the X characters in place, so it needs a writable, terminated buffer.
        // If it fails, path_ stays empty and the destructor removes nothing.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()))
            path_ = buf.data();
    }
    ~Scratch()
    {
        // The error_code overload reports failure without throwing out of a destructor.
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    // A copy would delete the same directory.
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    const std::string &path() const { return path_; }
    std::string sub(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline std::vector<std::string> validate_lines(const std::string &root, const std::string &base)
{
    std::vector<std::string> lines;
    std::string err;
    // EXPECT, since ASSERT cannot be used in a function returning a value.
    EXPECT_TRUE(famgen::validate(root, base, lines, err)) << err;
    return lines;
}

// A file that cannot be opened yields an empty string.
inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::vector<famgen::ManifestRow> manifest(const std::string &root)
{
    std::vector<famgen::ManifestRow> rows;
    std::string err;
    EXPECT_TRUE(famgen::read_manifest(famgen::manifest_path(root), rows, err)) << err;
    return rows;
}

} // namespace famgen_test

#endif
