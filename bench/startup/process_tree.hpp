// A process and everything it started, as /proc shows them.
#pragma once

#include <sys/types.h>

#include <vector>

namespace bench {

// The root and all its live descendants (zombies excluded).
std::vector<pid_t> process_tree(pid_t root);

// The sum of VmRSS over the processes, in KiB; a process that has gone
// counts 0.
long resident_kib(const std::vector<pid_t>& processes);

}  // namespace bench
