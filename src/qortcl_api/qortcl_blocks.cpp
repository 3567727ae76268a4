/*
 * Turns one command and its reply into a status, for commands that change something and for
 * queries that fill a parser. Both run the exchange first and look at the reply only when it
 * succeeded.
 */
#include "qortcl_blocks.h"

QortclStatus qortcl_setter(const Credential &credential, const std::string &cmd,
                           std::string &error) {
    std::string reply;
    QortclStatus status = qortcl_execute(credential, cmd, reply);
    if (status != QORTCL_SUCCESS) return status;
    return Parser::getStatus(reply, error) ? QORTCL_SUCCESS : QORTCL_STATUS_ERROR;
}

QortclStatus qortcl_setter_msg(const Credential &credential, const std::string &cmd,
                               std::string &message, std::string &error) {
    message.clear();
    std::string reply;
    QortclStatus status = qortcl_execute(credential, cmd, reply);
    if (status != QORTCL_SUCCESS) return status;
    if (Parser::getStatus(reply, message)) return QORTCL_SUCCESS;
    error = message;
    return QORTCL_STATUS_ERROR;
}

QortclStatus qortcl_query(const Credential &credential, const std::string &cmd,
                          const std::string &iface, const std::vector<std::string> &fetch,
                          Parser &parser, std::string &error, QortclEmptyRule rule, int deadlineSecs) {
    parser.cleanup();
    // Layouts come before the command because parsing the reply, and later its nested lists,
    // relies on them.
    for (const std::string &f : fetch)
        if (qortcl_getInterface(credential, f, error) != QORTCL_SUCCESS) return QORTCL_CONN_ERROR;
    std::string reply;
    QortclStatus status = qortcl_execute(credential, cmd, reply, deadlineSecs);
    if (status != QORTCL_SUCCESS) return status;
    if (parser.parse(iface, reply, error)) return QORTCL_SUCCESS;
    // The text stays in the error output on success; the getter tests it to empty its list.
    if (error == PARSER_EMPTY_TCLLIST && rule == QORTCL_EMPTY_IS_SUCCESS) return QORTCL_SUCCESS;
    return QORTCL_PARSER_ERROR;
}

bool qortcl_parse_nested(const std::string &iface, const std::string &value, Parser &parser,
                         std::string &error) {
    // The parser expects a status word and a braced body, so "{a b}" becomes "0 {{a b}}".
    return parser.parse(iface, "0 {" + value + "}", error);
}
