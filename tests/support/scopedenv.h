// Sets (or, with nullptr, removes) an environment variable for the life of the object.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnv {
public:
    // The earlier value is saved first; if the variable was unset, m_old stays empty and the
    // destructor removes it again.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ScopedEnv(const char* name, const std::string* value) : ScopedEnv(name, value ? value->c_str() : nullptr) {}
    ScopedEnv(const char* name, std::nullptr_t) : ScopedEnv(name, static_cast<const char*>(nullptr)) {}
    ~ScopedEnv() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // The caller's pointer, used again in the destructor, so the name must outlive the object.
    const char* m_name;
    std::optional<std::string> m_old;
};
