#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "base/line_list.h"

namespace tamarind {

// One port's queue of the pass: the lines still to be sent to it, in order. A line of the pass
// source is held as a reference to its line there, not as a copy, so that a job whose lines each
// name all thirty ports takes memory for its lines once, not thirty times: the thirty queues share
// the pass source, which must stay as it is while they hold its lines (it is filled anew only with
// the queues; moving it keeps its lines where they are). A line appended on its own is kept by
// the queue itself.
class PortQueue {
 public:
  PortQueue() = default;
  // Not copied: a copy's own lines would still be the original's.
  PortQueue(const PortQueue&) = delete;
  PortQueue& operator=(const PortQueue&) = delete;
  PortQueue(PortQueue&&) = default;
  PortQueue& operator=(PortQueue&&) = default;

  // Appends line `index` of `source` (already cut to the length a line is read).
  void Share(const LineList& source, std::size_t index);
  // Appends `line` as a line of the queue's own, cut at its first NUL and broken at CR LF, as a
  // line list takes it.
  void Append(std::string_view line);

  std::size_t Count() const { return lines_.size(); }
  bool Empty() const { return lines_.empty(); }
  // Line `index`, whole, as it was appended.
  const std::string& WholeLine(std::size_t index) const { return *lines_[index]; }
  // Line `index` cut to its first LineList::kMaxLineRead bytes; an index with no line reads empty.
  std::string Line(std::size_t index) const;
  // Removes line `index`; an index with no line changes nothing.
  void Remove(std::size_t index);
  void Clear();

 private:
  // The lines in order: each in the source's or in the queue's own line list, whose lines stay
  // where they are while lines are added and while a list is moved.
  LineList own_;
  std::deque<const std::string*> lines_;
};

}  // namespace tamarind
