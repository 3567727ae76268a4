// A printf message formatted on the stack, or on the heap when it does not fit: the one
// formatting step of every log of the provider side.
#ifndef VP_FORMAT_H
#define VP_FORMAT_H

#include <cstdarg>
#include <cstddef>

class VpFormatted {
public:
    // `cut`: a message that does not fit on the stack is cut there, with its full size noted,
    // instead of being copied whole to the heap.
    VpFormatted(const char *fmt, va_list ap, bool cut = false);
    ~VpFormatted();
    VpFormatted(const VpFormatted &) = delete;
    VpFormatted &operator=(const VpFormatted &) = delete;

    const char *text() const { return text_; }
    size_t size() const { return len_; }

private:
    char buf_[4096];
    char *big_ = nullptr;
    const char *text_ = buf_;
    size_t len_ = 0;
};

#endif
