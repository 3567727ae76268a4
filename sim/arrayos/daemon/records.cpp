// The model's records as famgen's seed holds them: loaded at the start, written back whenever a
// record changes, so that the root tells what the model holds (and famgen's writer, reopened,
// knows the volumes the model made).
#include <unistd.h>

#include <map>

#include "daemon.h"
#include "env.h"
#include "famgen/seed.h"

namespace aosd {

namespace {

bool exists(const std::string &path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

} // namespace

bool load_records(Model &m, std::string &why)
{
    std::string path = famgen::seed_path(m.root);
    if (!exists(path))
        return true;
    famgen::Seed seed;
    if (!famgen::read_seed(path, seed, why))
        return false;
    std::lock_guard<std::mutex> g(m.mu);
    m.online = seed.online != 0 ? seed.online : 1;
    m.online_now = m.online;
    m.master = m.node_online(seed.master) ? seed.master : 0;
    m.lds.clear();
    for (const famgen::SeedLd &l : seed.lds)
        m.lds.push_back({l.id, l.owner, l.backup});
    m.vvols = seed.vvols;
    m.regions.clear();
    for (const famgen::SeedRegion &r : seed.regions)
        m.regions.push_back({r.base, r.space, r.map});
    m.downers.clear();
    for (const famgen::SeedDowner &d : seed.downers)
        m.downers.push_back({d.vvid, d.cycle, d.regions});
    m.views.clear();
    for (const famgen::SeedView &v : seed.views)
        m.views.push_back({v.vvid, v.level, v.vblock, v.nodes});
    std::map<uint32_t, std::string> data(seed.data.begin(), seed.data.end());
    m.pages.set_data(data);
    m.reindex();
    return true;
}

void Model::save_records()
{
    std::string path = famgen::seed_path(root), why;
    famgen::Seed seed;
    if (exists(path) && !famgen::read_seed(path, seed, why)) {
        journal.add(Line(-1, 0, "records").word("unsaved").text("why", why));
        return;
    }
    seed.online = online;
    seed.master = master;
    seed.lds.clear();
    for (const Ld &l : lds)
        seed.lds.push_back({l.id, l.owner, l.backup});
    seed.vvols = vvols;
    seed.regions.clear();
    for (const Region &r : regions)
        seed.regions.push_back({r.base, r.space, r.map});
    seed.downers.clear();
    for (const Downer &d : downers)
        seed.downers.push_back({d.vvid, d.cycle, d.regions});
    seed.views.clear();
    for (const View &v : views)
        seed.views.push_back({v.vvid, v.level, v.vblock, v.nodes});
    // The page bytes of volumes that are gone go with them.
    std::vector<std::pair<uint32_t, std::string>> data;
    for (const auto &d : seed.data)
        if (vv(d.first) != nullptr)
            data.push_back(d);
    seed.data.swap(data);
    if (!arrayos::make_parent_dirs(path) || !famgen::write_seed(path, seed, why)) {
        journal.add(Line(-1, 0, "records").word("unsaved").text("why", why));
        return;
    }
    pages.reset();
}

} // namespace aosd
