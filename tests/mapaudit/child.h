// Running mapaudit, or a piece of the library, in a child process with its standard output
// captured: the tool ends runs through exit, qor_death and qor_panic.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mapaudit_test {

struct ChildResult {
    int status = -1; // exit status, or 128 + the signal that ended the child
    std::string out; // standard output
};

// mapaudit with the arguments, QOR_ROOT = root and QOR_INTERVALS = 1000 (and env, "NAME=value"
// each); before_exec runs in the child just before the program starts (limits, capabilities).
ChildResult run_mapaudit(const std::vector<std::string> &args, const std::string &root,
                         const std::function<void()> &before_exec = {}, const std::vector<std::string> &env = {});

// body in a forked child whose standard output is captured; the child exits 0 after it.
ChildResult run_in_child(const std::function<void()> &body);

// The dates of a run's output as "<date>" and its elapsed time as "<secs>".
std::string masked(const std::string &out);

// A scratch directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    // Creates the directories of path (relative to the scratch directory) and returns it whole.
    std::string mkdirs(const std::string &rel) const;
    // Writes a file (relative path, directories made) and returns its full path.
    std::string write(const std::string &rel, const std::string &content) const;

private:
    std::string path_;
};

std::string read_file(const std::string &path);
bool exists(const std::string &path);
// The entries of a directory, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string &path);

// "Mapaudit version ... compiled on ... at ...\n\n", from the build's values.
std::string version_line();

} // namespace mapaudit_test
