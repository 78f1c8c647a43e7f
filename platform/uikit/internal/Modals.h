#pragma once
// The alerts and sheets on screen, newest last (for ui::testing).

#include <memory>
#include <vector>

namespace ui {
class View;
}

namespace ui::internal {

void addModal(const std::shared_ptr<View>& v);
void removeModal(const View* v);
std::vector<std::shared_ptr<View>> modals();
void clearModals();

}  // namespace ui::internal
