// The value of a key in a line of the array model's journal ("... key=value ..."), as the
// storesweep tests read them.
#pragma once

#include <string>

namespace sweeptest {

// The text after " key=" up to the next blank, "" when absent.
inline std::string field(const std::string &line, const std::string &key)
{
    std::string k = " " + key + "=", l = " " + line;
    size_t at = l.find(k);
    if (at == std::string::npos)
        return "";
    at += k.size();
    return l.substr(at, l.find(' ', at) - at);
}

} // namespace sweeptest
