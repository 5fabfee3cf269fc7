#pragma once

#include <string_view>

namespace tamarind {

// How the window and its controls are known from outside, to the programs that drive it in tests:
// the window class, and one control ID for each row of the layout table.
inline constexpr const wchar_t* kTf1ClassName = L"TF1";

// The control ID of the layout table's control `name` (100 + its row); 0 for a name the table
// lacks.
int ControlId(std::string_view name);

}  // namespace tamarind
