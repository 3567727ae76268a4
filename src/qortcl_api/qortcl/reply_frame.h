// How the command client frames what the array's server sends, piece by piece as TLS records
// come: a reply is whole at the line feed of a reply without braces, or at the counted brace that
// closes its first one; line ends left over from the previous reply come before it. And the
// check of the login reply.
#ifndef QORTCL_REPLY_FRAME_H
#define QORTCL_REPLY_FRAME_H
#if !defined(QORTCL_INTERNAL)
#error "qortcl/reply_frame.h: the command client's own header"
#endif

#include <cstddef>
#include <string>

#include "parser/brace_scan.h"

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
        const size_t n = text.size();
        for (size_t i = from; i < n; ++i) {
            const char c = text[i];
            const bool counted = state_.run % 2 == 0;
            state_.run = c == '\\' ? state_.run + 1 : 0;
            if (counted && c == '{') {
                ++state_.depth;
                started_ = true;
            } else if (counted && c == '}') {
                --state_.depth;
            }
            if (state_.depth == 0 && (started_ || c == '\n')) {
                end_ = i;
                return true;
            }
            // Away from depth 0 only braces and backslashes matter: a long reply's ordinary
            // characters are passed over many at a time.
            if (state_.depth != 0 && state_.run == 0) i = brace_scan_next(text, i + 1) - 1;
        }
        return false;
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
