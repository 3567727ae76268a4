// The value of a key in a line of the array model's journal, as the storesweep tests read them.
#pragma once

#include <string>

#include "array_launcher.h"

namespace sweeptest {

inline std::string field(const std::string &line, const std::string &key)
{
    return journal_field(line, key);
}

} // namespace sweeptest
