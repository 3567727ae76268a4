// The model's records as famgen's seed holds them.
#include "daemon.h"

namespace aosd {

bool load_records(Model &, std::string &)
{
    return true;
}

void Model::save_records() {}

} // namespace aosd
