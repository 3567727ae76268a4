// How the command client frames what the array's server sends, piece by piece as TLS records
// come: a reply is whole at the line feed of a reply without braces, or at the counted brace that
// closes its first one; line ends left over from the previous reply come before it. And the
// check of the login reply.
#ifndef QORTCL_REPLY_FRAME_H
#define QORTCL_REPLY_FRAME_H

#include <cstddef>
#include <string>

#include "brace_scan.h"

class ReplyFramer {
public:
    // How many of the `n` bytes just read are line ends left over from the previous reply: only
    // while nothing of this reply is in (`so_far` empty).
    static size_t leading(const std::string &so_far, const char *buf, size_t n) {
        size_t start = 0;
        if (so_far.empty())
            while (start < n && (buf[start] == '\n' || buf[start] == '\r')) ++start;
        return start;
    }
    // Scans `text` from `from` on (the bytes just appended); true once the reply is whole, with
    // end() the index of its last byte.
    bool scan(const std::string &text, size_t from) {
        bool done = false;
        scan_braces_from(state_, text, from, [&](size_t i, char c, bool counted, long depth) {
            if (c == '{' && counted) started_ = true;
            done = depth == 0 && (started_ || c == '\n');
            if (done) end_ = i;
            return !done;
        });
        return done;
    }
    size_t end() const { return end_; }

private:
    BraceScanState state_;
    bool started_ = false;
    size_t end_ = 0;
};

// A login reply accepted for `user`: status "0", and the reply's first word is the user, or it
// says "<user> reserved" with the user name standing as a word of its own.
inline bool login_reply_accepted(const std::string &reply, const std::string &user) {
    if (reply.compare(0, 3, "0 {") != 0) return false;
    if (reply.compare(3, user.size() + 1, user + " ") == 0) return true;
    const std::string reserved = user + " reserved";
    // From 1 on: a user name that itself begins "0 {" must not match at the reply's start.
    for (size_t pos = reply.find(reserved, 1); pos != std::string::npos; pos = reply.find(reserved, pos + 1)) {
        char before = reply[pos - 1];
        if (before == ' ' || before == '{') return true;
    }
    return false;
}

#endif
