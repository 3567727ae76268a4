/*
 * Runs arrayctl against the simulated array and turns the text it prints into values the tests can
 * compare. A management call's output is parsed once into a McallAnswer, whose readers then pick
 * fields out by their offset in the call. The wait for a server is a poll built on that same call.
 */
#include "sweep_array.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace sweeptest {

uint32_t McallAnswer::u32(size_t off) const
{
    // Little-endian, with bytes the dump lacks counting as zero: 0x34 then 0x12 gives 0x1234.
    uint32_t v = 0;
    for (size_t i = 0; i < 4; i++) {
        auto it = bytes.find(off + i);
        if (it != bytes.end())
            v |= static_cast<uint32_t>(it->second) << (8 * i);
    }
    return v;
}

std::string McallAnswer::text(size_t off, size_t len) const
{
    std::string s;
    for (size_t i = 0; i < len; i++) {
        auto it = bytes.find(off + i);
        if (it == bytes.end() || it->second == 0)
            break;
        s += static_cast<char>(it->second);
    }
    return s;
}

// Tests depend on these figures: the 5 garbage pages are the 160 blocks a dry run reports, 32 a
// page.
const char SweepArray::kGeneratedStore[] = "nodes 4\n"
                                           "store dds0\nid 10\nsize 40G\npages 200\ngarbage 5\n"
                                           "client c0 store=dds0\nid 20\nsize 4G\npages 20\n"
                                           "snap c0.s1 parent=c0 kind=ro pages=5\n"
                                           "client c1 store=dds0\nid 30\nsize 4G\npages 10\n";

SweepArray::SweepArray(long intervals, const std::string &recipe) : ToolArray(STORESWEEP, intervals, recipe) {}

void SweepArray::standard_store(unsigned online)
{
    // Ids follow creation order, so the array must start empty: the literal 1 and 2 below refer to
    // dds0 and c0.
    EXPECT_EQ(1u, vv("dds0", {"v_dd_store=1", "v_tptype=2", "v_virtsize=0x5000000"}));
    EXPECT_EQ(2u, vv("c0", {"v_tptype=2", "v_shared_vvid=1", "v_virtsize=0x800000"}));
    EXPECT_EQ(3u, vv("c0.s1", {"v_parent=2", "kind=ro"}));
    EXPECT_EQ(4u, vv("c1", {"v_tptype=2", "v_shared_vvid=1", "v_virtsize=0x800000"}));
    EXPECT_EQ(5u, vv("other", {"v_tptype=1"}));
    ctl({"set", "online", std::to_string(online)});
}

std::vector<std::string> SweepArray::events(const std::string &grep)
{
    std::vector<std::string> out;
    std::istringstream in(ctl({"events", "grep=" + grep}));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

McallAnswer SweepArray::mcall(const std::string &server, const std::string &opcode,
                              const std::vector<std::string> &words)
{
    std::vector<std::string> w{"mcall", server, opcode};
    w.insert(w.end(), words.begin(), words.end());
    std::string out;
    McallAnswer a;
    // Status stays -1 here, so a failed arrayctl never looks like an answer of 0.
    if (array_.ctl(w, &out) != 0)
        return a;
    std::istringstream in(out);
    std::string first;
    std::getline(in, first);
    a.status = std::atoi(field(first, "status").c_str());
    a.size = static_cast<uint32_t>(std::strtoul(field(first, "size").c_str(), nullptr, 10));
    size_t q = first.find("ertxt=\"");
    // Cuts at the line's last quote, so quotes inside the text survive.
    if (q != std::string::npos)
        a.ertxt = first.substr(q + 7, first.rfind('"') - q - 7);
    for (std::string line; std::getline(in, line);) {
        std::istringstream l(line);
        size_t off = 0;
        char colon;
        // Skips lines that don't open with a decimal offset; "16: 0a ff" sets bytes 16 and 17.
        if (!(l >> off >> colon))
            continue;
        for (std::string hex; l >> hex; off++)
            a.bytes[off] = static_cast<uint8_t>(std::strtoul(hex.c_str(), nullptr, 16));
    }
    return a;
}

bool SweepArray::wait_for_server(const std::string &server)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline is tested only between calls, so a slow call can overrun it.
    while (std::chrono::steady_clock::now() < until) {
        if (mcall(server, "MC_DVA0_LIST", {"size=1152"}).status == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace sweeptest
