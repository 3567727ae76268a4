// Status of every command function of the command client.
#ifndef QORTCL_ERROR_H
#define QORTCL_ERROR_H

enum QortclStatus {
    QORTCL_SUCCESS = 0,
    QORTCL_API_ERROR = 1,
    QORTCL_ARGUMENT_ERROR = 2,
    QORTCL_CONN_ERROR = 3,
    QORTCL_PARSER_ERROR = 4,
    QORTCL_STATUS_ERROR = 5,
    QORTCL_CACHE_ERROR = 6
};

#endif
