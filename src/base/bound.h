// A value the engine reads and writes and the window shows: one observer (the
// control) hears every change, so engine writes appear at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

template <class T>
class Bound {
public:
    Bound() = default;
    Bound(T value) : m_value(std::move(value)) {}
    // A copy carries the value, never the observer.
    Bound(const Bound& other) : m_value(other.m_value) {}
    Bound& operator=(const Bound& other) { return *this = other.m_value; }

    const T& get() const { return m_value; }
    operator const T&() const { return m_value; }
    const T* operator->() const { return &m_value; }

    Bound& operator=(T value) {
        if (!(value == m_value)) {
            m_value = std::move(value);
            ++m_revision;
            if (m_observer) m_observer(m_value);
        }
        return *this;
    }
    // The control's own change signal uses this, so the control is not told again.
    void setFromControl(T value) {
        m_value = std::move(value);
        ++m_revision;
    }
    void observe(std::function<void(const T&)> observer) { m_observer = std::move(observer); }

    // Grows a text in place, for lists built line by line. The append observer, when set,
    // hears only the tail, so a long list is not redrawn whole for every line; otherwise
    // the observer hears the whole value.
    void append(const T& tail) {
        if (tail.empty()) return;
        m_value += tail;
        ++m_revision;
        if (m_appendObserver) m_appendObserver(tail);
        else if (m_observer) m_observer(m_value);
    }
    void observeAppend(std::function<void(const T&)> observer) { m_appendObserver = std::move(observer); }

    // Counts every change, whoever made it, so a reader can tell that what it derived
    // from the value is stale.
    std::uint64_t revision() const { return m_revision; }

private:
    T m_value{};
    std::uint64_t m_revision = 0;
    std::function<void(const T&)> m_observer;
    std::function<void(const T&)> m_appendObserver;
};

using BoundText = Bound<std::string>;
using BoundFlag = Bound<bool>;
using BoundInt = Bound<int>;
using BoundList = Bound<std::vector<std::string>>;
