// How the tests read a status: as the text it stood for, empty on success,
// the system's own text for a failure of the system part-way, else the
// message and any reason after it.
#pragma once

#include <string>

#include "format/status.h"

namespace orvan::testing {

inline std::string TextOf(const Status& status) {
  if (status.ok()) return {};
  return status.system_failure() ? status.reason : MessageOf(status);
}

}  // namespace orvan::testing
