/*
 * Gives the sharetally tests both sides of their comparisons: what a run told the system manager,
 * parsed from the journal, and what it should have found, counted from the fixture's data files.
 * truth() reads the pages under the array's root directly, with a CRC and a digest computed here,
 * so an error in the program's own counting cannot cancel out. families() writes the recipe text
 * that a test passes to the constructor before either side is read.
 */
#include "tally_array.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "famgen/seed.h"

namespace tallytest {

namespace {

// CRC32C (Castagnoli, reflected), bit by bit: the test's own, apart from the model's.
uint32_t crc32c(const uint8_t *p, size_t n)
{
    static uint32_t table[256];
    // Entry 0 is 0 even in a finished table, so entry 1, which is not, tells whether it has been
    // built.
    if (table[1] == 0) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            table[i] = c;
        }
    }
    uint32_t crc = ~0u;
    for (size_t i = 0; i < n; i++)
        crc = (crc >> 8) ^ table[(crc ^ p[i]) & 0xff];
    return ~crc;
}

std::string sha256(const uint8_t *p, size_t n)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(p, n, md, &len, EVP_sha256(), nullptr);
    // The length is passed because a digest may contain zero bytes.
    return std::string(reinterpret_cast<char *>(md), len);
}

} // namespace

TallyArray::TallyArray(const std::string &recipe, long intervals) : ToolArray(SHARETALLY, intervals, recipe) {}

std::vector<Note> TallyArray::notes()
{
    std::vector<Note> out;
    for (const std::string &l : journal({"MCVV_MAPAUDIT_NOTIFY"})) {
        Note n;
        // The journal line has other text in front, so parsing starts at the request's name; the
        // word after it is the operation.
        std::istringstream w(l.substr(l.find("MCVV_MAPAUDIT_NOTIFY")));
        std::string skip;
        w >> skip >> n.op;
        n.name = field(l, "name");
        n.taskid = std::atoll(field(l, "taskid").c_str());
        // Notes without figures keep -1, which no real count can be.
        if (!field(l, "unique").empty()) {
            n.unique = std::atoll(field(l, "unique").c_str());
            n.dttes = std::atoll(field(l, "dttes").c_str());
        }
        out.push_back(n);
    }
    return out;
}

void TallyArray::touch(const std::string &path, bool present)
{
    std::string full = root() + path;
    if (!present) {
        std::remove(full.c_str());
        return;
    }
    std::string dir = full.substr(0, full.rfind('/'));
    EXPECT_EQ(0, std::system(("mkdir -p '" + dir + "'").c_str()));
    std::ofstream(full) << "";
}

Truth TallyArray::truth(const std::vector<uint32_t> &ids)
{
    Truth t;
    // Both sets span all the ids, so a page found in two volumes adds 2 to the page counts but 1
    // here.
    std::set<uint32_t> crcs;
    std::set<std::string> contents;
    std::vector<uint8_t> page(16384);
    for (uint32_t id : ids) {
        famgen::DataFile df;
        std::string err;
        EXPECT_TRUE(df.open(root() + "/var/lib/qor/sim/data/" + std::to_string(id), err)) << err;
        t.pages[id] = df.blocks().size();
        t.blocks[id] = df.blocks();
        for (size_t i = 0; i < df.blocks().size(); i++) {
            EXPECT_TRUE(df.page(i, page.data()));
            crcs.insert(crc32c(page.data(), page.size()));
            contents.insert(sha256(page.data(), page.size()));
        }
    }
    t.crcs = crcs.size();
    t.contents = contents.size();
    return t;
}

std::string field(const std::string &line, const std::string &key)
{
    return journal_field(line, key);
}

std::string families(int n, int pages, int nodes, const std::string &extra)
{
    std::string r = "nodes " + std::to_string(nodes) + "\n";
    // The extra text is repeated for every family, so it must not name one volume when n is above
    // 1.
    for (int i = 0; i < n; i++)
        r += "family v" + std::to_string(i) + "\nid " + std::to_string(100 + i) + "\nsize 4G\npages " +
             std::to_string(pages) + "\nstarted\n" + extra;
    return r;
}

} // namespace tallytest
