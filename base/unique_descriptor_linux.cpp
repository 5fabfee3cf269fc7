#include <unistd.h>

#include "base/unique_descriptor.h"

namespace tamarind {

// Setting -1 after closing means a second Reset or the destructor closes nothing.
void UniqueDescriptor::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace tamarind
