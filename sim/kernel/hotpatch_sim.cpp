// hotpatch_sim MODULE: loads the hot patch module file into the kernel harness, fetches a page
// table through an I/O gate that is busy for 3 tries, rolls the patch back by name and prints
// the module's printk lines. Exit status 0 when every step went as the patch intends.
#include <cstdio>
#include <cstring>
#include <string>

#include "sim_kernel.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hotpatch_sim MODULE\n");
        return 2;
    }
    const uint32_t vid = 7;
    simkernel::reset(16);
    simkernel::add_volume(vid);
    simkernel::set_page(0, vid, 2, 0, 0x100);

    int init = 0;
    std::string error;
    void *module = simkernel::load_module(argv[1], &init, &error);
    if (!module && !error.empty()) {
        std::fprintf(stderr, "hotpatch_sim: %s\n", error.c_str());
        return 1;
    }
    std::printf("load: init_module returned %d\n", init);

    static struct vv_get_ptbl_s req;
    std::memset(&req, 0, sizeof req);
    req.vgp_hdr.io_node = 0;
    req.vgp_vid = vid;
    req.vgp_lvl = 2;
    req.vgp_dbase = 0;
    req.vgp_my_online = 0x3;
    simkernel::set_gate_failures(vid, 3);
    int status = vvcmd_get_ptbl(&req);
    std::printf("fetch: volume %u level 2 through a gate busy for 3 tries: status %d after %d attempts, %zu s "
                "asleep on the fake clock\n",
                vid, status, simkernel::gate_attempts(vid), simkernel::sleeps().size());

    int rollback = -1;
    if (auto uninstall = simkernel::lookup<int (*)()>("qor_update_uninstall_hotpatch")) rollback = uninstall();
    std::printf("rollback: qor_update_uninstall_hotpatch returned %d\n", rollback);
    simkernel::set_gate_failures(vid, 1);
    std::memset(req.vgp_hdr.io_ertxt, 0, sizeof req.vgp_hdr.io_ertxt);
    int original = vvcmd_get_ptbl(&req);
    std::printf("fetch after rollback: the kernel's own handler, gate busy once: status %d\n", original);

    std::printf("printk:\n");
    for (const std::string &line : simkernel::printk_lines()) std::printf("  %s\n", line.c_str());
    return init == 0 && status == 0 && rollback == 0 && original == 1 ? 0 : 1;
}
