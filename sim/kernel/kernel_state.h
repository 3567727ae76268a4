// What the harness's parts reset for each other (kernel_core.cpp runs the reboot).
#ifndef SIM_KERNEL_STATE_H
#define SIM_KERNEL_STATE_H

namespace simkernel {

void reset_model(unsigned int vv_table_size);
void reset_entry();
void reset_stop_machine();

}  // namespace simkernel

#endif
