#pragma once

namespace tamarind {

// Makes the allocator hand large blocks (the records box's text, rebuilt whenever its oldest lines
// have gone) back to the system when they are freed, so that a job of hours keeps a steady
// resident size. Call once at start-up, before anything is allocated in earnest.
void KeepResidentMemorySteady();

}  // namespace tamarind
