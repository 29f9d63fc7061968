#pragma once

namespace zifran {

// Registers the icons of app.qrc. A static library's resources are linked in
// only when something refers to them; the windows that use icons call this.
void InitAppResources();

} // namespace zifran
