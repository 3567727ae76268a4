// A simulated array in its own process (arrayosd) for an array tool run as child processes: the
// volumes famgen generates from a recipe or arrayctl makes, the tool run or started as a node, and
// the model's journal read back. The test target defines ARRAYOSD, ARRAYCTL and FAMGEN.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "array_launcher.h"

namespace tooltest {

class ToolArray {
public:
    // The array famgen generates from the recipe (none: an empty one), its waits divided by
    // intervals; `program` is the tool that run and start start.
    ToolArray(const std::string &program, long intervals, const std::string &recipe);
    bool ok() const { return started_; }
    const std::string &root() const { return array_.root(); }

    // arrayctl's words; its output (the test fails when they are refused).
    std::string ctl(const std::vector<std::string> &words);
    // "vv create NAME fields...": the new id.
    uint32_t vv(const std::string &name, const std::vector<std::string> &fields = {});
    // Journal lines holding every one of the words.
    std::vector<std::string> journal(const std::vector<std::string> &all);

    // The tool with the arguments as `node`; its status and output.
    int run(const std::vector<std::string> &args, int node = 0, std::string *out = nullptr);
    bool start(const std::vector<std::string> &args, int node, ArrayChild &child);

protected:
    ArrayLauncher array_;

private:
    std::string program_;
    bool started_ = false;
};

} // namespace tooltest
