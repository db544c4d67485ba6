/*
 * Prepares the process, makes one run, then ends it normally.
 */
#include "records/process_start.h"
#include "records/termination.h"
#include "run/driver.h"

int main() {
  records::prepare_process();
  run::run_bendoscope();
  records::normal_end();
}
