// The management-call server "SWEEPR<node>" of a running storesweep, called with arrayctl mcall
// as an operator would while the run waits ("-w"): the tunables, the FIRST and LAST opcodes, the
// injection calls, and what the armed injections do to the run.
#include <chrono>
#include <cstdlib>
#include <sstream>

#include "sweep_array.h"

namespace {

using sweeptest::field;
using sweeptest::McallAnswer;
using sweeptest::SweepArray;

// Offsets in the calls: mvar_t's value and name; mc_ddmi_t's injection fields and status.
const char kVarValue[] = "1148";
const char kVarName[] = "1152";
std::vector<std::string> inj_fields(int point, int action, int value, uint32_t device)
{
    return {"size=1680",
            "1168:u32=" + std::to_string(action), // tsai_inj.inj_action
            "1204:u32=" + std::to_string(point),  // tsai_inj.inj_point
            "1276:i32=" + std::to_string(value),  // tsai_inj.inj_value
            "1348:u32=" + std::to_string(device)}; // tsai_inj.inj_device_id
}
const size_t kInjStatus = 1672;

McallAnswer get(SweepArray &a, const std::string &name)
{
    return a.mcall("SWEEPR0", "666", {"size=1200", std::string(kVarName) + ":str=" + name});
}

McallAnswer set(SweepArray &a, const std::string &opcode, const std::string &name, const std::string &value)
{
    return a.mcall("SWEEPR0", opcode,
                   {"size=1200", std::string(kVarName) + ":str=" + name, std::string(kVarValue) + ":u32=" + value});
}

// Milliseconds since midnight of a journal line's time.
long journal_ms(const std::string &line)
{
    std::istringstream in(line);
    std::string seq, t;
    in >> seq >> t;
    int h = 0, m = 0, s = 0, ms = 0;
    std::sscanf(t.c_str(), "%d:%d:%d.%d", &h, &m, &s, &ms);
    return ((h * 60L + m) * 60L + s) * 1000L + ms;
}

TEST(McallServer, TunablesAndInjections)
{
    SweepArray a(4, SweepArray::kGeneratedStore);
    ASSERT_TRUE(a.ok());
    ArrayChild run;
    // 60 s divided by QOR_INTERVALS 4: the calls below have 15 s to be made.
    ASSERT_TRUE(a.start({"-v", "dds0", "-w", "60"}, 0, run));
    ASSERT_TRUE(a.wait_for_server("SWEEPR0"));

    McallAnswer list = a.mcall("SWEEPR0", "668", {"size=1152"});
    EXPECT_EQ(0, list.status);
    EXPECT_EQ(1152u + 8 * 144, list.size);
    EXPECT_EQ(8u, list.u32(1148));
    const char *names[] = {"loglevel",         "max_concurrent_scans", "dds_gc_req_gap",  "gc_log_threshold_gb",
                           "gc_allowed_nodes", "dry_run_gc_cnt",       "serial_ddc_scan", "enable_log_len_check"};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(names[i], list.text(1152 + 144 * i + 8, 48)) << i;

    McallAnswer v = get(a, "dds_gc_req_gap");
    EXPECT_EQ(0, v.status);
    EXPECT_EQ(300, v.i32(1148));
    EXPECT_EQ("dds_gc_req_gap", v.text(1152, 48));
    // Node 3's SET opcode, served by every process whatever its node.
    EXPECT_EQ(0, set(a, "694", "dds_gc_req_gap", "2").status);
    EXPECT_EQ(2, get(a, "dds_gc_req_gap").i32(1148));
    EXPECT_EQ(0, set(a, "667", "loglevel", "5").status);
    EXPECT_EQ(0, a.mcall("SWEEPR0", "669").status); // RESET
    EXPECT_EQ(300, get(a, "dds_gc_req_gap").i32(1148));
    EXPECT_EQ(3, get(a, "loglevel").i32(1148));

    struct Refused {
        const char *name, *value;
    } refused[] = {{"dry_run_gc_cnt", "0"},
                   {"serial_ddc_scan", "2"},
                   {"gc_allowed_nodes", "256"},
                   {"dds_gc_req_gap", "2147483648"}};
    for (const Refused &r : refused) {
        McallAnswer s = set(a, "667", r.name, r.value);
        EXPECT_EQ(34, s.status) << r.name; // ERANGE
        EXPECT_NE("", s.ertxt) << r.name;
    }
    EXPECT_EQ(10, get(a, "dry_run_gc_cnt").i32(1148));
    EXPECT_EQ(300, get(a, "dds_gc_req_gap").i32(1148));

    for (const char *op : {"665", "673", "728", "736"}) {
        McallAnswer f = a.mcall("SWEEPR0", op);
        EXPECT_EQ(8, f.status) << op;
        EXPECT_EQ(std::string("Unsupported opcode ") + op, f.ertxt) << op;
    }
    McallAnswer g = a.mcall("SWEEPR0", "670");
    EXPECT_EQ(0, g.status);
    EXPECT_EQ(5364u, g.size);
    EXPECT_EQ(14u, g.u32(1148));
    EXPECT_EQ(6u, g.u32(1152));

    // A sleep of 5 s at after_mark_vv, and one of 7 s at before_dds_scan that RSTINJ removes.
    McallAnswer add = a.mcall("SWEEPR0", "671", inj_fields(3, 5, 5, 0xFFFFFFFEu));
    EXPECT_EQ(0, add.status);
    EXPECT_EQ(0u, add.u32(kInjStatus));
    EXPECT_EQ(0u, a.mcall("SWEEPR0", "671", inj_fields(4, 5, 7, 0xFFFFFFFEu)).u32(kInjStatus));
    EXPECT_EQ(0u, a.mcall("SWEEPR0", "672", inj_fields(4, 5, 7, 0xFFFFFFFEu)).u32(kInjStatus));

    std::string out;
    EXPECT_EQ(0, run.wait(&out)) << out;
    EXPECT_NE(std::string::npos, out.find("Sleeping for 60 secs\n")) << out;
    size_t marked = out.find("mark_vv_state: active 1 nodes 0xf\n");
    size_t slept = out.find("Error injection to force sleep 5 seconds\n");
    size_t drained = out.find("drain_ddc_reqs: nodes 0xf\n");
    EXPECT_TRUE(marked < slept && slept < drained) << out;
    EXPECT_EQ(std::string::npos, out.find("sleep 7 seconds")) << out;
    EXPECT_NE(std::string::npos, out.find("Resetting error injection.\n")) << out;

    // The sleep lies between the last tracking start and the first drain: 5 s / 4 at least.
    std::string pid = field(a.journal({"attach", "prog=\"storesweep\""}).back(), "pid");
    auto starts = a.journal({"VVCMD_TRACK_DDS", "set=1", "pid=" + pid + " "});
    auto drains = a.journal({"VVCMD_DRAIN_DDC", "pid=" + pid + " "});
    ASSERT_FALSE(starts.empty());
    ASSERT_FALSE(drains.empty());
    EXPECT_GE(journal_ms(drains.front()) - journal_ms(starts.back()), 1200) << starts.back() << "\n"
                                                                           << drains.front();
}

// Armed at after_mark_vv: a panic aimed at device 7 does nothing; panic_node2 sends the kernel
// injection that panics node 2 and then ends storesweep itself.
TEST(McallServer, PanicActions)
{
    SweepArray a(4);
    ASSERT_TRUE(a.ok());
    a.standard_store();
    ArrayChild run;
    ASSERT_TRUE(a.start({"-c", "-v", "dds0", "-w", "40"}, 0, run));
    ASSERT_TRUE(a.wait_for_server("SWEEPR0"));
    EXPECT_EQ(0u, a.mcall("SWEEPR0", "671", inj_fields(3, 0, 0, 7)).u32(kInjStatus));
    EXPECT_EQ(0u, a.mcall("SWEEPR0", "671", inj_fields(3, 3, 0, 0xFFFFFFFEu)).u32(kInjStatus));

    std::string out;
    EXPECT_EQ(128 + 6, run.wait(&out)) << out; // SIGABRT
    EXPECT_EQ(std::string::npos, out.find("Error injection forced panic")) << out;
    size_t panicing = out.find("Panicing node 2\n");
    size_t ended = out.find("Node 2 should have paniced by inj\n");
    EXPECT_TRUE(panicing != std::string::npos && panicing < ended && ended != std::string::npos) << out;
    auto inj = a.journal({"IJCMD_ADD"});
    ASSERT_EQ(1u, inj.size());
    EXPECT_EQ("2", field(inj[0], "to")) << inj[0];
    EXPECT_EQ("0", field(inj[0], "point")) << inj[0];
    EXPECT_EQ("3", field(inj[0], "action")) << inj[0];
    EXPECT_NE(std::string::npos, a.ctl({"state"}).find("cluster online=0xb")) << a.ctl({"state"});
}

} // namespace
