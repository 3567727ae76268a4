// arrayosd's server: the model of one simulated array behind its Unix socket under the root, a
// thread per connection (at most kMaxConnections), the registry of named management-call servers
// and the housekeeping that drops what dead processes left behind.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model.h"

namespace arrayos {
namespace wire {
class Reader;
}
} // namespace arrayos

namespace aosd {

// Loads the records of famgen's seed under the root into the model (none when it has no seed);
// false with the reason when the seed cannot be read.
bool load_records(Model &m, std::string &why);

class Daemon {
public:
    static constexpr int kMaxConnections = 512;

    explicit Daemon(const std::string &root);
    ~Daemon();
    Daemon(const Daemon &) = delete;
    Daemon &operator=(const Daemon &) = delete;

    // Loads the seed, takes the root's lock and listens; false with the reason.
    bool start(std::string &why);
    // Closes the socket and every connection and waits for their threads.
    void stop();
    Model &model() { return *model_; }
    const std::string &socket_path() const { return path_; }

    struct Server;
    struct Conn;

private:
    void accept_loop();
    void serve_conn(const std::shared_ptr<Conn> &conn);
    void housekeeping();
    // With master_follows_processes: once no process acts for the master node any more, the
    // lowest online node that one acts for (a bit of `live`) becomes master.
    void follow_master(uint8_t live);
    bool dispatch(Conn &c, uint16_t kind, uint32_t aux, uint8_t *data, size_t len);
    void relay(Conn &c, const uint8_t *data, size_t len);
    void register_server(Conn &c, arrayos::wire::Reader &in, const uint8_t *data, size_t len);
    void server_loop(Conn &c, arrayos::wire::Reader &in, const std::shared_ptr<Server> &s);
    bool answer(Conn &c, uint16_t kind, uint32_t aux, const void *p1, size_t n1, const void *p2 = nullptr,
                size_t n2 = 0);

    std::string root_, path_, lock_path_;
    std::unique_ptr<Model> model_;
    int listen_fd_ = -1, lock_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_, keeper_;

    // Connections being served (their threads are detached; stop waits for the set to empty).
    std::mutex conns_mu_;
    std::condition_variable conns_cv_;
    std::set<std::shared_ptr<Conn>> conns_;
    int64_t started_ = 0;

    std::mutex servers_mu_;
    std::condition_variable servers_cv_;
    std::map<std::string, std::shared_ptr<Server>> servers_;
    uint64_t next_call_id_ = 1;
};

} // namespace aosd
