// The run's TLS client of the gateway and what its steps share: SOAP requests, their answers
// printed readably, and the reading of the texts the steps print.
#ifndef VP_DEMO_CLIENT_H
#define VP_DEMO_CLIENT_H

#include <httplib.h>

#include <string>
#include <vector>

#include "demo.h"

// The array's unique id, its protocol endpoint and its ESX host's initiator, as the run's seed
// makes them.
inline constexpr char kArrayUid[] = "7001:array:7001";
inline constexpr char kPeId[] = "naa.2ff70002ac001b59";
inline constexpr char kHostWwn[] = "10000000C9D0E501";
inline constexpr char kNode1Processor[] = "7001:node:2demo-node1";

struct Reply {
    int status = 0;         // 0: no answer
    std::string body;
    std::string setCookie;  // the Set-Cookie header, "" when none
};

// The client's side of the chain: SOAP 1.1 requests through the gateway, over TLS with the client
// certificate, the gateway's certificate checked against the run's CA.
class DemoClient {
public:
    DemoClient(const DemoRun &run, const ScratchCert &client);
    // Sends `op` with the request element's content `inner` (prefix "v" the message namespace,
    // "d" the data namespace, "w" the VVol namespace) and `session` as the session cookie when
    // not empty.
    Reply send(const std::string &op, const std::string &inner, const std::string &session = "");
    httplib::SSLClient &http() { return cli_; }

private:
    httplib::SSLClient cli_;
};

// Prints the request line, then its fault when it was not answered with 200; true when it was
// answered (either way).
bool show(const std::string &what, const Reply &r);

// The text of the first element named `name` (any prefix) in `xml`, or "".
std::string element_text(const std::string &xml, const std::string &name);
// Every text of the elements named `name` in `xml`, in order.
std::vector<std::string> element_texts(const std::string &xml, const std::string &name);
// The name-value pairs of a record in `xml` as ", <name> \"<value>\"" each, a line feed in a
// value written as "\n", so that the record stays on its line.
std::string parameters_text(const std::string &xml);
// The content of each element named `name` (any prefix) in `xml`, nested elements included, in
// order: the objects of a list answer, one per element.
std::vector<std::string> elements(const std::string &xml, const std::string &name);
// The local name of the first element inside a SOAP 1.1 fault's detail, or "".
std::string fault_kind(const std::string &xml);
// A PEM file's text (no character of it needs escaping inside an element).
std::string pem_text(const std::string &path);
// One metadata name-value pair of a VVol request.
std::string pair_xml(const std::string &name, const std::string &value);
// A task record's state in one line: "Success", "Running 40%", "Error ..." with its result.
std::string task_line(const std::string &body);
// Follows a task with getTaskUpdate until it leaves the running state (the array of the run
// finishes its tasks within a few seconds); false when it did not end well.
bool follow(DemoClient &c, const std::string &session, const std::string &taskId, std::string *result);

// What the VVol steps made, for the steps that use it before it is deleted.
struct DemoVvols {
    std::string container;
    std::string vvol;
    std::string clone;
    std::string snapshot;
    std::string esx;  // the ESX host's session
};

// The VVol steps: a Data VVol made in the array's container, read back, bound to an ESX host
// through the protocol endpoint, cloned with the clone's task followed to its end, snapshotted
// and unbound; 0 when each did what it should.
int drive_vvols(DemoClient &c, const std::string &session, DemoVvols &made);
// Deletes what the VVol steps made, then asks for the tasks still running.
int delete_vvols(DemoClient &c, const std::string &session, const DemoVvols &made);

// The discovery steps: the array, its processors, the ports and the LUN of its ESX host (in a
// session of the host's own) with the LUN's capability, the capability schema's categories and
// the capability profiles; 0 when each was answered.
int drive_discovery(DemoClient &c, const std::string &session);
// The policy steps on the VVol the VVol steps made, before it is deleted: its compliance, a profile
// update turning zero detect on, its compliance again, and a storage DRS question between it and
// the seed's LUN; 0 when each did what it should.
int drive_policy(DemoClient &c, const std::string &session, const DemoVvols &made);

// The session's first getEvents, which takes its place in the array's event log; 0 when answered.
int open_events(DemoClient &c, const std::string &session);
// getEvents polled with the last id received until the events of the array's script (a CPG
// added, the licence changed) have come, each printed in a line; 0 when both came.
int drive_events(DemoClient &c, const std::string &session);
// getAlarms: the array's alerts as alarms, each printed in a line, then the same list read again;
// 0 when the seed's alert came as a red alarm of node 1's processor, once.
int drive_alarms(DemoClient &c, const std::string &session);

#endif
