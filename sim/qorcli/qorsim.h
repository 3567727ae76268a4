// The array's command-line server stand-in: TLS, greeting, login, one braced command per
// exchange, replies from an in-memory array model, a log of every line received and faults
// injected on request. Several can run side by side, one per loopback address.
#ifndef QORSIM_H
#define QORSIM_H

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct SimModel;

// One injected fault. It applies to the next `count` exchanges of its stage whose text contains
// `match` (empty: any); count -1 applies until clearFaults. The first matching fault wins.
// With `share` below 1, each matching exchange is picked with that chance by a generator seeded
// with `seed` (the same seed picks the same exchanges); one not picked goes on to the next fault.
struct SimFault {
    enum Stage { COMMAND, GREETING, LOGIN };
    Stage stage = COMMAND;
    std::string match;
    int count = 1;
    double share = 1.0;
    unsigned long long seed = 1;
    int delay_ms = 0;                // before the reply (or before dropping)
    int delay_max_ms = 0;            // above delay_ms: a delay drawn from delay_ms..delay_max_ms
    std::string reply;               // sent as is instead of the model's reply; empty: the model's
    bool drop = false;               // close the connection instead of replying
    long drop_after = -1;            // send this many bytes of the reply, then close
    size_t split = 0;                // send the reply in TLS records of at most this many bytes
    std::vector<size_t> split_at;    // or cut it at these offsets
    // Run before a command's reply (after the delay), outside the model lock: a test's stand-in
    // for the array's time on a clock of its own.
    std::function<void()> before_reply;
    unsigned long long drawn = 0;    // the generator's state: draws made so far
};

// One line the server received: the command text exactly as read (with its line feed), or
// the login line with the password replaced by "********".
struct SimLogEntry {
    int conn;
    std::string user;
    std::string text;
    bool login;
};

// A logged-in session (for queries that list connections).
struct SimSessionInfo {
    int conn;
    std::string user;
    std::string peer;
    long start_secs;
};

struct SimConfig {
    std::string addr = "127.0.0.1";
    int port = 5783;
    std::string cert_file;
    std::string key_file;
    std::string seed_file;  // optional; the model may also be seeded with loadSeedText
    std::string log_file;   // optional: every received line appended
};

class QorSim {
public:
    QorSim();
    ~QorSim();
    QorSim(const QorSim &) = delete;
    QorSim &operator=(const QorSim &) = delete;

    // Loads the seed (once: a restart keeps the model) and starts listening. False with a reason.
    bool start(const SimConfig &config, std::string &error);
    // Closes the listener and every connection (an outage); start again to come back.
    void stop();
    bool running() const;

    bool loadSeedText(const std::string &text, std::string &error);

    void addFault(const SimFault &fault);
    void clearFaults();
    // Refuse the next n commands containing `match` with "1 {message}\n".
    void refuse(int n, const std::string &match, const std::string &message);
    // Answer the next n commands containing `match` with a busy reply.
    void busy(int n, const std::string &match = "");
    static const char *busyReply();

    std::vector<SimLogEntry> log() const;
    // Commands (not logins) received whose text equals `text` exactly.
    size_t count(const std::string &text) const;
    size_t commandCount() const;
    size_t loginCount() const;
    void clearLog();
    std::vector<SimSessionInfo> sessions() const;
    size_t acceptedConnections() const;

    // The model, for tests that set up or inspect state; lock with modelLock while touching it.
    SimModel &model();
    std::unique_lock<std::mutex> modelLock();
    // Wakes the commands that wait for a change of the model (call after changing it, without
    // holding the model lock).
    void notifyModelChanged();
    // With `lock` (the model lock) released, waits until `ready` holds, the server stops or
    // `deadline` passes; true when `ready` holds.
    bool waitForModel(std::unique_lock<std::mutex> &lock, std::chrono::steady_clock::time_point deadline,
                      const std::function<bool()> &ready);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

#endif
