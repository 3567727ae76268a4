/*
 * Runs the two user queries and turns their replies into records. Both functions hand
 * qortcl_getter a fixed command, the interface name, the output list and the error text. They
 * differ in how a row is filled: a connection is flat, so its field table is enough, while a user
 * carries a nested domain and needs a callback.
 */
#include "qortcl_user.h"

#include "qortcl_blocks.h"

using std::string;
using std::vector;

namespace {

const QorField<QorUserType> kUserFields[] = {QORTCL_FIELD(QorUserType, username)};

const QorField<QorUser_DomainsType> kDomainFields[] = {
    QORTCL_FIELD(QorUser_DomainsType, name), QORTCL_FIELD(QorUser_DomainsType, priv),
    QORTCL_FIELD(QorUser_DomainsType, isdefault), QORTCL_FIELD(QorUser_DomainsType, id),
    QORTCL_FIELD(QorUser_DomainsType, privInt)};

// These are all plain texts, "domains" included: here it is a single string, not the nested record
// that a user has.
const QorField<QorUserConnType> kUserConnFields[] = {
    QORTCL_FIELD(QorUserConnType, pid), QORTCL_FIELD(QorUserConnType, name), QORTCL_FIELD(QorUserConnType, addr),
    QORTCL_FIELD(QorUserConnType, client), QORTCL_FIELD(QorUserConnType, level), QORTCL_FIELD(QorUserConnType, levelInt),
    QORTCL_FIELD(QorUserConnType, domains), QORTCL_FIELD(QorUserConnType, ctime), QORTCL_FIELD(QorUserConnType, ctimeSecs),
    QORTCL_FIELD(QorUserConnType, current), QORTCL_FIELD(QorUserConnType, isCurrent), QORTCL_FIELD(QorUserConnType, clientname),
    QORTCL_FIELD(QorUserConnType, clientversion), QORTCL_FIELD(QorUserConnType, clienthost),
    QORTCL_FIELD(QorUserConnType, encrypted)};

}  // namespace

QortclStatus qortcl_getuser(const Credential &credential, vector<QorUserType> &users,
                            string &error) {
    // The callback fills each record in two steps, because kUserFields reaches only the members of
    // QorUserType itself. The domain sits one level deeper and has a table of its own.
    return qortcl_getter(credential, "{getuser}\n", "getuser", {"getuser"}, users, error,
                         [](const Parser &parser, int row, QorUserType &rec, string &) {
                             qortcl_fill(parser, row, rec, kUserFields);
                             // The record has room for one domain, so a user listed with three
                             // domains keeps only the first of them.
                             qortcl_fill_first(parser, row, "domains", rec.domains, kDomainFields);
                             return QORTCL_SUCCESS;
                         });
}

QortclStatus qortcl_getuserconn(const Credential &credential, vector<QorUserConnType> &userconns,
                                string &error) {
    return qortcl_getter(credential, "{getuserconn}\n", "getuserconn", {"getuserconn"}, userconns,
                         error, kUserConnFields);
}
