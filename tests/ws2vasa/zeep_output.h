// Reading what the zeep scripts print: one line per call or record, "<WORD> <label> ...".
#ifndef VP_TESTS_ZEEP_OUTPUT_H
#define VP_TESTS_ZEEP_OUTPUT_H

#include <sstream>
#include <string>
#include <vector>

namespace zeepout {

// The lines of `out` that begin with `prefix` and a blank, without them.
inline std::vector<std::string> lines(const std::string &out, const std::string &prefix) {
    std::vector<std::string> found;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix + " ", 0) == 0) found.push_back(line.substr(prefix.size() + 1));
    return found;
}

// What the first call `label` of `op` answered: "RESULT ..." or "FAULT ...", or "no call".
inline std::string call(const std::string &out, const std::string &label, const std::string &op) {
    const std::vector<std::string> l = lines(out, "CALL " + label + " " + op);
    return l.empty() ? "no call" : l.front();
}

}  // namespace zeepout

#endif
