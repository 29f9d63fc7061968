#pragma once

#include <functional>
#include <string>

namespace zifran {

// The key list asked for keys, as the encryption and key management windows
// call it: "0x" + key ID + " " for each chosen key, or empty. app/ makes it,
// since those windows do not include the key list's.
using KeyPicker = std::function<std::string()>;

} // namespace zifran
