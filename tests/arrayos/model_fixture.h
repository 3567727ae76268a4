// A simulated array in the test process: arrayosd's model serving a scratch root's socket, so
// that the library's calls reach it over the real socket; the model's own arrayctl words for
// setting up; the journal to read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "arrayos_sim.h"
#include "call.h"
#include "client.h"
#include "daemon.h"
#include "famgen/famgen.h"
#include "qor/ioctl.h"
#include "qor/mcall.h"

namespace arraytest {

// A request from ioctl_alloc, freed at the end of the scope.
template <typename T> struct Req {
    explicit Req(uint32_t cmd, size_t size = sizeof(T)) : p(static_cast<T *>(ioctl_alloc(cmd, size))) {}
    ~Req() { ioctl_free(p); }
    Req(const Req &) = delete;
    Req &operator=(const Req &) = delete;
    T *operator->() { return p; }
    iohdr_t &hdr() { return *reinterpret_cast<iohdr_t *>(p); }
    std::string ertxt() { return std::string(hdr().io_ertxt, strnlen(hdr().io_ertxt, IO_ERTXT_LEN)); }
    int call() { return ioctl_call(p); }
    T *p;
};

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/aosd-test.XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(tmpl));
        root_ = tmpl;
        ::setenv("QOR_ROOT", root_.c_str(), 1);
        ::setenv("QOR_INTERVALS", "1", 1);
        ::unsetenv("QOR_NODE");
        arrayos_sim_set_node(-1);
        arrayos::client::drop_all(); // connections to the last test's array, of every thread
        std::string recipe = fixture(), error;
        if (!recipe.empty()) {
            ASSERT_TRUE(famgen::generate(recipe, root_, error)) << error;
        }
        daemon_ = std::make_unique<aosd::Daemon>(root_);
        std::string why;
        ASSERT_TRUE(daemon_->start(why)) << why;
    }
    void TearDown() override
    {
        arrayos_sim_set_node(-1);
        arrayos::client::drop();
        // None when the fixture could not be generated: the scratch root is removed all the same.
        if (daemon_ != nullptr)
            daemon_->stop();
        daemon_.reset();
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        ::unsetenv("QOR_ROOT");
        ::unsetenv("QOR_INTERVALS");
    }

    // The famgen recipe of the array (none: an empty array).
    virtual std::string fixture() const { return ""; }
    aosd::Model &model() { return daemon_->model(); }
    // Runs arrayctl's words in the model; its output (the test fails when they are refused).
    std::string ctl(const std::vector<std::string> &words)
    {
        std::string out;
        EXPECT_TRUE(aosd::ctl_call(model(), words, out)) << out;
        return out;
    }
    bool ctl_refused(const std::vector<std::string> &words, std::string &out)
    {
        return !aosd::ctl_call(model(), words, out);
    }
    // A volume made with arrayctl's fields; its id.
    uint32_t vv(const std::string &name, const std::vector<std::string> &fields = {})
    {
        std::vector<std::string> w{"vv", "create", name};
        w.insert(w.end(), fields.begin(), fields.end());
        return static_cast<uint32_t>(std::stoul(ctl(w)));
    }
    // Journal lines holding `grep`, from sequence number `from`.
    std::vector<std::string> journal(const std::string &grep, uint64_t from = 0)
    {
        return model().journal.lines(from, grep, 0);
    }
    uint64_t journal_next() { return model().journal.next(); }

    std::string root_;
    std::unique_ptr<aosd::Daemon> daemon_;
};

} // namespace arraytest
