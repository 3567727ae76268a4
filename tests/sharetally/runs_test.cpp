// Runs and CRC requests as the model logs them, the scan tokens, and the notifications of whole
// runs and failed ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include <unistd.h>

#include "tally_array.h"

namespace {

using tallytest::field;
using tallytest::Note;
using tallytest::TallyArray;

long long num(const std::string &line, const char *key)
{
    return std::atoll(field(line, key).c_str());
}

// The CRC requests of a volume: (runs, pages) each, in order.
std::vector<std::pair<long long, long long>> calcs(TallyArray &a, uint32_t vid)
{
    std::vector<std::pair<long long, long long>> out;
    for (const std::string &l : a.journal({"VVCMD_GET_PTBL_CALC", "vid=" + std::to_string(vid) + " "}))
        out.emplace_back(num(l, "runs"), num(l, "pages"));
    return out;
}

std::vector<std::string> ops(const std::vector<Note> &notes)
{
    std::vector<std::string> out;
    for (const Note &n : notes)
        out.push_back(n.op + (n.name.empty() ? "" : " " + n.name));
    return out;
}

TEST(Runs, SixtyFourPagesARunAndADcowBetweenTwoPages)
{
    // v0 fills its 65 pages: a run of 64 and one of 1. v1's three pages hold two data pages with a
    // VT_DCOW entry between them (the seed puts it there: checked below).
    TallyArray a("seed 2\nnodes 2\nfamily v1\nid 200\nsize 3p\npages 2\ndcow 1\nstarted\ndata yes\n"
                 "family v0\nid 100\nsize 65p\npages 65\nstarted\ndata yes\n");
    ASSERT_TRUE(a.ok());
    tallytest::Truth t = a.truth({200});
    ASSERT_EQ((std::vector<uint64_t>{0, 64}), t.blocks[200]);
    std::string out;
    ASSERT_EQ(0, a.run({"v0", "v1"}, 0, &out)) << out;
    using P = std::vector<std::pair<long long, long long>>;
    EXPECT_EQ((P{{2, 65}}), calcs(a, 100));
    EXPECT_EQ((P{{2, 2}}), calcs(a, 200));
}

TEST(Runs, AFullRequestIsSentMidWalkAndTheWalkGoesOn)
{
    // 4500 pages at random places: nearly a run each, more than one request holds (4075 runs of
    // one page fill 131007 bytes).
    TallyArray a("nodes 2\nfamily v0\nid 100\nsize 4G\npages 4500\nlayout random\nstarted\ndata yes\n");
    ASSERT_TRUE(a.ok());
    std::string out;
    ASSERT_EQ(0, a.run({"v0"}, 0, &out)) << out;
    auto reqs = calcs(a, 100);
    ASSERT_GE(reqs.size(), 2u);
    long long pages = 0, largest = 0;
    for (auto &r : reqs) {
        long long bytes = 600 + 28 * r.first + 4 * r.second;
        EXPECT_LE(bytes, 131007);
        largest = std::max(largest, bytes);
        pages += r.second;
    }
    EXPECT_EQ(4500, pages);
    // The first request was full: one more run of one page would not have fitted.
    long long first = 600 + 28 * reqs[0].first + 4 * reqs[0].second;
    EXPECT_GT(first + 32, 131007);
    EXPECT_EQ(first, largest);
    auto notes = a.notes();
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(4500, notes.back().dttes);
}

// Each volume's walk as the journal shows it: from its first page-table request to its last CRC
// request (inside the time it held its token).
struct Span {
    long long from = -1, to = -1;
};

std::map<long long, Span> walks(TallyArray &a)
{
    std::map<long long, Span> out;
    for (const std::string &l : a.journal({"VVCMD_GET_PTBL"})) {
        long long seq = std::atoll(l.c_str()), vid = num(l, "vid");
        Span &s = out[vid];
        if (s.from < 0)
            s.from = seq;
        s.to = seq;
    }
    return out;
}

TEST(Tokens, FourWalksAtOnceAndOneAMaster)
{
    // Five families on four nodes: masters 0, 1, 2, 3, 0 (round robin).
    TallyArray a(tallytest::families(5, 300, 4, "data yes\nlayout random\n"));
    ASSERT_TRUE(a.ok());
    std::map<long long, int> master;
    for (int i = 0; i < 5; i++)
        master[100 + i] = i % 4;
    std::string out;
    ASSERT_EQ(0, a.run({"v0", "v1", "v2", "v3", "v4"}, 0, &out)) << out;
    auto w = walks(a);
    ASSERT_EQ(5u, w.size());
    for (auto &x : w) {
        for (auto &y : w) {
            if (x.first < y.first && master[x.first] == master[y.first]) {
                EXPECT_TRUE(x.second.to < y.second.from || y.second.to < x.second.from) << x.first << " " << y.first;
            }
        }
    }
    for (auto &x : w) {
        int at_once = 0;
        for (auto &y : w)
            at_once += y.second.from <= x.second.from && x.second.from <= y.second.to;
        EXPECT_LE(at_once, 4);
    }
}

TEST(Tokens, SeventyVolumesFinish)
{
    TallyArray a(tallytest::families(70, 3, 4, "data yes\n"));
    ASSERT_TRUE(a.ok());
    std::vector<std::string> names;
    for (int i = 0; i < 70; i++)
        names.push_back("v" + std::to_string(i));
    std::vector<std::string> args{"-m", "-t", "9"};
    args.insert(args.end(), names.begin(), names.end());
    std::string out;
    ASSERT_EQ(0, a.run(args, 0, &out)) << out;
    auto notes = a.notes();
    EXPECT_EQ(70, std::count_if(notes.begin(), notes.end(), [](const Note &n) { return n.op == "RETURN_DEDUP_DR_VVDONE"; }));
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ("RETURN_DEDUP_DR_DONE", notes.back().op);
}

TEST(Tokens, ThePauseFileHoldsAWalkAndItsToken)
{
    // Two volumes of one master: the second walk waits for the token the paused first one holds.
    TallyArray a("nodes 1\nfamily v0\nid 100\nsize 1G\npages 20\nstarted\ndata yes\n"
                 "family v1\nid 200\nsize 1G\npages 20\nstarted\ndata yes\n");
    ASSERT_TRUE(a.ok());
    a.touch("/var/opt/qor/touchfiles/ddr_scan_pause");
    ArrayChild child;
    ASSERT_TRUE(a.start({"v0", "v1"}, 0, child));
    // Read what it prints until the walk says it waits (60-second steps are 60 ms here).
    std::string seen;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (seen.find("Sleeping for a min\n") == std::string::npos && std::chrono::steady_clock::now() < until) {
        char buf[4096];
        ssize_t n = read(child.out, buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<size_t>(n));
    }
    ASSERT_NE(std::string::npos, seen.find("ddr_scan_pause touchfile found. Sleeping for a min\n")) << seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(a.journal({"VVCMD_GET_PTBL"}).empty());
    a.touch("/var/opt/qor/touchfiles/ddr_scan_pause", false);
    std::string out;
    EXPECT_EQ(0, child.wait(&out)) << seen << out;
    auto w = walks(a);
    ASSERT_EQ(2u, w.size());
    EXPECT_TRUE(w[100].to < w[200].from || w[200].to < w[100].from);
}

TEST(Notifications, StatisticsThenDoneAndTheTaskIdEverywhere)
{
    TallyArray a(tallytest::families(2, 30, 2, "data yes\n"));
    ASSERT_TRUE(a.ok());
    std::string out;
    ASSERT_EQ(0, a.run({"-m", "-t", "7", "v0", "v1"}, 0, &out)) << out;
    auto notes = a.notes();
    ASSERT_FALSE(notes.empty());
    for (const Note &n : notes)
        EXPECT_EQ(7, n.taskid) << n.op;
    EXPECT_EQ("RETURN_DEDUP_DR_DONE", notes.back().op);
    for (const char *v : {"v0", "v1"}) {
        // Statistics rounds, then the volume's done, then nothing more of it.
        auto done = std::find_if(notes.begin(), notes.end(),
                                 [&](const Note &n) { return n.op == "RETURN_DEDUP_DR_VVDONE" && n.name == v; });
        ASSERT_NE(done, notes.end()) << v;
        EXPECT_TRUE(std::any_of(notes.begin(), done, [&](const Note &n) { return n.name == v; })) << v;
        EXPECT_TRUE(std::none_of(done + 1, notes.end(), [&](const Note &n) { return n.name == v; })) << v;
        auto last = std::find_if(std::make_reverse_iterator(done), notes.rend(), [&](const Note &n) {
            return n.op == "RETURN_DEDUP_DR_STATS" && n.name == v;
        });
        EXPECT_EQ(30, last->dttes) << v;
    }

    // Without -m: statistics only, no task id.
    TallyArray b(tallytest::families(1, 10, 2, "data yes\n"));
    ASSERT_TRUE(b.ok());
    ASSERT_EQ(0, b.run({"v0"}, 0, &out)) << out;
    for (const Note &n : b.notes()) {
        EXPECT_EQ("RETURN_DEDUP_DR_STATS", n.op);
        EXPECT_EQ(0, n.taskid);
    }
}

TEST(Notifications, AClusterChangeFailsEveryUnfinishedVolumeThenTheRun)
{
    for (int n : {3, 70}) {
        TallyArray a(tallytest::families(n, 40, 4, "data yes\n"));
        ASSERT_TRUE(a.ok());
        // A node leaves as the first CRC request is answered; every CRC request takes its time,
        // so the change is seen while volumes are still unfinished.
        a.ctl({"script", "VVCMD_GET_PTBL_CALC", "do", "node", "offline", "3"});
        a.ctl({"script", "VVCMD_GET_PTBL_CALC", "times=always", "delay", "300"});
        std::vector<std::string> args{"-m", "-t", "5"};
        for (int i = 0; i < n; i++)
            args.push_back("v" + std::to_string(i));
        std::string out;
        EXPECT_EQ(1, a.run(args, 0, &out)) << out;
        EXPECT_NE(std::string::npos, out.find("error: Cluster state changed.\n")) << out;
        auto notes = a.notes();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ("RETURN_DEDUP_DR_ERR", notes.back().op);
        std::map<std::string, int> ended;
        for (const Note &x : notes)
            if (x.op == "RETURN_DEDUP_DR_VVDONE" || x.op == "RETURN_DEDUP_DR_VV_ERR")
                ended[x.name]++;
        EXPECT_EQ(static_cast<size_t>(n), ended.size()) << n;
        for (auto &e : ended)
            EXPECT_EQ(1, e.second) << e.first;
        EXPECT_TRUE(std::none_of(notes.begin(), notes.end(), [](const Note &x) { return x.op == "RETURN_DEDUP_DR_DONE"; }));
    }
}

TEST(Notifications, ARefusedPageTableAndASizeZeroVolume)
{
    TallyArray a(tallytest::families(2, 20, 2, "data yes\n"));
    ASSERT_TRUE(a.ok());
    a.ctl({"script", "VVCMD_GET_PTBL", "vv=101", "answer", "19", "refused"});
    std::string out;
    EXPECT_EQ(4, a.run({"-m", "-t", "3", "v1"}, 0, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("error: VV v1: page table request lvl 1 dbase 0x0 failed with status 19\n"))
        << out;
    auto refused = ops(a.notes());
    ASSERT_GE(refused.size(), 2u);
    EXPECT_EQ("RETURN_DEDUP_DR_VV_ERR v1", refused[refused.size() - 2]);
    EXPECT_EQ("RETURN_DEDUP_DR_ERR", refused.back());
    EXPECT_EQ(refused.end(), std::find(refused.begin(), refused.end(), "RETURN_DEDUP_DR_VVDONE v1"));

    TallyArray b;
    ASSERT_TRUE(b.ok());
    b.vv("empty", {"v_tptype=1", "v_virtsize=0"});
    EXPECT_EQ(1, b.run({"-m", "-t", "3", "empty"}, 0, &out)) << out;
    EXPECT_NE(std::string::npos, out.find("error: VV empty has no size to walk\n")) << out;
    auto notes = ops(b.notes());
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ("RETURN_DEDUP_DR_VV_ERR empty", notes[notes.size() - 2]);
    EXPECT_EQ("RETURN_DEDUP_DR_ERR", notes.back());
}

} // namespace
