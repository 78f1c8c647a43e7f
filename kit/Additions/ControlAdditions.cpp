/*
 * Lets callers attach blocks to a control and later find, narrow or remove them. Each block sits
 * in a target object that the control's action keeps alive, while a mutex-guarded map of weak
 * references tells these targets from other addresses the control reports. Adding registers a
 * target in both places, and destroying it clears its map entry. Removal looks targets up through
 * the map before changing the control.
 */
#include "kit/Additions/ControlAdditions.h"

#include <map>
#include <mutex>

namespace {

// Live block targets by address: a control's block targets are those of its
// targets found here.
std::mutex gMu;
std::map<const void*, std::weak_ptr<OVUIControlBlockTarget>>& liveTargets() {
  // Allocated once and never deleted, so a target destroyed during process exit still finds a
  // valid map.
  static auto* m = new std::map<const void*, std::weak_ptr<OVUIControlBlockTarget>>();
  return *m;
}

void attach(ui::Control& c, const std::shared_ptr<OVUIControlBlockTarget>& t) {
  {
    std::lock_guard lk(gMu);
    liveTargets()[t.get()] = t;
  }
  // The captured shared pointer is the owning reference; the raw address is only the key used for
  // removal. Dropping the action can therefore destroy the target.
  c.addTarget(
      t.get(), [t](ui::Control& sender) { t->invoke(sender); }, t->events);
}

}  // namespace

OVUIControlBlockTarget::OVUIControlBlockTarget(Block b, uint64_t e)
    : block(std::move(b)), events(e) {}

OVUIControlBlockTarget::~OVUIControlBlockTarget() {
  // Erasing here keeps a later object at the same address from matching a stale entry. This takes
  // gMu, which is not recursive, so the last reference to a target must not be dropped while gMu
  // is held.
  std::lock_guard lk(gMu);
  liveTargets().erase(this);
}

void OVUIControlBlockTarget::invoke(ui::Control& sender) const {
  if (block)
    block(sender);
}

namespace ov::control {

std::vector<std::shared_ptr<OVUIControlBlockTarget>> allUIControlBlockTargets(
    const ui::Control& c) {
  std::vector<std::shared_ptr<OVUIControlBlockTarget>> out;
  std::lock_guard lk(gMu);
  for (const void* t : c.allTargets()) {
    auto it = liveTargets().find(t);
    if (it != liveTargets().end()) {
      // The lock fails when the target's last reference is gone but its destructor has not yet
      // erased the entry.
      if (auto sp = it->second.lock())
        out.push_back(std::move(sp));
    }
  }
  return out;
}

void addBlockForControlEvents(ui::Control& c,
                              uint64_t events,
                              OVUIControlBlockTarget::Block block) {
  if (events == 0 || !block)
    return;
  attach(c, std::make_shared<OVUIControlBlockTarget>(std::move(block), events));
}

void setBlockForControlEvents(ui::Control& c,
                              uint64_t events,
                              OVUIControlBlockTarget::Block block) {
  // Clears blocks for all events, not just the given ones; with events 0 or an empty block the
  // call only clears.
  removeAllBlocksForControlEvents(c, ui::kControlEventAllEvents);
  addBlockForControlEvents(c, events, std::move(block));
}

void removeAllBlocksForControlEvents(ui::Control& c, uint64_t events) {
  if (events == 0)
    return;
  // The returned vector holds strong references, so a target outlives its removal from the control
  // and can be attached again.
  for (auto& t : allUIControlBlockTargets(c)) {
    if ((t->events & events) == 0)
      continue;
    c.removeTarget(t.get(), ui::kControlEventAllEvents);
    // Events 6 with 2 removed leave 4. The target is registered anew because the control received
    // the old mask when it was added.
    uint64_t rest = t->events & ~events;
    if (rest != 0) {
      t->events = rest;
      attach(c, t);
    }
  }
}

void setTargetAction(ui::Control& c,
                     const void* target,
                     ui::Control::Action action,
                     uint64_t events) {
  if (!target || !action || events == 0)
    return;
  for (const void* t : c.allTargets())
    c.removeTarget(t, events);
  c.addTarget(target, std::move(action), events);
}

void removeAllTargets(ui::Control& c) {
  c.removeTarget(nullptr, ui::kControlEventAllEvents);
}

}  // namespace ov::control
