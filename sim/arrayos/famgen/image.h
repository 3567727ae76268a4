// An SA image file (the admin device of a family) and the rendering of every page the
// generator writes into it.
#ifndef FAMGEN_IMAGE_H
#define FAMGEN_IMAGE_H

#include <cstdint>
#include <string>

#include "model.h"

namespace famgen {

class Image {
public:
    Image() = default;
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    ~Image();
    // A new sparse file of `blocks` blocks (an existing one is cut to nothing first).
    bool create(const std::string &path, uint64_t blocks, std::string &error);
    bool open(const std::string &path, bool writable, std::string &error);
    void close();
    // One page, or n consecutive pages, at a block offset; false on a short transfer.
    bool read(uint64_t block, uint8_t *page) const;
    bool write(uint64_t block, const uint8_t *page, size_t pages = 1);
    uint64_t blocks() const { return blocks_; }
    // The page at a block in the image opened read-only (mapped), null when it lies outside.
    const uint8_t *at(uint64_t block) const
    {
        if (!map_ || block % kPageBlocks || block + kPageBlocks > blocks_)
            return nullptr;
        return map_ + block * kBlockBytes;
    }
    const std::string &path() const { return path_; }

private:
    int fd_ = -1;
    uint64_t blocks_ = 0;
    const uint8_t *map_ = nullptr;
    std::string path_;
};

// A page the generator writes: where it goes and what it is.
struct PageRef {
    enum Kind : uint8_t { kP0, kToc, kL1h, kL1xh, kStat, kL2h, kHat, kL1, kL2, kL3 };
    uint64_t block = 0;
    Kind kind = kP0;
    uint8_t space = 0;   // kToc .. kL2h
    uint32_t index = 0;  // chain position, bitmap sequence, or volume index
    uint64_t key = 0;    // kL2: level-1 index; kL3: vpage >> 11
    bool operator<(const PageRef &o) const { return block < o.block; }
};

// Every page of the family, in block order.
std::vector<PageRef> family_pages(const Family &f);
// Renders one page into `page` (16 KiB).
void render_page(const Family &f, const PageRef &ref, uint8_t *page);

// Writes every page of the family into a new image at `path`.
bool write_image(const Family &f, const std::string &path, std::string &error);

// Free pages of an L2 bitmap as written (all of a reclaimed one).
uint32_t bitmap_free(const SpaceLayout &sp, const Bitmap &b);

// Headers as the generator writes them, for the corruptions and the writer.
BmapToc l2h_header(const Family &f, int space, uint32_t seq);
void set_p0_checksum(uint8_t *page);

} // namespace famgen

#endif
