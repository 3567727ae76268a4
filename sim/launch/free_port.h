// A loopback TCP port for a process of the run or of a test to listen on.
#ifndef SIM_FREE_PORT_H
#define SIM_FREE_PORT_H

// A loopback port that was free a moment ago (another process may take it before the caller
// binds it); 0 when none could be had.
int free_port();

#endif
