// Event type records: full names, registration, parent resolution and sinks.
#include "core/event_type.h"

#include "core/event_dispatcher.h"
#include "core/log_manager.h"

#include <algorithm>

namespace qelt
{

// Uses the process's dispatcher, so the first static type built also makes that dispatcher.
cEventType::cEventType(const char* parentName, const char* name)
    : cEventType(parentName, name, eventDispatcher())
{
}

cEventType::cEventType(const char* parentName, const char* name, cEventDispatcher& dispatcher)
    : parentName_(parentName), dispatcher_(&dispatcher)
{
    const std::string own = name ? name : "";
    // Parent "Mouse.Down" and name "L" give "Mouse.Down.L"; a null name leaves an empty own part.
    fullName_ = parentName_ ? std::string(parentName_) + "." + own : own;
    // The result is ignored, so a type whose name is taken stays unregistered and is never found
    // by name.
    dispatcher_->registerType(*this);
}

cEventType::cEventType(RootTag) : parentName_(nullptr), dispatcher_(nullptr) {}

cEventType::~cEventType()
{
    // unregisterType checks identity, so an unregistered duplicate leaves the first type's entry
    // in place.
    if (dispatcher_)
        dispatcher_->unregisterType(*this);
}

cEventType& cEventType::root()
{
    static cEventType type{RootTag{}};
    return type;
}

const cEventType* cEventType::parent() const
{
    if (dispatcher_ == nullptr)
        return nullptr;
    // The lookup runs once, so a parent registered after the first call is never found.
    std::call_once(resolved_,
                   [this]
                   {
                       if (parentName_ == nullptr)
                       {
                           parent_ = &root();
                           return;
                       }
                       parent_ = dispatcher_->findType(parentName_);
                       if (parent_ == nullptr)
                           debugf("Event Type %s not found\n", parentName_);
                   });
    return parent_;
}

void cEventType::addSink(cEventSink* sink)
{
    sinks_.push_back(sink);
    // The count is updated after the list changes, so hasSinks can read it without the lock.
    sinkCount_ = sinks_.size();
}

void cEventType::removeSink(cEventSink* sink)
{
    sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
    sinkCount_ = sinks_.size();
}

bool cEventType::hasSinks() const
{
    // Each step calls parent(), which may resolve a parent's name on its first use.
    for (const cEventType* type = this; type != nullptr; type = type->parent())
        if (type->sinkCount_ != 0)
            return true;
    return false;
}

} // namespace qelt
