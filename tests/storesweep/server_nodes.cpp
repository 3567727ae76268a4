/*
 * Runs servers as child processes of one simulated array and turns what they leave behind into
 * values a test can check. Each server has a reader thread that moves its pipe into a buffer under
 * a mutex; the calls that read or wait for output share that buffer. The array side starts the
 * servers, then learns their progress by parsing the event log, the journal and the state text
 * afresh on each call, so it keeps no copy that could go stale. With the array held in startup
 * mode 5, tunables are set after the nodes start and before mode 7 is set.
 */
#include "server_nodes.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace sweeptest {

namespace {

// Upper limit of each polling or output wait here; waiting for a process to exit has no such
// limit.
constexpr auto kPatience = std::chrono::seconds(60);

// The number after `key` in a line ("node 3" -> 3), -1 when absent.
int number_after(const std::string &line, const std::string &key)
{
    size_t at = line.find(key);
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + key.size());
}

// The word ends at the next space or, when there is none, at the end of the line, because substr
// clamps the huge count. "DDS vv dds0 (id 10)" with key "DDS vv " gives "dds0".
std::string word_after(const std::string &line, const std::string &key)
{
    size_t at = line.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    return line.substr(at, line.find(' ', at) - at);
}

} // namespace

// The reader uses the mutex and buffer of this object, so it must be joined before they are
// destroyed.
ServerNode::~ServerNode()
{
    if (child_.pid > 0)
        end(SIGTERM);
    if (reader_.joinable())
        reader_.join();
}

bool ServerNode::start(SweepArray &a, int node, const std::vector<std::string> &args)
{
    if (!a.start(args, node, child_))
        return false;
    // The descriptor now belongs to the reader thread, which closes it; clearing the field keeps
    // child_ from using it too.
    int fd = child_.out;
    child_.out = -1;
    reader_ = std::thread([this, fd] {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            std::lock_guard<std::mutex> g(mu_);
            out_.append(buf, static_cast<size_t>(n));
            cv_.notify_all();
        }
        ::close(fd);
    });
    return true;
}

std::string ServerNode::output()
{
    std::lock_guard<std::mutex> g(mu_);
    return out_;
}

bool ServerNode::wait_output(const std::string &text)
{
    std::unique_lock<std::mutex> g(mu_);
    // The predicate searches everything written since the start, so text that came before the call
    // counts. A server that exits without writing it still costs the full wait.
    return cv_.wait_for(g, kPatience, [&] { return out_.find(text) != std::string::npos; });
}

int ServerNode::end(int sig)
{
    if (child_.pid > 0)
        ::kill(child_.pid, sig);
    return wait();
}

int ServerNode::wait()
{
    // Joining after the exit lets the reader drain the pipe to its end, so output() is complete
    // once this returns.
    int status = child_.wait();
    if (reader_.joinable())
        reader_.join();
    return status;
}

const char ServerArray::kThreeStores[] = "nodes 4\n"
                                         "store dds0\nid 10\nsize 40G\npages 200\ngarbage 5\n"
                                         "client c0 store=dds0\nid 20\nsize 4G\npages 20\n"
                                         "store dds1\nid 40\nsize 40G\npages 150\ngarbage 4\n"
                                         "client c1 store=dds1\nid 50\nsize 4G\npages 20\n"
                                         "store dds2\nid 70\nsize 40G\npages 100\ngarbage 3\n"
                                         "client c2 store=dds2\nid 80\nsize 4G\npages 20\n";

ServerArray::ServerArray(const std::string &recipe) : SweepArray(100, recipe)
{
    if (ok())
        ctl({"set", "startup", "mode=5"});
}

void ServerArray::sysmgr_up()
{
    ctl({"set", "startup", "mode=7"});
}

ServerArray::~ServerArray()
{
    for (auto &n : nodes_)
        n.reset();
}

bool ServerArray::start_nodes(const std::vector<int> &nodes, const std::vector<std::string> &extra)
{
    std::vector<std::string> args{"-b"};
    args.insert(args.end(), extra.begin(), extra.end());
    // All servers are launched before the first is waited for, so they come up side by side. Node
    // numbers must stay within 0 to 7, the size of nodes_.
    for (int n : nodes) {
        nodes_[n] = std::make_unique<ServerNode>();
        if (!nodes_[n]->start(*this, n, args))
            return false;
    }
    for (int n : nodes)
        if (!wait_for_server("SWEEPR" + std::to_string(n)))
            return false;
    return true;
}

void ServerArray::set_tunable(const std::string &name, long long value, int n)
{
    // The node number also selects the opcode: node 0 gives 667, node 2 gives 685.
    std::string opcode = std::to_string(667 + 9 * n); // MC_DVAn_SET
    McallAnswer a = mcall("SWEEPR" + std::to_string(n), opcode,
                          {"size=1200", "1152:str=" + name, "1148:u32=" + std::to_string(value)});
    EXPECT_EQ(0, a.status) << name << " " << value << ": " << a.ertxt;
}

std::vector<GcRun> ServerArray::runs()
{
    std::vector<GcRun> out;
    for (const std::string &line : events("GC: ")) {
        int node = number_after(line, " node ");
        if (line.find("GC: Start run on DDS vv ") != std::string::npos) {
            GcRun r;
            r.node = node;
            r.store = word_after(line, "DDS vv ");
            r.start_dryrun = number_after(line, "Dryrun: ");
            out.push_back(r);
        } else if (line.find("GC: End run on DDS ") != std::string::npos) {
            std::string store = word_after(line, "End run on DDS ");
            // Searching backwards pairs an end event with the newest run of that node and store
            // that is still open, status below 0. An end without such a start is dropped.
            for (auto it = out.rbegin(); it != out.rend(); ++it) {
                if (it->node == node && it->store == store && it->status < 0) {
                    it->status = number_after(line, " status ");
                    it->abandon = number_after(line, " abandon ");
                    it->dryrun = number_after(line, " dryrun ");
                    break;
                }
            }
        }
    }
    return out;
}

bool ServerArray::wait_runs_ended(size_t count)
{
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
        size_t ended = 0;
        // The count covers the whole event log, not just runs that ended since the call.
        for (const GcRun &r : runs())
            ended += r.status >= 0;
        if (ended >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool ServerArray::wait_state_without(const std::string &text)
{
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < until) {
        if (ctl({"state"}).find(text) == std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<std::pair<int, int>> ServerArray::posts()
{
    std::vector<std::pair<int, int>> out;
    for (const std::string &line : journal({"VVCMD_SET_NEXT_DDS_REQ", "status=0"})) {
        int mid = std::atoi(journal_field(line, "mid").c_str());
        // A mid of -2 marks an empty request; a line with to=1 and mid=10 becomes the pair (1,
        // 10).
        if (mid != -2)
            out.emplace_back(std::atoi(journal_field(line, "to").c_str()), mid);
    }
    return out;
}

} // namespace sweeptest
