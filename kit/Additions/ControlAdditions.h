#pragma once
// Block actions for controls. Each block registration is an
// OVUIControlBlockTarget owned by the control through its action, so it
// lives exactly as long as the registration.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/uikit/Control.h"

class OVUIControlBlockTarget : public std::enable_shared_from_this<OVUIControlBlockTarget> {
 public:
  using Block = std::function<void(ui::Control& sender)>;
  OVUIControlBlockTarget(Block block, uint64_t events);
  ~OVUIControlBlockTarget();

  Block block;
  uint64_t events;
  void invoke(ui::Control& sender) const;
};

namespace ov::control {

// Events 0 or an empty block: nothing.
void addBlockForControlEvents(ui::Control& c, uint64_t events, OVUIControlBlockTarget::Block block);
// Drops every block, then adds this one.
void setBlockForControlEvents(ui::Control& c, uint64_t events, OVUIControlBlockTarget::Block block);
// Blocks listening to any of the events lose those events; a block left with
// none is dropped.
void removeAllBlocksForControlEvents(ui::Control& c, uint64_t events);
// Every current target loses the events, then the target and action are added.
void setTargetAction(ui::Control& c,
                     const void* target,
                     ui::Control::Action action,
                     uint64_t events);
// Every target and block gone.
void removeAllTargets(ui::Control& c);
// The control's block targets in registration order.
std::vector<std::shared_ptr<OVUIControlBlockTarget>> allUIControlBlockTargets(const ui::Control& c);

}  // namespace ov::control
