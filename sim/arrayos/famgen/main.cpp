// famgen: generate a simulated array from a recipe, list the named corruptions, validate a family.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "famgen/famgen.h"

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: famgen gen <recipe file> <root>\n"
                 "       famgen list\n"
                 "       famgen validate <root> <base volume name>\n");
    // Status 2 means the command could not be carried out: wrong arguments here, a recipe file
    // that does not open in gen, a failed validate.
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    std::string cmd = argv[1];
    std::string err;
    // The argument count must match exactly, so a known command with a missing or extra argument
    // falls through to the usage text.
    if (cmd == "list" && argc == 2) {
        for (auto &c : famgen::corruption_list())
            std::printf("%-28s %s\n", c.name.c_str(), c.what.c_str());
        return 0;
    }
    if (cmd == "gen" && argc == 4) {
        std::ifstream in(argv[2]);
        if (!in) {
            std::fprintf(stderr, "famgen: cannot open %s\n", argv[2]);
            return 2;
        }
        std::stringstream ss;
        ss << in.rdbuf();
        if (!famgen::generate(ss.str(), argv[3], err)) {
            std::fprintf(stderr, "famgen: %s\n", err.c_str());
            return 1;
        }
        return 0;
    }
    if (cmd == "validate" && argc == 4) {
        std::vector<std::string> lines;
        if (!famgen::validate(argv[2], argv[3], lines, err)) {
            std::fprintf(stderr, "famgen: %s\n", err.c_str());
            return 2;
        }
        for (auto &l : lines)
            std::printf("%s\n", l.c_str());
        // Status 0 needs exactly one line, equal to "<base>: consistent"; for f0 that is "f0:
        // consistent". Findings give 1, which a script can tell from the 2 above.
        return lines.size() == 1 && lines[0] == std::string(argv[3]) + ": consistent" ? 0 : 1;
    }
    return usage();
}
