#ifndef FAMGEN_CONTENT_H
#define FAMGEN_CONTENT_H

#include <cstddef>
#include <cstdint>

namespace famgen {

constexpr size_t kPageSize = 16384;

// The 16 KiB of a data page with the given content id (see content.cpp).
void page_bytes(uint64_t seed, uint32_t content, uint8_t *page);

} // namespace famgen

#endif
