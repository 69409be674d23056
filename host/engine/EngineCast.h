// A dynamic_cast answered once for each class it meets. Walks of a laid-out document cast every
// element from litehtml's classes to one of ours, and each dynamic_cast searches the element's
// whole hierarchy (hundreds of instructions); a page's elements are of a dozen classes, so the
// answer for each class is kept: where its To lies within it, or that it has none.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace EngineCast {

template <class To, class From>
class Remembered {
public:
    To* operator()(From* from) {
        if (!from) return nullptr;
        const std::type_info* type = &typeid(*from);
        for (size_t i = 0; i < m_count; ++i)
            if (m_known[i].type == type) return m_known[i].has ? At(from, m_known[i].offset) : nullptr;
        To* to = dynamic_cast<To*>(from);
        // No class here inherits virtually: where To lies is the same in every object of a class.
        if (m_count < kKept) m_known[m_count++] = {type, to != nullptr, to ? Offset(from, to) : 0};
        return to;
    }

private:
    // More classes than this are cast as they come.
    static constexpr size_t kKept = 16;
    struct Known {
        const std::type_info* type;
        bool has;
        std::ptrdiff_t offset;  // of the To within the object, from its From
    };
    static std::ptrdiff_t Offset(From* from, To* to) {
        return reinterpret_cast<const volatile char*>(to) - reinterpret_cast<const volatile char*>(from);
    }
    static To* At(From* from, std::ptrdiff_t offset) {
        return reinterpret_cast<To*>(reinterpret_cast<uintptr_t>(from) + uintptr_t(offset));
    }
    std::array<Known, kKept> m_known{};
    size_t m_count = 0;
};

}  // namespace EngineCast
