// Stands in for the gdk-pixbuf benchmarks when the library was not found at build time.
#include "bench/cases.h"

namespace anibench {

bool RegisterGdkPixbuf(const Case&, Stream) {
    return false;
}

}  // namespace anibench
