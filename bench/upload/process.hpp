// Runs a program as a child process and measures it from the outside.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct Run {
  double seconds = 0;     // wall time from the fork until the child is reaped
  long peak_rss_kib = 0;  // the child's ru_maxrss, as wait4 reports it
  int exit_code = -1;     // -1 when a signal ended it
  std::string output;     // what it wrote to its standard output
};

// Forks and executes argv[0] (looked up in PATH when it has no slash). The
// child is made by fork, not vfork, so that its peak RSS starts from what it
// really maps rather than from the benchmark's own peak.
Run run_process(const std::vector<std::string>& argv);

}  // namespace bench
