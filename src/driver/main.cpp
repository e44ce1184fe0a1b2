#include <csignal>

#include "driver/driver.h"

int main(int argc, char** argv) {
  if (!kestrane::prepare_process()) return 1;
  // A file-size limit or a closed pipe then fails the write, which the run
  // reports, instead of killing the process without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  return kestrane::run_translator(argc, argv);
}
