#include "platform/Error.h"

#include <cstring>

namespace kortel {

std::string SystemErrorText(const std::string& what, int errorNumber) {
    return what + ": " + std::strerror(errorNumber);
}

} // namespace kortel
