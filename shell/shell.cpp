// The shell: registration and placing of names, lookups through groups and the search list,
// parsing and running of texts, and texts posted to run on the viewer thread.
#include "shell/shell.h"

#include "core/event.h"
#include "core/event_dispatcher.h"
#include "core/event_type.h"
#include "core/log_manager.h"
#include "core/process_pointers.h"
#include "core/stream.h"
#include "shell/lexer.h"
#include "shell/parser.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace qelt
{
namespace
{

// Every expression type and the event type "Shell" exist from start-up, before any text is
// posted or any stream read.
[[maybe_unused]] const bool registered = []
{
    // Runs once during static initialisation, so that the records exist before any stream looks
    // them up by name.
    registerExpressionTypes();
    shellEventType();
    return true;
}();

std::string normalisedPath(const char* path)
{
    // A null path and the text "0" both mean the root group, which is stored as an empty group
    // path.
    if (path == nullptr || (path[0] == '0' && path[1] == '\0'))
        return {};
    return path;
}

// The parser's view of the shell's names.
class cShellNames final : public cParserNames
{
  public:
    explicit cShellNames(cShell& shell) : shell_(shell) {}
    cRef<cExpression> findName(const std::string& word) override
    {
        // An empty word cannot come from the lexer; the root group is never found by a word.
        return word.empty() ? nullptr : shell_.findName(word);
    }

  private:
    cShell& shell_;
};

cQuitHandler& quitHandler()
{
    // A function-local static, so it exists on first use; it stays empty until setQuitHandler
    // stores a handler.
    static cQuitHandler handler;
    return handler;
}

// The value interface's hooks into the process's shell.
bool linkFindGroup(const std::string& path, cNamespace*& out)
{
    // On a missing shell or group, false is returned and out is left unchanged.
    cShell* s = shell();
    cShellGroup* group = s != nullptr ? s->findGroup(path) : nullptr;
    if (group == nullptr)
        return false;
    out = group;
    return true;
}

std::string linkNamePath(const cShellName& name)
{
    return name.fullPath();
}

} // namespace

// ---- names and entries --------------------------------------------------------------------------

cShellName::cShellName(const char* groupPath, const char* name, const char* help)
    : name_(name != nullptr ? name : ""), groupPath_(normalisedPath(groupPath)),
      help_(help != nullptr ? help : "")
{
}

std::string cShellName::fullPath() const
{
    // Worked example: group "" with name "quit" gives "quit"; group "render.debug" with name
    // "wire" gives "render.debug.wire".
    return groupPath_.empty() ? name_ : groupPath_ + "." + name_;
}

void cShellName::enrol(cShell* shell)
{
    // With no shell passed and no process shell, the expression is still named but joins no shell.
    cShell* target = shell != nullptr ? shell : qelt::shell();
    if (cExpression* entry = shellExpression())
        entry->setName(fullPath());
    // Registration only queues the name; placePending puts it in its group at the next lookup.
    if (target != nullptr)
        target->registerName(*this);
}

void cShellName::withdraw()
{
    // shell_ is set by registerName and cleared by unregisterName or by the shell's destructor, so
    // a name already cut loose does nothing here.
    if (shell_ != nullptr)
        shell_->unregisterName(*this);
}

cComponentType& cShellGroup::staticType()
{
    // The create function finds an existing group by instance name; a stream never makes a new
    // group.
    static cComponentType type("ShellGroup", &cExpressionStatic::staticType(),
                               [](const std::string& name) -> cComponent*
                               { return lookupShellEntry(name, staticType()); });
    return type;
}

cShellGroup::cShellGroup(const char* groupPath, const char* name, const char* help, cShell* shell)
    : cShellName(groupPath, name, help)
{
    enrol(shell);
}

// The root is never enrolled: it is not queued, and the shell holds it directly as root_.
cShellGroup::cShellGroup(RootTag, cShell&) : cShellName(nullptr, "Commands", "Shell commands") {}

cShellGroup::~cShellGroup()
{
    withdraw();
}

bool cShellGroup::getNamespace(cNamespace*& out) const
{
    out = const_cast<cShellGroup*>(this);
    return true;
}

bool cShellGroup::execute()
{
    // The shell the group registered with is preferred over the process shell.
    cShell* s = registeredShell() != nullptr ? registeredShell() : shell();
    if (s == nullptr)
        return false;
    // The group becomes the current group, which findName searches before the search list until
    // popGroup.
    s->pushGroup(this);
    return true;
}

bool cShellGroup::call(cShellCall&)
{
    return execute();
}

cComponentType& cShellFunction::staticType()
{
    static cComponentType type("ShellFunction", &cExpressionStatic::staticType(),
                               [](const std::string& name) -> cComponent*
                               { return lookupShellEntry(name, staticType()); });
    return type;
}

cShellFunction::cShellFunction(cShellHandler handler, const char* groupPath, const char* name,
                               const char* help, cShell* shell)
    : cShellName(groupPath, name, help), handler_(std::move(handler))
{
    enrol(shell);
}

cShellFunction::~cShellFunction()
{
    withdraw();
}

bool cShellFunction::call(cShellCall& call)
{
    // With no handler, the call still reports success.
    if (handler_)
        handler_(call);
    return true;
}

cComponentType& cShellMacro::staticType()
{
    static cComponentType type("ShellMacro", &cExpressionStatic::staticType(),
                               [](const std::string& name) -> cComponent*
                               { return lookupShellEntry(name, staticType()); });
    return type;
}

cShellMacro::cShellMacro(std::string text, const char* groupPath, const char* name,
                         const char* help, cShell* shell)
    : cShellName(groupPath, name, help), text_(std::move(text))
{
    enrol(shell);
}

cShellMacro::~cShellMacro()
{
    withdraw();
}

bool cShellMacro::call(cShellCall&)
{
    cShell* s = registeredShell() != nullptr ? registeredShell() : shell();
    // The macro's name becomes the source name for the parse; running nested texts relies on the
    // recursive lock.
    if (s != nullptr)
        s->executeText(text_.c_str(), cShellName::name().c_str());
    return true;
}

// ---- the shell ----------------------------------------------------------------------------------

cShell::cShell()
{
    // The root is made first and put first in the search list, so word lookups always fall back to
    // it.
    root_.reset(new cShellGroup(cShellGroup::RootTag{}, *this));
    searchList_.push_back(root_.get());
}

cShell::~cShell()
{
    // The sink is removed only if attachEvents ran, so the dispatcher no longer delivers to this
    // shell.
    if (attached_)
        eventDispatcher().removeSink(shellEventType(), this);
    // Entries that outlive the shell must not call back into it.
    for (cShellName* name : pending_)
        name->shell_ = nullptr;
    // A breadth-first walk over the nested groups. It indexes by position rather than by iterator,
    // because push_back may reallocate the vector.
    std::vector<cShellGroup*> groups{root_.get()};
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        for (int i = 0; i < groups[g]->size(); ++i)
        {
            cRef<cExpression> entry = groups[g]->entryAt(i);
            if (auto* name = dynamic_cast<cShellName*>(entry.get()))
            {
                name->shell_ = nullptr;
                name->placedIn_ = nullptr;
            }
            if (auto* group = dynamic_cast<cShellGroup*>(entry.get()))
                groups.push_back(group);
        }
    }
}

// Every "Shell" event first runs the texts posted so far; a cEventShell (a delayed text) then runs
// its own text.
int cShell::handle(cEvent& event)
{
    auto* delayed = dynamic_cast<cEventShell*>(&event);
    // A cEventShell is accepted whatever its type; any other event passes on unless its type is
    // "Shell".
    if (delayed == nullptr && &event.type() != &shellEventType())
        return eEventContinue;
    runPosted();
    if (delayed != nullptr)
        executeText(delayed->command().c_str());
    return eEventTaken;
}

void cShell::runPosted()
{
    // The queue is swapped out under the lock and run afterwards, so texts posted while these run
    // wait for the next wake-up.
    std::deque<std::string> texts;
    {
        std::lock_guard<std::mutex> guard(postedLock_);
        texts.swap(posted_);
    }
    for (const std::string& text : texts)
        executeText(text.c_str());
}

bool cShell::run(const char* text)
{
    return executeText(text);
}

bool cShell::complete(std::string&)
{
    // Completion is not offered: this always fails and leaves the text untouched.
    return false;
}

// Places the queued names: by group path, so root entries come first and every group is in place
// before the entries inside it.
void cShell::placePending()
{
    if (pending_.empty())
        return;
    std::vector<cShellName*> names;
    names.swap(pending_);
    // The sort is stable, so names with the same group path keep their registration order.
    std::stable_sort(names.begin(), names.end(),
                     [](const cShellName* a, const cShellName* b)
                     { return a->groupPath() < b->groupPath(); });
    for (cShellName* name : names)
    {
        // groupOf calls findPath, which calls placePending again; the queue was already swapped
        // out, so that inner call returns at once.
        cShellGroup* group = groupOf(name->groupPath());
        if (group == nullptr)
        {
            messagef("cShell: Could not find group '%s' for command '%s'\n",
                     name->groupPath().c_str(), name->name().c_str());
            // Names that fail to be placed leave the queue for good; they are reported, not
            // retried.
            continue;
        }
        cExpression* entry = name->shellExpression();
        if (entry == nullptr)
        {
            messagef("cShell: %s cannot be converted to an expression\n", name->fullPath().c_str());
            continue;
        }
        if (!group->add(name->name(), entry))
        {
            messagef("cShell: %s cannot be added to shellGroup '%s'\n", name->name().c_str(),
                     name->groupPath().c_str());
            continue;
        }
        // Recording the group lets unregisterName remove the entry later.
        name->placedIn_ = group;
    }
}

// The group of a registered group path, followed from the root group.
cShellGroup* cShell::groupOf(const std::string& path)
{
    if (path.empty())
        return root_.get();
    cRef<cExpression> entry = findPath(path, root_.get());
    return dynamic_cast<cShellGroup*>(entry.get());
}

cShellGroup* cShell::findGroup(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    placePending();
    if (path.empty())
        return root_.get();
    // Only the first segment is found as a word, through the current group and then the search
    // list. "render.debug" looks up "render" and then follows "debug" inside it; "render x" looks
    // up "render" alone.
    const std::size_t split = path.find_first_of(". \t");
    cRef<cExpression> entry = findName(path.substr(0, split));
    if (entry && split != std::string::npos && path[split] == '.')
    {
        auto* group = dynamic_cast<cShellGroup*>(entry.get());
        if (group == nullptr)
            return nullptr;
        entry = findPath(path.substr(split + 1), group);
    }
    return dynamic_cast<cShellGroup*>(entry.get());
}

cRef<cExpression> cShell::findPath(const std::string& path, cShellGroup* from)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    placePending();
    cShellGroup* group = from != nullptr ? from : root_.get();
    std::string rest = path;
    for (;;)
    {
        const std::size_t split = rest.find_first_of(". \t");
        cRef<cExpression> entry = group->find(rest.substr(0, split));
        // The walk stops at the first blank or tab, a missing name, or an entry that is not a
        // group, and returns what it reached: "print 1" yields "print".
        if (!entry || split == std::string::npos || rest[split] != '.')
            return entry;
        auto* inner = dynamic_cast<cShellGroup*>(entry.get());
        if (inner == nullptr)
            return entry;
        group = inner;
        rest = rest.substr(split + 1);
    }
}

cRef<cExpression> cShell::findName(const std::string& word)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    placePending();
    // An empty word yields the root group.
    if (word.empty())
        return root_.get();
    if (cRef<cExpression> entry = currentGroup()->find(word))
        return entry;
    // The search list is tried from the group added last back to the root.
    for (auto it = searchList_.rbegin(); it != searchList_.rend(); ++it)
        if (cRef<cExpression> entry = (*it)->find(word))
            return entry;
    return nullptr;
}

void cShell::pushGroup(cShellGroup* group)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (group != nullptr)
        groupStack_.push_back(group);
}

void cShell::popGroup()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!groupStack_.empty())
        groupStack_.pop_back();
}

void cShell::popAllGroups()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    groupStack_.clear();
}

cShellGroup* cShell::currentGroup()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return groupStack_.empty() ? root_.get() : groupStack_.back();
}

cRef<cExpression> cShell::parse(const char* text, const char* sourceName)
{
    // Null text parses as an empty text, and a null source name as an empty name.
    cLexerStreamString stream(text != nullptr ? text : "", sourceName != nullptr ? sourceName : "");
    return parseStream(stream);
}

cRef<cExpression> cShell::parseStream(cLexerStream& stream)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    placePending();
    cShellNames names(*this);
    return parseCommand(stream, names);
}

bool cShell::executeStream(cLexerStream& stream)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // parseStream takes the same recursive lock again, which is why the lock must be recursive.
    cRef<cExpression> tree = parseStream(stream);
    if (!tree)
    {
        // failures_ counts both texts that fail to parse and trees whose execute returns false.
        ++failures_;
        messagef("Shell: No command\n");
        return false;
    }
    if (!tree->execute())
    {
        ++failures_;
        messagef("Shell: Bad command\n");
        return false;
    }
    return true;
}

bool cShell::executeText(const char* text, const char* sourceName)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    cRef<cExpression> tree = parse(text, sourceName);
    if (!tree)
    {
        ++failures_;
        messagef("Shell: No command\n");
        return false;
    }
    if (!tree->execute())
    {
        ++failures_;
        messagef("Shell: Bad command \"%s\"\n", text != nullptr ? text : "");
        return false;
    }
    return true;
}

void cShell::registerName(cShellName& name)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    name.shell_ = this;
    // A name registered twice is queued twice.
    pending_.push_back(&name);
}

void cShell::unregisterName(cShellName& name)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // std::erase removes every copy of the name from the queue.
    std::erase(pending_, &name);
    if (auto* group = dynamic_cast<cShellGroup*>(&name))
    {
        std::erase(groupStack_, group);
        std::erase(searchList_, group);
        // Entries that outlive their group are no longer in any group.
        for (int i = 0; i < group->size(); ++i)
            if (auto* inner = dynamic_cast<cShellName*>(group->entryAt(i).get()))
                inner->placedIn_ = nullptr;
    }
    if (name.placedIn_ != nullptr)
    {
        // The entry leaves the group it was placed in, so lookups can no longer find it.
        if (cExpression* entry = name.shellExpression())
            name.placedIn_->remove(entry);
        name.placedIn_ = nullptr;
    }
    name.shell_ = nullptr;
}

void cShell::addSearchGroup(cShellGroup* group)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (group != nullptr)
        searchList_.push_back(group);
}

void cShell::removeSearchGroup(cShellGroup* group)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::erase(searchList_, group);
}

// Once, and complete before any caller goes on to post: a wake-up must find the shell listening.
// The sink joins under the dispatcher's lock, since the viewer thread may be dispatching; not
// under the shell lock, since delivery takes the dispatcher's lock and then the shell's.
void cShell::attachEvents()
{
    // Later callers block until the first one finishes, so nobody posts before the sink is
    // attached.
    std::call_once(attachOnce_,
                   [this]
                   {
                       eventDispatcher().addSink(shellEventType(), this);
                       attached_ = true;
                   });
}

// The texts wait in the shell's own queue, since the dispatcher keeps only one of several events
// of one type, target and due time. The event only wakes the shell: it is due at once (0), so a
// wake-up already waiting makes a second one unnecessary, and wake-ups never meet delayed texts,
// which are due at a clock time.
void cShell::postCommand(const std::string& text)
{
    attachEvents();
    {
        std::lock_guard<std::mutex> guard(postedLock_);
        posted_.push_back(text);
    }
    // The wake-up carries no target, and its due time is 0.
    eventDispatcher().post(std::make_unique<cEvent>(shellEventType(), 0), nullptr);
}

cShellName* cShell::findShellName(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    cRef<cExpression> entry = findPath(path, root_.get());
    return dynamic_cast<cShellName*>(entry.get());
}

// ---- process-wide -------------------------------------------------------------------------------

cShell* shell()
{
    static std::atomic<void*> cache{nullptr};
    static bool createdHere = false;
    // The factory runs only when no shell is found, and it marks that this module made the shell.
    auto* found = static_cast<cShell*>(sharedService(cache, "Shell", "cShell",
                                                     []() -> void*
                                                     {
                                                         createdHere = true;
                                                         return new cShell;
                                                     }));
    static std::once_flag linked;
    if (found != nullptr)
    {
        // The links are installed once per module. The shell's own commands are registered only by
        // the module that created it, so they are not registered twice.
        std::call_once(linked,
                       [found]
                       {
                           setValueShellLink({&linkFindGroup, &linkNamePath});
                           // Streams resolve shell names through this shell's findShellName,
                           // captured when the link is set.
                           setStreamShellLink({[found](const std::string& path)
                                               { return found->findShellName(path); },
                                               &linkNamePath});
                           if (createdHere)
                               registerShellCommands(*found);
                       });
    }
    return found;
}

cEventType& shellEventType()
{
    static cEventType type(nullptr, "Shell");
    return type;
}

void setQuitHandler(cQuitHandler handler)
{
    quitHandler() = std::move(handler);
}

void requestQuit()
{
    // With no handler set, the process exits with status 0.
    if (quitHandler())
        quitHandler()();
    else
        std::exit(0);
}

} // namespace qelt
