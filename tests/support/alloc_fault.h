// Allocation fault injection for tests: the executable that links
// alloc_fault.cpp replaces the global operator new and delete, counts
// allocations while a window is open, and can make one of them fail.
#pragma once

namespace sarnovi::alloc_fault {

// Opens a window: allocations are counted from now, and the fail_at-th one
// (1 = the next) fails; 0 makes none fail.
void arm(long fail_at);
// Closes the window.
void disarm();
// Allocations attempted since arm (the failed one included).
long attempts();
// Whether the armed failure has happened.
bool failed();
// Blocks allocated inside the window and not yet released.
long live();

}  // namespace sarnovi::alloc_fault
