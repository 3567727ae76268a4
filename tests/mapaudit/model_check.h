// The fixtures of mapaudit against the kernel and system manager model serving the test's array
// root: the selection loaded as main loads it, the journal's fields, runs of the program, and the
// family check of famgen's families in process with their notify records and manifest rows.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "child.h"
#include "famgen/famgen.h"
#include "famgen/manifest.h"
#include "fixture.h"
#include "mapaudit.h"
#include "mapaudit_family.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_ldmap.h"
#include "mapaudit_sysmgr.h"
#include "model_fixture.h"

namespace mapaudit_test {

// Three families of a base and a read-only snapshot each: fa (100) over LDs 300 (owner 0) and
// 301 (owner 1), its SD in four regions that alternate 301, 300, 301, 300; fb (200); fc (300).
const char kRecipe[] = "nodes 2\n"
                     "family fa\nid 100\nsa 64M\nsd 512M\nsize 1G\npages 50\n"
                     "ld 300 owner=0 backup=1\nld 301 owner=1 backup=0\n"
                     "snap fa.s1 parent=fa kind=ro pages=5\n"
                     "family fb\nid 200\nsa 32M\nsd 64M\nsize 1G\npages 20\nsnap fb.s1 parent=fb kind=ro pages=2\n"
                     "family fc\nid 300\nsa 32M\nsd 64M\nsize 1G\npages 20\nsnap fc.s1 parent=fc kind=ro pages=2\n";

class MapauditModel : public arraytest::ModelTest {
protected:
    std::string fixture() const override { return kRecipe; }
    void SetUp() override
    {
        ModelTest::SetUp();
        setenv("QOR_INTERVALS", "1000", 1);
        mkdir((root_ + "/var/log").c_str(), 0755);
        mkdir((root_ + "/var/log/qor").c_str(), 0755);
        mapaudit_test::reset_run_settings();
        mapaudit_ld_owner_init();
        global_thdpool_sz = 2;
    }
    void TearDown() override
    {
        free_vvldmap();
        release_vv_records();
        mapaudit_sysmgr_reset();
        mapaudit_test::reset_run_settings();
        qor_free(vvlist);
        vvlist = nullptr;
        ModelTest::TearDown();
    }
    void names(const std::vector<std::string> &list)
    {
        qor_free(vvlist);
        vvlist = static_cast<char(*)[MA_NAME_LEN]>(qor_alloc((list.size() + 1) * MA_NAME_LEN));
        vvlstcnt = 0;
        for (const std::string &n : list)
            qor_strncpy(vvlist[vvlstcnt++], n.c_str(), MA_NAME_LEN);
    }
    std::vector<std::string> loaded() const
    {
        std::vector<std::string> out;
        for (uint16_t i = 0; i < vvcnt; i++)
            out.emplace_back(vvs[i].v_name);
        return out;
    }
    vvol_t *record(const std::string &name)
    {
        for (uint16_t i = 0; i < vvcnt; i++) {
            if (name == vvs[i].v_name)
                return &vvs[i];
        }
        return nullptr;
    }
    // The selection loaded and indexed, as main and the dispatch do.
    void load(const std::vector<std::string> &list)
    {
        names(list);
        ASSERT_EQ(0, get_vv_info()) << error_string;
        init_mvid_lookup(vvs, vvcnt);
    }
    static std::string field(const std::string &line, const std::string &key)
    {
        size_t at = line.find(" " + key + "=");
        if (at == std::string::npos)
            return "";
        at += key.size() + 2;
        return line.substr(at, line.find(' ', at) - at);
    }
    ChildResult run(const std::vector<std::string> &args, const std::vector<std::string> &env = {})
    {
        return mapaudit_test::run_mapaudit(args, root_, {}, env);
    }
};

// The family check of famgen's families, in process and as whole runs of the program (the
// deriving test gives the recipe).
class FamilyRuns : public MapauditModel {
protected:
    void SetUp() override
    {
        MapauditModel::SetUp();
        mapaudit_p0_names_init();
    }
    static std::string unquoted(const std::string &v)
    {
        return v.size() >= 2 && v.front() == '"' ? v.substr(1, v.size() - 2) : v;
    }
    // The notify records since from, in famgen's manifest form.
    std::vector<std::string> notifies(uint64_t from)
    {
        std::vector<std::string> out;
        for (const std::string &l : journal("MCVV_MAPAUDIT_NOTIFY", from)) {
            if (l.find("RETURN_SNAP_SPACE") != std::string::npos)
                continue;
            const char *op = l.find("REQUEST_CK_START") != std::string::npos ? "REQUEST_CK_START" : "RETURN_CK_STATUS";
            out.push_back(std::string(op) + " " + unquoted(field(l, "name")) + " " + unquoted(field(l, "sname")) +
                          " starting=" + field(l, "starting") + " fixing=" + field(l, "fixing") +
                          " is_valid=" + field(l, "is_valid"));
        }
        return out;
    }
    std::vector<std::string> manifest(const std::string &family, const std::string &phase, const std::string &kind)
    {
        std::vector<famgen::ManifestRow> rows;
        std::string err;
        EXPECT_TRUE(famgen::read_manifest(famgen::manifest_path(root_), rows, err)) << err;
        return famgen::manifest_texts(rows, family, phase, kind);
    }
    // The first block of each page in which two images differ.
    static std::vector<uint64_t> changed_pages(const std::string &a, const std::string &b)
    {
        std::vector<uint64_t> out;
        for (size_t at = 0; at < a.size() && at < b.size(); at += PAGE_SIZE)
            if (a.compare(at, PAGE_SIZE, b, at, PAGE_SIZE) != 0)
                out.push_back(at / 512);
        return out;
    }
    // One family checked in this process, as the dispatch does: its maps, the check, the release.
    struct Checked {
        int result;
        std::string out, error;
    };
    Checked check(const std::string &name)
    {
        load({name});
        mapaudit_pools_create();
        Checked c;
        testing::internal::CaptureStdout();
        // The claim logs go to the run's log directory, dumped with the main log.
        EXPECT_EQ(0, setup_mapaudit_logger());
        get_vvldmap(&vvs[0]);
        c.result = error_recorded() ? -1 : check_vvfamily(&vvs[0]);
        dump_logs();
        c.out = testing::internal::GetCapturedStdout();
        c.error = error_recorded() ? error_string : "";
        free_vvldmap();
        mapaudit_pools_destroy();
        return c;
    }
};

} // namespace mapaudit_test
