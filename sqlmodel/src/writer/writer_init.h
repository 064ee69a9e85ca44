// Start-up of the SQL writers: the library's Initialize() calls InitializeWriters, which
// registers the "ora", "sqlite" and "pg" dialects under their driver ids; Finalize() calls
// FinalizeWriters. Counted: a second call only counts.
#pragma once

namespace stmtree {

void InitializeWriters();
void FinalizeWriters();

}  // namespace stmtree
