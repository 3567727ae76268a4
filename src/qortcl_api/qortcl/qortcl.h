// One TLS connection to the array's command-line server, logged in as one array user, and the
// process-wide pool that lends such connections to callers one command at a time.
#ifndef QORTCL_H
#define QORTCL_H
#if !defined(QORTCL_INTERNAL) && !defined(QORTCL_API_H)
#error "qortcl/qortcl.h: include qortcl_api.h, the command client's face"
#endif

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl/priority_mutex.h"

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

class Qortcl {
public:
    // Writes one command text and reads its framed reply into `tcllist`, waiting out busy
    // replies. Hands the connection back to the pool at every exit; the caller must not touch
    // the object afterwards. False: nothing usable was read (`tcllist` holds what was read last).
    // `tooLarge`, when given, tells a reply refused for its size (over `ssl.read.max.reply.bytes`;
    // the connection is closed and `tcllist` left empty) from other failures. `deadlineSecs`,
    // when above 0 and below `ssl.command.timeout.secs`, ends the command sooner, the connection
    // closed: a command that waits on the array's side has a bound of its own.
    bool sendCommand(const std::string &command, std::string &tcllist, bool *tooLarge = nullptr,
                     int deadlineSecs = 0);

    // Checks a user name and password with a login of its own, outside the pool.
    static bool authenticate(const Credential &credential);

    std::string getUserName() const;
    std::string getPassword() const;
    time_t getLastActiveTime() const;

    // Lends a logged-in connection for `credential` (busy until its sendCommand ends), or null.
    static Qortcl *getConnection(const Credential &credential);
    // Stops the pool: wakes every waiter, destroys the pooled connections, ends the monitor.
    static void releaseAll();
    // Closes one idle connection of the credential's user name.
    static bool removeUser(const Credential &credential);

    // A command text the server reads as exactly one command: one brace group, optionally
    // followed by a line feed, with no CR, LF or NUL inside and balanced (unescaped) braces.
    // Anything else is never sent; callers report it as QORTCL_ARGUMENT_ERROR.
    static bool isValidCommand(const std::string &command);
    // A user name and password that fit in the login line: not empty, no CR, LF or NUL, and
    // balanced braces. Callers report anything else as QORTCL_ARGUMENT_ERROR.
    static bool isValidCredential(const Credential &credential);

    // Moves when the server may have changed under the client: a re-login after a broken
    // session, a broken connection dropped from the pool, a connection that could not be made.
    // What the client learnt from the server before, such as the reply layouts, may no longer
    // hold once connections are re-established.
    static unsigned long long reconnectGeneration() { return gReconnects.load(); }

    // Test and benchmark seam: the pool in order, as (user name, lent) pairs.
    struct PoolEntry {
        std::string username;
        bool busy;
    };
    static std::vector<PoolEntry> poolSnapshot();
    // Test seam: releaseAll, then serve callers again with an empty pool and a new monitor.
    static void restartPool();
    // Test seam: idle sweeps the monitor has finished in this process.
    static unsigned long long sweepCount() { return gSweeps.load(); }

    static const int POOL_CAPACITY = 10;
    static const int QOR_PORT = 5783;

private:
    explicit Qortcl(const Credential &credential);
    ~Qortcl();
    Qortcl(const Qortcl &) = delete;
    Qortcl &operator=(const Qortcl &) = delete;

    bool connectQortcl(const char *host, int port);
    int login();
    long read(std::string &result);
    bool write(const char *buffer, size_t size);
    void closeSSL();
    bool isBusy() const;
    bool peerClosed();
    void handBack();
    bool waitIo(int sslError, long long idleUntilMs);
    static void loadLimits();

    static Qortcl *lend(const Credential &credential);
    static void getPriorities(std::vector<std::string> &priorities);
    static void getPrioritiesLocked(std::vector<std::string> &priorities);
    static std::map<std::string, int> heldLocked();
    static PoolTurn turnLocked();
    static Qortcl *replaceableLocked(const Credential &credential, bool lastInPool);
    static bool maxCapacityReached();
    static void checkConnectionStatus();
    static void *monitorThread(void *arg);
    static size_t occupiedLocked();
    static int loginOutsidePool(const Credential &credential, std::unique_lock<std::mutex> &guard, Qortcl *&conn);
    static Qortcl *waitForConnection(const Credential &credential, bool existingUserLoginFailed,
                                     unsigned long long generation, const PoolTurn &turn, bool scanned);

    SSL_CTX *mSSL_Ctx;
    int mSD;
    SSL *mSSL;
    bool mIsBusy;
    bool mClose;
    Credential mCredential;
    time_t mCreateTimeSec;
    time_t mLastActiveTimeSec;
    int mLocalPort;
    // Steady-clock milliseconds by which the current command (or login) must be over; 0: none.
    long long mDeadlineMs;
    // Why the last read failed: the reply grew past the cap; no byte came in time.
    bool mReplyTooLarge;
    bool mTimedOut;
    // The last reply came with more behind it than its line end: the session talks out of turn.
    bool mStray;

    // The reply time-out T in seconds, from `ssl.read.timeout.secs` at each connect.
    static std::atomic<int> gSSLReadTimeOutSec;
    // The reply cap in bytes and the whole-command time-out in seconds, read with T.
    static std::atomic<long long> gMaxReplyBytes;
    static std::atomic<int> gCommandTimeOutSec;
    // Never destroyed: connections may still be lent while the process exits.
    static std::vector<Qortcl *> &gConnectionPool;
    static std::atomic<bool> gStopAll;
    static std::atomic<unsigned long long> gReconnects;
    static std::atomic<unsigned long long> gSweeps;
    static bool gMonitorThreadStarted;
    // Slots taken by connections being opened and logged in outside the pool mutex, by user name.
    static std::vector<std::string> &gReserved;
};

#endif
