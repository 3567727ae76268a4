#include "qortcl_api.h"

#include <atomic>

#include "qortcl/qortcl.h"

namespace {

const char LAYOUT_COMMAND[] = "{getqorinterface}\n";

// The reconnect generation the layout cache was filled under.
std::atomic<unsigned long long> gLayoutGeneration{0};

// Layouts learnt before a session to the array was re-established may be stale (the server
// may have been replaced or upgraded): they are dropped and fetched anew, all pre-loaded
// interfaces at once. A query already under way parses with what it found.
void dropLayoutsAfterReconnect() {
    unsigned long long now = Qortcl::reconnectGeneration();
    if (gLayoutGeneration.exchange(now) != now) Parser::resetQorInterface();
}

}  // namespace

QortclStatus qortcl_execute(const Credential &credential, const std::string &cmd,
                            std::string &tcllist, int deadlineSecs) {
    // Arguments go into command texts unchanged; a text that would read as more than one
    // command is never sent.
    if (!Qortcl::isValidCommand(cmd)) return QORTCL_ARGUMENT_ERROR;
    // A user name or password that could end the login line early is the caller's error; an
    // empty one is a login that cannot be made.
    if (!credential.username.empty() && !credential.password.empty() &&
        !Qortcl::isValidCredential(credential))
        return QORTCL_ARGUMENT_ERROR;
    Qortcl *conn = Qortcl::getConnection(credential);
    if (conn == nullptr) return QORTCL_CONN_ERROR;
    bool tooLarge = false;
    if (!conn->sendCommand(cmd, tcllist, &tooLarge, deadlineSecs)) return tooLarge ? QORTCL_API_ERROR : QORTCL_CONN_ERROR;
    return QORTCL_SUCCESS;
}

QortclStatus qortcl_getInterface(const Credential &credential, const std::string &iface,
                                 std::string &error) {
    dropLayoutsAfterReconnect();
    if (Parser::isQorIfaceInit(iface)) return QORTCL_SUCCESS;
    std::string reply;
    if (qortcl_execute(credential, LAYOUT_COMMAND, reply) != QORTCL_SUCCESS)
        return QORTCL_CONN_ERROR;
    std::string message;
    if (!Parser::getStatus(reply, message)) {
        error = message;
        return QORTCL_STATUS_ERROR;
    }
    if (!Parser::getQorInterface(iface, message, error)) return QORTCL_PARSER_ERROR;
    return QORTCL_SUCCESS;
}
