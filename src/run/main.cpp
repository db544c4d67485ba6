#include "records/termination.h"

int main() { records::normal_end(); }
