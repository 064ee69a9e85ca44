// The framework's automatic capitalisation of typed input. A headless program has no typing
// to capitalise, so the installer only counts: installing twice installs once, and the
// count says whether a program asked for it.
#pragma once

namespace ui {

void InstallCapitalization(bool install = true);
int CapitalizationInstallCount();

}  // namespace ui
