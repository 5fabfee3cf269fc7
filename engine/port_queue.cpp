#include "engine/port_queue.h"

namespace tamarind {

void PortQueue::Share(const LineList& source, std::size_t index) {
  lines_.push_back(&source.WholeLine(index));
}

void PortQueue::Append(std::string_view line) {
  // Through a line list of its own, so that the line breaks as the queue's lines always did.
  const std::size_t before = own_.Count();
  own_.Append(line);
  for (std::size_t index = before; index < own_.Count(); ++index) {
    lines_.push_back(&own_.WholeLine(index));
  }
}

std::string PortQueue::Line(std::size_t index) const {
  if (index >= lines_.size()) return {};
  return lines_[index]->substr(0, LineList::kMaxLineRead);
}

void PortQueue::Remove(std::size_t index) {
  if (index >= lines_.size()) return;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
  if (lines_.empty()) own_.Clear();
}

void PortQueue::Clear() {
  lines_.clear();
  own_.Clear();
}

}  // namespace tamarind
