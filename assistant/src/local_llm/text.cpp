#include "assistant/text.h"

#include <cstring>

namespace assistant {

std::string system_error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which need not be buf.
  return std::string(strerror_r(err, buf, sizeof buf));
}

} // namespace assistant
