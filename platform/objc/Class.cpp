/*
 * Builds classes paired with metaclasses, keeps them in a process-wide name table, and answers
 * lookups of their members. defineClass links the superclass and isa pointers before it publishes
 * the class by name; lookups then follow the superclass links, taking each class's own lock in
 * turn. Adding a member takes that class's lock exclusively and refuses a name the class itself
 * already has.
 */
#include "platform/objc/Class.h"

#include <cstdio>
#include <mutex>

namespace objc {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, Class*> classes;
};

// Built on the first call, so classes can be defined from static initialisers in any source file,
// whatever their order.
Registry& registry() {
  static Registry* r = new Registry;  // classes live for the process
  return *r;
}

}  // namespace

// Each attribute is one name character plus the text up to the next top-level comma:
// T@"NSString",C,V_name gives T with @"NSString", C with an empty value, and V with _name.
std::vector<PropertyAttribute> parsePropertyAttributes(std::string_view s) {
  std::vector<PropertyAttribute> out;
  size_t i = 0;
  while (i < s.size()) {
    PropertyAttribute a;
    a.name = std::string(1, s[i++]);
    int depth = 0;
    bool quoted = false;
    size_t start = i;
    while (i < s.size()) {
      char c = s[i];
      if (quoted) {
        quoted = c != '"';
      } else if (c == '"') {
        quoted = true;
      } else if (c == '{' || c == '(' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ')' || c == ']') {
        // Commas inside brackets or quotes belong to the value, so T(a,b),N splits into T with
        // (a,b) and N.
        --depth;
      } else if (c == ',' && depth <= 0) {
        break;
      }
      ++i;
    }
    a.value = std::string(s.substr(start, i - start));
    out.push_back(std::move(a));
    if (i < s.size())
      ++i;  // the comma
  }
  return out;
}

Class::Class(std::string name, Class* superclass, bool isMeta, Factory factory)
    : name_(std::move(name)), super_(superclass), isMeta_(isMeta), factory_(std::move(factory)) {}

bool Class::isSubclassOf(const Class* other) const {
  if (!other)
    return false;
  for (const Class* c = this; c; c = c->super_) {
    if (c == other)
      return true;
  }
  return false;
}

std::vector<const Ivar*> Class::copyIvarList() const {
  std::shared_lock lock(mutex_);
  std::vector<const Ivar*> out;
  // The pointers outlive the lock because push_back on a deque does not move existing elements; a
  // vector here would leave them dangling.
  for (const auto& i : ivars_)
    out.push_back(&i);
  return out;
}

std::vector<const Method*> Class::copyMethodList() const {
  std::shared_lock lock(mutex_);
  std::vector<const Method*> out;
  for (const auto& m : methods_)
    out.push_back(&m);
  return out;
}

std::vector<const Property*> Class::copyPropertyList() const {
  std::shared_lock lock(mutex_);
  std::vector<const Property*> out;
  for (const auto& p : properties_)
    out.push_back(&p);
  return out;
}

const Method* Class::getInstanceMethod(SEL sel) const {
  if (!sel)
    return nullptr;
  // The nearest class wins, so a subclass's method hides an inherited one.
  for (const Class* c = this; c; c = c->super_) {
    std::shared_lock lock(c->mutex_);
    auto it = c->methodIndex_.find(sel);
    if (it != c->methodIndex_.end())
      return it->second;
  }
  return nullptr;
}

const Property* Class::getProperty(std::string_view name) const {
  for (const Class* c = this; c; c = c->super_) {
    std::shared_lock lock(c->mutex_);
    for (const auto& p : c->properties_) {
      if (p.name == name)
        return &p;
    }
  }
  return nullptr;
}

const Ivar* Class::getInstanceVariable(std::string_view name) const {
  for (const Class* c = this; c; c = c->super_) {
    std::shared_lock lock(c->mutex_);
    for (const auto& i : c->ivars_) {
      if (i.name == name)
        return &i;
    }
  }
  return nullptr;
}

bool Class::addMethod(SEL sel, std::string typeEncoding, Imp imp) {
  if (!sel || !imp)
    return false;
  std::unique_lock lock(mutex_);
  // Only this class's own methods are checked, so an inherited selector can still be overridden.
  if (methodIndex_.count(sel))
    return false;
  methods_.push_back(Method{sel, std::move(typeEncoding), std::move(imp)});
  methodIndex_[sel] = &methods_.back();
  return true;
}

bool Class::addIvar(Ivar ivar) {
  std::unique_lock lock(mutex_);
  for (const auto& i : ivars_) {
    if (i.name == ivar.name)
      return false;
  }
  ivars_.push_back(std::move(ivar));
  return true;
}

bool Class::addProperty(std::string name, std::string attributes) {
  std::unique_lock lock(mutex_);
  for (const auto& p : properties_) {
    if (p.name == name)
      return false;
  }
  // Must run before the next line moves attributes away.
  auto list = parsePropertyAttributes(attributes);
  properties_.push_back(Property{std::move(name), std::move(attributes), std::move(list)});
  return true;
}

Class* defineClass(std::string_view name, Class* superclass, Class::Factory factory) {
  Class* cls = new Class(std::string(name), superclass, false, std::move(factory));
  // Class method lookup starts at the metaclass, so for a root class it ends by searching the
  // root's own instance methods.
  Class* superMeta =
      superclass ? superclass->isa_ : cls;  // a root metaclass inherits from its class
  Class* meta = new Class(std::string(name), superMeta, true, nullptr);
  cls->isa_ = meta;
  // Every metaclass's isa is the root metaclass.
  Class* root = cls;
  while (root->super_)
    root = root->super_;
  // A new root's metaclass points to itself; below that, the topmost class already holds the root
  // metaclass in its isa_.
  meta->isa_ = superclass ? root->isa_ : meta;

  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // emplace leaves an existing entry alone, so the first class defined under a name keeps it.
  if (!r.classes.emplace(std::string(name), cls).second)
    std::fprintf(stderr, "objc: class %s is defined twice; the later one is not found by name\n",
                 cls->name_.c_str());
  return cls;
}

Class* getClass(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.classes.find(std::string(name));
  return it == r.classes.end() ? nullptr : it->second;
}

Class* getMetaClass(std::string_view name) {
  Class* c = getClass(name);
  return c ? c->isa() : nullptr;
}

}  // namespace objc
