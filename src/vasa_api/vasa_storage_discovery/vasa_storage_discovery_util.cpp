#include "vasa_storage_discovery_util.h"

#include <algorithm>
#include <cctype>

#include "qor_storage_info.h"

bool getStorageProtocolEndpointList(std::vector<std::string> &pes, std::string &) {
    QorSysType *sys = QorStorageInfo::getSysInfo();
    if (!sys) return false;
    std::string wwn = sys->wwn;
    std::transform(wwn.begin(), wwn.end(), wwn.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    pes.push_back("naa." + wwn);
    return true;
}
