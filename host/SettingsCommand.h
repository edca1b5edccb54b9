// `kinovex-host settings [--set NAME=true|false]`: shows every settings page the plug-ins added
// as text (tree path, caption, labels, grid rows, check boxes); with --set it changes a page's
// check box and fires the host's store-settings event (1319) so that its plug-in stores it.
// Main thread.
#pragma once

#include <ostream>

#include "host/Commands.h"

namespace rtl {
class TForm;
}

inline constexpr const char* kSettingsArguments = "[--set NAME=true|false]...";
extern const char* const kSettingsDetails;

int RunSettings(TCommandContext& context);

// The form's own caption and its controls, one line each (grids one line per row), indented.
void WriteFormText(std::ostream& out, const rtl::TForm& form);
