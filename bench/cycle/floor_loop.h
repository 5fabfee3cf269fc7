#pragma once

namespace tamarind::bench {

// The floor of the job cycle: the least a program does for it, in plain C++, run in a working
// folder as the program is (bench_cycle --floor-loop). It reads the port map and the interval and
// repeat count, looks for TxData.txt every 3 s and runs each job as the program does: on a 100 ms
// tick, a step on the first tick more than the interval after the last, each step reading every
// port once, appending the step's records to RxDataLog.txt in one write and writing each port its
// next line; at the job's end it closes the ports and empties TxData.txt. No window, no checks, no
// lock files. Returns 0 once SIGTERM asked it to stop.
int RunFloorLoop();

}  // namespace tamarind::bench
