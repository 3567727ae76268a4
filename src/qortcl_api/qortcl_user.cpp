#include "qortcl_api.h"

using std::string;
using std::vector;

#define QF(Rec, field) \
    { #field, &Rec::field }

namespace {

const QorField<QorUserType> kUserFields[] = {QF(QorUserType, username)};

const QorField<QorUser_DomainsType> kDomainFields[] = {
    QF(QorUser_DomainsType, name), QF(QorUser_DomainsType, priv),
    QF(QorUser_DomainsType, isdefault), QF(QorUser_DomainsType, id),
    QF(QorUser_DomainsType, privInt)};

const QorField<QorUserConnType> kUserConnFields[] = {
    QF(QorUserConnType, pid), QF(QorUserConnType, name), QF(QorUserConnType, addr),
    QF(QorUserConnType, client), QF(QorUserConnType, level), QF(QorUserConnType, levelInt),
    QF(QorUserConnType, domains), QF(QorUserConnType, ctime), QF(QorUserConnType, ctimeSecs),
    QF(QorUserConnType, current), QF(QorUserConnType, isCurrent), QF(QorUserConnType, clientname),
    QF(QorUserConnType, clientversion), QF(QorUserConnType, clienthost),
    QF(QorUserConnType, encrypted)};

}  // namespace

QortclStatus qortcl_getuser(const Credential &credential, vector<QorUserType> &users,
                            string &error) {
    return qortcl_getter(credential, "{getuser}\n", "getuser", {"getuser"}, users, error,
                         [](const Parser &parser, int row, QorUserType &rec, string &) {
                             qortcl_fill(parser, row, rec, kUserFields);
                             qortcl_fill_first(parser, row, "domains", rec.domains, kDomainFields);
                             return QORTCL_SUCCESS;
                         });
}

QortclStatus qortcl_getuserconn(const Credential &credential, vector<QorUserConnType> &userconns,
                                string &error) {
    return qortcl_getter(credential, "{getuserconn}\n", "getuserconn", {"getuserconn"}, userconns,
                         error, kUserConnFields);
}
