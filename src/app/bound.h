// A value the engine reads and writes and the window shows: one observer (the
// control) hears every change, so engine writes appear at once.
#pragma once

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
            if (m_observer) m_observer(m_value);
        }
        return *this;
    }
    // The control's own change signal uses this, so the control is not told again.
    void setFromControl(T value) { m_value = std::move(value); }
    void observe(std::function<void(const T&)> observer) { m_observer = std::move(observer); }

private:
    T m_value{};
    std::function<void(const T&)> m_observer;
};

using BoundText = Bound<std::string>;
using BoundFlag = Bound<bool>;
using BoundInt = Bound<int>;
using BoundList = Bound<std::vector<std::string>>;
