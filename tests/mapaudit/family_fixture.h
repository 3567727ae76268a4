// A family f0 (id 100) written by famgen into the scratch root, its records loaded into vvs, and
// the family's metadata records released after each test: the fixture of the metadata checks
// (P0, L2TOC, L1H and L1XH, claims).
#pragma once

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "famgen/famgen.h"
#include "famgen/seed.h"
#include "fixture.h"
#include "mapaudit_family.h"
#include "mapaudit_io.h"
#include "mapaudit_l1h.h"
#include "mapaudit_l2toc.h"
#include "mapaudit_ldmap.h"
#include "mapaudit_sysmgr.h"
#include "mapaudit_toc.h"

namespace mapaudit_test {

class FamilyImage : public RootedTest {
protected:
    void TearDown() override
    {
        release_metadata();
        if (vvsa_cfpl != nullptr)
            mapaudit_pools_destroy();
        release_vv_records();
        mapaudit_sysmgr_reset();
        free_vvldmap();
        RootedTest::TearDown();
    }
    // What the family's reading built (more in the fixtures that read more).
    virtual void release_metadata()
    {
        free_l2toc(&l2tochar1, &l2har1, &l2har1cnt);
        free_l2toc(&l2tochar5[0], &l2har5[0], &l2har5cnt[0]);
        free_l2toc(&l2tochar5[1], &l2har5[1], &l2har5cnt[1]);
        for (mo_dlist_t *list : {&l1har1, &l1har5[0], &l1har5[1], &l1xhar5[0], &l1xhar5[1]})
            free_admpagelist(list);
        free_p0toc();
    }
    // A base recipe of 50 pages in a 32M SA and a 64M SD; extra recipe lines after it.
    vvol_t *generate(const std::string &extra)
    {
        std::string recipe = "family f0\nid 100\nsa 32M\nsd 64M\nsize 1G\npages 50\n" + extra;
        std::string err;
        EXPECT_TRUE(famgen::generate(recipe, root_.path(), err)) << err;
        seed_ = famgen::Seed{};
        EXPECT_TRUE(famgen::read_seed(famgen::seed_path(root_.path()), seed_, err)) << err;
        release_vv_records();
        vvs = static_cast<vvol_t *>(qor_alloc(sizeof(vvol_t) * seed_.vvols.size()));
        memcpy(vvs, seed_.vvols.data(), sizeof(vvol_t) * seed_.vvols.size());
        vvcnt = static_cast<uint16_t>(seed_.vvols.size());
        return &vvs[0];
    }
    // The family's region list as sysmgr would give it (showmp), from the seed or as given:
    // (space, vvoff, length, hole) in list order.
    struct Region {
        int space;
        uint64_t vvoff, length;
        bool hole;
    };
    void set_regions(const std::vector<Region> &regions)
    {
        qor_free(showmp);
        showmp = static_cast<showvvmp_t *>(qor_alloc(sizeof(showvvmp_t) + sizeof(vlmap_t) * (regions.size() + 1)));
        for (size_t k = 0; k < regions.size(); k++) {
            vlmap_t &m = showmp->showvvmp_vlmaps[k];
            m.vlm_vvoff = regions[k].vvoff;
            m.vlm_length = static_cast<uint32_t>(regions[k].length);
            m.vlm_next = regions[k].hole ? VLM_HOLE : nullptr;
            if (regions[k].space == 3)
                showmp->showvvmp_usrcnt++;
            else
                showmp->showvvmp_snpcnt[regions[k].space]++;
        }
    }
    void seed_regions()
    {
        std::vector<Region> regions;
        for (const famgen::SeedRegion &r : seed_.regions)
            if (r.base == 100)
                regions.push_back({r.space, r.map.vlm_vvoff, r.map.vlm_length, r.map.vlm_next == VLM_HOLE});
        set_regions(regions);
    }
    vvol_t *generate_corrupt(const std::string &corruption)
    {
        return generate(corruption.empty() ? "" : "corrupt " + corruption + "\n");
    }
    famgen::Seed seed_;
    std::string image_path() const { return root_.path() + "/dev/qordev/vvsa/100"; }
    std::string image() const { return read_file(image_path()); }
    void write_image(const std::string &img)
    {
        FILE *f = fopen(image_path().c_str(), "r+b");
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(img.size(), fwrite(img.data(), 1, img.size(), f));
        fclose(f);
    }
    // A run's mode is fixed from its start (descriptors open read-write only in fix mode): the
    // pools made again for it, the family's state cleared.
    void start(uint8_t fix)
    {
        release_metadata();
        if (vvsa_cfpl != nullptr)
            mapaudit_pools_destroy();
        adm_fix = fix;
        clear_error();
        atomic_set(&ercnt, 0);
        atomic_set(&nfercnt, 0);
        global_thdpool_sz = 2;
        mapaudit_pools_create();
        mapaudit_p0_names_init();
    }
    // Closes the descriptors, so that the next read sees what was written.
    void finish()
    {
        release_metadata();
        if (vvsa_cfpl != nullptr)
            mapaudit_pools_destroy();
    }
};

} // namespace mapaudit_test
