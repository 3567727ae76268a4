/*
 * Wraps an array launcher so that a test can prepare a simulated array, run one tool against it
 * and read back what the array saw. The constructor starts the array; ctl carries the control
 * commands, and vv and journal are built on it. Failures are recorded as non-fatal test failures,
 * so callers must check ok before relying on the array.
 */
#include "tool_array.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace tooltest {

ToolArray::ToolArray(const std::string &program, long intervals, const std::string &recipe)
    : array_(intervals), program_(program)
{
    array_.set_arrayctl(ARRAYCTL);
    std::string why;
    // The steps stop at the first failure, leaving its reason in why. An empty recipe skips
    // generation and goes straight to the start.
    started_ = array_.ok() && (recipe.empty() || array_.generate(FAMGEN, recipe, why)) && array_.start(ARRAYOSD, why);
    EXPECT_TRUE(started_) << why;
}

std::string ToolArray::ctl(const std::vector<std::string> &words)
{
    std::string out;
    int rc = array_.ctl(words, &out);
    std::string all;
    for (const std::string &w : words)
        all += w + " ";
    EXPECT_EQ(0, rc) << all << ": " << out;
    return out;
}

uint32_t ToolArray::vv(const std::string &name, const std::vector<std::string> &fields)
{
    std::vector<std::string> w{"vv", "create", name};
    w.insert(w.end(), fields.begin(), fields.end());
    // The command prints the new id as decimal digits; output that starts with no number yields 0.
    return static_cast<uint32_t>(std::strtoul(ctl(w).c_str(), nullptr, 10));
}

std::vector<std::string> ToolArray::journal(const std::vector<std::string> &all)
{
    std::vector<std::string> words{"journal"};
    // The model filters by the first word; the others are checked here.
    if (!all.empty())
        words.push_back("grep=" + all.front());
    std::vector<std::string> out;
    std::istringstream in(ctl(words));
    for (std::string line; std::getline(in, line);) {
        // A line must contain all the words, in whatever order; with no words given, every line is
        // kept.
        bool hit = true;
        for (const std::string &w : all)
            hit = hit && line.find(w) != std::string::npos;
        if (hit)
            out.push_back(line);
    }
    return out;
}

int ToolArray::run(const std::vector<std::string> &args, int node, std::string *out)
{
    // The program's own name goes first, as argv[0], ahead of the caller's arguments.
    std::vector<std::string> argv{program_};
    argv.insert(argv.end(), args.begin(), args.end());
    return array_.run(argv, node, out);
}

bool ToolArray::start(const std::vector<std::string> &args, int node, ArrayChild &child)
{
    std::vector<std::string> argv{program_};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string why;
    bool ok = array_.spawn(argv, node, child, why);
    EXPECT_TRUE(ok) << why;
    return ok;
}

} // namespace tooltest
