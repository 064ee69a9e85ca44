// Start-up and shut-down of the SQL object model library. Programs call Initialize()
// first and Finalize() last; both are counted, so a second Initialize only counts.
#pragma once

namespace stmtree {

void Initialize();
void Finalize();

}  // namespace stmtree
