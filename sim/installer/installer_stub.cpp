#include "installer_stub.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

bool install_installer_stubs(const std::vector<std::string> &paths, std::string &error) {
    namespace fs = std::filesystem;
    for (const auto &p : paths) {
        std::error_code ec;
        fs::create_directories(fs::path(p).parent_path(), ec);
        fs::copy_file(INSTALLER_STUB_SCRIPT, p, fs::copy_options::overwrite_existing, ec);
        if (ec || chmod(p.c_str(), 0755) != 0) {
            error = "cannot place the installer stand-in at " + p + (ec ? ": " + ec.message() : "");
            return false;
        }
    }
    return true;
}

std::vector<InstallerCall> installer_calls(const std::string &log) {
    std::vector<InstallerCall> out;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        InstallerCall call;
        if (!(words >> call.time >> call.script)) continue;
        for (std::string w; words >> w;) call.args.push_back(w);
        out.push_back(call);
    }
    return out;
}
