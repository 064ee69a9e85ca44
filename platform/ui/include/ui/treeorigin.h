// Whose trees a thread sends to the database: a client's (the queries a client asked for and
// the changes it saves) or the server's own rules (the triggers and server functions that run
// around them on the server-side connection). The application server narrows the UPDATE and
// DELETE trees of a client to the rows its session may see; where it can tell the rules'
// own trees apart (in process), those get only the narrowing of their SELECTs.
//
// The origin is the calling thread's, Client unless a scope says otherwise:
//
//   ui::TTreeOriginScope rules(ui::TTreeOrigin::ServerRules);  // a trigger runs
//   ...                                                       // its writes are the rules'
#pragma once

namespace ui {

enum class TTreeOrigin { Client, ServerRules };

TTreeOrigin CurrentTreeOrigin();

// Sets the thread's origin for its lifetime and restores the one before it.
class TTreeOriginScope {
 public:
  explicit TTreeOriginScope(TTreeOrigin origin);
  ~TTreeOriginScope();
  TTreeOriginScope(const TTreeOriginScope&) = delete;
  TTreeOriginScope& operator=(const TTreeOriginScope&) = delete;

 private:
  TTreeOrigin saved_;
};

}  // namespace ui
