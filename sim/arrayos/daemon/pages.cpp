#include "pages.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace aosd {

struct Pages::Impl {};

Pages::Pages() = default;
Pages::~Pages() = default;

void Pages::open(const std::string &root)
{
    root_ = root;
}

void Pages::reset() {}

int64_t Pages::stamp(uint32_t base) const
{
    struct stat st;
    std::string path = root_ + "/dev/qordev/vvsa/" + std::to_string(base);
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

uint32_t Pages::crc(const uint8_t *) const
{
    return 0;
}

bool Pages::table(const vvol_t &, int, uint64_t, vtte_t out[2048], std::string &)
{
    std::memset(out, 0, 2048 * sizeof(vtte_t));
    return true;
}

bool Pages::entry(const vvol_t &, uint64_t, vtte_t &out, std::string &)
{
    std::memset(&out, 0, sizeof out);
    return true;
}

bool Pages::set_entry(const vvol_t &v, uint64_t, const vtte_t &, std::string &error)
{
    error = "volume " + std::to_string(v.v_id) + " has no admin space";
    return false;
}

bool Pages::clear_entry(const vvol_t &, uint64_t, bool, std::string &)
{
    return true;
}

bool Pages::drop_volume(const vvol_t &, bool, std::string &)
{
    return true;
}

bool Pages::page_bytes(const vvol_t &v, uint64_t vblock, uint8_t *, std::string &error)
{
    error = "no page bytes for volume " + std::to_string(v.v_id) + " at " + std::to_string(vblock);
    return false;
}

bool Pages::walk(const vvol_t &v, const std::function<void(uint64_t, const vtte_t &)> &fn, std::string &error)
{
    std::vector<vtte_t> t1(2048), t2(2048), t3(2048);
    auto follows = [](const vtte_t &e) { return e.vt_type == VT_DPTP && e.vt_adm_bid == 0; };
    if (!table(v, 1, 0, t1.data(), error))
        return false;
    for (uint64_t i = 0; i < 2048; ++i) {
        if (!follows(t1[i]))
            continue;
        uint64_t d2 = i << 27;
        if (!table(v, 2, d2, t2.data(), error))
            return false;
        for (uint64_t j = 0; j < 2048; ++j) {
            if (!follows(t2[j]))
                continue;
            uint64_t d3 = d2 + (j << 16);
            if (!table(v, 3, d3, t3.data(), error))
                return false;
            for (uint64_t k = 0; k < 2048; ++k)
                if (t3[k].vt_type != VT_INV)
                    fn(d3 + k * 32, t3[k]);
        }
    }
    return true;
}

bool Pages::cut_device(uint32_t base, uint64_t blocks, std::string &error)
{
    std::string path = root_ + "/dev/qordev/vvsa/" + std::to_string(base);
    if (::truncate(path.c_str(), static_cast<off_t>(blocks * 512)) != 0) {
        error = "cannot cut " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace aosd
