// One client session and the table of all of them.
//
// A session binds a client (its host GUID, else its vCenter GUID) to the array user it acts as, the
// certificate thumbprint it was opened with and its session profile, which caches the array data the
// client's requests need. Operations borrow a session through getSessionHelper and give it back
// with releaseSessionHelper (vasa_session_helper.h); the session manager (vasa_session_manager.h)
// creates, looks up and removes sessions. Requests of one session run one at a time: the borrowing
// thread holds m_SessionMutex until it gives the session back.
#ifndef VASA_SESSION_H
#define VASA_SESSION_H

#include <pthread.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

class VasaSessionProfile;

class VasaSession {
public:
    // A new random id, the client uuid and an empty profile; last use now.
    explicit VasaSession(const std::string &uuid);
    VasaSession(const VasaSession &) = delete;
    VasaSession &operator=(const VasaSession &) = delete;
    ~VasaSession();

    bool lock();
    bool unlock();
    // Under m_WaitingListMutex.
    bool addToWaiting(pthread_t thread);
    bool removeFromWaiting(pthread_t thread);
    bool getHasWaiters();
    // Requests that hold or await the session.
    size_t getWaitingCount();

    std::string getSessionId() const { return m_SessionId; }
    std::string getUuid() const { return m_Uuid; }
    VasaSessionProfile *getSessionProfile() const { return m_Profile; }
    // The thumbprint the session was created with (its profile credential's hash).
    std::string getSessionHash() const;
    // The array user the session runs as.
    std::string getSessionUser() const;

    // 0: no request. Guarded by the table mutex.
    void setInUse(pthread_t thread) { m_InUse = thread; }
    pthread_t getInUse() const { return m_InUse; }
    void setLastUseTime(time_t when) { m_LastUseTime = when; }
    time_t getLastUseTime() const { return m_LastUseTime; }
    // Idle longer than the usage context's timeout (0: the provider's default); never without the
    // provider information.
    bool isExpired() const;
    void generateId();

    // Taken out of the table while a request still held it: the last request to give it back
    // destroys it. Guarded by the table mutex.
    bool isRetired() const { return m_Retired; }
    void setRetired() { m_Retired = true; }

private:
    void clean();

    std::string m_SessionId;
    std::string m_Uuid;
    VasaSessionProfile *m_Profile = nullptr;
    pthread_mutex_t m_SessionMutex;
    pthread_mutex_t m_WaitingListMutex;
    std::vector<pthread_t> m_WaitingList;
    bool m_HasWaiter = false;
    pthread_t m_InUse = 0;
    time_t m_LastUseTime = 0;
    bool m_Retired = false;
};

typedef std::map<std::string, VasaSession *> VasaSessionMap;

// Every session, by id. Its operations never lock: callers hold the table mutex (lock()/unlock()).
class VasaSessionTable {
public:
    VasaSessionTable();
    VasaSessionTable(const VasaSessionTable &) = delete;
    VasaSessionTable &operator=(const VasaSessionTable &) = delete;
    // Destroys every session still in the table.
    ~VasaSessionTable();

    bool lock();
    bool unlock();

    // An idle session found expired is destroyed by the look-up and not found.
    VasaSession *findSession(const std::string &sessionId);
    // The first session, in id order, of the client `uuid` (expired idle ones go as above).
    VasaSession *findSessionByUuid(const std::string &uuid);
    // An id already present keeps its old entry.
    bool addSession(VasaSession *session);
    // Takes the entry out and destroys its session, or, while a request holds or waits for it, marks
    // it retired for the last of them to destroy. An absent id changes nothing.
    bool removeSession(const std::string &sessionId);
    // The expiry pass: every idle, expired session goes, in id order.
    void clean();
    // Every session goes (shut-down); busy ones as removeSession says.
    void removeAll();
    size_t size() const { return m_Map.size(); }

private:
    VasaSessionMap m_Map;
    pthread_mutex_t m_TableMutex;
};

#endif
