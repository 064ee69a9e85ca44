/*
 * Holds a per-thread tree origin that a scope object sets and its destructor restores, so scopes
 * nest.
 */
#include "ui/treeorigin.h"

namespace ui {

namespace {
thread_local TTreeOrigin g_origin = TTreeOrigin::Client;
}

TTreeOrigin CurrentTreeOrigin() { return g_origin; }

TTreeOriginScope::TTreeOriginScope(TTreeOrigin origin) : saved_(g_origin) { g_origin = origin; }

TTreeOriginScope::~TTreeOriginScope() { g_origin = saved_; }

}  // namespace ui
