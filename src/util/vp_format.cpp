/*
 * Formats a printf message into the stack buffer, then keeps it, overwrites its tail with a size
 * note, or formats it again on the heap.
 */
#include "vp_format.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

VpFormatted::VpFormatted(const char *fmt, va_list ap, bool cut) {
    va_list copy;
    // One pass uses up a va_list, so `ap` must stay unread for the second.
    va_copy(copy, ap);
    int len = std::vsnprintf(buf_, sizeof buf_, fmt, copy);
    va_end(copy);
    if (len < 0) {
        buf_[0] = '\0';
        return;
    }
    len_ = static_cast<size_t>(len);
    if (len_ < sizeof buf_) return;
    if (cut) {
        char note[64];
        int m = std::snprintf(note, sizeof note, " ... [cut, %zu bytes in all]", len_);
        // For 5000 bytes the note is 29 long, so keep is 4066 and len_ ends at 4095.
        size_t keep = sizeof buf_ - 1 - static_cast<size_t>(m);
        std::memcpy(buf_ + keep, note, static_cast<size_t>(m) + 1);
        len_ = keep + static_cast<size_t>(m);
        return;
    }
    big_ = static_cast<char *>(std::malloc(len_ + 1));
    if (!big_) {
        len_ = sizeof buf_ - 1;  // out of memory: the cut message still says something
        return;
    }
    va_copy(copy, ap);
    std::vsnprintf(big_, len_ + 1, fmt, copy);
    va_end(copy);
    text_ = big_;
}

VpFormatted::~VpFormatted() { std::free(big_); }
