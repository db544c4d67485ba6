#include "records/termination.h"
#include "run/driver.h"

int main() {
  run::run_bendoscope();
  records::normal_end();
}
