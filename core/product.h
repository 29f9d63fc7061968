#pragma once

#include <string>

namespace zifran {

inline constexpr const char* ProductName = "Zifran";
inline constexpr const char* ProductVersion = "1.21.00";

// "Zifran v1.2": window title and application title.
inline std::string TitleText()
{
    return std::string(ProductName) + " v" + std::string(ProductVersion).substr(0, 3);
}

} // namespace zifran
