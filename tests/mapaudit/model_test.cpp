// mapaudit against the kernel and system manager model serving this test's array root: the
// volume listings of a selection, the notify reports and task texts as the model journals them,
// the LD maps from the model's region lists, the LD owners and remote pages, whole runs of the
// program (-j, an empty selection, a snapshot, a device that never appears), and the family
// check's reports for famgen's families.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child.h"
#include "famgen/famgen.h"
#include "famgen/manifest.h"
#include "mapaudit.h"
#include "mapaudit_excp.h"
#include "mapaudit_family.h"
#include "mapaudit_helper.h"
#include "mapaudit_io.h"
#include "mapaudit_ldmap.h"
#include "mapaudit_sysmgr.h"
#include "fixture.h"
#include "model_check.h"

namespace {

using mapaudit_test::ChildResult;
using mapaudit_test::MapauditModel;

// Checks the program against a model that answers its requests and journals them, over volume
// images that famgen builds from the recipe a fixture returns. A test marks the journal with
// journal_next, then works in process (load, check) or starts the whole program (run), and
// compares the output, the records journaled since the mark and the bytes of the image. For
// corrupt families the expected texts come from famgen's manifest, read by family, phase and kind.
// Records loaded in process are globals, so a test that loads again first calls release_vv_records
// and mapaudit_sysmgr_reset. Fix runs change the image, so their order matters, and some tests put
// the original back between them.
TEST_F(MapauditModel, NamesOfOneFamilyLoadItOnce)
{
    uint64_t from = journal_next();
    load({"fa", "fa.s1"});
    EXPECT_EQ((std::vector<std::string>{"fa", "fa.s1"}), loaded());
    std::vector<std::string> sliced = journal("MCVV_SHOW_SLICED_DIRECT", from);
    ASSERT_EQ(2u, sliced.size());
    EXPECT_EQ("\"fa|fa.s1\"", field(sliced[0], "filter"));
    EXPECT_EQ("\"100\"", field(sliced[1], "filter"));
    std::vector<std::string> full = journal("MCVV_SHOW_DIRECT", from);
    ASSERT_EQ(1u, full.size());
    EXPECT_EQ("\"100\"", field(full[0], "filter"));
}

TEST_F(MapauditModel, UnknownNameAmongKnownOnes)
{
    // The unknown name does not stop the load. Both known names bring in their whole families, fb
    // too, although only its snapshot was named.
    load({"nosuch", "fb.s1", "fc"});
    EXPECT_EQ((std::vector<std::string>{"fb", "fb.s1", "fc", "fc.s1"}), loaded());
    testing::internal::CaptureStdout();
    // The load succeeded in spite of the unknown name; it is the dispatch that turns it into an
    // error.
    mapaudit_dispatch();
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ("Invalid volume name: nosuch\n", error_string);
}

TEST_F(MapauditModel, AllVolumesAcrossThreeCursorReplies)
{
    // With two volumes a reply, the six volumes of the recipe need three replies.
    ctl({"set", "chunk", "2"});
    uint64_t from = journal_next();
    load({});
    EXPECT_EQ(6u, vvcnt);
    std::vector<std::string> full = journal("MCVV_SHOW_DIRECT", from);
    ASSERT_EQ(3u, full.size());
    // The first request starts at cursor 0, the second carries on from a cursor the model gave
    // out, and a "next" of 0 in the third reply ends the loop. Stopping early would lose fc, and
    // ignoring the 0 would start again from the beginning.
    EXPECT_EQ("0", field(full[0], "cursor"));
    EXPECT_NE("0", field(full[1], "cursor"));
    EXPECT_EQ("0", field(full[2], "next"));
    for (const std::string &l : full)
        EXPECT_EQ("2", field(l, "count")) << l;
    // Families stay whole: each base is followed by its snapshot.
    EXPECT_EQ((std::vector<std::string>{"fa", "fa.s1", "fb", "fb.s1", "fc", "fc.s1"}), loaded());
}

TEST_F(MapauditModel, IdsBeyondTheIndexAreRefused)
{
    // The index holds 65536 ids: a record beyond it is refused whole, before any family.
    ctl({"vv", "create", "big", "v_id=70000"});
    // get_vv_info is called directly here, because load asserts that it succeeds.
    names({});
    EXPECT_NE(0, get_vv_info());
    // The volume has no parent; that field prints as 4294967294, which is -2 as an unsigned 32-bit
    // number.
    EXPECT_STREQ("Volume 'big' has id 70000 or parent 4294967294 beyond the 65536 ids mapaudit indexes.\n",
                 error_string);
    ChildResult r = run({"-a"});
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\nerror: Volume 'big' has id 70000")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("We will only do")) << r.out; // no dispatch
}

TEST_F(MapauditModel, RunsThatEndBeforeAnyFamily)
{
    // The two ends have different exit statuses: 7 when the selection matches no volume, 1 when it
    // names a snapshot, which cannot be checked on its own.
    ChildResult r = run({"nosuch"});
    EXPECT_EQ(7, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\nerror: No volumes to check.\n")) << r.out;
    r = run({"fa.s1"});
    EXPECT_EQ(1, r.status) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\nerror: Cannot do meta check on snapshot 'fa.s1'.\n")) << r.out;
}

TEST_F(MapauditModel, BlockDifferenceOfABaseVolume)
{
    uint64_t from = journal_next();
    ChildResult r = run({"-j", "100"});
    EXPECT_EQ(0, r.status);
    // 50 data entries of 32 blocks, against no other volume.
    EXPECT_EQ(mapaudit_test::version_line() + "Found 1600 differing blocks \n", r.out);
    std::vector<std::string> lines = journal("VVCMD_SSDIFF", from);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("100", field(lines[0], "ss1"));
    EXPECT_EQ("-2", field(lines[0], "ss2"));
    // The count the program prints is the one the model journals for the request: 50 entries times
    // 32 blocks are 1600.
    EXPECT_EQ("1600", field(lines[0], "diff"));
}

TEST_F(MapauditModel, NotifyTable)
{
    // In these rows fixing is 1 whenever fix is off. With fix on it is 2 for an invalid family, 6
    // for a valid one without errors and 10 for a valid one with errors. The is_valid sent follows
    // valid, except that with fix on a nonzero excp turns it into 0, unless the run is manual and
    // report_invalid is 0: rows three, four and five differ in just these two settings and give 0,
    // 1 and 0.
    struct Row {
        uint8_t fix, valid;
        uint32_t errors, excp;
        uint8_t manual;
        int32_t report_invalid;
        const char *fixing, *is_valid;
    } rows[] = {
        {0, 1, 3, 1, 0, 0, "1", "1"},  {0, 0, 0, 0, 1, 0, "1", "0"},  {1, 1, 3, 1, 0, 0, "10", "0"},
        {1, 1, 3, 1, 1, 0, "10", "1"}, {1, 1, 3, 1, 1, 1, "10", "0"}, {1, 1, 0, 0, 0, 0, "6", "1"},
        {1, 0, 3, 0, 0, 0, "2", "0"},  {1, 1, 0, 2, 0, 0, "6", "0"},
    };
    for (const Row &r : rows) {
        // talktosysmgr takes these three from globals and not from its arguments, so each row has
        // to set all of them or it would inherit the row before.
        adm_fix = r.fix;
        manual_run = r.manual;
        mapaudit_var_report_invalid_meta = r.report_invalid;
        uint64_t from = journal_next();
        EXPECT_EQ(0, talktosysmgr(RETURN_CK_STATUS, "fa", "NIL", 0, r.valid, nullptr, r.errors, r.excp));
        std::vector<std::string> lines = journal("MCVV_MAPAUDIT_NOTIFY", from);
        ASSERT_EQ(1u, lines.size());
        SCOPED_TRACE(lines[0]);
        EXPECT_EQ(r.fixing, field(lines[0], "fixing"));
        EXPECT_EQ(r.is_valid, field(lines[0], "is_valid"));
        EXPECT_EQ(r.manual ? "1" : "0", field(lines[0], "manual"));
        EXPECT_EQ("\"NIL\"", field(lines[0], "sname"));
    }
    EXPECT_FALSE(error_recorded());
}

TEST_F(MapauditModel, StartRequestWithoutSysmgrIsNoLeave)
{
    // Granted: 0. Refused at the attach: not sent, the error recorded, exit status 32.
    uint64_t from = journal_next();
    EXPECT_EQ(0, talktosysmgr(REQUEST_CK_START, "fa", "NIL", 1, 0, nullptr, 0, 0));
    std::vector<std::string> lines = journal("MCVV_MAPAUDIT_NOTIFY", from);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("1", field(lines[0], "starting"));
    ctl({"script", "attach", "times=always", "refuse", "sysmgr", "is", "busy"});
    // The first request left the program attached. Dropping that connection makes the next request
    // attach again and so meet the scripted refusal.
    arrayos::client::drop();
    from = journal_next();
    EXPECT_NE(0, talktosysmgr(REQUEST_CK_START, "fa", "NIL", 1, 0, nullptr, 0, 0));
    // The request never reached the system manager, so there was no answer at all. The caller must
    // see a nonzero result, or it would take the silence for leave to start.
    EXPECT_TRUE(journal("MCVV_MAPAUDIT_NOTIFY", from).empty());
    EXPECT_STREQ("Unable to attach to sysmgr.\n", error_string);
    EXPECT_EQ(MA_EXIT_SYSMGR, exit_code);
}

TEST_F(MapauditModel, TaskTextsForTheTasksVolumeOnly)
{
    load({"fa"});
    vvol_t *fa = record("fa");
    ASSERT_NE(nullptr, fa);
    fa->v_ss_tskid = 7;
    uint64_t from = journal_next();
    mapaudit_task_update("checked 1 of 2\n", fa); // no task id for the run
    // From here on the run has a task id equal to that of fa. The next three calls still send
    // nothing: an empty text, no volume, and a volume that does not carry this task id.
    taskid = 7;
    mapaudit_task_update("", fa);
    mapaudit_task_update("checked 2 of 2\n", nullptr);
    mapaudit_task_update("checked 2 of 2\n", record("fa.s1"));
    // The one call that sends: both ids are 7 and the text is not empty. It is cut from 1500 to
    // 1024 characters.
    mapaudit_task_update(std::string(1500, 't').c_str(), fa);
    std::vector<std::string> lines = journal("MC_STARTTASK_APPEND", from);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("7", field(lines[0], "taskid"));
    EXPECT_EQ("\"" + std::string(1024, 't') + "\"", field(lines[0], "text"));
}

TEST_F(MapauditModel, SaOfTheRegionsAgainstTheRecord)
{
    // The record now says 0x10000 blocks of SA, half of what the regions hold: 64M in blocks of
    // 512 bytes are 0x20000.
    ctl({"vv", "change", "100", "v_snp0=0x10000"});
    load({"fa"});
    get_vvldmap(record("fa"));
    EXPECT_FALSE(error_recorded()) << error_string;
    // Without fix the size of the mapped regions is used and the record's smaller one causes no
    // error.
    EXPECT_EQ(0x20000u, mapaudit_get_vsz(record("fa"), SA_ID));
    // Each map entry covers 32M here, so the 64M of SA take two entries and the 512M of SD take
    // 16.
    EXPECT_EQ(2u, sadmap_len);
    EXPECT_EQ(300u, sadmap[1].vlm_ldid);
    EXPECT_EQ(16u, sddmap_len);
    free_vvldmap();

    // Starts over as a new run would: the records, the connection state and the table of LD owners
    // are all globals left by the first half.
    release_vv_records();
    mapaudit_sysmgr_reset();
    mapaudit_ld_owner_init();
    // With fix on, the same difference between regions and record is an error.
    adm_fix = 1;
    load({"fa"});
    get_vvldmap(record("fa"));
    EXPECT_STREQ("Cannot fix vv 'fa' since SA size mismtaches between vlmap (0x20000 blocks) and SA size (0x10000 "
                 "blocks).\n",
                 error_string);
    // After the refusal no half-built map may stay behind, since later code goes by the length and
    // the pointer.
    EXPECT_EQ(0u, sadmap_len);
    EXPECT_EQ(nullptr, sddmap);
}

TEST_F(MapauditModel, RemotePages)
{
    load({"fa"});
    vvol_t *fa = record("fa"), *s1 = record("fa.s1");
    get_vvldmap(fa);
    ASSERT_FALSE(error_recorded()) << error_string;
    // The regions take the LDs in turn: the SA on 300, the SD on 301, 300, 301, 300, the user
    // space (thin: one region) on 301.
    ASSERT_EQ(301u, mapaudit_get_lid(fa, 0, 0));
    // 512M of SD are 0x100000 blocks, so each of the four regions spans 0x40000 of them. Block
    // 0x100 lies in the first region, on LD 301, and block 0x40000 opens the second, on LD 300.
    ASSERT_EQ(301u, mapaudit_get_lid(fa, 0x100, AR_TYPE_SD));
    ASSERT_EQ(300u, mapaudit_get_lid(fa, 0x40000, AR_TYPE_SD));
    arg_claim_epg_t ctx{};
    ctx.ace_vv = s1;
    ctx.ace_bvv = fa;
    ctx.ace_rwvv = s1;
    // An entry holds a page number, hence the division by 32 blocks a page: block 0x100 is page 8
    // and block 0x40000 is page 0x2000. The user page at 0x20 lies on LD 301, so the first entry
    // shares its LD and the second is on an LD with another owner.
    const vtte_t local = {VT_DTTE, 0, SD_ID, 0x100 / 32, 0};
    const vtte_t remote = {VT_DTTE, 0, SD_ID, 0x40000 / 32, 0};
    const vtte_t nowhere = {VT_DTTE, 0, SNP_SD_ID, 1, 0}; // no SD2 map
    // The first question about LD 300 fails: its owner is unknown (253), which differs from
    // LD 301's known owner, and it is asked again next time.
    ctl({"script", "MCLD_SHOW_ID", "nth=2", "answer", "2", "no", "such", "LD"});
    uint64_t from = journal_next();
    EXPECT_EQ(1, mapaudit_is_rempg(&ctx, &remote, 0x20));
    EXPECT_EQ(0, mapaudit_is_rempg(&ctx, &local, 0x20));
    EXPECT_EQ(1, mapaudit_is_rempg(&ctx, &remote, 0x20));
    // An entry in a space that has no map cannot be placed on any LD; it counts as not remote and
    // asks nothing.
    EXPECT_EQ(0, mapaudit_is_rempg(&ctx, &nowhere, 0x20));
    EXPECT_EQ(0u, mapaudit_get_ld_toc_owner(300));
    EXPECT_EQ(1u, mapaudit_get_ld_toc_owner(301));
    std::vector<std::string> asked = journal("MCLD_SHOW_ID", from);
    // Four questions about pages and two about owners cost only three requests. The owner of 301
    // is asked once and kept, the refused answer for 300 is not kept, and the second answer for
    // 300 then serves all later calls.
    ASSERT_EQ(3u, asked.size());
    EXPECT_EQ("301", field(asked[0], "ld"));
    EXPECT_EQ("1", field(asked[0], "owner"));
    EXPECT_EQ("2", field(asked[1], "status")); // the scripted refusal

    EXPECT_EQ("300", field(asked[2], "ld"));
    EXPECT_EQ("0", field(asked[2], "owner"));
}

TEST_F(MapauditModel, DeviceThatNeverAppearsIsListedBySysmgr)
{
    std::string dir = SHOWVV_DIR;
    std::string root = root_;
    // A child process is needed because the read ends the program with status 4 once the device
    // has failed to appear. PATH is changed there too, so the parent keeps its own.
    ChildResult r = mapaudit_test::run_in_child([dir] {
        setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
        mapaudit_pools_create();
        vvol_t base{};
        // The recipe has no volume 555, so no device of that number ever turns up. NODSK as parent
        // makes the record a base, and the nonzero size gives it an SA that holds the page to be
        // read.
        base.v_id = 555;
        base.v_parent = NODSK;
        base.v_snp[0].vvsn_space.vvsp_sz = 0x100;
        uint8_t page[PAGE_SIZE];
        admvvio(&base, DO_READ, 0, page, PAGE_SIZE);
    });
    EXPECT_EQ(4, r.status);
    size_t at = r.out.find("Active VVSA's from Sysmgr:\n");
    ASSERT_NE(std::string::npos, at) << r.out;
    // Only the text after the heading is searched, so a volume name printed earlier cannot satisfy
    // the checks.
    std::string listing = r.out.substr(at);
    for (const char *name : {"fa", "fa.s1", "fb", "fc.s1"})
        EXPECT_NE(std::string::npos, listing.find(name)) << listing;
    EXPECT_EQ(std::string::npos, listing.find("Error running cmd")) << listing;
    EXPECT_NE(std::string::npos, r.out.find(" 100\n")) << r.out; // fa's device in the ls -al listing
}

// fp (100): P0 with a wrong checksum; fs (200): an SA without SD or SD2; fg (300): as famgen makes it.
const char kFamilies[] = "nodes 2\n"
                         "family fp\nid 100\nsa 32M\nsd 64M\nsize 1G\npages 50\ncorrupt p0-checksum\n"
                         "family fs\nid 200\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt sa-without-sd\n"
                         "family fg\nid 300\nsa 32M\nsd 64M\nsize 1G\npages 20\n";

// The family check of famgen's families, in process and as whole runs of the program.
class FamilyCheck : public mapaudit_test::FamilyRuns {
protected:
    std::string fixture() const override { return kFamilies; }
};

TEST_F(FamilyCheck, CorruptP0IsReportedInvalid)
{
    for (const char *mode : {"-n", "-y"}) {
        SCOPED_TRACE(mode);
        const bool fix = mode[1] == 'y';
        uint64_t from = journal_next();
        mapaudit_test::ChildResult r = mapaudit_test::run_mapaudit({mode, "fp"}, root_, {}, {});
        EXPECT_NE(std::string::npos, r.out.find("\nerror: --P0_HTOC Corrupted p0_htoc, cannot fix.\n")) << r.out;
        // Only the fixing value differs between the modes, 1 for a check and 2 for a fix. The
        // final record does not go beyond 2, because nothing could be repaired.
        const std::vector<std::string> expected =
            fix ? std::vector<std::string>{"REQUEST_CK_START fp NIL starting=1 fixing=2 is_valid=0",
                                           "RETURN_CK_STATUS fp NIL starting=0 fixing=2 is_valid=0"}
                : std::vector<std::string>{"REQUEST_CK_START fp NIL starting=1 fixing=1 is_valid=0",
                                           "RETURN_CK_STATUS fp NIL starting=0 fixing=1 is_valid=0"};
        EXPECT_EQ(expected, notifies(from));
        // The same literals are held against famgen's manifest too, so a change on either side
        // shows up here.
        EXPECT_EQ(expected, manifest("fp", fix ? "fix" : "check", "notify"));
        EXPECT_EQ((std::vector<std::string>{"--P0_HTOC Corrupted p0_htoc, cannot fix."}),
                  manifest("fp", fix ? "fix" : "check", "error"));
    }
    // In process: the result and the image untouched.
    const std::string before = mapaudit_test::read_file(root_ + "/dev/qordev/vvsa/100");
    Checked c = check("fp");
    EXPECT_EQ(1, c.result);
    EXPECT_NE(std::string::npos, c.out.find("error: --P0_HTOC Corrupted p0_htoc, cannot fix.\n")) << c.out;
    EXPECT_EQ("", c.error); // printed and cleared: the next family starts clean
    EXPECT_TRUE(before == mapaudit_test::read_file(root_ + "/dev/qordev/vvsa/100"));
}

TEST_F(FamilyCheck, SaWithoutSdIsAnInvalidLayout)
{
    uint64_t from = journal_next();
    Checked c = check("fs");
    // 8 stands for a family that was not examined, in contrast to the 1 of a family found corrupt.
    EXPECT_EQ(8, c.result);
    // Here the error is still recorded when check_vvfamily returns, unlike the P0 error above,
    // which was printed and cleared.
    EXPECT_EQ("There is valid SA, but no SD/SD2 0x0/0x0 space for volume 'fs'/'fs'.\n", c.error);
    EXPECT_EQ((std::vector<std::string>{"REQUEST_CK_START fs NIL starting=1 fixing=1 is_valid=0",
                                        "RETURN_CK_STATUS fs INVALID_SD starting=0 fixing=1 is_valid=0"}),
              notifies(from));
    EXPECT_EQ(manifest("fs", "check", "notify"), notifies(from));
}

TEST_F(FamilyCheck, RefusedStartIsNotExamined)
{
    // The start request itself is answered with status 5, so the system manager was reached but
    // did not agree, unlike a failed attach.
    ctl({"script", "MCVV_MAPAUDIT_NOTIFY", "answer", "5", "busy"});
    uint64_t from = journal_next();
    Checked c = check("fg");
    EXPECT_EQ(8, c.result);
    // A find result of 0 means that the error begins with this text; what follows it is not
    // checked.
    EXPECT_EQ(0u, c.error.find("Sysmgr ")) << c.error;
    EXPECT_EQ(std::string::npos, c.out.find("Working on family")) << c.out;
    // The start request is answered with the refusal; nothing else is sent.
    std::vector<std::string> lines = journal("MCVV_MAPAUDIT_NOTIFY", from);
    // A family whose check never began has no verdict, so no RETURN_CK_STATUS may follow the
    // start.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(std::string::npos, lines[0].find("RETURN_CK_STATUS")) << lines[0];
}

TEST_F(FamilyCheck, GoodFamilyIsConsistent)
{
    const std::string before = mapaudit_test::read_file(root_ + "/dev/qordev/vvsa/300");
    uint64_t from = journal_next();
    Checked c = check("fg");
    EXPECT_EQ(0, c.result);
    EXPECT_NE(std::string::npos, c.out.find("\nWorking on family of base volume 'fg', id 300.\n")) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("Adm volume for vv family 'fg' is consistent.\n")) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("Error counters: ercnt 0 nfercnt 0 stat_ercnt 0 excp_ercnt 0\n"));
    EXPECT_EQ(std::string::npos, c.out.find("error: ")) << c.out;
    EXPECT_EQ((std::vector<std::string>{"REQUEST_CK_START fg NIL starting=1 fixing=1 is_valid=0",
                                        "RETURN_CK_STATUS fg NIL starting=0 fixing=1 is_valid=1"}),
              notifies(from));
    EXPECT_EQ(manifest("fg", "check", "notify"), notifies(from));
    EXPECT_TRUE(before == mapaudit_test::read_file(root_ + "/dev/qordev/vvsa/300"));
}

// One family for each corruption of the metadata that locates everything else and cannot be
// fixed; l1h-chain-short is made with two L2 bitmaps an L1H page.
const char kUnfixable[] = "nodes 2\n"
                          "family ua\nid 400\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt p0-sa-entry-absent\n"
                          "family ub\nid 410\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt p0-sd2-entry-valid-no-space\n"
                          "family uc\nid 420\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l2toc-header-magic\n"
                          "family ud\nid 430\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l2toc-first-entry-beyond\n"
                          "family ue\nid 440\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l2toc-sd-gap\n"
                          "family uf\nid 450\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l2toc-sa-overlap\n"
                          "family ug\nid 460\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l2toc-last-oversize\n"
                          "family uh\nid 470\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l2toc-odd-blocks\n"
                          "family ui\nid 480\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l1h-chain-short\n"
                          "family uj\nid 490\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l1xh-missing-with-holes\n"
                          "family uk\nid 500\nsa 32M\nsd 0x180000\nsize 1G\npages 20\ncorrupt hole-partial\n";

class UnfixableMetadata : public FamilyCheck {
protected:
    std::string fixture() const override { return kUnfixable; }
};

TEST_F(UnfixableMetadata, WholeRunsReportFamgensErrorAndWriteNothing)
{
    // The options go to the program before the family's name. Only l1h-chain-short needs them: its
    // image has two L2 bitmaps an L1H page, and -b 2 makes the program read it by the same layout.
    const struct {
        const char *family, *corruption;
        int id;
        std::vector<std::string> options;
    } rows[] = {
        {"ua", "p0-sa-entry-absent", 400, {}},         {"ub", "p0-sd2-entry-valid-no-space", 410, {}},
        {"uc", "l2toc-header-magic", 420, {}},         {"ud", "l2toc-first-entry-beyond", 430, {}},
        {"ue", "l2toc-sd-gap", 440, {}},               {"uf", "l2toc-sa-overlap", 450, {}},
        {"ug", "l2toc-last-oversize", 460, {}},        {"uh", "l2toc-odd-blocks", 470, {}},
        {"ui", "l1h-chain-short", 480, {"-b", "2"}},   {"uj", "l1xh-missing-with-holes", 490, {}},
        {"uk", "hole-partial", 500, {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.corruption);
        const std::string image = root_ + "/dev/qordev/vvsa/" + std::to_string(r.id);
        const std::string before = mapaudit_test::read_file(image);
        // Two unreadable images would compare equal, so an empty one must stop the test here.
        ASSERT_FALSE(before.empty());
        // Neither mode may write, so the one copy taken before the loop serves for both
        // comparisons.
        for (const char *mode : {"-n", "-y"}) {
            SCOPED_TRACE(mode);
            const std::string phase = mode[1] == 'y' ? "fix" : "check";
            std::vector<std::string> args = {mode};
            args.insert(args.end(), r.options.begin(), r.options.end());
            args.push_back(r.family);
            uint64_t from = journal_next();
            ChildResult c = run(args);
            const std::vector<std::string> error = manifest(r.family, phase, "error");
            // Must be an ASSERT: the next line uses error[0].
            ASSERT_EQ(1u, error.size());
            EXPECT_NE(std::string::npos, c.out.find("\nerror: " + error[0] + "\n")) << c.out;
            for (const std::string &f : manifest(r.family, phase, "finding"))
                EXPECT_NE(std::string::npos, c.out.find(f + "\n")) << f << "\n" << c.out;
            EXPECT_EQ(manifest(r.family, phase, "notify"), notifies(from));
            EXPECT_TRUE(before == mapaudit_test::read_file(image));
        }
    }
}

// One family for each corruption that the reading of the metadata repairs.
const char kRepaired[] = "nodes 2\n"
                         "family ra\nid 600\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt p0-sd2-entry-stray\n"
                         "family rb\nid 610\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt p0-tail-nonzero\n"
                         "family rc\nid 620\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l2toc-entry-beyond\n"
                         "family rd\nid 630\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l1h-chain-long\n"
                         "family re\nid 640\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l1h-chain-long-live\n";

class RepairedMetadata : public FamilyCheck {
protected:
    std::string fixture() const override { return kRepaired; }
    // Offsets in the metadata count blocks of 512 bytes, so block 2 starts at byte 1024. The
    // header is copied out because a string's bytes carry no alignment for the struct.
    static adm_bmap_toc_t header_at(const std::string &img, uint64_t blk)
    {
        adm_bmap_toc_t h;
        memcpy(&h, &img[blk * 512], sizeof h);
        return h;
    }
    // P0's entry for the SD leads to the rest of that space's metadata: atoce_l2toc_off to its
    // L2TOC and atoce_l1bmap_off to its first L1H page.
    static adm_p0_toc_entry_t sd_entry(const std::string &img)
    {
        adm_p0_toc_entry_t e;
        memcpy(&e, &img[ADM_P0_ENTRY_OFF(SD_ID)], sizeof e);
        return e;
    }
};

TEST_F(RepairedMetadata, OnlyFixRunsWriteTheRepair)
{
    const struct {
        const char *family, *corruption;
        int id;
        bool repaired; // false: the chain leads to a page in use, which stays as it is
        bool chain;    // the L1H chain's end is rewritten by the L1H header check, not while reading
    } rows[] = {
        {"ra", "p0-sd2-entry-stray", 600, true, false}, {"rb", "p0-tail-nonzero", 610, true, false},
        {"rc", "l2toc-entry-beyond", 620, true, false}, {"rd", "l1h-chain-long", 630, true, true},
        {"re", "l1h-chain-long-live", 640, false, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.corruption);
        const std::string what = r.corruption;
        const std::string path = root_ + "/dev/qordev/vvsa/" + std::to_string(r.id);
        const std::string before = mapaudit_test::read_file(path);
        ASSERT_FALSE(before.empty());
        // What the reading finds: famgen's first finding, or (the tail) the check's error.
        std::vector<std::string> found = manifest(r.family, "check", "finding");
        // A wrong tail of P0 has no finding in the manifest, only an error, so the error takes its
        // place.
        if (found.empty())
            found = manifest(r.family, "check", "error");
        ASSERT_FALSE(found.empty());
        const std::string line = found[0] + "\n";
        // The check run has to come before the fix run: it needs the corruption still in place and
        // must leave the image as it was.
        ChildResult c = run({"-n", r.family});
        EXPECT_NE(std::string::npos, c.out.find(line)) << c.out;
        EXPECT_TRUE(before == mapaudit_test::read_file(path));
        ChildResult f = run({"-y", r.family});
        // The tail's line is the error of a check run. In a fix run the tail is repaired, so the
        // line is not demanded there.
        if (what != "p0-tail-nonzero") {
            EXPECT_NE(std::string::npos, f.out.find(line)) << f.out;
        }
        const std::string after = mapaudit_test::read_file(path);
        // The page the repair writes: P0, the SD's L2TOC header page, or the stale L1H page.
        std::vector<uint64_t> expected;
        // Taken from the image before the fix, so the expected places do not depend on what the
        // fix wrote.
        const adm_p0_toc_entry_t sd = sd_entry(before);
        // For the chain rows the first L1H page is also the last valid one, and its next pointer
        // leads to the page in question. If that page is in use nothing is put into the list, and
        // the chain branch below does the checking.
        if (what.rfind("p0-", 0) == 0)
            expected = {0};
        else if (what == "l2toc-entry-beyond")
            expected = {sd.atoce_l2toc_off};
        else if (r.repaired)
            expected = {header_at(before, sd.atoce_l1bmap_off).bmtoc_nxt_dsk_off};
        const std::vector<uint64_t> changed = changed_pages(before, after);
        if (r.chain) {
            // The last L1H page ends the chain now; the stale page zeroed (its SA page freed as a
            // leak, in the SA bitmap and statistics), a page in use left as it is.
            const uint64_t last = sd.atoce_l1bmap_off, target = header_at(before, last).bmtoc_nxt_dsk_off;
            // Membership is checked here and not equality, since freeing the stale page also
            // changes the SA bitmap and statistics pages.
            EXPECT_NE(changed.end(), std::find(changed.begin(), changed.end(), last));
            EXPECT_EQ(r.repaired, std::find(changed.begin(), changed.end(), target) != changed.end());
            EXPECT_EQ(ADM_END_OFF, header_at(after, last).bmtoc_nxt_dsk_off);
        } else {
            // The other repairs touch exactly one page, so any further write fails this
            // comparison.
            EXPECT_EQ(expected, changed);
        }
        if (what.rfind("p0-", 0) == 0) {
            // The rewritten P0 must also pass the program's own verification, not merely differ
            // from the corrupt one.
            EXPECT_EQ(1, adm_vrfy_p0_htoc(after.data(), 1));
        }
        if (what == "l1h-chain-long") {
            // changed_pages and the offsets count blocks, while substr counts bytes, hence the
            // factor 512.
            EXPECT_TRUE(std::string(PAGE_SIZE, '\0') == after.substr(expected[0] * 512, PAGE_SIZE));
        }
        // A check after the fix finds nothing and writes nothing.
        ChildResult again = run({"-n", r.family});
        EXPECT_EQ(std::string::npos, again.out.find(line)) << again.out;
        EXPECT_NE(std::string::npos, again.out.find("Adm volume for vv family '" + std::string(r.family) +
                                                    "' is consistent.\n"))
            << again.out;
        // The check after the fix is compared with the repaired image, not with the corrupt one.
        EXPECT_TRUE(after == mapaudit_test::read_file(path));
    }
}

// One family for each exception table case of the claim pass (ta: a full base without tables,
// tb: a thin one whose root entry the test empties, tl: a thin one whose hatstat page the test
// points at the P0 page), tm: a thin base with snapshots on both links, tn: one whose snapshot's
// data lies in SD2, and a store with its client.
const char kTables[] = "nodes 2\n"
                       "family ta\nid 400\nsa 32M\nsd 64M\nsize 1G\ntype full\n"
                       "family tb\nid 410\nsa 32M\nsd 64M\nsize 1G\ntype thin\npages 20\n"
                       "family tc\nid 420\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l2-table-on-metadata\n"
                       "family td\nid 430\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l3-beyond-size\n"
                       "family te\nid 440\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l3-bad-bid\n"
                       "family tf\nid 450\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l3-inv-nonzero\n"
                       "family tg\nid 460\nsa 32M\nsd 64M\nsize 1G\npages 20\npdi 3\ncorrupt l1-prevdata-inv\n"
                       "family th\nid 470\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt hatstat-checksum\n"
                       "family ti\nid 480\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt l3-double-claim\n"
                       "family tj\nid 490\nsa 32M\nsd 64M\nsize 1G\npages 20\nsnap tj.s1 parent=tj kind=ro pages=3\n"
                       "corrupt tree-foreign-child\n"
                       "family tk\nid 500\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt tree-orphan\n"
                       "family tl\nid 530\nsa 32M\nsd 64M\nsize 1G\ntype thin\npages 20\n"
                       "family tm\nid 540\nsa 32M\nsd 64M\nsize 1G\ntype thin\npages 40\nzero 3\n"
                       "snap tm.s1 parent=tm kind=ro pages=5\nsnap tm.s2 parent=tm.s1 kind=ro pages=4\n"
                       "snap tm.w parent=tm kind=rw pages=2\n"
                       "family tn\nid 550\nsa 32M\nsd 64M\nsd2 64M\nsize 1G\ntype thin\npages 10\n"
                       "snap tn.s1 parent=tn kind=ro pages=4\n"
                       "store ts\nid 510\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt stte-in-store\n"
                       "client tsc store=ts\nid 520\nsa 32M\nsd 64M\nsize 1G\npages 20\n";

class ExcpTables : public FamilyCheck {
protected:
    std::string fixture() const override { return kTables; }
    std::string image_path(int id) const { return root_ + "/dev/qordev/vvsa/" + std::to_string(id); }
    // Reads the idx-th 8-byte entry of the page that starts at block blk.
    static uint64_t entry_at(const std::string &img, uint64_t blk, uint64_t idx)
    {
        uint64_t raw;
        memcpy(&raw, &img[blk * 512 + idx * 8], sizeof raw);
        return raw;
    }
    // The low 12 bits are not part of the page number. For example 0x5003 shifted right by 12 is
    // page 5, which starts at block 160.
    static uint64_t blk_of(uint64_t raw) { return (raw >> 12) * 32; } // the page of a vtte, in blocks
    // The SA block of the table holding a volume's entry (level 1 to 3) at a virtual block.
    uint64_t table_of(const std::string &img, const std::string &vol, int level, uint64_t vblock)
    {
        // Needs the volume's records loaded, because the walk starts from v_elroot, which is in
        // the record and not in the image.
        vvol_t *r = record(vol);
        EXPECT_NE(nullptr, r) << vol;
        if (r == nullptr)
            return 0;
        uint64_t elroot;
        memcpy(&elroot, &r->v_elroot, sizeof elroot);
        uint64_t t = blk_of(entry_at(img, blk_of(elroot), 2)); // esh_l1_dptp at byte 16
        // An entry of the level-1 table covers 2^27 blocks, which is 2048 level-2 entries of 2^16
        // blocks each.
        if (level >= 2)
            t = blk_of(entry_at(img, t, vblock >> 27));
        // An entry of the level-2 table covers 0x10000 blocks, which is 2048 pages of 32. For
        // block 0x30000 the level-1 index is 0 and the level-2 index is 3, so the table returned
        // holds the entries for 0x30000 to 0x3ffff.
        if (level >= 3)
            t = blk_of(entry_at(img, t, (vblock >> 16) & 2047));
        return t;
    }
    // famgen's findings of the claim pass: those before the first of the bitmap and statistics checks.
    std::vector<std::string> claim_findings(const std::string &family, const std::string &phase)
    {
        std::vector<std::string> out;
        // The manifest lists findings in the order of the checks, so the loop stops at the first
        // one of a later check instead of filtering all of them.
        for (const std::string &f : manifest(family, phase, "finding")) {
            if (f.find("-th ") != std::string::npos || f.find("stat page") != std::string::npos ||
                f.rfind("L2 bmap total", 0) == 0)
                break;
            out.push_back(f);
        }
        return out;
    }
    // The RETURN_SNAP_SPACE records since from: "<base> <volume> sa=N sd=N sd2=N".
    std::vector<std::string> snap_spaces(uint64_t from)
    {
        // These are the records that notifies leaves out, so the verdicts and the space reports
        // are each compared by themselves.
        std::vector<std::string> out;
        for (const std::string &l : journal("RETURN_SNAP_SPACE", from))
            out.push_back(unquoted(field(l, "name")) + " " + unquoted(field(l, "sname")) + " sa=" + field(l, "sa") +
                          " sd=" + field(l, "sd") + " sd2=" + field(l, "sd2"));
        return out;
    }
    static std::string counters_of(const std::string &out)
    {
        // The last such line counts, and an output without one gives an empty string, which no
        // expected line equals.
        size_t at = out.rfind("Error counters: ");
        return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
    }
};

TEST_F(ExcpTables, EachCaseInCheckAndFixMode)
{
    // This empties the root entry in tb's record only; the image keeps its tables. A thin volume
    // is then left with a root entry of type 0, which the program must refuse.
    ctl({"vv", "change", "410", "v_elroot=0"});
    {
        // tl's hatstat page points its level-1 table at the P0 page, which no bitmap holds.
        load({"tl"});
        vvol_t *r = record("tl");
        ASSERT_NE(nullptr, r);
        uint64_t elroot;
        memcpy(&elroot, &r->v_elroot, sizeof elroot);
        std::string img = mapaudit_test::read_file(image_path(530));
        // Byte 16 of the hatstat page is the pointer that table_of reads as entry 2, the one to
        // the level-1 table.
        uint8_t *hat = reinterpret_cast<uint8_t *>(&img[blk_of(elroot) * 512]);
        // The type alone leaves the page number at 0, so the entry points at block 0, where P0
        // lies.
        const uint64_t p0 = VT_DPTP;
        memcpy(hat + 16, &p0, sizeof p0);
        // The checksum is made to fit the changed page. Otherwise the page would fail its own
        // verification and the bad pointer would never be reached.
        hat_chksum_stat_pg(hat, 1);
        // "r+b" writes over the existing image in place instead of creating a new one.
        FILE *f = fopen(image_path(530).c_str(), "r+b");
        ASSERT_NE(nullptr, f);
        fwrite(img.data(), 1, img.size(), f);
        fclose(f);
        // The records were loaded only to find the page. They are released so that the loads in
        // the loop below start from nothing.
        release_vv_records();
        mapaudit_sysmgr_reset();
    }
    const struct {
        const char *family;
        int id;
        const char *error;   // the claim pass's error, else famgen's, else the bitmap checks' absence
        bool famgen_counters; // the counters are famgen's (no finding of the bitmap checks changes them)
        const char *line;    // a line of the run besides famgen's
    } rows[] = {
        {"ta", 400, nullptr, true, "VV 'ta' v_tptype 0 has expected v_elroot vt_type 0.\n"},
        {"tb", 410, "VV 'tb' v_tptype 1 should not have v_elroot vt_type 0.", true, nullptr},
        {"tc", 420, nullptr, true, nullptr},
        {"td", 430, nullptr, true, nullptr},
        {"te", 440, nullptr, true, nullptr},
        {"tf", 450, nullptr, true, nullptr},
        {"tg", 460, nullptr, true, "L3 INV@"},
        {"th", 470, nullptr, true, nullptr},
        {"ti", 480, nullptr, true, nullptr},
        {"tj", 490, nullptr, true, nullptr},
        {"tk", 500, nullptr, true, nullptr},
        {"tl", 530, "Invalid excp page claim", true, "VV 'tl' has invalid L1 DPTP. \n"},
        {"ts", 510, nullptr, true, nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.family);
        // The check must come first: it leaves the image alone, and the fix run then meets the
        // same corruption. The copy is taken anew for each mode, so it is always the state just
        // before that run.
        for (const char *mode : {"-n", "-y"}) {
            SCOPED_TRACE(mode);
            const bool fix = mode[1] == 'y';
            const std::string phase = fix ? "fix" : "check";
            const std::string before = mapaudit_test::read_file(image_path(r.id));
            ASSERT_FALSE(before.empty());
            std::vector<std::string> args = {mode, "-l", "6", r.family};
            uint64_t from = journal_next();
            ChildResult c = run(args);
            // An error named in the row wins; only without one does famgen's error for this phase
            // count. An empty string then means that no error line may appear at all.
            std::string error = r.error != nullptr ? r.error : "";
            const std::vector<std::string> ferr = manifest(r.family, phase, "error");
            if (error.empty() && !ferr.empty())
                error = ferr[0];
            // In a fix run the hatstat page is rebuilt, so its bad checksum is no longer an error
            // that ends the check.
            if (r.family == std::string("th") && fix)
                error = "";
            if (error.empty()) {
                EXPECT_EQ(std::string::npos, c.out.find("\nerror: ")) << c.out;
                // The verdict is looked for only when no error is expected.
                for (const std::string &v : manifest(r.family, phase, "verdict"))
                    EXPECT_NE(std::string::npos, c.out.find(v)) << v << "\n" << c.out;
            } else {
                EXPECT_NE(std::string::npos, c.out.find("\nerror: " + error + "\n")) << c.out;
            }
            for (const std::string &f : claim_findings(r.family, phase))
                EXPECT_NE(std::string::npos, c.out.find(f)) << f << "\n" << c.out;
            if (r.line != nullptr) {
                EXPECT_NE(std::string::npos, c.out.find(r.line)) << c.out;
            }
            const std::vector<std::string> counters = manifest(r.family, phase, "counters");
            ASSERT_EQ(1u, counters.size());
            if (r.famgen_counters) {
                EXPECT_EQ(counters[0], counters_of(c.out));
            }
            // Sysmgr hears famgen's verdict (the test's own changes of tb and tl are not famgen's).
            if (r.error == nullptr) {
                EXPECT_EQ(manifest(r.family, phase, "notify"), notifies(from));
            }
            // What the fix writes back: the tables holding the entries famgen lets it clear.
            const std::string after = mapaudit_test::read_file(image_path(r.id));
            std::vector<uint64_t> expected;
            if (fix) {
                // The records are loaded in this process to turn volume ids into names and virtual
                // blocks into tables; the program run above had its own.
                load({r.family});
                for (const std::string &cl : manifest(r.family, "fix", "clearable")) {
                    unsigned id = 0;
                    int level = 0;
                    unsigned long long vb = 0;
                    // A line reads like "vv 430 level 3 vblock 30000", with the block in
                    // hexadecimal. All three values must be there, or table_of would be asked
                    // about the wrong place.
                    ASSERT_EQ(3, sscanf(cl.c_str(), "vv %u level %d vblock %llx", &id, &level, &vb)) << cl;
                    std::string vol;
                    for (uint16_t i = 0; i < vvcnt; i++)
                        if (vvs[i].v_id == id)
                            vol = vvs[i].v_name;
                    // Several entries may lie in one table, so a block can be listed twice. That
                    // does no harm, as the list is only searched.
                    expected.push_back(table_of(before, vol, level, vb));
                }
                if (r.family == std::string("th")) {
                    uint64_t elroot;
                    memcpy(&elroot, &record("th")->v_elroot, sizeof elroot);
                    // The rebuilt hatstat page is written as well, although it holds no cleared
                    // entry.
                    expected.push_back(blk_of(elroot));
                    // Rebuilt from zeros: a valid page with nothing past its header.
                    const std::string page = after.substr(blk_of(elroot) * 512, PAGE_SIZE);
                    // The page was rebuilt with a fresh checksum, so it must pass the verification
                    // that it failed before the fix.
                    EXPECT_EQ(1, hat_vrfy_hatstatp(page.data()));
                    EXPECT_TRUE(std::string(PAGE_SIZE - sizeof(excp_stat_hdr_t), '\0') ==
                                page.substr(sizeof(excp_stat_hdr_t)));
                }
                release_vv_records();
                mapaudit_sysmgr_reset();
            }
            // Besides those, only the bitmap and statistics pages that the freed pages change.
            for (uint64_t blk : changed_pages(before, after)) {
                if (std::find(expected.begin(), expected.end(), blk) != expected.end())
                    continue;
                // Bitmap and statistics pages are told by the first four bytes of the page as it
                // is after the run.
                uint32_t magic;
                memcpy(&magic, &after[blk * 512], sizeof magic);
                // The fix term makes any changed page a failure in check mode, whatever its magic.
                EXPECT_TRUE(fix && (magic == BMAP_AR1_L2H_MAGIC || magic == BMAP_AR5_L2H_MAGIC ||
                                    magic == BMAP_AR1_L1H_MAGIC || magic == BMAP_AR5_L1H_MAGIC ||
                                    magic == BMAP_XSR5_MAGIC || magic == BMAP_AR1_STAT_MAGIC ||
                                    magic == BMAP_AR5_STAT_MAGIC))
                    << blk << " " << std::hex << magic;
            }
            const std::vector<uint64_t> changed = changed_pages(before, after);
            // The loop above limits what may change; this one demands that each expected table
            // really did.
            for (uint64_t blk : expected)
                EXPECT_NE(changed.end(), std::find(changed.begin(), changed.end(), blk)) << blk;
        }
    }
}

TEST_F(ExcpTables, DoubleClaimKeepsBothEntriesAndReportsTheSameOverManyRuns)
{
    const std::string before = mapaudit_test::read_file(image_path(480));
    const std::vector<std::string> found = manifest("ti", "fix", "finding");
    ASSERT_EQ(1u, found.size());
    // With 64 threads the two claims of the page can come in either order, and repeating the run
    // gives both orders a chance. The report must not depend on it. No image is restored in
    // between, because a run must not write any.
    for (int k = 0; k < 20; k++) {
        SCOPED_TRACE(k);
        ChildResult c = run({"-y", "-i", "64", "ti"});
        const size_t at = c.out.find(found[0] + "\n");
        EXPECT_NE(std::string::npos, at) << c.out;
        EXPECT_EQ(std::string::npos, c.out.find(found[0], at + 1)) << c.out; // once
        // The clash counts once, in nfercnt, as an error that cannot be fixed: either entry could
        // be the rightful one.
        EXPECT_EQ("Error counters: ercnt 0 nfercnt 1 stat_ercnt 0 excp_ercnt 0", counters_of(c.out));
        EXPECT_TRUE(before == mapaudit_test::read_file(image_path(480)));
    }
}

TEST_F(ExcpTables, SummariesClaimLogsAndSnapshotSpaceOfAKnownFamily)
{
    const std::string d = root_ + "/t";
    mkdir(d.c_str(), 0755);
    uint64_t from = journal_next();
    // One worker (-i 1) keeps the walks, and with them the lines and the records, in a fixed
    // order. The files given with -q, -k, -e and -o go below the test's root.
    ChildResult c = run({"-n", "-l", "4", "-i", "1", "-g", "-q", d + "/dmap", "-k", d + "/sa", "-e", d + "/el", "-o", d + "/out", "tm"});
    EXPECT_NE(std::string::npos, c.out.find("Adm volume for vv family 'tm' is consistent.\n")) << c.out;
    // Walk order: the base, its read-only branch (tm.s1, then its read-only child tm.s2), then
    // the read-write child; each volume's claim log where its walk was announced.
    const struct {
        // l1 and l2 count the tables, sd the data pages in SD and zero the entries for zero pages,
        // as the recipe asks: tm has 40 pages and 3 zeros, its snapshots 5, 4 and 2 pages.
        const char *name;
        int l1, l2, sd, zero;
    } vols[] = {{"tm", 1, 1, 40, 3}, {"tm.s1", 1, 1, 5, 0}, {"tm.s2", 1, 1, 4, 0}, {"tm.w", 1, 1, 2, 0}};
    // The search begins where the claim pass does, so names printed earlier in the run do not
    // count.
    size_t at = c.out.find("claim_excp_pages: starting at time");
    ASSERT_NE(std::string::npos, at) << c.out;
    std::string out_file;
    std::vector<std::string> spaces;
    for (const auto &v : vols) {
        SCOPED_TRACE(v.name);
        const std::string n = v.name;
        const std::string summary = "VV '" + n + "' uses  " + std::to_string(v.l1) + "/" + std::to_string(v.l2) + "/" +
                                    std::to_string(v.sd) + "/0 L1/L2/L3SD/L3SD2 " + std::to_string(v.zero) +
                                    " Z_L3  0 STTE excp entries,\nthis amounts to 0 MB SA 0 MB SD 0 MB SD2 space.\n";
        for (const std::string &line :
             {"Check exception pages for volume '" + n + "'", ". " + n + "\n", summary, "VV '" + n + "' has "}) {
            // Each search starts where the last one ended. This checks the order of the lines
            // within a volume and the order of the volumes in one go.
            size_t next = c.out.find(line, at);
            EXPECT_NE(std::string::npos, next) << line << "\n" << c.out;
            if (next != std::string::npos)
                at = next;
        }
        out_file += "summ_stat_clm_epg:\tVV " + n + " " + std::to_string(v.l1) + "/" + std::to_string(v.l2) + "/" +
                    std::to_string(v.sd) + "/0\t" + std::to_string(v.zero) + "\t0\t0\t0\n";
        // The record counts blocks, 32 a page. For tm the two tables give sa=64 and the 40 data
        // pages give sd=1280.
        spaces.push_back("tm " + n + " sa=" + std::to_string(32 * (v.l1 + v.l2)) + " sd=" + std::to_string(32 * v.sd) +
                         " sd2=0");
    }
    // Then each space's L2 bitmap counts and statistics.
    const std::string written = mapaudit_test::read_file(d + "/out");
    EXPECT_EQ(out_file, written.substr(0, out_file.size()));
    // For the SD, 64M are 4096 pages of 16K, and 4045 is what remains after the 51 data pages of
    // the four volumes (40 + 5 + 4 + 2).
    EXPECT_EQ("check_l2h:\tSA\t0/0/1/0/1\n\ncheck_l2h:\tSD\t0/0/1/0/1\n\ncheck_stat_page:\tSA\t1\t1\t2043\t2022\n"
              "check_stat_page:\tSD\t1\t1\t4096\t4045\n",
              written.substr(out_file.size()));
    EXPECT_EQ(spaces, snap_spaces(from));
    // The logs were dumped and removed with the run's log directory.
    for (const std::string &e : mapaudit_test::list_dir(root_ + "/var/log/qor"))
        EXPECT_NE(0u, e.rfind(".log_mapaudit.", 0)) << e;
}

TEST_F(ExcpTables, SnapshotDataInSd2IsReportedAsSd2)
{
    uint64_t from = journal_next();
    ChildResult c = run({"-n", "tn"});
    EXPECT_NE(std::string::npos, c.out.find("VV 'tn.s1' uses  1/1/0/4 L1/L2/L3SD/L3SD2 ")) << c.out;
    // One record per volume, sent as its walk finishes: in no fixed order with more than one worker.
    std::vector<std::string> spaces = snap_spaces(from);
    std::sort(spaces.begin(), spaces.end());
    // The base's 10 pages are 320 blocks of SD, while the snapshot's 4 pages appear as 128 blocks
    // in the sd2 field and leave its sd at 0.
    EXPECT_EQ((std::vector<std::string>{"tn tn sa=64 sd=320 sd2=0", "tn tn.s1 sa=64 sd=0 sd2=128"}), spaces);
}

// A base's data page that the read-write snapshot, walked last, refers to as well: the clash is
// named in walk order (base first) whichever walk claims the page first, and nothing is cleared.
TEST_F(ExcpTables, ClashAcrossVolumesIsNamedInWalkOrder)
{
    load({"tm"});
    std::string img = mapaudit_test::read_file(image_path(540));
    // The two level-3 tables cover different parts of the volumes, 0x30000 to 0x3ffff in the base
    // and 0xd0000 to 0xdffff in tm.w, so the two addresses in the message can be told apart.
    const uint64_t base_l3 = table_of(img, "tm", 3, 0x30000), w_l3 = table_of(img, "tm.w", 3, 0xd0000);
    release_vv_records();
    mapaudit_sysmgr_reset();
    // i becomes the first used entry of the base's table and j the first empty one of tm.w's.
    // Copying the entry over makes two volumes refer to one data page without taking anything away
    // from either.
    uint64_t i = 0, j = 0;
    while (entry_at(img, base_l3, i) == 0)
        i++;
    while (entry_at(img, w_l3, j) != 0)
        j++;
    const uint64_t raw = entry_at(img, base_l3, i);
    memcpy(&img[w_l3 * 512 + j * 8], &raw, sizeof raw);
    {
        FILE *f = fopen(image_path(540).c_str(), "r+b");
        ASSERT_NE(nullptr, f);
        fwrite(img.data(), 1, img.size(), f);
        fclose(f);
    }
    const uint64_t blk = blk_of(raw);
    char line[256];
    // The bitmap has one bit a page, so the bit is the block divided by 32. The address is the
    // start of the table plus 32 blocks for each entry: index 2 in the base's table is 0x30040.
    snprintf(line, sizeof line,
             "SD vvoff 0x%llx L2H@0x0 is corrupted at bit %llu: claimed by VV 'tm' va 0x%llx and VV 'tm.w' va 0x%llx, "
             "cannot fix.\n",
             static_cast<unsigned long long>(blk), static_cast<unsigned long long>(blk / 32),
             static_cast<unsigned long long>(0x30000 + i * 32), static_cast<unsigned long long>(0xd0000 + j * 32));
    // Many threads and repeated runs let either walk claim the page first, and the line must name
    // the base first each time.
    for (int k = 0; k < 10; k++) {
        SCOPED_TRACE(k);
        ChildResult c = run({"-y", "-i", "64", "tm"});
        EXPECT_NE(std::string::npos, c.out.find(line)) << line << c.out;
        EXPECT_EQ("Error counters: ercnt 0 nfercnt 1 stat_ercnt 0 excp_ercnt 0", counters_of(c.out));
        // Compared with the changed image in memory: although fixing was asked for, neither of the
        // two entries may be cleared.
        EXPECT_TRUE(img == mapaudit_test::read_file(image_path(540)));
    }
}

TEST_F(ExcpTables, InjectedClaimFailures)
{
    const std::string before = mapaudit_test::read_file(image_path(540));
    // Level 0: every level-1 table's claim fails; nothing is walked or written.
    ChildResult c = run({"-y", "-w", "0", "tm"});
    EXPECT_NE(std::string::npos, c.out.find("\nerror: Invalid excp page claim\n")) << c.out;
    for (const char *line : {"VV 'tm' has invalid L1 DPTP. \n", "VV 'tm.w' has invalid L1 DPTP. \n",
                             "failed  rw volume check for VV 'tm'.\n", "failed  ro volume check for VV 'tm.s1'.\n",
                             "failed  ro volume check for VV 'tm.s2'.\n", "failed  rw volume check for VV 'tm.w'.\n"})
        EXPECT_NE(std::string::npos, c.out.find(line)) << line << "\n" << c.out;
    EXPECT_EQ(std::string::npos, c.out.find("L2 DPTP Table")) << c.out;
    EXPECT_TRUE(before == mapaudit_test::read_file(image_path(540)));
    // Level 3: of the 51 data claims the 9th fails as outside the bitmaps and the 31st as taken,
    // both among the base's 40; the two entries are cleared and the base's level-3 table written.
    load({"tm"});
    const uint64_t l3 = table_of(before, "tm", 3, 0x30000);
    release_vv_records();
    mapaudit_sysmgr_reset();
    // One thread makes the count of claims follow the walk order, base first. Only so do the 9th
    // and the 31st claim surely fall among the base's 40.
    c = run({"-y", "-i", "1", "-w", "3", "tm"});
    // Both cleared entries count as fixed errors in ercnt and again in excp_ercnt; nothing is left
    // that could not be fixed.
    EXPECT_EQ("Error counters: ercnt 2 nfercnt 0 stat_ercnt 0 excp_ercnt 2", counters_of(c.out)) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("VV 'tm' has incorrect L1/L2/L3 excp entries 0/0/2\n")) << c.out;
    // Counts the reports one by one; find starts one character past the last hit, so no report is
    // counted twice.
    size_t fixes = 0;
    for (size_t at = c.out.find("Fixable lvl 3 "); at != std::string::npos; at = c.out.find("Fixable lvl 3 ", at + 1))
        fixes++;
    EXPECT_EQ(2u, fixes);
    const std::string after = mapaudit_test::read_file(image_path(540));
    // The table, and the pages of the two cleared entries freed in the SD bitmap and statistics.
    const std::vector<uint64_t> changed = changed_pages(before, after);
    EXPECT_NE(changed.end(), std::find(changed.begin(), changed.end(), l3));
    EXPECT_NE(std::string::npos, c.out.find(" - extra free pages - nfree ")) << c.out;
    int cleared = 0;
    // An entry counts as cleared if it was in use before and is zero now, which leaves out the
    // empty entries of the table.
    for (uint64_t i = 0; i < 2048; i++)
        cleared += entry_at(before, l3, i) != 0 && entry_at(after, l3, i) == 0 ? 1 : 0;
    EXPECT_EQ(2, cleared);
    // What the fix left is consistent, without the injection.
    c = run({"-n", "tm"});
    EXPECT_NE(std::string::npos, c.out.find("Adm volume for vv family 'tm' is consistent.\n")) << c.out;
    EXPECT_EQ("Error counters: ercnt 0 nfercnt 0 stat_ercnt 0 excp_ercnt 0", counters_of(c.out));
    // The last check must not write, so the image still equals the one the fix left behind.
    EXPECT_TRUE(after == mapaudit_test::read_file(image_path(540)));
}

// A family with several fixable table corruptions over a base and three snapshots.
const char kManyFixes[] = "nodes 2\n"
                          "family tz\nid 600\nsa 128M\nsd 256M\nsize 0x10000000\ntype thin\npages 3000\nlayout cluster\n"
                          "snap tz.s1 parent=tz kind=ro pages=300\nsnap tz.s2 parent=tz.s1 kind=ro pages=200\n"
                          "snap tz.w parent=tz kind=rw pages=100\n"
                          "corrupt l2-table-on-metadata\ncorrupt l3-beyond-size\ncorrupt l3-bad-bid\n"
                          "corrupt l3-inv-nonzero\n";

class ExcpThreads : public ExcpTables {
protected:
    std::string fixture() const override { return kManyFixes; }
    // A run's lines without its times, as a sorted list (the walks' lines interleave by thread).
    static std::vector<std::string> line_set(const std::string &out)
    {
        std::vector<std::string> lines;
        // masked takes the dates and the elapsed times out, which would differ between any two
        // runs.
        std::string text = mapaudit_test::masked(out);
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            // A last line without a newline ends with the text; the step past it then also ends
            // the loop.
            if (end == std::string::npos)
                end = text.size();
            std::string l = text.substr(at, end - at);
            // The in-memory address of an entry differs from run to run.
            if (l.rfind("invalid bid for vtte ", 0) != 0)
                lines.push_back(l);
            at = end + 1;
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

TEST_F(ExcpThreads, OneThreadAndSixtyFourFindAndRepairTheSame)
{
    const std::string original = mapaudit_test::read_file(image_path(600));
    struct Run {
        std::vector<std::string> lines, notify, spaces;
        std::string image;
    };
    // Puts the original image back, runs once and collects all that could differ with the number
    // of threads: the lines, the records and the image.
    auto one = [&](const char *mode, const char *threads) {
        Run r;
        {
            FILE *f = fopen(image_path(600).c_str(), "r+b");
            EXPECT_NE(nullptr, f);
            fwrite(original.data(), 1, original.size(), f);
            fclose(f);
        }
        uint64_t from = journal_next();
        ChildResult c = run({mode, "-i", threads, "tz"});
        r.lines = line_set(c.out);
        r.notify = notifies(from);
        r.spaces = snap_spaces(from);
        // The space records are sent as the walks finish, so their order depends on the threads
        // and is removed here. The verdict records in r.notify keep theirs.
        std::sort(r.spaces.begin(), r.spaces.end());
        r.image = mapaudit_test::read_file(image_path(600));
        return r;
    };
    for (const char *mode : {"-n", "-y"}) {
        SCOPED_TRACE(mode);
        Run a = one(mode, "1"), b = one(mode, "64");
        EXPECT_EQ(a.lines, b.lines);
        EXPECT_EQ(a.notify, b.notify);
        EXPECT_EQ(a.spaces, b.spaces);
        // One record for the base and one for each of its three snapshots.
        EXPECT_EQ(4u, a.spaces.size());
        EXPECT_TRUE(a.image == b.image);
        // Both sides must agree: a check leaves the original image, and a fix must have changed
        // it.
        EXPECT_EQ(mode[1] == 'n', a.image == original);
        // Four entries cleared in all (one of tz.w, three of tz).
        size_t fixes = 0;
        // The check run reports the same fixable entries as the fix run, so the count of four
        // holds for both modes.
        for (const std::string &l : a.lines)
            fixes += l.rfind("Fixable lvl ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(4u, fixes);
    }
}


// One small family for each of famgen's corruptions outside the dedup groups (l1h-bit and the
// ones that need an SD L2 bitmap of 8192 pages with a larger SD).
struct CorruptRow {
    const char *corruption;
    // The size as it is written into the recipe, in the form "64M" or as a number of blocks such
    // as 0x180000.
    const char *sd;
    // Further arguments for every run over this family.
    std::vector<std::string> options;
};
const CorruptRow kEvery[] = {
    {"p0-checksum", "64M", {}}, {"p0-sa-entry-absent", "64M", {}}, {"p0-sd2-entry-stray", "64M", {}},
    {"p0-sd2-entry-valid-no-space", "64M", {}}, {"p0-tail-nonzero", "64M", {}}, {"l2toc-header-magic", "64M", {}},
    {"l2toc-entry-beyond", "64M", {}}, {"l2toc-first-entry-beyond", "64M", {}}, {"l2toc-sd-gap", "64M", {}},
    {"l2toc-sa-overlap", "64M", {}}, {"l2toc-last-oversize", "64M", {}}, {"l2toc-odd-blocks", "64M", {}},
    {"l2h-leak", "64M", {}}, {"l2h-free-but-used", "64M", {}}, {"l2h-nfree", "64M", {}},
    {"l2h-tail-byte", "512M", {}}, {"l2h-bottom-half", "64M", {}}, {"l1h-bit", "512M", {}},
    {"l1h-chain-short", "64M", {"-b", "2"}}, {"l1h-chain-long", "64M", {}}, {"l1h-chain-long-live", "64M", {}},
    {"l1xh-lag", "512M", {}}, {"l1xh-missing-with-holes", "64M", {}}, {"hole-partial", "0x180000", {}},
    {"stat-magic", "64M", {}}, {"stat-totals", "64M", {}}, {"stat-content", "64M", {}},
    {"hatstat-checksum", "64M", {}}, {"elroot-type", "64M", {}}, {"l1-entry-type", "64M", {}},
    {"l2-table-on-metadata", "64M", {}}, {"l3-beyond-size", "64M", {}}, {"l3-bad-bid", "64M", {}},
    {"l3-inv-nonzero", "64M", {}}, {"l1-prevdata-inv", "64M", {}}, {"l3-double-claim", "64M", {}},
    {"tree-foreign-child", "64M", {}}, {"tree-orphan", "64M", {}}, {"sa-without-sd", "64M", {}},
    {"vlmap-sa-size", "64M", {}}, {"started-snapshot", "64M", {}},
};

std::string family_of(const CorruptRow &r)
{
    // The result also names the test instance, and googletest allows only letters, digits and
    // underscores there: "l2h-leak" becomes "l2h_leak".
    std::string n = r.corruption;
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
}

int id_of(size_t k)
{
    // Row 0 gets id 100, row 3 gets 130.
    return 100 + 10 * static_cast<int>(k);
}

// A family with all the fixable corruptions of the bitmaps and statistics pages together.
const char kAllFixable[] = "family allfix\nid 900\nsa 32M\nsd 512M\nsize 1G\npages 300\n"
                           "corrupt l2h-leak\ncorrupt l2h-free-but-used\ncorrupt l2h-nfree\ncorrupt l2h-tail-byte\n"
                           "corrupt l2h-bottom-half\ncorrupt l1xh-lag\ncorrupt stat-magic\n";

// Runs over corrupt families held against what famgen says of them.
class CorruptionRuns : public FamilyCheck {
protected:
    std::string image_path(int id) const { return root_ + "/dev/qordev/vvsa/" + std::to_string(id); }
    void put_image(int id, const std::string &img)
    {
        // "wb" empties the file first, so the image gets back its old length as well as its old
        // bytes.
        FILE *f = fopen(image_path(id).c_str(), "wb");
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(img.size(), fwrite(img.data(), 1, img.size(), f));
        fclose(f);
    }
    // A run over the family, held against famgen's phase: every finding in the output (those of
    // the bitmap checks and after in famgen's order), the error, verdict, counters, notify
    // records and exit status.
    void expect_phase(const std::string &family, const std::string &phase, const std::vector<std::string> &args,
                      bool sysmgr_run)
    {
        SCOPED_TRACE(phase + (sysmgr_run ? " -m" : ""));
        // Marked before the run, so the records compared below are those of this run alone.
        uint64_t from = journal_next();
        ChildResult c = run(args);
        size_t at = 0;
        bool ordered = false;
        // Findings of the claim pass are looked for anywhere, since the walks may report them in
        // any order. From the first finding of the bitmap checks on, each search starts at the
        // place of the one before, so an order other than famgen's fails.
        for (const std::string &f : manifest(family, phase, "finding")) {
            if (f.find("-th ") != std::string::npos || f.find("stat page") != std::string::npos ||
                f.rfind("L1H@", 0) == 0 || f.rfind("L1XH@", 0) == 0)
                ordered = true;
            const size_t next = c.out.find(f, ordered ? at : 0); // the report may end it with a blank
            EXPECT_NE(std::string::npos, next) << f << "\n" << c.out;
            if (ordered && next != std::string::npos)
                at = next;
        }
        const std::vector<std::string> error = manifest(family, phase, "error");
        if (error.empty()) {
            EXPECT_EQ(std::string::npos, c.out.find("\nerror: ")) << c.out;
        } else {
            // error[0] is enough: a run prints one error line for the family.
            EXPECT_NE(std::string::npos, c.out.find("\nerror: " + error[0] + "\n")) << c.out;
        }
        if (!sysmgr_run) {
            for (const std::string &v : manifest(family, phase, "verdict"))
                EXPECT_NE(std::string::npos, c.out.find(v + "\n")) << v << "\n" << c.out;
        } else {
            // A repair that lost data is fixed and reported to sysmgr as inconsistent.
            for (const std::string &v : manifest(family, phase, "verdict-m"))
                if (v.find("' is inconsistent.") != std::string::npos) {
                    EXPECT_NE(std::string::npos, c.out.find("\nReported to Sysmgr as inconsistent.\n")) << c.out;
                }
        }
        for (const std::string &n : manifest(family, phase, "counters"))
            EXPECT_EQ(n, counters_of(c.out));
        // The manifest has records of its own for -m only where they differ. Where it has none,
        // those of the plain run hold.
        std::vector<std::string> notify = manifest(family, phase, sysmgr_run ? "notify-m" : "notify");
        if (notify.empty())
            notify = manifest(family, phase, "notify");
        EXPECT_EQ(notify, notifies(from));
        // Where the manifest gives no exit status the loop does nothing, and the status is not
        // checked.
        for (const std::string &x : manifest(family, phase, "exit"))
            EXPECT_EQ(std::stoi(x), c.status) << c.out;
    }
    static std::string counters_of(const std::string &out)
    {
        size_t at = out.rfind("Error counters: ");
        return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
    }
    // Takes one family through two checks, three fixes and a recheck. A fix changes the image, so
    // the original is put back before each further fix. The recheck must follow the last fix
    // directly, because it judges the image which that fix left.
    void check_check_fix_check(const std::string &family, int id, const std::vector<std::string> &options)
    {
        SCOPED_TRACE(family);
        // Takes its list by value, so each call builds a fresh argument list: mode first, then the
        // row's options, the family's name last.
        auto with = [&](std::vector<std::string> head) {
            head.insert(head.end(), options.begin(), options.end());
            head.push_back(family);
            return head;
        };
        const std::string original = mapaudit_test::read_file(image_path(id));
        ASSERT_FALSE(original.empty());
        expect_phase(family, "check", with({"-n"}), false);
        expect_phase(family, "check", with({"-n", "-m"}), true);
        // Its output is not looked at; only the image is, which these additional options must
        // leave alone even with 64 threads.
        run(with({"-n", "-r", "-x", "-i", "64"}));
        EXPECT_TRUE(original == mapaudit_test::read_file(image_path(id))) << "check mode wrote";
        // The fix with one thread and with 64 writes the same bytes.
        expect_phase(family, "fix", with({"-y", "-m"}), true);
        put_image(id, original);
        run(with({"-y", "-i", "1"}));
        // Kept as the reference for the run with 64 threads, which starts again from the same
        // original.
        const std::string one = mapaudit_test::read_file(image_path(id));
        put_image(id, original);
        expect_phase(family, "fix", with({"-y", "-i", "64"}), false);
        EXPECT_TRUE(one == mapaudit_test::read_file(image_path(id))) << "-i 1 and -i 64 differ";
        expect_phase(family, "recheck", with({"-n"}), false);
        std::vector<std::string> lines;
        std::string err;
        // famgen reads the repaired image by itself, so the result does not rest on the program's
        // own recheck alone.
        ASSERT_TRUE(famgen::validate(root_, family, lines, err)) << err;
        const std::vector<std::string> verdict = manifest(family, "recheck", "verdict");
        // The family counts as fixable if the manifest expects the recheck to find it consistent.
        // With no verdict in the manifest it counts as not fixable.
        const bool fixable = !verdict.empty() && verdict[0].find("is consistent.") != std::string::npos;
        for (const std::string &l : lines) {
            // A page in use but marked free could be given out a second time, so none may remain,
            // not even in a family that cannot be fixed. A page marked used without a reference
            // merely wastes space and is ruled out only where the fix should succeed.
            EXPECT_EQ(std::string::npos, l.find("but marked free")) << l;
            if (fixable) {
                EXPECT_EQ(std::string::npos, l.find("marked used but unreferenced")) << l;
            }
        }
        put_image(id, original);
    }
};

// Each corruption in a family of its own, so that the rows run side by side.
class EveryCorruption : public CorruptionRuns, public ::testing::WithParamInterface<size_t> {
protected:
    std::string fixture() const override
    {
        // Each instance builds an image with its own row's family only. Row 0 gives a family
        // p0_checksum with id 100 and 64M of SD.
        const size_t k = GetParam();
        return "nodes 2\nfamily " + family_of(kEvery[k]) + "\nid " + std::to_string(id_of(k)) + "\nsa 32M\nsd " +
               kEvery[k].sd + "\nsize 1G\npages 20\ncorrupt " + kEvery[k].corruption + "\n";
    }
};

TEST_P(EveryCorruption, CheckFixAndCheckAgainAsFamgenSays)
{
    check_check_fix_check(family_of(kEvery[GetParam()]), id_of(GetParam()), kEvery[GetParam()].options);
}

// The range follows the length of kEvery, so a new row becomes a new test by itself, named after
// its corruption.
INSTANTIATE_TEST_SUITE_P(Famgen, EveryCorruption, ::testing::Range<size_t>(0, sizeof kEvery / sizeof kEvery[0]),
                         [](const ::testing::TestParamInfo<size_t> &info) { return family_of(kEvery[info.param]); });

class EveryFixableCorruption : public CorruptionRuns {
protected:
    std::string fixture() const override { return std::string("nodes 2\n") + kAllFixable; }
};

// famgen's expectations of several corruptions of one L2 bitmap do not add up (a leak and a page
// marked free in one bitmap make one mismatch), so this family is held against the outcome only.
TEST_F(EveryFixableCorruption, InOneFamily)
{
    const std::string original = mapaudit_test::read_file(image_path(900));
    ChildResult c = run({"-n", "allfix"});
    EXPECT_NE(std::string::npos, c.out.find("Adm volume for vv family 'allfix' is inconsistent without fixing.\n"))
        << c.out;
    // With several corruptions in one bitmap the run must still go on to the end: these lines come
    // from the L2 bitmap, its header and the L1XH check.
    for (const char *line : {"Mismatch bitmap detected for 0-th SD  L2H@288.\n", "   0: 0000000000000000  0000000000000001 [\n",
                             "Fixable wrong header detected for 0-th SD  L2H@288.\n",
                             "del_fbmap bh of L2bmap for 0-th SD     From Disk\n", "L1XH@0xe0 SD has inconsistent bitmap.\n"})
        EXPECT_NE(std::string::npos, c.out.find(line)) << line << c.out;
    EXPECT_EQ("Error counters: ercnt 2 nfercnt 0 stat_ercnt 1 excp_ercnt 0", counters_of(c.out));
    EXPECT_TRUE(original == mapaudit_test::read_file(image_path(900)));
    uint64_t from = journal_next();
    c = run({"-y", "-i", "1", "allfix"});
    EXPECT_NE(std::string::npos, c.out.find("Adm volume for vv family 'allfix' is fixed to be consistent.\n")) << c.out;
    // fixing=10 with is_valid=1 is the fix-mode report of a family with errors, none of them in
    // the exception tables.
    EXPECT_EQ((std::vector<std::string>{"REQUEST_CK_START allfix NIL starting=1 fixing=2 is_valid=0",
                                        "RETURN_CK_STATUS allfix NIL starting=0 fixing=10 is_valid=1"}),
              notifies(from));
    const std::string one = mapaudit_test::read_file(image_path(900));
    // The run with 64 threads must meet the corrupt image again; on the repaired one it would have
    // nothing to do and would prove nothing.
    put_image(900, original);
    run({"-y", "-i", "64", "allfix"});
    EXPECT_TRUE(one == mapaudit_test::read_file(image_path(900)));
    // This check and the validation after it judge the image left by the run with 64 threads.
    c = run({"-n", "allfix"});
    EXPECT_NE(std::string::npos, c.out.find("Adm volume for vv family 'allfix' is consistent.\n")) << c.out;
    EXPECT_EQ("Error counters: ercnt 0 nfercnt 0 stat_ercnt 0 excp_ercnt 0", counters_of(c.out));
    std::vector<std::string> lines;
    std::string err;
    ASSERT_TRUE(famgen::validate(root_, "allfix", lines, err)) << err;
    EXPECT_EQ(std::vector<std::string>{"allfix: consistent"}, lines);
}

// fr: an SD of three L2 bitmaps, two an L2TOC entry, its data in the first; fq: a base with a
// snapshot; fs: an SA without SD or SD2; fg: as famgen makes it; fh: an SD of three L2 bitmaps,
// one of them in a hole of the data map; fx: an L1XH byte that lags.
const char kVerdicts[] = "nodes 2\n"
                         "family fr\nid 100\nsa 32M\nsd 384M\nsize 1G\npages 20\nlayout cluster\nsd_entry_bitmaps 2\n"
                         "family fq\nid 200\nsa 32M\nsd 64M\nsize 1G\npages 20\nsnap fq.s1 parent=fq kind=ro pages=3\n"
                         "family fs\nid 300\nsa 32M\nsd 64M\nsize 1G\npages 20\ncorrupt sa-without-sd\n"
                         "family fg\nid 400\nsa 32M\nsd 64M\nsize 1G\npages 20\n"
                         "family fh\nid 500\nsa 32M\nsd 0xC0000\nsize 1G\ntype thin\npages 20\nholes 1\n"
                         "family fx\nid 600\nsa 32M\nsd 512M\nsize 1G\npages 20\ncorrupt l1xh-lag\n";

class Verdicts : public FamilyCheck {
protected:
    std::string fixture() const override { return kVerdicts; }
};

TEST_F(Verdicts, EmptyRunsAgainstTheL2tocAndCrossReference)
{
    // 384M of SD are 24576 pages, three bitmaps of 8192. The data lies in bitmap 0, so 1 and 2 are
    // empty. The first L2TOC entry covers bitmaps 0 and 1 and is partly free, the second covers
    // only bitmap 2 and is wholly free, which gives the 1/1.
    ChildResult c = run({"-n", "-r", "-l", "3", "fr"});
    for (const char *line : {"\tSD Empty L2 bmaps starting seq 1, for 2 pages\n",
                             "\t\tPartial L2_TOC_E starting seq 0, for 2 pgs, empty l2 sid 1, for 1 pgs\n",
                             "\t\tall L2_TOC_E starting seq 2, for 1 pgs\n", "\tSD has 1/1 partial/all free L2TOC_E\n",
                             "\tSD has 0/2/1/0/3 reclaimed, empty, partial full, full, total L2 bmaps.\n",
                             "Adm volume for vv family 'fr' is consistent.\n"})
        EXPECT_NE(std::string::npos, c.out.find(line)) << line << c.out;
    // Who claimed the pages of each L2 bitmap: the base's data, the snapshot's (in the order the
    // walks, which run side by side, first claimed one).
    c = run({"-n", "-x", "fq"});
    // The search for the usage line starts in the SD's part of the output, so that a line of the
    // SA cannot be taken for it.
    const size_t sd = c.out.find("check_l2h (SD): starting");
    const size_t at = c.out.find("seq 0 usage:", sd == std::string::npos ? 0 : sd);
    ASSERT_NE(std::string::npos, at) << c.out;
    const std::string usage = c.out.substr(at, c.out.find('\n', at) - at);
    // Each pair is a volume id and its number of pages: 20 of the base, 200, and 3 of its
    // snapshot, 101.
    EXPECT_TRUE(usage == "seq 0 usage:(200 20) (101 3) " || usage == "seq 0 usage:(101 3) (200 20) ") << usage;
    EXPECT_NE(std::string::npos, c.out.find("Adm volume for vv family 'fq' is consistent.\n")) << c.out;
}

TEST_F(Verdicts, StartedFamily)
{
    const std::string image = mapaudit_test::read_file(root_ + "/dev/qordev/vvsa/200");
    for (const char *started : {"200", "101"}) { // the base, then only its snapshot
        SCOPED_TRACE(started);
        // Both flags are set in each round, so exactly one of the two volumes counts as started
        // and nothing carries over from the round before.
        ctl({"vv", "change", "200", std::string("v_started=") + (started == std::string("200") ? "1" : "0")});
        ctl({"vv", "change", "101", std::string("v_started=") + (started == std::string("101") ? "1" : "0")});
        const std::string name = started == std::string("200") ? "fq" : "fq.s1";
        uint64_t from = journal_next();
        ChildResult c = run({"-y", "fq"});
        EXPECT_NE(std::string::npos,
                  c.out.find("\n ***** Error: VV '" + name + "' and its children have been started. *****\n"))
            << c.out;
        EXPECT_EQ(std::string::npos, c.out.find("Working on family")) << c.out;
        // The start was announced, but the run stops before the examination and sends no verdict.
        // It still ends with status 0.
        EXPECT_EQ((std::vector<std::string>{"REQUEST_CK_START fq NIL starting=1 fixing=2 is_valid=0"}), notifies(from));
        EXPECT_EQ(0, c.status);
        // A check only warns about the same state and then goes through to a verdict.
        c = run({"-n", "fq"});
        EXPECT_NE(std::string::npos,
                  c.out.find("\n ***** Warning: VV '" + name + "' and its children have been started. *****\n"))
            << c.out;
        EXPECT_NE(std::string::npos, c.out.find("Adm volume for vv family 'fq' is consistent.\n")) << c.out;
        EXPECT_TRUE(image == mapaudit_test::read_file(root_ + "/dev/qordev/vvsa/200"));
    }
}

TEST_F(Verdicts, AFamilyNotExaminedFailsTheRunInEitherOrder)
{
    // In one order the good family is checked last, in the other first. The failure of fs must
    // reach the exit status either way, and it must not keep fg from being checked.
    for (const auto &order : {std::vector<std::string>{"-n", "fs", "fg"}, std::vector<std::string>{"-n", "fg", "fs"}}) {
        SCOPED_TRACE(order[1]);
        ChildResult c = run(order);
        EXPECT_EQ(1, c.status) << c.out;
        EXPECT_NE(std::string::npos, c.out.find("Adm volume for vv family 'fg' is consistent.\n")) << c.out;
        EXPECT_NE(std::string::npos,
                  c.out.find("\nerror: There is valid SA, but no SD/SD2 0x0/0x0 space for volume 'fs'/'fs'.\n"))
            << c.out;
    }
    // The good family alone gives 0, so the 1 above comes from fs.
    ChildResult c = run({"-n", "fg"});
    EXPECT_EQ(0, c.status) << c.out;
}

TEST_F(Verdicts, ReclaimedBitmapsAndAnL1xhLagAreConsistent)
{
    // The reclaimed L2 bitmap counts as 8192 free pages in the statistics, not as one with free pages.
    ChildResult c = run({"-n", "fh"});
    for (const char *line : {"\tTotal 1 SD L2 pages reclaimed\n",
                             "\tSD has 1/1/1/0/3 reclaimed, empty, partial full, full, total L2 bmaps.\n",
                             "\nSD stat page ntotal 3, nfree 24576.\n", "SD stat page: L2 bmap total 3, L2 bmap free 2,\n",
                             "Adm volume for vv family 'fh' is consistent.\n"})
        EXPECT_NE(std::string::npos, c.out.find(line)) << line << c.out;
    // A lagging L1XH byte is reported, yet it adds to none of the counters and does not change the
    // verdict.
    c = run({"-n", "fx"});
    for (const char *line : {"\nL1XH@0xe0 SD has inconsistent bitmap.\n",
                             "L1x header for Adm volume for vv family 'fx' has to catchup, but is not a sufficient "
                             "condition to declare wrong meta.\n",
                             "Adm volume for vv family 'fx' is consistent.\n",
                             "Error counters: ercnt 0 nfercnt 0 stat_ercnt 0 excp_ercnt 0\n"})
        EXPECT_NE(std::string::npos, c.out.find(line)) << line << c.out;
}

} // namespace
