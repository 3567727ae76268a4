// The files the test options name (-k, -e, -o, -q): a symbolic link is never followed, a file
// that is not a regular one (a FIFO) is refused at once, and an elroot file that cannot be read
// fails the run.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "model_check.h"

namespace {

using mapaudit_test::ChildResult;

class TestFiles : public mapaudit_test::MapauditModel {
protected:
    std::string fixture() const override { return "nodes 2\nfamily tf\nid 100\nsa 32M\nsd 64M\nsize 1G\npages 20\n"; }
    void SetUp() override
    {
        MapauditModel::SetUp();
        dir_ = root_ + "/t";
        mkdir(dir_.c_str(), 0755);
    }
    std::string at(const std::string &name) const { return dir_ + "/" + name; }
    // A run with the test files at the names given, ended by SIGALRM after 10 s should it wait.
    ChildResult files(const char *mode, const std::string &k, const std::string &e, const std::string &o)
    {
        return mapaudit_test::run_mapaudit({"-n", mode, "-q", at("dmap"), "-k", k, "-e", e, "-o", o, "tf"}, root_,
                                           [] { alarm(10); });
    }
    // The files of a generating run, for the replays.
    void generate()
    {
        ChildResult g = files("-g", at("sa"), at("el"), at("out"));
        ASSERT_EQ(0, g.status) << g.out;
    }
    void link_to(const std::string &name, const std::string &target)
    {
        ASSERT_EQ(0, symlink(target.c_str(), at(name).c_str()));
    }
    std::string dir_;
};

const char kLink[] = "errno is 40 : a symbolic link, which is not followed.\n";

TEST_F(TestFiles, ALinkIsNeverFollowed)
{
    const std::string victim = at("victim");
    ASSERT_FALSE(mapaudit_test::exists(victim));
    {
        FILE *f = fopen(victim.c_str(), "w");
        ASSERT_NE(nullptr, f);
        fputs("keep", f);
        fclose(f);
    }
    link_to("out-link", victim);
    link_to("sa-link", victim);
    struct Case {
        const char *what;
        std::string k, o, named;
    } cases[] = {
        {"-o", at("sa"), at("out-link"), at("out-link")},
        {"-g -k", at("sa-link"), at("out"), at("sa-link")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ChildResult r = files("-g", c.k, at("el"), c.o);
        EXPECT_EQ(4, r.status) << r.out;
        EXPECT_NE(std::string::npos, r.out.find("Cannot open file '" + c.named + "', " + kLink)) << r.out;
        EXPECT_EQ("keep", mapaudit_test::read_file(victim));
    }
}

TEST_F(TestFiles, AFifoIsRefusedAtOnce)
{
    generate();
    ASSERT_EQ(0, mkfifo(at("fifo").c_str(), 0600));
    for (const char *which : {"-k", "-e"}) {
        SCOPED_TRACE(which);
        const bool k = which[1] == 'k';
        ChildResult r = files("-p", k ? at("fifo") : at("sa"), k ? at("el") : at("fifo"), at("out"));
        EXPECT_EQ(4, r.status) << r.out; // not 128 + SIGALRM: nothing waited for a peer
        EXPECT_NE(std::string::npos, r.out.find("Cannot open file '" + at("fifo") + "': not a regular file.\n"))
            << r.out;
    }
}

TEST_F(TestFiles, AnElrootFileThatCannotBeReadFailsTheRun)
{
    generate();
    ChildResult good = files("-p", at("sa"), at("el"), at("out"));
    EXPECT_EQ(0, good.status) << good.out;
    EXPECT_NE(std::string::npos, good.out.find("Adm volume for vv family 'tf' is consistent.\n")) << good.out;
    {
        FILE *f = fopen(at("el").c_str(), "w");
        ASSERT_NE(nullptr, f);
        fputs("garbage\n", f);
        fclose(f);
    }
    ChildResult bad = files("-p", at("sa"), at("el"), at("out"));
    EXPECT_EQ(1, bad.status) << bad.out;
    EXPECT_NE(std::string::npos, bad.out.find("error: Error with elroot file, cannot read its base line.\n")) << bad.out;
}

} // namespace
