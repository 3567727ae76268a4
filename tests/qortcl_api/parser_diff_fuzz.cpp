// libFuzzer target: every input of the parser's fuzz target read by the parser and by the
// reference parser it replaced; a difference in any result aborts the run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "log.h"
#include "parser_diff.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    vp_log_level = 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::string expected = parser_diff::observe<reference::Parser>(input);
    const std::string got = parser_diff::observe<Parser>(input);
    if (got != expected) {
        std::fprintf(stderr, "parser and reference parser differ\n--- reference\n%s\n--- parser\n%s\n",
                     expected.c_str(), got.c_str());
        std::abort();
    }
    std::string text(input.size() > 1 ? input.substr(1) : std::string());
    if (tcl_normalize(text) != reference::tcl_normalize(text)) std::abort();
    return 0;
}
