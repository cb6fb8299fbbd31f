#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/EventDispatcher.hpp"
#include "gui/LVGL/v3/IComponent.hpp"
#include "gui/LVGL/v3/IWidget.hpp"

namespace GUI::V3 {

// The common base of the components. Only components read the project and
// send messages, through the GUI dispatcher copied at construction.
//
// Every concrete component's destructor follows one rule: when `root` is set,
// delete each of `widgets`, empty the vector, then delete `root` with
// lv_obj_delete and set it to null. Sub-components or further widgets kept in
// fields of its own are deleted in the same destructor, before the root.
class AComponent : public IComponent {
public:
    AComponent(const AComponent&) = delete;
    AComponent& operator=(const AComponent&) = delete;
    // Frees only the vector's storage; see the rule above.
    ~AComponent() override = default;

protected:
    AComponent();

    // Deletes the widgets, then the root object, as the rule above says.
    void deleteWidgetsAndRoot();
    // Updates every widget in order, for components whose children lay
    // themselves out in update().
    void updateWidgets();
    // Subscribes `handler` on the component's dispatcher for as long as the
    // component lives: the dispatcher keeps its handlers for ever, so a
    // message that arrives after the component is gone reaches nothing.
    void subscribeWhileAlive(const std::string& type, EventDispatcher::Handler handler);

    lv_obj_t* root = nullptr;
    std::vector<IWidget*> widgets;
    EventDispatcher* dispatcher;

private:
    // Expires with the component; its subscribed handlers check it.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace GUI::V3
