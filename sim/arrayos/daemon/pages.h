// The families' admin spaces as the kernel reads and changes them: the page tables, entries and
// data pages of famgen's images under the root, through famgen's writer (which keeps every
// bitmap and summary in step and journals each entry it changes).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "qor/vvol.h"

namespace aosd {

class Pages {
public:
    Pages();
    ~Pages();
    void open(const std::string &root);
    // The data files of page bytes by volume id, as paths under the root (the seed's).
    void set_data(const std::map<uint32_t, std::string> &paths);
    // The table of a volume at a level whose first entry covers dbase (2048 entries, 16 KiB at
    // out, which need not be aligned), all empty where the volume has none; false with the
    // reason when its family cannot be read.
    bool table(const vvol_t &v, int level, uint64_t dbase, void *out, std::string &error);
    bool entry(const vvol_t &v, uint64_t vblock, vtte_t &out, std::string &error);
    bool set_entry(const vvol_t &v, uint64_t vblock, const vtte_t &e, std::string &error);
    bool clear_entry(const vvol_t &v, uint64_t vblock, bool free_data, std::string &error);
    // Frees a volume's tables (and, with free_data, its data pages).
    bool drop_volume(const vvol_t &v, bool free_data, std::string &error);
    // The 16 KiB of the data page at a volume's virtual block.
    bool page_bytes(const vvol_t &v, uint64_t vblock, uint8_t *page, std::string &error);
    // Cuts the admin device of a family short.
    bool cut_device(uint32_t base, uint64_t blocks, std::string &error);
    // Forgets the open families (their records changed, or an image was cut).
    void reset();
    // A stamp of a family's image that changes with every write to it (-1 when it has none).
    int64_t stamp(uint32_t base) const;
    // CRC32C of a data page's 16 KiB.
    uint32_t crc(const uint8_t *page) const;

    // Every level-3 entry of a volume that is not empty, with its virtual block (levels 1 and 2
    // followed through VT_DPTP entries of space 0).
    bool walk(const vvol_t &v, const std::function<void(uint64_t, const vtte_t &)> &fn, std::string &error);

    struct Impl;

private:
    std::string root_;
    std::unique_ptr<Impl> impl_;
};

} // namespace aosd
