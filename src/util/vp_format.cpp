#include "vp_format.h"

#include <cstdio>
#include <cstdlib>

VpFormatted::VpFormatted(const char *fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int len = std::vsnprintf(buf_, sizeof buf_, fmt, copy);
    va_end(copy);
    if (len < 0) {
        buf_[0] = '\0';
        return;
    }
    len_ = static_cast<size_t>(len);
    if (len_ < sizeof buf_) return;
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
