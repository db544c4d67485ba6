#include "structure/crystal_store.h"

namespace structure {

namespace {
CrystalStore store;
}

CrystalStore& crystal_store() { return store; }

}  // namespace structure
