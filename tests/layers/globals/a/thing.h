// Two mutable globals (one in a nested namespace) and what is not one: a const object, a
// function, a C declaration.
#pragma once
namespace radide {
struct thing_obj { int x = 0; };
struct other_obj { int y = 0; };
extern thing_obj thing;
extern const thing_obj fixed;
extern int count_things(int n);
extern "C" void c_entry();
}  // namespace radide
namespace radide::inner {
extern other_obj other;
}  // namespace radide::inner
