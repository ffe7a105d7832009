// Environment variables set for a scope in a test, then put back as they were.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace qelt::testing
{

// Sets an environment variable for a scope, then puts back what was there.
class cEnvironmentOverride
{
  public:
    cEnvironmentOverride(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = getenv(name))
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~cEnvironmentOverride()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    cEnvironmentOverride(const cEnvironmentOverride&) = delete;
    cEnvironmentOverride& operator=(const cEnvironmentOverride&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace qelt::testing
