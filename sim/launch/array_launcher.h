// Starts a simulated array for the array tools (tests, the run command): a scratch root, the
// families famgen generates into it from a recipe, the kernel and system manager model (arrayosd)
// serving <root>/var/run/qor/arrayosd.sock, the environment a tool runs in as one of the nodes,
// arrayctl, and the stop. Takes the programs' paths; knows nothing of the tools.
#ifndef ARRAY_LAUNCHER_H
#define ARRAY_LAUNCHER_H

#include <string>
#include <sys/types.h>
#include <vector>

// A program started by ArrayLauncher::spawn, with its standard output and error in one pipe.
struct ArrayChild {
    pid_t pid = -1;
    int out = -1;
    // Reads what it wrote until it closes its output, then waits; the exit status (128 + the
    // signal when killed, -1 when nothing runs). `output` gets what it wrote.
    int wait(std::string *output = nullptr);
    // SIGTERM, then wait.
    int stop(std::string *output = nullptr);
};

class ArrayLauncher {
public:
    // Makes the scratch directory under `parent` (the root is its "root"); intervals is
    // QOR_INTERVALS for the daemon and every program run.
    explicit ArrayLauncher(long intervals = 1, const std::string &parent = "/tmp");
    // Stops the daemon and removes the scratch directory unless kept.
    ~ArrayLauncher();
    ArrayLauncher(const ArrayLauncher &) = delete;
    ArrayLauncher &operator=(const ArrayLauncher &) = delete;

    bool ok() const { return !root_.empty(); }
    const std::string &root() const { return root_; }
    const std::string &socket() const { return socket_; }
    void keep(bool k) { keep_ = k; }

    // Runs `famgen gen` on the recipe text; false with famgen's words.
    bool generate(const std::string &famgen, const std::string &recipe, std::string &error);
    // Starts arrayosd on the root; returns once it listens. False with the reason.
    bool start(const std::string &arrayosd, std::string &error);
    // Stops the daemon (SIGTERM); its exit status, -1 when none ran.
    int stop();
    bool running() const { return daemon_.pid > 0; }

    // The environment of a program acting as `node`: this process's own with QOR_ROOT, QOR_NODE
    // and QOR_INTERVALS set (and `extra`, NAME=VALUE, after them).
    std::vector<std::string> environment(int node, const std::vector<std::string> &extra = {}) const;
    // Starts argv[0] (a path) as `node`, standard input from /dev/null.
    bool spawn(const std::vector<std::string> &argv, int node, ArrayChild &child, std::string &error,
               const std::vector<std::string> &extra = {}) const;
    // Runs it to the end; its exit status, `output` what it wrote (standard output and error).
    int run(const std::vector<std::string> &argv, int node, std::string *output = nullptr,
            const std::vector<std::string> &extra = {}) const;
    // Runs arrayctl (set_arrayctl first) with the words.
    void set_arrayctl(const std::string &path) { arrayctl_ = path; }
    int ctl(const std::vector<std::string> &words, std::string *output = nullptr) const;

private:
    long intervals_;
    std::string dir_, root_, socket_, arrayctl_;
    bool keep_ = false;
    ArrayChild daemon_;
};

// The value of key in a line of the model's journal ("... key=value ..."): the text after
// " key=" up to the next blank, a quoted text without its quotes; "" when absent.
std::string journal_field(const std::string &line, const std::string &key);

#endif
