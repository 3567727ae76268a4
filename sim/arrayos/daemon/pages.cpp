#include "pages.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <shared_mutex>
#include <vector>
#include <algorithm>
#include <atomic>

#include "famgen/adm.h"
#include "famgen/seed.h"
#include "famgen/writer.h"

namespace aosd {

// An image opened for reading: page tables are read from its mapping (past the mapping with
// pread) without the writer's lock, so that requests for one family run side by side and cost
// no call into the system. A mapped page that is gone because the image was cut short under
// the mapping raises SIGBUS; the copy that touched it fails instead (guarded_copy).
struct Image {
    static constexpr uint64_t kMapMax = uint64_t{64} << 30;
    int fd = -1;
    const uint8_t *map = nullptr;
    uint64_t map_len = 0;
    ~Image()
    {
        if (map != nullptr)
            ::munmap(const_cast<uint8_t *>(map), map_len);
        if (fd >= 0)
            ::close(fd);
    }
    bool read(void *dst, size_t n, uint64_t at) const;
};

// The writers and images of the families opened so far (null: the family has no image) and
// the data files of the volumes that have one. Shared pointers, so that a reset while a
// request reads a family leaves it what it holds.
struct Pages::Impl {
    std::shared_mutex mu; // shared: a lookup of what is open; exclusive: an open, a reset
    std::map<uint32_t, std::shared_ptr<famgen::FamilyWriter>> families;
    std::map<uint32_t, std::shared_ptr<Image>> images;
    std::map<uint32_t, std::string> data_paths;
    std::map<uint32_t, std::shared_ptr<famgen::DataFile>> data;
};

Pages::Pages() : impl_(new Impl) {}
Pages::~Pages() = default;

void Pages::open(const std::string &root)
{
    root_ = root;
}

void Pages::set_data(const std::map<uint32_t, std::string> &paths)
{
    std::lock_guard<std::shared_mutex> g(impl_->mu);
    impl_->data_paths = paths;
    impl_->data.clear();
}

void Pages::reset()
{
    std::lock_guard<std::shared_mutex> g(impl_->mu);
    impl_->families.clear();
    impl_->images.clear();
}

namespace {

// volatile and fenced: the handler reads it, so no store to it may be dropped or moved.
thread_local sigjmp_buf *volatile t_guard = nullptr;
struct sigaction g_prev_bus;

void on_sigbus(int sig, siginfo_t *, void *)
{
    if (t_guard != nullptr)
        siglongjmp(*t_guard, 1);
    // Not a guarded copy: the fault is someone else's, as it would have been.
    sigaction(sig, &g_prev_bus, nullptr);
}

void guard_sigbus()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = on_sigbus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER; // left by siglongjmp: the signal must not stay blocked
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, &g_prev_bus);
    });
}

bool guarded_copy(void *dst, const uint8_t *src, size_t n)
{
    sigjmp_buf jb;
    if (sigsetjmp(jb, 0) != 0) {
        t_guard = nullptr;
        return false;
    }
    t_guard = &jb;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(dst, src, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_guard = nullptr;
    return true;
}

bool pread_all(int fd, void *buf, size_t n, uint64_t at)
{
    auto *p = static_cast<uint8_t *>(buf);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, static_cast<off_t>(at));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= static_cast<size_t>(r);
        at += static_cast<uint64_t>(r);
    }
    return true;
}


bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

void clear(vtte_t *t, size_t n)
{
    std::memset(t, 0, n * sizeof(vtte_t));
}

// The writer of a volume's family; null with no error when the family has no image (a volume
// that arrayctl made: it has no tables), null with the error when the image cannot be opened.
std::shared_ptr<famgen::FamilyWriter> family(Pages::Impl &impl, const std::string &root, uint32_t base,
                                                    std::string &error)
{
    std::lock_guard<std::shared_mutex> g(impl.mu);
    auto it = impl.families.find(base);
    if (it != impl.families.end())
        return it->second;
    if (!exists(famgen::image_path(root, base)))
        return nullptr;
    std::shared_ptr<famgen::FamilyWriter> w(famgen::FamilyWriter::open(root, base, error).release());
    if (w != nullptr)
        impl.families[base] = w;
    else if (error.empty())
        error = "cannot open the family of volume " + std::to_string(base);
    return w;
}

std::shared_ptr<Image> image(Pages::Impl &impl, const std::string &root, uint32_t base, std::string &error)
{
    {
        std::shared_lock<std::shared_mutex> g(impl.mu);
        auto it = impl.images.find(base);
        if (it != impl.images.end())
            return it->second;
    }
    std::lock_guard<std::shared_mutex> g(impl.mu);
    auto it = impl.images.find(base);
    if (it != impl.images.end())
        return it->second;
    std::string path = famgen::image_path(root, base);
    auto img = std::make_shared<Image>();
    img->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (img->fd < 0) {
        if (errno != ENOENT) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        img.reset();
    } else {
        struct stat st;
        uint64_t len = ::fstat(img->fd, &st) == 0 ? std::min<uint64_t>(st.st_size, Image::kMapMax) : 0;
        len -= len % famgen::kPageBytes;
        void *p = len > 0 ? ::mmap(nullptr, len, PROT_READ, MAP_SHARED, img->fd, 0) : MAP_FAILED;
        if (p != MAP_FAILED) {
            guard_sigbus();
            img->map = static_cast<const uint8_t *>(p);
            img->map_len = len;
        }
    }
    impl.images[base] = img;
    return img;
}

} // namespace

bool Image::read(void *dst, size_t n, uint64_t at) const
{
    if (map != nullptr && at + n <= map_len)
        return guarded_copy(dst, map + at, n);
    return pread_all(fd, dst, n, at);
}

namespace {

// The SA page of a volume's table at a level covering vblock, followed down from its level-1
// table (0: none); false when the image cannot be read.
bool table_page(const Image &img, const vvol_t &v, int level, uint64_t vblock, uint64_t &pg, std::string &error)
{
    auto below = [](uint64_t raw) {
        return famgen::tte_type(raw) == VT_DPTP && famgen::tte_bid(raw) == 0 ? famgen::tte_page(raw) : 0;
    };
    pg = below(famgen::tte_raw(v.v_l1ptp));
    for (int l = 1; l < level && pg != 0; ++l) {
        uint64_t raw = 0, at = pg * famgen::kPageBytes + 8 * ((vblock / famgen::kLevelSpan[l]) & 2047);
        if (!img.read(&raw, 8, at)) {
            error = "cannot read the admin device of family " + std::to_string(v.v_base) + " at byte " +
                    famgen::hexs(at);
            return false;
        }
        pg = below(raw);
    }
    return true;
}

} // namespace

int64_t Pages::stamp(uint32_t base) const
{
    struct stat st;
    if (::stat(famgen::image_path(root_, base).c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

uint32_t Pages::crc(const uint8_t *page) const
{
    return famgen::crc32c(page, 16384);
}

bool Pages::table(const vvol_t &v, int level, uint64_t dbase, void *out, std::string &error)
{
    std::memset(out, 0, famgen::kPageBytes);
    auto img = image(*impl_, root_, v.v_base, error);
    uint64_t pg = 0;
    if (img == nullptr || level < 1 || level > 3)
        return error.empty();
    if (!table_page(*img, v, level, dbase, pg, error))
        return false;
    if (pg != 0 && !img->read(out, famgen::kPageBytes, pg * famgen::kPageBytes)) {
        std::memset(out, 0, famgen::kPageBytes);
        error = "cannot read SA page " + famgen::hexs(pg) + " of family " + std::to_string(v.v_base);
        return false;
    }
    return true;
}

bool Pages::entry(const vvol_t &v, uint64_t vblock, vtte_t &out, std::string &error)
{
    clear(&out, 1);
    auto img = image(*impl_, root_, v.v_base, error);
    uint64_t pg = 0;
    if (img == nullptr)
        return error.empty();
    if (!table_page(*img, v, 3, vblock, pg, error))
        return false;
    uint64_t at = pg * famgen::kPageBytes + 8 * ((vblock / famgen::kLevelSpan[3]) & 2047);
    if (pg != 0 && !img->read(&out, 8, at)) {
        error = "cannot read SA page " + famgen::hexs(pg) + " of family " + std::to_string(v.v_base);
        return false;
    }
    return true;
}

bool Pages::set_entry(const vvol_t &v, uint64_t vblock, const vtte_t &e, std::string &error)
{
    auto w = family(*impl_, root_, v.v_base, error);
    if (w == nullptr) {
        if (error.empty())
            error = "volume " + std::to_string(v.v_id) + " has no admin space";
        return false;
    }
    return w->set_entry(v.v_id, vblock, e, error);
}

bool Pages::clear_entry(const vvol_t &v, uint64_t vblock, bool free_data, std::string &error)
{
    auto w = family(*impl_, root_, v.v_base, error);
    if (w == nullptr)
        return error.empty();
    vtte_t e;
    if (!w->entry(v.v_id, vblock, e))
        return true; // not in the family's records: nothing to clear
    return w->clear_entry(v.v_id, vblock, free_data, error);
}

bool Pages::drop_volume(const vvol_t &v, bool free_data, std::string &error)
{
    auto w = family(*impl_, root_, v.v_base, error);
    if (w == nullptr)
        return error.empty();
    vtte_t e;
    if (!w->entry(v.v_id, 0, e))
        return true;
    return w->drop_volume(v.v_id, free_data, error);
}

bool Pages::page_bytes(const vvol_t &v, uint64_t vblock, uint8_t *page, std::string &error)
{
    std::shared_ptr<famgen::DataFile> f;
    {
        std::lock_guard<std::shared_mutex> g(impl_->mu);
        auto it = impl_->data.find(v.v_id);
        if (it != impl_->data.end()) {
            f = it->second;
        } else {
            auto p = impl_->data_paths.find(v.v_id);
            if (p != impl_->data_paths.end()) {
                f = std::make_shared<famgen::DataFile>();
                if (!f->open(root_ + "/" + p->second, error))
                    return false;
                impl_->data[v.v_id] = f;
            }
        }
    }
    if (f == nullptr || !f->page_at(vblock, page)) {
        error = "no page bytes for volume " + std::to_string(v.v_id) + " at " + famgen::hexs(vblock) +
                (f == nullptr ? " (its family was made without data)" : "");
        return false;
    }
    return true;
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
    std::string path = famgen::image_path(root_, base);
    if (::truncate(path.c_str(), static_cast<off_t>(blocks * 512)) != 0) {
        error = "cannot cut " + path + ": " + std::strerror(errno);
        return false;
    }
    reset();
    return true;
}

} // namespace aosd
