/*
 * Turns numeric command values and opcodes into printable names by scanning small fixed tables
 * from the top. One range of opcodes is not tabled: its names are computed from the position in
 * the range, in a buffer kept per thread. A value found neither way gives null, so a caller must
 * test the result before printing it.
 */
#include "names.h"

#include <cstdio>
#include <string>

#include "qor/ioctl.h"
#include "qor/mcall.h"

namespace arrayos {

namespace {

struct Name {
    uint32_t value;
    const char *name;
};

const Name kIoctls[] = {
    {VVCMD_SSDIFF, "VVCMD_SSDIFF"},
    {VVCMD_RECLAIM_OP, "VVCMD_RECLAIM_OP"},
    {IJCMD_ADD, "IJCMD_ADD"},
    {VACMD_GET, "VACMD_GET"},
    {SCCMD_CLUSTERWAITCHANGE, "SCCMD_CLUSTERWAITCHANGE"},
    {VVCMD_GET_PTBL, "VVCMD_GET_PTBL"},
    {VVCMD_TRACK_DDS, "VVCMD_TRACK_DDS"},
    {VVCMD_GC_DDS, "VVCMD_GC_DDS"},
    {VVCMD_DRAIN_DDC, "VVCMD_DRAIN_DDC"},
    {VVCMD_SET_NEXT_DDS_REQ, "VVCMD_SET_NEXT_DDS_REQ"},
    {VVCMD_SET_NEXT_DDS_REP, "VVCMD_SET_NEXT_DDS_REP"},
    {VVCMD_GET_NEXT_DDS_REQ, "VVCMD_GET_NEXT_DDS_REQ"},
    {VVCMD_GET_NEXT_DDS_REP, "VVCMD_GET_NEXT_DDS_REP"},
    {VVCMD_GET_PTBL_CALC, "VVCMD_GET_PTBL_CALC"},
    {VVCMD_GC_DDS_V2, "VVCMD_GC_DDS_V2"},
    {VVCMD_GET_LOGPROC_LEN_V2, "VVCMD_GET_LOGPROC_LEN_V2"},
    {VVCMD_DEFER_SSDEL, "VVCMD_DEFER_SSDEL"},
};

// Opcodes of the per-node sweep range are left out, as mcall_name() works those out.
const Name kMcalls[] = {
    {MC_STARTUP, "MC_STARTUP"},
    {MCLD_SHOW_ID_DIRECT, "MCLD_SHOW_ID_DIRECT"},
    {MCVV_MAPAUDIT_NOTIFY, "MCVV_MAPAUDIT_NOTIFY"},
    {MCVV_SHOW_DIRECT, "MCVV_SHOW_DIRECT"},
    {MCVV_SHOW_SLICED_DIRECT, "MCVV_SHOW_SLICED_DIRECT"},
    {MCVV_SHOWMP, "MCVV_SHOWMP"},
    {MC_STARTTASK_APPEND, "MC_STARTTASK_APPEND"},
    {MCNET_STATUS, "MCNET_STATUS"},
    {MCLD_SHOW_ID, "MCLD_SHOW_ID"},
};

} // namespace

// The result points to a string literal and stays valid for the life of the program.
const char *ioctl_name(uint32_t cmd)
{
    for (const Name &n : kIoctls)
        if (n.value == cmd)
            return n.name;
    return nullptr;
}

// A tabled name lasts for good, but a computed one only until the same thread asks for another
// computed name; copy it to keep two.
const char *mcall_name(uint32_t opcode)
{
    for (const Name &n : kMcalls)
        if (n.value == opcode)
            return n.name;
    if (opcode >= MC_SWEEPR0_FIRST && opcode <= MC_SWEEPR7_LAST) {
        // A block of nine opcodes per node: FIRST, DVA GET/SET/LIST/RESET, GETINJ/ADDINJ/RSTINJ, LAST.
        static const char *const kBlock[] = {"MC_SWEEPR%d_FIRST", "MC_DVA%d_GET",      "MC_DVA%d_SET",
                                             "MC_DVA%d_LIST",     "MC_DVA%d_RESET",    "MC_SWEEPR%d_GETINJ",
                                             "MC_SWEEPR%d_ADDINJ", "MC_SWEEPR%d_RSTINJ", "MC_SWEEPR%d_LAST"};
        static thread_local char buf[32];
        // The remainder picks the name in the block and the quotient the node. With blocks of
        // nine, an offset of 29 gives entry 2 of node 3, "MC_DVA3_SET".
        uint32_t at = opcode - MC_SWEEPR0_FIRST;
        std::snprintf(buf, sizeof buf, kBlock[at % MC_SWEEPR_BLOCK], static_cast<int>(at / MC_SWEEPR_BLOCK));
        return buf;
    }
    return nullptr;
}

} // namespace arrayos
