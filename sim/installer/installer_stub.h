// The stand-ins for the provider's installation scripts: one recording script (installer_stub.sh)
// placed under the names the gateway runs. Whoever starts the gateway passes the paths its path
// seam gives for "/opt/zizuru/bin/vasa_update.sh" and "/opt/zizuru/bin/vasa_restart.sh".
#ifndef INSTALLER_STUB_H
#define INSTALLER_STUB_H

#include <string>
#include <vector>

// Copies the stand-in to each path (folders made as needed), executable. False with a reason.
bool install_installer_stubs(const std::vector<std::string> &paths, std::string &error);

// One recorded call: "<seconds since the epoch> <script name> <arguments...>".
struct InstallerCall {
    double time = 0;
    std::string script;
    std::vector<std::string> args;
};

// The calls recorded in `log` (the stand-ins' record file), in order.
std::vector<InstallerCall> installer_calls(const std::string &log);

#endif
