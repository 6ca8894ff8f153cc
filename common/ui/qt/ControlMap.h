#pragma once
// A window's controls by their resource id, the way the dialogs find a control the design names by
// number. The window owns the widgets (as their Qt parent); the map only points at them.

#include <map>

namespace k470::ui {

template <class Widget>
class ControlMap {
public:
    // The slot of an id, made empty when the id is new (for filling the map).
    Widget*& operator[](int id) { return controls_[id]; }
    // The control of an id; nullptr when the window has none.
    Widget* find(int id) const {
        const auto it = controls_.find(id);
        return it == controls_.end() ? nullptr : it->second;
    }

private:
    std::map<int, Widget*> controls_;
};

}  // namespace k470::ui
