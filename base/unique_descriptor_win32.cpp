#include <io.h>

#include "base/unique_descriptor.h"

namespace tamarind {

// On Windows a descriptor is the C run-time's, closed by it.
void UniqueDescriptor::Reset() {
  if (fd_ >= 0) ::_close(fd_);
  fd_ = -1;
}

}  // namespace tamarind
