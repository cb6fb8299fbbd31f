#pragma once

#include <algorithm>
#include <string>

namespace Engine::Module {

// The first of a list of shared pointers (ports, parameters) whose getName()
// is exactly `name`; an empty pointer when there is none.
template <typename List> typename List::value_type firstNamed(const List& list, const std::string& name)
{
    const auto found = std::find_if(list.begin(), list.end(), [&name](const auto& item) {
        return item->getName() == name;
    });
    return found == list.end() ? nullptr : *found;
}

} // namespace Engine::Module
