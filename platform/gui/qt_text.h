#pragma once

#include <QString>

#include <string>

namespace zifran {

// Our strings are UTF-8 throughout; Qt's are UTF-16.
inline QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace zifran
