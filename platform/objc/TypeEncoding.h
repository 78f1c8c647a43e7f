#pragma once
// Type-encoding strings as the runtime writes them: one character per scalar
// ("c" "i" "q" "f" "d" "B"...), "@" objects (with the class name in quotes for
// declared properties, "@?" for blocks), "#" classes, ":" selectors, "^type"
// pointers, "*" character pointers, "{name=...}" structures, "(name=...)"
// unions, "[count type]" fixed arrays; qualifiers "r n N o O R V" may lead.
// A method's encoding is its return type followed by each argument's type,
// receiver and selector included, each with its stack offset after it
// ("v24@0:8@16").

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace objc {

// Length of the first complete type of `encoding` (qualifiers included,
// offset digits not); 0 when it is empty or broken.
size_t typeLength(std::string_view encoding);

// The return type of a method encoding; "" when it has none.
std::string methodReturnType(std::string_view methodEncoding);
// The argument types, receiver and selector first; a broken entry ends the list.
std::vector<std::string> methodArgumentTypes(std::string_view methodEncoding);

// Builds a method encoding from the return type and the argument types after
// receiver and selector, given with their sizes in bytes.
struct ArgumentType {
  std::string_view encoding;
  size_t size;
};
std::string methodTypeEncoding(std::string_view returnType,
                               std::initializer_list<ArgumentType> args);

}  // namespace objc
