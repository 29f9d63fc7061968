#pragma once

#include "platform/desktop.h"

namespace zifran {

// The topics the windows open.
namespace topic {
inline constexpr Topic Index{0};
// On a control the same 0 means none: F1 there opens nothing, not even the
// topic of the window around it.
inline constexpr Topic None{0};
inline constexpr Topic Encrypt{20};
inline constexpr Topic EncryptOptions{21};
inline constexpr Topic Decrypt{30};
inline constexpr Topic DecryptOptions{31};
inline constexpr Topic PgpOptions{32};
inline constexpr Topic ZifranOptions{33};
inline constexpr Topic PgpCommand{40};
inline constexpr Topic KeyManagement{50};
inline constexpr Topic KeyList{51};
inline constexpr Topic Settings{60};
inline constexpr Topic TextEditor{70};
inline constexpr Topic WordProcessor{80};
inline constexpr Topic OnlineHelp{90};
inline constexpr Topic Info{91};
inline constexpr Topic Quit{92};
inline constexpr Topic InfoWindow{99};
} // namespace topic

} // namespace zifran
