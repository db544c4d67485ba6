#include "structure/crystal_store.h"

namespace structure {

namespace {
// Zero at start, with nothing to run: a run that never reads a file pays nothing for it.
constinit CrystalStore store;
}  // namespace

CrystalStore& crystal_store() { return store; }

}  // namespace structure
