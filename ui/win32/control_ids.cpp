/*
 * Finds a control's ID by a linear search of the layout table for its name.
 */
#include "ui/win32/control_ids.h"

#include "ui/tf1_layout.h"

namespace tamarind {

int ControlId(std::string_view name) {
  constexpr int kFirstControlId = 100;
  const auto& layout = Tf1Layout();
  for (std::size_t row = 0; row < layout.size(); ++row) {
    if (layout[row].name == name) return kFirstControlId + static_cast<int>(row);
  }
  return 0;
}

}  // namespace tamarind
