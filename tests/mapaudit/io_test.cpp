// Admin page I/O over famgen's images: the pages its own generator wrote pass mapaudit's checks,
// offsets beyond the SA, devices that appear late or never, more devices than descriptor slots,
// and the fake SA file written by -g and read back by -p with the elroot file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "famgen/famgen.h"
#include "famgen/seed.h"
#include "fixture.h"
#include "mapaudit_env.h"
#include "mapaudit_family.h"
#include "mapaudit_io.h"
#include "mapaudit_ldmap.h"
#include "mapaudit_sysmgr.h"

using namespace mapaudit_test;

namespace {

// Fixture for these tests. generate() writes a famgen array under the test's root and loads its
// volume records into the global vvs array, where vv() finds them by name. Tests that need no real
// image use bare_base() instead and place the device files by hand.
class AdminIo : public RootedTest {
protected:
    void SetUp() override
    {
        RootedTest::SetUp();
        global_thdpool_sz = 2;
    }
    void TearDown() override
    {
        // A test may end with or without pools: ElrootFilesThatDoNotFit never creates them, and
        // GenerateThenReplay destroys and recreates them. vvsa_cfpl being non-null is the sign
        // that there is something to destroy.
        if (vvsa_cfpl != nullptr)
            mapaudit_pools_destroy();
        release_vv_records();
        mapaudit_sysmgr_reset();
        RootedTest::TearDown();
    }
    // A famgen array under the root; its records become vvs.
    void generate(const std::string &recipe)
    {
        // The ASSERTs in this helper end only the helper when they fail. The calling test carries
        // on, so tests that dereference a volume check what vv() returned.
        std::string err;
        ASSERT_TRUE(famgen::generate(recipe, root_.path(), err)) << err;
        famgen::Seed seed;
        ASSERT_TRUE(famgen::read_seed(famgen::seed_path(root_.path()), seed, err)) << err;
        // The seed is a local that goes away on return, so its records are copied into memory that
        // vvs keeps. The lookup is built last because it is given the finished array and its
        // count.
        vvs = static_cast<vvol_t *>(qor_alloc(sizeof(vvol_t) * seed.vvols.size()));
        memcpy(vvs, seed.vvols.data(), sizeof(vvol_t) * seed.vvols.size());
        vvcnt = static_cast<uint16_t>(seed.vvols.size());
        init_mvid_lookup(vvs, vvcnt);
    }
    // Linear search by volume name. The result points into vvs, so it lives no longer than that
    // array, and it is null for a name the recipe did not create.
    vvol_t *vv(const std::string &name)
    {
        for (uint16_t i = 0; i < vvcnt; i++) {
            if (name == vvs[i].v_name)
                return &vvs[i];
        }
        return nullptr;
    }
    // Devices are named by numeric volume id and not by volume name: id 100 gives
    // <root>/dev/qordev/vvsa/100.
    std::string device(uint32_t id) const { return root_.path() + "/dev/qordev/vvsa/" + std::to_string(id); }
};

// A base record of an SA of the given blocks, whose device may not exist.
vvol_t bare_base(uint32_t id, uint64_t sa_blocks)
{
    // Value initialisation zeroes the fields not set below. The NODSK links leave the record
    // without parent or children, and the SA size goes into the first snapshot space, in 512-byte
    // blocks.
    vvol_t v{};
    snprintf(v.v_name, sizeof(v.v_name), "vv%u", id);
    v.v_id = id;
    v.v_parent = v.v_rochild = v.v_rwchild = NODSK;
    v.v_subdiv = 65536;
    v.v_snp[0].vvsn_space.vvsp_sz = sa_blocks;
    return v;
}

std::string page_of(const std::string &path, uint64_t blk)
{
    // Reads the page straight from the file, without admvvio, so that a replayed page can be
    // compared with the bytes on disk. A failed open gives descriptor -1, and pread's -1 then
    // fails the size check.
    std::string page(PAGE_SIZE, '\0');
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(static_cast<ssize_t>(PAGE_SIZE), pread(fd, &page[0], PAGE_SIZE, static_cast<off_t>(blk * 512)));
    close(fd);
    return page;
}

// The tests depend on these numbers: id 100 names the device, 32M of SA is 65536 blocks, and 32,
// 64 and 1024 (1G in megabytes) reappear in the elroot line. s2 hangs below s1, so the family is
// three levels deep.
const char kFamily[] = "family f0\nid 100\nsa 32M\nsd 64M\nsize 1G\npages 200\n"
                       "snap s1 parent=f0 kind=rw pages=20\nsnap s2 parent=s1 kind=ro pages=10\n";

TEST_F(AdminIo, FamgenPagesPassTheChecks)
{
    generate(kFamily);
    mapaudit_pools_create();
    vvol_t *base = vv("f0");
    ASSERT_NE(nullptr, base);
    std::vector<uint8_t> page(PAGE_SIZE);
    ASSERT_EQ(0, admvvio(base, DO_READ, 0, page.data(), PAGE_SIZE));
    EXPECT_EQ(1, adm_vrfy_p0_htoc(page.data(), 1));
    const char *names[] = {"R1ADM_FBMAP", "R5ADM_FBMAP", "SD0002FBMAP"};
    for (int bid = 0; bid < 2; bid++) {
        adm_p0_toc_entry_t e;
        // The entry is copied out because the page is a plain byte buffer, with no promise of the
        // alignment or type a direct cast would need.
        memcpy(&e, &page[ADM_P0_ENTRY_OFF(bid)], sizeof(e));
        EXPECT_EQ(bid, e.atoce_my_bid);
        EXPECT_EQ(0, e.atoce_dsk_bid);
        // The expected names fill 11 characters exactly, so the length is given here and the
        // comparison does not rely on a terminating NUL in the field.
        EXPECT_STREQ(names[bid], std::string(e.atoce_name, 11).c_str());
        // The L1H chain's first page carries the space's magic.
        std::vector<uint8_t> l1h(PAGE_SIZE);
        // The offset in the P0 entry is a block number and goes to admvvio unscaled.
        ASSERT_EQ(0, admvvio(base, DO_READ, e.atoce_l1bmap_off, l1h.data(), PAGE_SIZE));
        adm_bmap_toc_t h;
        memcpy(&h, l1h.data(), sizeof(h));
        EXPECT_EQ(bid == 0 ? BMAP_AR1_L1H_MAGIC : BMAP_AR5_L1H_MAGIC, h.bmtoc_magic);
        EXPECT_EQ(bid, h.bmtoc_bid);
    }
    // Every volume's hatstat page is valid and names its level-1 table.
    for (const char *name : {"f0", "s1", "s2"}) {
        vvol_t *v = vv(name);
        ASSERT_NE(nullptr, v) << name;
        // The snapshots' hatstat pages are read through the base too, as the family's admin pages
        // lie in the base's SA. tte2dblk turns the volume's root entry into the block to read.
        ASSERT_EQ(0, admvvio(base, DO_READ, tte2dblk(&v->v_elroot, 0), page.data(), PAGE_SIZE));
        testing::internal::CaptureStdout();
        EXPECT_EQ(1, hat_vrfy_hatstatp(page.data())) << name;
        // The check has to be silent as well as successful, since a complaint on stdout would
        // otherwise go unnoticed.
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        excp_stat_hdr_t h;
        memcpy(&h, page.data(), sizeof(h));
        EXPECT_STREQ(name, h.esh_vvname);
    }
    // One device, one descriptor: every read reused slot 0.
    EXPECT_EQ(100u, vvsa_cfpl->fpl[0].dev_id);
    EXPECT_EQ(NODSK, vvsa_cfpl->fpl[1].dev_id);
}

TEST_F(AdminIo, BeyondTheSaWithSpaceEstimateIsZeros)
{
    mapaudit_pools_create();
    // This flag is what separates the test from the next one, where a read beyond the SA ends the
    // process.
    sasdspace = 1;
    vvol_t base = bare_base(555, 0x100); // no device at all
    // The 0xAA fill proves that the zeros were written by the call and were not there before.
    std::vector<uint8_t> page(PAGE_SIZE, 0xAA);
    // An SA of 0x100 blocks ends at block 0xff, so 0x100 is the first block outside it.
    EXPECT_EQ(0, admvvio(&base, DO_READ, 0x100, page.data(), PAGE_SIZE));
    EXPECT_EQ(std::vector<uint8_t>(PAGE_SIZE, 0), page);
    // Slot 0 is still unmarked and has no descriptor, which shows that the call returned before
    // taking a slot for the missing device.
    EXPECT_EQ(NODSK, vvsa_cfpl->fpl[0].dev_id);
    EXPECT_EQ(-1, vvsa_cfpl->fpl[0].dev_fd);
}

TEST_F(AdminIo, BeyondTheSaStopsWithStatus80)
{
    // The call ends the process, so it runs in a child whose exit status and output can be
    // examined.
    ChildResult r = run_in_child([] {
        mapaudit_pools_create();
        vvol_t base = bare_base(555, 0x100);
        uint8_t page[PAGE_SIZE];
        admvvio(&base, DO_READ, 0x120, page, PAGE_SIZE);
    });
    EXPECT_EQ(80, r.status);
    // The reported path leaves out the test's root, unlike the open failure in
    // DeviceThatNeverAppearsIsReportedWithTheListings. masked() replaces the end time and elapsed
    // time, which differ from run to run.
    EXPECT_EQ("VVSA /dev/qordev/vvsa/555, size 0x100, op 0x1, voff 0x120 out of admin VV space.\n"
              "Mapaudit exit code reported to PM: 80\n"
              "\n\nmapaudit: ending at time <date>, elapsed time <secs> sec.\n",
              masked(r.out));
}

TEST_F(AdminIo, DeviceAppearingAfter25SecondsOpensAfterThreeSleeps)
{
    setenv("QOR_INTERVALS", "10", 1); // a 10-second wait lasts 1 s
    root_.mkdirs("dev/qordev/vvsa");
    // The file is written in full under another name and renamed later, so the reader finds either
    // no device or a complete one. Two pages are needed because the read below starts at block 32,
    // byte 16384.
    std::string staged = root_.write("staged", std::string(PAGE_SIZE * 2, 'd'));
    mapaudit_pools_create();
    vvol_t base = bare_base(7, 64);
    // The count of sleeps is compared with this starting value and not with zero, so earlier waits
    // in the same process do not matter.
    unsigned before = mapaudit_sleeps_begun();
    // The device appears while the third wait runs (between 20 and 30 seconds).
    std::thread appear([&] {
        // Three opens fail, each followed by a sleep. The rename happens once the third sleep has
        // begun, so the fourth open succeeds and the count ends at exactly 3. Polling every
        // millisecond leaves most of the one-second wait to spare.
        while (mapaudit_sleeps_begun() < before + 3)
            usleep(1000);
        rename(staged.c_str(), device(7).c_str());
    });
    std::vector<uint8_t> page(PAGE_SIZE);
    EXPECT_EQ(0, admvvio(&base, DO_READ, 32, page.data(), PAGE_SIZE));
    appear.join();
    EXPECT_EQ(3u, mapaudit_sleeps_begun() - before);
    EXPECT_EQ(std::vector<uint8_t>(PAGE_SIZE, 'd'), page);
}

TEST_F(AdminIo, DeviceThatNeverAppearsIsReportedWithTheListings)
{
    // One other device exists, so that the directory listing in the report has an entry to show.
    root_.write("dev/qordev/vvsa/9", "x");
    std::string root = root_.path();
    ChildResult r = run_in_child([] {
        // Set inside the child, so the parent's PATH is untouched. The failing command is then
        // part of the expected report and does not change the exit status of 4.
        setenv("PATH", "/usr/bin:/bin", 1); // no showvv here
        mapaudit_pools_create();
        vvol_t base = bare_base(555, 0x100);
        uint8_t page[PAGE_SIZE];
        admvvio(&base, DO_READ, 0, page, PAGE_SIZE);
    });
    EXPECT_EQ(4, r.status);
    std::string head = "Cannot open file '" + root + "/dev/qordev/vvsa/555', errno is 2 : No such file or directory.\n" +
                       "Active VVSA's under /dev/qordev/vvsa/:\n";
    // An ASSERT, because the rest of the output is cut off at the length of this head and would
    // make no sense if the head were different.
    ASSERT_EQ(0u, r.out.find(head)) << r.out;
    std::string rest = r.out.substr(head.size());
    EXPECT_EQ(0u, rest.find("total ")) << rest;
    EXPECT_NE(std::string::npos, rest.find(" 9\n")) << rest; // the device that is there
    EXPECT_NE(std::string::npos,
              masked(rest).find("Active VVSA's from Sysmgr:\nError running cmd 'showvv'\n\n\n"
                                "Mapaudit exit code reported to PM: 4\n"))
        << rest;
}

TEST_F(AdminIo, MoreDevicesThanSlots)
{
    root_.mkdirs("dev/qordev/vvsa");
    const int kDevices = ADM_MAX_FD_USAGE + 1;
    std::vector<vvol_t> bases;
    for (int i = 0; i < kDevices; i++) {
        // Each device is filled with its own index, so a page read through another device's
        // descriptor is noticed: device 1005 holds only bytes of 5.
        root_.write("dev/qordev/vvsa/" + std::to_string(1000 + i), std::string(PAGE_SIZE, static_cast<char>(i)));
        // The vector is complete before any thread starts. The readers take addresses of its
        // elements, which a later push_back could move.
        bases.push_back(bare_base(static_cast<uint32_t>(1000 + i), 32));
    }
    mapaudit_pools_create();
    // Slot i is marked for device 1000 + i, so that the first 64 readers, all at once, each
    // find their own slot.
    for (int i = 0; i < ADM_MAX_FD_USAGE; i++)
        ASSERT_EQ(i, acquire_fd_slot(vvsa_cfpl, bases[i].v_id));
    // The slots are given back only after the last one was taken. While slot i is held it cannot
    // be handed to the next device, which is what spreads the devices over the slots.
    for (int i = 0; i < ADM_MAX_FD_USAGE; i++)
        retire_fd_slot(vvsa_cfpl, i);
    // Raised by many reader threads at once, hence atomic. A reader counts only if its page has
    // the expected content, so the return code need not be looked at.
    std::atomic<int> good{0};
    auto reader = [&](int i) {
        std::vector<uint8_t> page(PAGE_SIZE);
        admvvio(&bases[i], DO_READ, 0, page.data(), PAGE_SIZE);
        if (page == std::vector<uint8_t>(PAGE_SIZE, static_cast<uint8_t>(i)))
            good++;
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < ADM_MAX_FD_USAGE; i++)
        threads.emplace_back(reader, i);
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(ADM_MAX_FD_USAGE, good.load());
    for (int i = 0; i < ADM_MAX_FD_USAGE; i++) {
        // Giving a slot back keeps its device mark and its open descriptor, so a later read of the
        // same device can use them again.
        EXPECT_EQ(bases[i].v_id, vvsa_cfpl->fpl[i].dev_id);
        EXPECT_GE(vvsa_cfpl->fpl[i].dev_fd, 0);
    }
    // With every slot taken, the 65th device waits until one is given back, then reuses it.
    for (int i = 0; i < ADM_MAX_FD_USAGE; i++)
        ASSERT_EQ(i, acquire_fd_slot(vvsa_cfpl, bases[i].v_id));
    std::atomic<bool> done{false};
    std::thread last([&] {
        reader(ADM_MAX_FD_USAGE);
        done = true;
    });
    // A thread that is slow to start also leaves done false, so a loaded machine cannot make this
    // check fail by chance.
    usleep(50 * 1000);
    EXPECT_FALSE(done.load());
    // Slot 5 is now the one free slot, so the waiting reader has to take it over from device 1005
    // and mark it for device 1064.
    retire_fd_slot(vvsa_cfpl, 5);
    last.join();
    EXPECT_EQ(kDevices, good.load());
    EXPECT_EQ(bases[ADM_MAX_FD_USAGE].v_id, vvsa_cfpl->fpl[5].dev_id);
    for (int i = 0; i < ADM_MAX_FD_USAGE; i++) {
        // Slot 5 was already given back by the last reader. After this loop no slot has a user
        // left.
        if (i != 5)
            retire_fd_slot(vvsa_cfpl, i);
        EXPECT_EQ(-1, vvsa_cfpl->fpl[i].user);
    }
}

TEST_F(AdminIo, GenerateThenReplay)
{
    generate(kFamily);
    vvol_t *base = vv("f0");
    ASSERT_NE(nullptr, base);
    const uint64_t sa = mapaudit_get_vsz(base, SA_ID);
    // 32 megabytes of 2048 blocks each are 65536 blocks.
    ASSERT_EQ(32u * 2048, sa);
    std::string fake = root_.path() + "/fake_sa";
    std::string elroot = root_.path() + "/elroot";
    snprintf(fakesa_name, sizeof(fakesa_name), "%s", fake.c_str());
    snprintf(elroot_name, sizeof(elroot_name), "%s", elroot.c_str());
    // Values other than zero, so that they can be recognised as the seventh and ninth fields of
    // the base line and when they are read back.
    bmap_sz = 4096;
    fake_r5 = 3;

    // -g: every page read is copied; the elroot file takes the walked volumes.
    fakesa_new = 1;
    mapaudit_pools_create();
    std::vector<uint8_t> page(PAGE_SIZE);
    for (uint64_t blk = 0; blk < sa; blk += ADM_PAGE_BLOCKS)
        ASSERT_EQ(0, admvvio(base, DO_READ, blk, page.data(), PAGE_SIZE));
    elroot_fs = get_file_fs(elroot_name, 1);
    // The base goes first, because its line holds the sizes and the reader expects it at the head
    // of the file. The snapshot lines carry a root and names instead.
    for (const char *name : {"f0", "s1", "s2"})
        write_elroot(elroot_fs, vv(name), &vv(name)->v_elroot);
    // Closing flushes the lines, which are read back below through a separate open.
    fclose(elroot_fs);
    mapaudit_pools_destroy();
    vvol_t *s2 = vv("s2");
    ASSERT_NE(nullptr, s2);
    uint64_t root_f0, root_s2;
    // The root entry is handled as a raw 64-bit number, which is also how the file prints it, in
    // decimal.
    memcpy(&root_f0, &base->v_elroot, 8);
    memcpy(&root_s2, &s2->v_elroot, 8);
    const std::string lines = read_file(elroot);
    EXPECT_EQ(0u, lines.find("f0\t" + std::to_string(root_f0) + "\t32\t64\t0\t1024\t4096\t1\t3\n")) << lines;
    EXPECT_NE(std::string::npos, lines.find("s2\t" + std::to_string(root_s2) + "\ts1\ts1\tro\n")) << lines;

    // -p: the same pages from the fake SA file, with no device there.
    unlink(device(100).c_str());
    // The mode flags change while no pools exist: the old ones were destroyed above and new ones
    // are created for the replay.
    fakesa_new = 0;
    fakesa_replay = 1;
    mapaudit_pools_create();
    for (uint64_t blk = 0; blk < sa; blk += ADM_PAGE_BLOCKS) {
        ASSERT_EQ(0, admvvio(base, DO_READ, blk, page.data(), PAGE_SIZE));
        // The page must equal the block at the same offset in the fake SA file, so that file has
        // the layout of the SA itself.
        ASSERT_EQ(page_of(fake, blk), std::string(page.begin(), page.end())) << "block " << blk;
    }
    // The whole replay went by without a descriptor slot being marked for a device.
    EXPECT_EQ(NODSK, vvsa_cfpl->fpl[0].dev_id);

    // The replay's sizes and roots come from the elroot file.
    const uint64_t sd = mapaudit_get_vsz(base, SD_ID), usr = base->v_usr.vvsp_sz;
    // The sizes are spoiled with 1 and not 0, because the snapshot data space is expected to come
    // back as 0 and a leftover zero would prove nothing. The right values were saved above.
    for (int s = 0; s < 3; s++)
        base->v_snp[s].vvsn_space.vvsp_sz = 1;
    base->v_usr.vvsp_sz = 1;
    memset(&base->v_elroot, 0, 8);
    memset(&s2->v_elroot, 0, 8);
    bmap_sz = fake_r5 = 0;
    elroot_fs = get_file_fs(elroot_name, 0);
    set_vv_sz_elroot(base);
    fclose(elroot_fs);
    EXPECT_FALSE(error_recorded()) << error_string;
    EXPECT_EQ(sa, mapaudit_get_vsz(base, SA_ID));
    EXPECT_EQ(sd, mapaudit_get_vsz(base, SD_ID));
    EXPECT_EQ(0u, mapaudit_get_vsz(base, SNP_SD_ID));
    EXPECT_EQ(usr, base->v_usr.vvsp_sz);
    uint64_t got;
    memcpy(&got, &base->v_elroot, 8);
    EXPECT_EQ(root_f0, got);
    memcpy(&got, &s2->v_elroot, 8);
    EXPECT_EQ(root_s2, got);
    EXPECT_EQ(usr, s2->v_usr.vvsp_sz);
    EXPECT_EQ(4096u, bmap_sz);
    EXPECT_EQ(3u, fake_r5);
}

TEST_F(AdminIo, ElrootFilesThatDoNotFit)
{
    generate(kFamily);
    vvol_t *base = vv("f0");
    // One unusable elroot file and the message it must give: a base name that does not match, a
    // base name too long to read, a bitmap size one above the limit of 130560, an unknown
    // snapshot, and a snapshot name of 200 characters that is reported cut to 32.
    struct Row {
        std::string text, error;
    } rows[] = {
        {"f1\t5\t16\t64\t0\t1024\t0\t1\t0\n", "Error with elroot file, vv name not match f1 f0\n"},
        {std::string(200, 'n') + "\t5\t16\t64\t0\t1024\t0\t1\t0\n", "Error with elroot file, cannot read its base line.\n"},
        {"f0\t5\t16\t64\t0\t1024\t130561\t1\t0\n", "Error with elroot file, bmap size 130561 above 130560\n"},
        {"f0\t5\t16\t64\t0\t1024\t0\t1\t0\nghost\t7\tf0\tf0\trw\n", "wrong volume ghost\n"},
        {"f0\t5\t16\t64\t0\t1024\t0\t1\t0\n" + std::string(200, 's') + "\t7\tf0\tf0\trw\n",
         "wrong volume " + std::string(32, 's') + "\n"},
    };
    for (const Row &r : rows) {
        std::string path = root_.write("elroot", r.text);
        elroot_fs = get_file_fs(path.c_str(), 0);
        // The outcome is judged by the recorded error text alone.
        set_vv_sz_elroot(base);
        fclose(elroot_fs);
        EXPECT_EQ(r.error, std::string(error_string));
        // The error is global and would otherwise still be recorded when the next row is read.
        clear_error();
    }
}

} // namespace
