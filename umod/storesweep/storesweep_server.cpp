// Server mode: the master and slave protocol, the node table and the cluster monitor.
//
// Not built yet: "-b" ends with an error line, and a client run has no cluster monitor (the run
// still compares the cluster with its snapshot before any reclaim).
#include "storesweep.h"

uint8_t network_node = SS_NO_NETWORK_NODE;

void init_ninfo(void)
{
}

void get_network_node(void)
{
    network_node = SS_NO_NETWORK_NODE;
}

void launch_cluster_monitor(void)
{
}

void execute_server(void)
{
    log_info(3, "Executing in Server Mode ");
    exit_code = SS_EXIT_ERROR;
    SS_ERROR("Server mode is not available in this build.\n");
}
