// The space estimate (-u) as whole runs of the program against the model: each volume's
// RETURN_SNAP_SPACE and its partial and full L2 bitmap buckets, a snapshot alone with -f 0, every
// family with -a, a fully provisioned base, a failing walk's RETURN_SPACE_ERR, and -y ignored.
#include <algorithm>
#include <string>
#include <vector>

#include "model_check.h"

namespace {

using mapaudit_test::ChildResult;

// ea: 9000 data pages packed into an SD of two 8192-page buckets (the first full) and its
// snapshots; eb: an entry beyond its size that a fix would clear; ef: fully provisioned; eh: a
// hatstat page whose checksum is off, which a fix would rebuild.
const char kEstimates[] = "nodes 2\n"
                          "family ea\nid 100\nsa 32M\nsd 256M\nsize 1G\ntype thin\npages 9000\nsd_alloc packed\n"
                          "snap ea.s1 parent=ea kind=ro pages=5\nsnap ea.w parent=ea kind=rw pages=2\n"
                          "family eb\nid 200\nsa 32M\nsd 64M\nsize 1G\ntype thin\npages 20\ncorrupt l3-beyond-size\n"
                          "family ef\nid 300\nsa 32M\nsd 64M\nsize 1G\ntype full\nsnap ef.s1 parent=ef kind=ro pages=3\n"
                          "family eh\nid 400\nsa 32M\nsd 64M\nsize 1G\ntype thin\npages 20\ncorrupt hatstat-checksum\n";

class Estimate : public mapaudit_test::FamilyRuns {
protected:
    std::string fixture() const override { return kEstimates; }
    // The notify records since from: "<op> <name> <sname>" and, for a snapshot space, its blocks.
    std::vector<std::string> reports(uint64_t from)
    {
        std::vector<std::string> out;
        for (const std::string &l : journal("MCVV_MAPAUDIT_NOTIFY", from)) {
            std::string op;
            for (const char *o : {"RETURN_SNAP_SPACE", "RETURN_SPACE_ERR", "RETURN_CK_STATUS", "REQUEST_CK_START"})
                if (l.find(std::string(" ") + o + " ") != std::string::npos)
                    op = o;
            std::string r = op + " " + quoted(l, "name") + " " + quoted(l, "sname");
            if (op == "RETURN_SNAP_SPACE")
                r += " sa=" + field(l, "sa") + " sd=" + field(l, "sd") + " sd2=" + field(l, "sd2");
            out.push_back(r);
        }
        std::sort(out.begin(), out.end()); // the walks report as they end, in no fixed order
        return out;
    }
    // A text field of a journal line, which may hold blanks.
    static std::string quoted(const std::string &line, const std::string &key)
    {
        const std::string open = " " + key + "=\"";
        size_t at = line.find(open);
        if (at == std::string::npos)
            return "";
        at += open.size();
        size_t end = at;
        while (end < line.size() && line[end] != '"')
            end += line[end] == '\\' ? 2 : 1;
        return line.substr(at, end - at);
    }
    std::string image(int id) { return mapaudit_test::read_file(root_ + "/dev/qordev/vvsa/" + std::to_string(id)); }
};

TEST_F(Estimate, EachVolumeOfAKnownFamily)
{
    uint64_t from = journal_next();
    ChildResult c = run({"-u", "ea"});
    EXPECT_EQ(0, c.status) << c.out;
    // SA: the level-1 table and one level-2 entry for each of the 17 level-3 tables the 9000 pages
    // fall in (as the check's summary counts them below).
    EXPECT_EQ((std::vector<std::string>{"RETURN_SNAP_SPACE ea ea sa=576 sd=288000 sd2=0",
                                        "RETURN_SNAP_SPACE ea ea.s1 sa=64 sd=160 sd2=0",
                                        "RETURN_SNAP_SPACE ea ea.w sa=64 sd=64 sd2=0"}),
              reports(from))
        << c.out;
    // Level -1: only these lines of the walks reach the output of an estimate.
    for (const char *line : {"VV 'ea' uses SA 1/0, SD 1/1, SD2 0/0 partial/full L2BMAPS\n",
                             "VV 'ea.s1' uses SA 1/0, SD 1/0, SD2 0/0 partial/full L2BMAPS\n",
                             "VV 'ea.w' uses SA 1/0, SD 1/0, SD2 0/0 partial/full L2BMAPS\n"})
        EXPECT_NE(std::string::npos, c.out.find(line)) << line << c.out;
    EXPECT_EQ(std::string::npos, c.out.find("Check exception pages")) << c.out;
    EXPECT_EQ(std::string::npos, c.out.find("error: ")) << c.out;
    c = run({"-n", "ea"});
    EXPECT_NE(std::string::npos, c.out.find("VV 'ea' uses  1/17/9000/0 L1/L2/L3SD/L3SD2 ")) << c.out;
}

TEST_F(Estimate, SnapshotAloneWithFamilyZero)
{
    uint64_t from = journal_next();
    ChildResult c = run({"-u", "-f", "0", "ea.s1"});
    EXPECT_EQ(0, c.status) << c.out;
    EXPECT_EQ((std::vector<std::string>{"RETURN_SNAP_SPACE ea ea.s1 sa=64 sd=160 sd2=0"}), reports(from)) << c.out;
    EXPECT_NE(std::string::npos, c.out.find("VV 'ea.s1' uses SA 1/0, SD 1/0, SD2 0/0 partial/full L2BMAPS\n"));
    EXPECT_EQ(std::string::npos, c.out.find("VV 'ea' uses")) << c.out;
    // Without -f 0 a snapshot is refused.
    c = run({"-u", "ea.s1"});
    EXPECT_EQ(1, c.status);
    EXPECT_NE(std::string::npos, c.out.find("\nerror: use '-f 0' for meta space of snap 'ea.s1'\n")) << c.out;
}

TEST_F(Estimate, FullyProvisionedBaseWithFamilyZeroIsNotEstimated)
{
    uint64_t from = journal_next();
    ChildResult c = run({"-u", "-f", "0", "ef"});
    EXPECT_EQ(0, c.status) << c.out;
    EXPECT_EQ((std::vector<std::string>{"RETURN_CK_STATUS ef FULLY_PROVISIONED"}), reports(from));
    // With the whole family its snapshot is estimated; the base has no tables to walk.
    from = journal_next();
    c = run({"-u", "ef"});
    EXPECT_EQ(0, c.status) << c.out;
    EXPECT_EQ((std::vector<std::string>{"RETURN_SNAP_SPACE ef ef.s1 sa=64 sd=96 sd2=0"}), reports(from));
}

TEST_F(Estimate, FailingWalkSendsTheSpaceErrorAndExitsOne)
{
    uint64_t from = journal_next();
    ChildResult c = run({"-u", "eh"});
    EXPECT_EQ(1, c.status) << c.out;
    const std::string error = "VV 'eh' has no valid hatstat page to check and no SA/SD space usage.\n";
    EXPECT_NE(std::string::npos, c.out.find("\nerror: " + error)) << c.out;
    // The error's first 32 characters are the record's name.
    EXPECT_EQ((std::vector<std::string>{"RETURN_SPACE_ERR " + error.substr(0, 32) + " eh"}),
              reports(from));
}

TEST_F(Estimate, AllFamiliesAndFixIgnored)
{
    std::vector<std::string> before;
    for (int id : {100, 200, 300, 400})
        before.push_back(image(id));
    uint64_t from = journal_next();
    ChildResult c = run({"-a", "-u", "-y", "-f", "0"});
    // eh's walk fails (a fix would have rebuilt its hatstat page), so the run's status is 1.
    EXPECT_EQ(1, c.status) << c.out;
    const size_t first = c.out.find("The space estimate (-u) repairs nothing: -y is ignored.\n");
    EXPECT_NE(std::string::npos, first) << c.out;
    EXPECT_LT(first, c.out.find("VV 'ea' uses SA")) << c.out;
    // -a estimates whole families whatever -f says; eb's entry beyond its size (in a level-3
    // table of its own) is counted out, not cleared.
    EXPECT_EQ((std::vector<std::string>{"RETURN_SNAP_SPACE ea ea sa=576 sd=288000 sd2=0",
                                        "RETURN_SNAP_SPACE ea ea.s1 sa=64 sd=160 sd2=0",
                                        "RETURN_SNAP_SPACE ea ea.w sa=64 sd=64 sd2=0",
                                        "RETURN_SNAP_SPACE eb eb sa=96 sd=640 sd2=0",
                                        "RETURN_SNAP_SPACE ef ef.s1 sa=64 sd=96 sd2=0",
                                        "RETURN_SPACE_ERR VV 'eh' has no valid hatstat pag eh"}),
              reports(from));
    EXPECT_NE(std::string::npos, c.out.find("\nerror: VV 'eh' has no valid hatstat page")) << c.out;
    std::vector<std::string> after;
    for (int id : {100, 200, 300, 400})
        after.push_back(image(id));
    EXPECT_TRUE(before == after) << "an estimate wrote";
    // The notify records of the run say check mode (fixing 1).
    for (const std::string &l : journal("MCVV_MAPAUDIT_NOTIFY", from))
        EXPECT_EQ("1", field(l, "fixing")) << l;
}

} // namespace
