// Compiling command texts into stored actions: the shell's parser, then a walk over the calls that
// checks each command and binds the component arguments of the scene actions.
#include "tools/scene_builder/action_text.h"

#include "core/component.h"
#include "shell/expression_block.h"
#include "shell/expression_factory.h"
#include "shell/expression_function.h"
#include "shell/shell.h"

#include <map>

namespace qelt::builder
{

namespace
{

// The argument positions of the scene actions that take components. Stored scenes hold these as
// component references; a bare name would reach the action as a text and count as missing.
const std::map<std::string, std::vector<size_t>>& componentArguments()
{
    static const std::map<std::string, std::vector<size_t>> table = {
        {"scene.action.teleport", {0, 1}}, {"scene.action.reverse", {0}},
        {"scene.action.enable", {0}},      {"scene.action.start", {0}},
        {"scene.action.speed", {0}},       {"scene.action.position", {0}},
        {"scene.action.soundplay", {0}},   {"scene.action.soundstop", {0}},
        {"scene.action.moveabs", {0}},     {"scene.action.movelocal", {0}},
        {"scene.action.moveworld", {0}},
    };
    return table;
}

// Checks one expression of the parsed text and binds what it names; false with error set.
bool bind(cRef<cExpression>& expression, const cComponentFinder& find, std::string& error,
          int depth)
{
    if (depth > 64)
    {
        error = "the command nests too deeply";
        return false;
    }
    if (auto* block = dynamic_cast<cExpressionBlock*>(expression.get()))
    {
        std::vector<cRef<cExpression>> statements = block->statements();
        for (cRef<cExpression>& statement : statements)
            if (!bind(statement, find, error, depth + 1))
                return false;
        expression = newBlock(std::move(statements));
        return true;
    }
    auto* call = dynamic_cast<cExpressionFunction*>(expression.get());
    if (call == nullptr)
        return true;
    auto* name = dynamic_cast<cShellName*>(call->callee());
    if (name == nullptr)
    {
        std::string word;
        if (call->callee() != nullptr && call->callee()->getString(word) && !word.empty())
            error = "unknown command '" + word + "'";
        else
            error = "unknown command";
        return false;
    }
    std::vector<cRef<cExpression>> arguments = call->arguments();
    const auto bound = componentArguments().find(name->fullPath());
    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const bool wantsComponent =
            bound != componentArguments().end() &&
            std::find(bound->second.begin(), bound->second.end(), i) != bound->second.end();
        std::string text;
        if (wantsComponent && arguments[i] && arguments[i]->kind() == eValueString &&
            arguments[i]->getString(text))
        {
            cComponent* component = find(text);
            if (component == nullptr)
            {
                error = name->fullPath() + ": no component named '" + text + "'";
                return false;
            }
            arguments[i] = newRefHolder(component);
        }
        else if (arguments[i] && !bind(arguments[i], find, error, depth + 1))
            return false;
    }
    expression = newCall(call->callee(), std::move(arguments));
    return true;
}

} // namespace

cRef<cExpression> compileAction(const std::string& text, const cComponentFinder& find,
                                std::string& error)
{
    if (text.empty())
    {
        error = "empty command";
        return nullptr;
    }
    cRef<cExpression> action = shell()->parse(text.c_str(), "scene description");
    if (!action)
    {
        error = "the command does not parse: " + text;
        return nullptr;
    }
    if (!bind(action, find, error, 0))
    {
        error += " in: " + text;
        return nullptr;
    }
    return action;
}

} // namespace qelt::builder
