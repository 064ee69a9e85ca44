// Start-up and shut-down of the visual database framework (counted: nested calls pair
// up). Initialize starts the libraries it stands on (core, the SQL object model) first.
#pragma once

namespace ui {

void Initialize();
void Finalize();

}  // namespace ui
