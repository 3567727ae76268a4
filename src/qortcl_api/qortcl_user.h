// Records and queries of the array's users and of the connections open to its command-line
// server. Every field is a text named after the reply field that fills it.
#ifndef QORTCL_USER_H
#define QORTCL_USER_H

#include <string>
#include <vector>

#include "common/common.h"
#include "qortcl_error.h"

// One domain entry of a user.
struct QorUser_DomainsType {
    std::string name;
    std::string priv;
    std::string isdefault;
    std::string id;
    std::string privInt;
};

struct QorUserType {
    std::string username;
    QorUser_DomainsType domains;  // the first domain the array lists for the user
};

// One connection open to the command-line server.
struct QorUserConnType {
    std::string pid;
    std::string name;
    std::string addr;
    std::string client;
    std::string level;
    std::string levelInt;
    std::string domains;
    std::string ctime;
    std::string ctimeSecs;
    std::string current;
    std::string isCurrent;  // "1" on the connection that ran the query
    std::string clientname;
    std::string clientversion;
    std::string clienthost;
    std::string encrypted;
};

// Records are appended to the output list.
QortclStatus qortcl_getuser(const Credential &credential, std::vector<QorUserType> &users,
                            std::string &error);
QortclStatus qortcl_getuserconn(const Credential &credential,
                                std::vector<QorUserConnType> &userconns, std::string &error);

#endif
