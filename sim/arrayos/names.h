// Names of the kernel's command values and of the system manager's opcodes, for journals and
// messages (the platform headers hold only the values).
#pragma once

#include <cstdint>

namespace arrayos {

// "VVCMD_GET_PTBL"; null for an unknown value.
const char *ioctl_name(uint32_t cmd);
// "MCVV_SHOW_DIRECT", "MC_DVA3_SET"; null for an unknown value.
const char *mcall_name(uint32_t opcode);

} // namespace arrayos
