#pragma once
// What a run settles about its process before it opens any file.
#include "records/outcome.h"

namespace records {

// A refused write (file-size limit, closed pipe) becomes an error outcome
// instead of a killing signal, and a standard descriptor found closed is
// opened on the null device, so that no result file can take the console's
// or the error report's descriptor. Without a null device the run ends with
// the error report.
void prepare_process(Where where = Where::current());

}  // namespace records
