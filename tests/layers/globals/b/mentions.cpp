// Mentions thing and other without naming the globals: in this comment (thing.x), in a string,
// as members, qualified by a class or an enumeration, called, as enumerators and as the name of
// a local of another type, which hides them in the whole file.
/* thing.x = other.y; */
#include <string>
#include "a/thing.h"
namespace radide {
struct holder { int thing = 0; int other = 0; };
enum class kind { thing, other };
int thing_count(const holder& h, const holder* p) {
  const std::string s = "thing.x other.y";
  const char c = 't';
  const kind k = kind::thing;
  bool other = h.other > 0;
  if (other) return p->thing + static_cast<int>(k) + c;
  return count_things(h.thing) + static_cast<int>(s.size());
}
}  // namespace radide
