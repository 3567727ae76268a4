// The in-memory array behind the simulator: one struct per command family, gathered in SimModel.
// A family adds its state struct here and its seed keywords and commands in cmd_<family>.cpp.
#ifndef SIM_MODEL_H
#define SIM_MODEL_H

#include <map>
#include <string>
#include <vector>

// System identity: the reply fields of "getsys" by layout field name ("name", "id", "sernum",
// "wwn", "systemmodel", "capacity,total", ...); fields not set reply as empty.
struct SimSystemState {
    std::map<std::string, std::string> fields;
};

struct SimUserDomain {
    std::string name;      // a domain name, or "all" for every domain
    std::string priv;      // "super", "edit", "browse", ...
    bool isdefault = false;
};

struct SimUser {
    std::string name;
    std::string password;
    std::vector<SimUserDomain> domains;
};

struct SimDomain {
    std::string name;
    std::string id;
    std::vector<std::pair<std::string, std::string>> keyvalues;
};

struct SimUserState {
    std::map<std::string, SimUser> users;
    std::map<std::string, SimDomain> domains;
    int next_domain_id = 1;
};

struct SimModel {
    SimSystemState system;
    SimUserState users;
};

#endif
