#pragma once

#include <string>

#include <QString>

namespace kortel {

// The program's texts are UTF-8 in memory; Qt's are QString.
inline QString Q(const std::string& text) {
    return QString::fromUtf8(text);
}

} // namespace kortel
