// The in-memory array behind the simulator: one struct per command family, gathered in SimModel.
// A family adds its state struct here and its seed keywords and commands in cmd_<family>.cpp.
#ifndef SIM_MODEL_H
#define SIM_MODEL_H

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "sim_map_model.h"

// ---- System objects (cmd_system.cpp) ----
// A member map is keyed by the member names of the reply's layout ("hname", "total", ...).
typedef std::map<std::string, std::string> SimFields;

struct SimNode {
    int pos = 0;        // node number
    SimFields fields;   // "getsys" node members
};

// System identity: the reply fields of "getsys" by layout field name ("name", "id", "sernum",
// "wwn", "systemmodel", "capacity,total", ...); fields not set reply as empty. The node
// counts and bit masks are derived from `nodes` unless set here.
struct SimSystemState {
    SimFields fields;
    std::vector<SimNode> nodes;                // in node order
    std::map<std::string, SimFields> devtypes; // "FC", "SSD", "NL": capacity members
    std::vector<SimFields> versions;           // "getversion" rows, in order
    std::map<std::string, SimFields> typesxlat;  // translation table -> id, shortDescr, longDescr
    SimFields net;                             // "getnet" fields but the IP list
    std::vector<SimFields> netips;             // "getnetIP" rows
};

// Remote copy: nothing configured while `sysinfo` is empty.
struct SimRCopyGroup {
    SimFields info;                  // "groupinfo" members
    std::vector<SimFields> volumes;  // "groupvvdata" members, in order
};

struct SimRCopyState {
    SimFields sysinfo;
    std::vector<SimFields> targets;  // "targinfo" members
    std::vector<SimFields> links;    // "linkinfo" members
    std::vector<SimRCopyGroup> groups;
};
// ---- end of system objects ----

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
    std::string comments, created_by, retention_time_max;  // "getdomain" details
    long creation_secs = 0;
};

struct SimUserState {
    std::map<std::string, SimUser> users;
    std::map<std::string, SimDomain> domains;
    int next_domain_id = 1;
};

// ---- Event log and alerts (cmd_event.cpp) ----

// One component an event concerns, with the component that contains it (empty when none).
struct SimEventComp {
    std::string type;     // component type text, "comp_sw_vv"
    std::string typeInt;  // its number
    std::string id, name; // both empty: not given
    std::string ctype, ctypeInt, cid, cname;
};

struct SimEvent {
    std::string node;   // the node that logged it
    long seq = 0;       // its number in that node's log
    long ord = 0;       // its place in the whole log (set when logged)
    long timesecs = 0;
    long usecs = 0;     // sub-second part of its time
    std::string cls, type, severity, severityInt, data, isdatachange = "0";
    std::vector<SimEventComp> comps;
    std::string raw;    // when set, the wait hands over this text in place of the generated <Event>
};

struct SimAlert {
    long id = 0;
    std::string state = "New";  // "New", "Acknowledged", "Fixed", "Resolved by System"
    std::string node, sev, inf, keycode, edata, catkey;
    long first_secs = 0, last_secs = 0, clear_secs = 0;
    int num = 1;
    std::vector<SimEvent> evt, fixevt;
};

struct SimEventState {
    std::deque<SimEvent> log;              // every node's events, oldest first
    std::map<std::string, long> last_seq;  // per node
    long last_ord = 0;
    size_t capacity = 10000;               // the oldest events go beyond this
    size_t wait_batch = 500;               // most events one wait hands back
    std::vector<SimAlert> alerts;
    long next_alert = 1;
    size_t alert_page = 50;                // alerts per page
};

// ---- Domain sets, hosts, host sets, ports, AO configurations (cmd_domain.cpp, cmd_host.cpp,
// cmd_port.cpp, cmd_aocfg.cpp) ----

struct SimSet {
    std::string id, name, domain, comment;
    std::vector<std::string> members;
};

// One path of a host: "fc" (members wwn, lpid, hba...) or "iscsi" (iscsi_name, ipaddr, lpid, ...).
struct SimHostPath {
    std::string type;
    std::map<std::string, std::string> fields;
};

struct SimHost {
    std::string id, name, domain, persona, uuid;
    std::map<std::string, std::string> desc, chap, ha;  // members by name
    std::vector<SimHostPath> paths;                     // in the order they were added
};

// A port by its "getport" fields ("lpid", "portwwn", "iscsi_name", ...) and the members of its
// failover partner and device position.
struct SimPort {
    std::string kind;  // "fc", "iscsi", "rcfc" or "rcip"
    std::map<std::string, std::string> fields, partner, devp;
};

struct SimHostState {
    std::map<std::string, SimHost> hosts;  // by name
    std::map<std::string, SimSet> hostsets, domainsets;
    std::vector<SimPort> ports;            // by position
    std::vector<std::map<std::string, std::string>> aocfgs;  // "getaocfg" fields
    int next_host_id = 0, next_set_id = 1, next_aocfg_id = 1;
};

struct SimModel;

// ---- Volumes, CPGs, tasks and templates ----
// A key-value list as the array keeps it: pairs in setting order, texts as received (escaped).
typedef std::vector<std::pair<std::string, std::string>> SimKeyValues;

// A volume: its reply fields by getvv layout field name ("id", "name", "wwn", "virtualsz", ...;
// fields not set reply as empty), its key-values, and the one entry each of its statistic and
// logical-disk layout fields may carry ("sadmstat", "lddata_user", ...: member name -> value).
struct SimVolume {
    std::map<std::string, std::string> fields;
    SimKeyValues keyvalues;
    std::map<std::string, std::map<std::string, std::string>> entries;
    std::string get(const std::string &field) const {
        auto it = fields.find(field);
        return it == fields.end() ? std::string() : it->second;
    }
};

// A CPG: its getcpg fields and the rows of its nested lists ("sagrow", "sdgrow", "saalert",
// "sdalert", "lddata_sa", "lddata_sd": member name -> value per row).
struct SimCpg {
    std::map<std::string, std::string> fields;
    std::map<std::string, std::vector<std::map<std::string, std::string>>> nested;
    int compactions = 0;
};

// An array task: its gettask fields ("taskid", "type", "done", "err", "curr_step", ...) and its
// key-values. State: running until finished (done "1") or failed (err "1", detail the reason).
struct SimTask {
    std::map<std::string, std::string> fields;
    SimKeyValues keyvalues;
    std::string get(const std::string &field) const {
        auto it = fields.find(field);
        return it == fields.end() ? std::string() : it->second;
    }
};

// A template: name, type, description, "ntro", and its properties (option -> value, roflag,
// unspec) in setting order.
struct SimTemplate {
    std::string name, type, desc, ntro;
    std::vector<std::map<std::string, std::string>> props;
};

struct SimVolumeState {
    std::map<long, SimVolume> volumes;  // by id
    // Volume ids by upper-case WWN, as of model revision `wwnIndexRevision` (sim_find_volume_wwn).
    std::map<std::string, long> wwnIndex;
    unsigned long long wwnIndexRevision = 0;
    // Volume ids by name, likewise (a listing by names).
    std::map<std::string, long> nameIndex;
    unsigned long long nameIndexRevision = 0;
    std::map<std::string, SimCpg> cpgs; // by name
    std::map<long, SimTask> tasks;      // by task id
    std::map<std::string, SimTemplate> templates;
    long next_volume_id = 1;
    long next_task_id = 1;
    long next_cpg_id = 0;
    long task_seconds = 0;              // seed "taskpace": >0, tasks run on their own for so long
};

// Test controls of the tasks (call with the model locked). Advance moves a running task on by
// `steps` steps; finish completes it with its effects; fail ends it with `detail` as the error.
// False when no running task has the id.
bool sim_task_advance(SimModel &model, long taskid, int steps);
bool sim_task_finish(SimModel &model, long taskid);
bool sim_task_fail(SimModel &model, long taskid, const std::string &detail);
// With a task pace seeded, brings every running task to where its time since start puts it
// (finished once the pace has passed); the server runs it before every command.
void sim_task_pace(SimModel &model);
// ---- end of volumes, CPGs, tasks and templates ----

// A change the array makes on its own clock: `after_ms` after the simulator first starts
// (seed "script after=<ms> <change>", see sim_change.h).
struct SimScriptStep {
    long after_ms = 0;
    std::string change;
    int line = 0;  // the seed line, for messages
};

struct SimModel {
    // Moves whenever the model may have changed: before and after every command other than a
    // query ("get..."), at every seed and at every modelLock. What is derived from the volume
    // table (the map entries, the WWN index) is worked out again only once it has moved, and
    // always while `changing`: during a command other than a query, or after a modelLock until
    // the next command, when the table may change between two uses.
    unsigned long long revision = 1;
    bool changing = false;
    SimSystemState system;
    SimUserState users;
    SimEventState events;
    SimRCopyState rcopy;
    SimMapState map;  // exports, logical disks, volume data, disks (sim_map_model.h)
    SimHostState hosts;
    SimVolumeState volumes;
    std::vector<SimScriptStep> script;  // in seed order
};

#endif
