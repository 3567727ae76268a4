// The writer: table and bitmap updates of a generated family, as the kernel makes them.
#include "famgen/writer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>

#include "image.h"
#include "reader.h"

namespace famgen {

struct FamilyWriter::Impl {
    std::string root;
    uint32_t base = 0;
    Seed seed;
    Image img;
    DiskLayout lay;
    std::vector<const vvol_t *> members;
    mutable std::mutex mu;
    mutable uint8_t page[kPageBytes];

    const vvol_t *member(uint32_t id) const
    {
        for (auto *m : members)
            if (m->v_id == id)
                return m;
        return nullptr;
    }

    const vvol_t *member(uint32_t id, std::string &error) const
    {
        const vvol_t *v = member(id);
        if (!v)
            error = "volume " + std::to_string(id) + " is not in family " + std::to_string(base);
        return v;
    }

    bool journal(const std::string &line, std::string &error)
    {
        std::ofstream j(seed_dir(root) + "/changes", std::ios::app);
        j << line << '\n';
        j.flush();
        if (!j) {
            error = "cannot append to the journal: " + std::string(std::strerror(errno));
            return false;
        }
        return true;
    }

    bool read(uint64_t block, uint8_t *p, std::string *error = nullptr) const
    {
        if (img.read(block, p))
            return true;
        if (error)
            *error = "cannot read SA block " + hexs(block) + ": " + std::strerror(errno);
        return false;
    }

    bool write(uint64_t block, const uint8_t *p, std::string &error)
    {
        if (img.write(block, p))
            return true;
        error = "cannot write SA block " + hexs(block) + ": " + std::strerror(errno);
        return false;
    }

    // The table page below an entry, or 0 when none.
    static uint64_t below(uint64_t raw) { return tte_type(raw) == VT_DPTP && tte_bid(raw) == 0 ? tte_page(raw) : 0; }

    // The SA page of a volume's table at a level covering vblock (0: none).
    uint64_t table_page(const vvol_t &v, int level, uint64_t vblock) const
    {
        uint64_t pg = below(tte_raw(v.v_l1ptp));
        for (int l = 1; l < level && pg; ++l) {
            uint64_t idx = (vblock / kLevelSpan[l]) & 2047;
            uint64_t raw;
            if (!read(pg * kPageBlocks, page))
                return 0;
            std::memcpy(&raw, page + 8 * idx, 8);
            pg = below(raw);
        }
        return pg;
    }

    // ---- page accounting ----------------------------------------------------------------

    bool set_bit_page(uint64_t block, uint64_t bit, bool on, int delta_nfree, std::string &error)
    {
        if (!read(block, page, &error))
            return false;
        uint8_t m = static_cast<uint8_t>(1u << (bit % 8));
        if (on)
            page[64 + bit / 8] |= m;
        else
            page[64 + bit / 8] &= static_cast<uint8_t>(~m);
        BmapToc h;
        std::memcpy(&h, page, sizeof h);
        h.nfree = static_cast<uint32_t>(static_cast<int64_t>(h.nfree) + delta_nfree);
        std::memcpy(page, &h, sizeof h);
        return write(block, page, error);
    }

    const DiskChain *chain_of(const std::vector<DiskChain> &c, uint32_t seq) const
    {
        for (auto &x : c)
            if (seq >= x.first && seq < x.first + x.count)
                return &x;
        return nullptr;
    }

    // Marks one page used (use) or free, with its L2H, L1H, L1XH and statistics pages.
    bool account(int s, uint64_t pg, bool use, std::string &error)
    {
        DiskSpace &d = lay.sp[s];
        int bi = d.usable ? d.bitmap_of(pg * kPageBlocks) : -1;
        if (bi < 0) {
            error = std::string(space_label(s)) + " page " + hexs(pg) + " lies in no L2 bitmap";
            return false;
        }
        DiskBitmap &b = d.bitmaps[static_cast<size_t>(bi)];
        if (b.reclaimed) {
            error = std::string(space_label(s)) + " page " + hexs(pg) + " lies in reclaimed L2 bitmap seq " +
                    std::to_string(b.seq);
            return false;
        }
        if (d.is_free(pg) != use) {
            error = std::string(space_label(s)) + " page " + hexs(pg) + " is " + (use ? "in use" : "free") + " already";
            return false;
        }
        uint64_t bit = pg - b.off / kPageBlocks;
        uint32_t before = b.nfree;
        if (!set_bit_page(b.dsk_off, bit, !use, use ? -1 : 1, error))
            return false;
        d.freebits[pg >> 6] ^= uint64_t{1} << (pg & 63);
        b.nfree = use ? before - 1 : before + 1;
        // L1H: a bit per L2 bitmap with a free page.
        bool had = before > 0, has = b.nfree > 0;
        if (had != has) {
            if (const DiskChain *c = chain_of(d.l1h, b.seq))
                if (!set_bit_page(c->dsk_off, b.seq - c->first, has, has ? 1 : -1, error))
                    return false;
        }
        // L1XH: the byte of a fully free bitmap.
        bool was_full = before == b.ntotal, is_full = b.nfree == b.ntotal;
        if (s != kSA && was_full != is_full)
            if (const DiskChain *c = chain_of(d.l1xh, b.seq)) {
                if (!read(c->dsk_off, page, &error))
                    return false;
                page[64 + (b.seq - c->first)] = is_full ? kL2FullyFree : 0;
                if (!write(c->dsk_off, page, error))
                    return false;
            }
        if (!read(d.stat_off, page, &error))
            return false;
        AdmStat st;
        std::memcpy(&st, page + 64, sizeof st);
        st.npgs_free = use ? st.npgs_free - 1 : st.npgs_free + 1;
        if (had != has)
            st.nl2bmap_free = has ? st.nl2bmap_free + 1 : st.nl2bmap_free - 1;
        std::memcpy(page + 64, &st, sizeof st);
        return write(d.stat_off, page, error);
    }

    bool used(int s, uint64_t pg) const
    {
        if (s < 0 || s >= kSpaces)
            return false;
        const DiskSpace &d = lay.sp[s];
        return d.usable && d.bitmap_of(pg * kPageBlocks) >= 0 && !d.is_free(pg);
    }

    bool alloc(int s, uint64_t &pg, std::string &error)
    {
        if (s < 0 || s >= kSpaces || !lay.sp[s].usable) {
            error = "no usable space " + std::to_string(s);
            return false;
        }
        DiskSpace &d = lay.sp[s];
        for (auto &b : d.bitmaps) {
            if (b.reclaimed || !b.nfree)
                continue;
            uint64_t first = b.off / kPageBlocks;
            for (uint64_t p = first; p < first + b.ntotal; ++p)
                if (d.is_free(p)) {
                    pg = p;
                    return account(s, p, true, error);
                }
        }
        error = std::string(space_label(s)) + " has no free page";
        return false;
    }

    // A new zeroed table page, and the entry that points to it written into its parent.
    bool new_table(uint64_t parent_pg, uint64_t idx, uint64_t &pg, std::string &error)
    {
        if (!alloc(kSA, pg, error))
            return false;
        std::memset(page, 0, kPageBytes);
        if (!write(pg * kPageBlocks, page, error) || !read(parent_pg * kPageBlocks, page, &error))
            return false;
        uint64_t raw = tte_make(VT_DPTP, kSA, pg);
        std::memcpy(page + 8 * idx, &raw, 8);
        return write(parent_pg * kPageBlocks, page, error);
    }

    bool put(uint64_t pg, uint64_t idx, uint64_t raw, uint64_t *old, std::string &error)
    {
        if (!read(pg * kPageBlocks, page, &error))
            return false;
        if (old)
            std::memcpy(old, page + 8 * idx, 8);
        std::memcpy(page + 8 * idx, &raw, 8);
        return write(pg * kPageBlocks, page, error);
    }

    bool free_data(uint64_t raw, std::string &error)
    {
        if (tte_type(raw) != VT_DTTE || tte_is_zero(raw) || tte_bid(raw) < kSD || tte_bid(raw) > kSD2)
            return true;
        return account(static_cast<int>(tte_bid(raw)), tte_page(raw), false, error);
    }

    bool drop(uint64_t pg, int level, bool data, std::string &error)
    {
        std::vector<uint64_t> t(2048);
        if (!read(pg * kPageBlocks, reinterpret_cast<uint8_t *>(t.data()), &error))
            return false;
        for (uint64_t raw : t) {
            if (!raw)
                continue;
            if (level < 3) {
                if (uint64_t below_pg = below(raw))
                    if (!drop(below_pg, level + 1, data, error))
                        return false;
            } else if (data && !free_data(raw, error)) {
                return false;
            }
        }
        return account(kSA, pg, false, error);
    }
};

FamilyWriter::FamilyWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FamilyWriter::~FamilyWriter() = default;

std::unique_ptr<FamilyWriter> FamilyWriter::open(const std::string &root, uint32_t base_id, std::string &error)
{
    auto impl = std::make_unique<Impl>();
    impl->root = root;
    impl->base = base_id;
    if (!read_seed(seed_path(root), impl->seed, error))
        return nullptr;
    const vvol_t *b = impl->seed.vv(base_id);
    if (!b || b->v_parent != NODSK) {
        error = "no base volume " + std::to_string(base_id) + " in the seed";
        return nullptr;
    }
    for (auto &v : impl->seed.vvols)
        if (v.v_base == base_id || v.v_id == base_id)
            impl->members.push_back(&v);
    if (!impl->img.open(image_path(root, base_id), true, error))
        return nullptr;
    std::vector<std::string> problems;
    read_layout(impl->img, impl->seed, *b, impl->lay, problems);
    for (int s = kSA; s <= kSD2; ++s)
        if (b->v_snp[s].vvsn_space.vvsp_sz && !impl->lay.sp[s].usable) {
            error = std::string("the ") + space_label(s) + " of family " + std::to_string(base_id) +
                    " cannot be read: " + (problems.empty() ? "no bitmaps" : problems.front());
            return nullptr;
        }
    return std::unique_ptr<FamilyWriter>(new FamilyWriter(std::move(impl)));
}

uint32_t FamilyWriter::base_id() const { return impl_->base; }

bool FamilyWriter::table(uint32_t vvid, int level, uint64_t dbase, vtte_t out[2048]) const
{
    std::lock_guard<std::mutex> g(impl_->mu);
    const vvol_t *v = impl_->member(vvid);
    if (!v || level < 1 || level > 3)
        return false;
    std::memset(out, 0, 2048 * sizeof(vtte_t));
    uint64_t pg = impl_->table_page(*v, level, dbase);
    if (pg && impl_->read(pg * kPageBlocks, impl_->page))
        std::memcpy(out, impl_->page, kPageBytes);
    return true;
}

bool FamilyWriter::entry(uint32_t vvid, uint64_t vblock, vtte_t &out) const
{
    std::lock_guard<std::mutex> g(impl_->mu);
    const vvol_t *v = impl_->member(vvid);
    if (!v)
        return false;
    out = tte_of(0);
    uint64_t pg = impl_->table_page(*v, 3, vblock);
    if (pg && impl_->read(pg * kPageBlocks, impl_->page))
        std::memcpy(&out, impl_->page + 8 * ((vblock / kPageBlocks) & 2047), 8);
    return true;
}

bool FamilyWriter::set_entry(uint32_t vvid, uint64_t vblock, const vtte_t &e, std::string &error)
{
    std::lock_guard<std::mutex> g(impl_->mu);
    Impl &m = *impl_;
    const vvol_t *v = m.member(vvid, error);
    if (!v)
        return false;
    if (vblock % kPageBlocks || vblock >= v->v_usr.vvsp_sz) {
        error = "virtual block " + hexs(vblock) + " is no page of volume " + std::to_string(vvid);
        return false;
    }
    uint64_t raw = tte_raw(e);
    if (tte_type(raw) == VT_DTTE && !tte_is_zero(raw) &&
        (tte_bid(raw) < kSD || tte_bid(raw) > kSD2 || !m.used(static_cast<int>(tte_bid(raw)), tte_page(raw)))) {
        error = "data entry " + hexs(raw) + " names no page in use";
        return false;
    }
    uint64_t l1 = Impl::below(tte_raw(v->v_l1ptp));
    if (!l1) {
        error = "volume " + std::to_string(vvid) + " has no level-1 table";
        return false;
    }
    uint64_t pg = l1;
    for (int level = 1; level < 3; ++level) {
        uint64_t next = m.table_page(*v, level + 1, vblock);
        if (!next && !m.new_table(pg, (vblock / kLevelSpan[level]) & 2047, next, error))
            return false;
        pg = next;
    }
    return m.put(pg, (vblock / kPageBlocks) & 2047, raw, nullptr, error) &&
           m.journal("set " + std::to_string(vvid) + " " + hexs(vblock) + " " + hexs(raw), error);
}

bool FamilyWriter::clear_entry(uint32_t vvid, uint64_t vblock, bool free_data, std::string &error)
{
    std::lock_guard<std::mutex> g(impl_->mu);
    Impl &m = *impl_;
    const vvol_t *v = m.member(vvid, error);
    if (!v)
        return false;
    uint64_t pg = m.table_page(*v, 3, vblock), old = 0;
    if (!pg)
        return true;
    if (!m.put(pg, (vblock / kPageBlocks) & 2047, 0, &old, error))
        return false;
    if (free_data && !m.free_data(old, error))
        return false;
    return m.journal("clear " + std::to_string(vvid) + " " + hexs(vblock - vblock % kPageBlocks), error);
}

bool FamilyWriter::drop_volume(uint32_t vvid, bool free_data, std::string &error)
{
    std::lock_guard<std::mutex> g(impl_->mu);
    Impl &m = *impl_;
    const vvol_t *v = m.member(vvid, error);
    if (!v)
        return false;
    if (uint64_t l1 = Impl::below(tte_raw(v->v_l1ptp)))
        if (!m.drop(l1, 1, free_data, error))
            return false;
    if (uint64_t hat = Impl::below(tte_raw(v->v_elroot)))
        if (!m.account(kSA, hat, false, error))
            return false;
    return m.journal("drop " + std::to_string(vvid), error);
}

bool FamilyWriter::alloc_page(int space, uint64_t &page, std::string &error)
{
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->alloc(space, page, error);
}

bool FamilyWriter::free_page(int space, uint64_t page, std::string &error)
{
    std::lock_guard<std::mutex> g(impl_->mu);
    if (space < 0 || space >= kSpaces) {
        error = "no space " + std::to_string(space);
        return false;
    }
    return impl_->account(space, page, false, error);
}

bool FamilyWriter::page_used(int space, uint64_t page) const
{
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->used(space, page);
}

} // namespace famgen
