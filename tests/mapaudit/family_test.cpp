// The record index and the family relations built on it, in process.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "child.h"
#include "fixture.h"
#include "mapaudit_family.h"
#include "mapaudit_sysmgr.h"

using namespace mapaudit_test;

namespace {

struct Vol {
    const char *name;
    uint32_t id, parent, rwchild, rochild;
    bool readonly;
};

class Families : public RootedTest {
protected:
    void TearDown() override
    {
        release_vv_records();
        mapaudit_sysmgr_reset();
        RootedTest::TearDown();
    }
    void load(const std::vector<Vol> &vols)
    {
        vvs = static_cast<vvol_t *>(qor_alloc(sizeof(vvol_t) * vols.size()));
        vvcnt = 0;
        for (const Vol &v : vols) {
            vvol_t &r = vvs[vvcnt++];
            strcpy(r.v_name, v.name);
            r.v_id = v.id;
            r.v_parent = v.parent;
            r.v_rwchild = v.rwchild;
            r.v_rochild = v.rochild;
            r.v_readonly = v.readonly;
        }
        init_mvid_lookup(vvs, vvcnt);
    }
    vvol_t *id(uint32_t i) { return mvid2vvol[i]; }
};

// base 1 -> rw 2 -> ro 3 -> ro 4; base 1 -> ro 5; another family: base 9 -> rw 10.
const std::vector<Vol> kTree = {
    {"base", 1, NODSK, 2, 5, false}, {"rw", 2, 1, NODSK, 3, false}, {"ro", 3, 2, NODSK, 4, true},
    {"roro", 4, 3, NODSK, NODSK, true}, {"ro5", 5, 1, NODSK, NODSK, true}, {"b9", 9, NODSK, 10, NODSK, false},
    {"rw10", 10, 9, NODSK, NODSK, false},
};

TEST_F(Families, BaseAndCopyOf)
{
    load(kTree);
    EXPECT_EQ(id(1), get_base_vvol(id(4)));
    // Building from the base filled every descendant.
    for (uint32_t i : {1u, 2u, 3u, 5u})
        EXPECT_EQ(id(1), mvid2base[i]) << i;
    EXPECT_EQ(nullptr, mvid2base[9]);
    EXPECT_EQ(id(9), get_base_vvol(id(10)));

    EXPECT_EQ(nullptr, mapaudit_get_vv_copyof(id(1)));
    EXPECT_EQ(id(1), mapaudit_get_vv_copyof(id(2)));  // read-write: its parent
    EXPECT_EQ(id(2), mapaudit_get_vv_copyof(id(3)));  // read-only of a read-write
    EXPECT_EQ(id(2), mapaudit_get_vv_copyof(id(4)));  // read-only of a read-only of a read-write
    EXPECT_EQ(id(1), mapaudit_get_vv_copyof(id(5)));
}

TEST_F(Families, LinksThatLeadNowhere)
{
    // A child link to a record that is not loaded, and a cycle of child links, end the walk.
    load({{"base", 1, NODSK, 2, 77, false}, {"rw", 2, 1, 1, NODSK, false}});
    EXPECT_EQ(id(1), get_base_vvol(id(2)));
    // A snapshot whose parent is not loaded has no base: an assertion, in check mode status 1.
    ChildResult r = run_in_child([this] {
        load({{"orphan", 3, 40, NODSK, NODSK, true}});
        mapaudit_get_vv_copyof(id(3));
    });
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.out.find("Assertion failed: vv != NULL\n")) << r.out;
    r = run_in_child([this] {
        load({{"orphan", 3, 40, NODSK, NODSK, true}});
        get_base_vvol(id(3));
    });
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(0u, r.out.find("Assertion failed: base != NULL\n")) << r.out;
}

} // namespace
